// The note body's editor holds long lines in pieces: whatever is typed, pasted, erased, undone or
// copied, its text is the text a plain editor would hold.
#include "notes/note_body_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <functional>

namespace quilp {
namespace {

// Taken from the editor, so the texts below still cross joins if the piece length changes.
constexpr int kPiece = NoteBodyEdit::kPieceLength;

// Repeats the unit and cuts the result to exactly size UTF-16 units, so the last unit may be
// incomplete: "abc" at size 4 gives "abca". The unit must not be empty, or the loop would not end.
QString repeat(const QString& unit, qsizetype size) {
    QString text;
    while (text.size() < size) {
        text += unit;
    }
    return text.left(size);
}

void press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(widget, key, modifiers);
}

// Goes through the clipboard and Ctrl+V, so the editor handles it as a user's paste. What the
// clipboard held before is replaced.
void paste(NoteBodyEdit& edit, const QString& text) {
    QApplication::clipboard()->setText(text);
    press(&edit, Qt::Key_V, Qt::ControlModifier);
}

// Takes a document position, in which each join counts as one more character than in the text.
// textCursor() returns a copy, so the moved cursor has to be set back.
void moveTo(NoteBodyEdit& edit, int position) {
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(position);
    edit.setTextCursor(cursor);
}

// Where the paragraph that continues the first line starts (the first join).
int firstJoin(NoteBodyEdit& edit) {
    // The result is the position of the continuing piece's first character, and one less is the
    // end of the piece before it. Without a join the test is marked as failed but goes on with 0.
    for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next()) {
        if (NoteBodyEdit::continuesLine(block)) {
            return block.position();
        }
    }
    ADD_FAILURE() << "no join";
    return 0;
}

// Shows one editor per test and waits until its window is active, because the tests work through
// key presses. The constructor uses EXPECT, as gtest's ASSERT macros can't be used in one.
class NoteBodyEditTest : public ::testing::Test {
protected:
    NoteBodyEditTest() {
        edit_.resize(600, 400);
        edit_.show();
        edit_.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&edit_));
    }
    NoteBodyEdit edit_;
};

TEST_F(NoteBodyEditTest, TextsGoInAndComeBackUnchanged) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // outside the BMP
    const QString combining = QStringLiteral("e\u0301");
    // The texts cover the empty string, empty lines, lines of several pieces with and without
    // spaces, and characters that take two UTF-16 units, where a split could fall inside one.
    const QList<QString> texts = {
        QString(),
        QStringLiteral("one line"),
        QStringLiteral("two\nlines\n\nand an empty one\n"),
        repeat(QStringLiteral("x"), 5 * kPiece + 17),
        repeat(QStringLiteral("会议纪要"), 3 * kPiece) + QStringLiteral("\nshort\n") +
            repeat(QStringLiteral("x"), kPiece + 1),
        repeat(QStringLiteral("word "), 4 * kPiece),
        repeat(emoji, 3 * kPiece),
        repeat(combining, 3 * kPiece + 1),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.left(40).toStdString());
        edit_.setText(text);
        EXPECT_EQ(edit_.text(), text);
        EXPECT_FALSE(edit_.document()->isUndoAvailable()) << "a loaded text is no edit";
        for (QTextBlock block = edit_.document()->begin(); block.isValid(); block = block.next()) {
            // A block's length includes its separator, so one is taken off to get the characters
            // in the piece.
            EXPECT_LE(block.length() - 1, kPiece);
        }
    }
}

TEST_F(NoteBodyEditTest, EditsNextToAJoinChangeTheTextAsInAPlainEditor) {
    // No spaces: the pieces are kPiece long, so text index i lies at document position i before
    // the first join and i + 1 after it.
    const QString line = repeat(QStringLiteral("abcdefghij"), 3 * kPiece);
    struct Case {
        const char* name;
        std::function<void(NoteBodyEdit&)> edit;
        std::function<QString()> expected;
    };
    // The first join is at document position kPiece + 1, which is text index kPiece. BackSpace
    // there erases index kPiece - 1, and Delete one position earlier erases index kPiece. The
    // selection runs from document position kPiece - 1 to kPiece + 3, which is three characters of
    // text and the join between them.
    const QList<Case> cases = {
        {"BackSpace at a join erases the character before it",
         [](NoteBodyEdit& e) {
             moveTo(e, firstJoin(e));
             press(&e, Qt::Key_Backspace);
         },
         [&]() -> QString {
             return line.left(kPiece - 1) + line.mid(kPiece);
         }},
        {"Delete at the end of a piece erases the character after the join",
         [](NoteBodyEdit& e) {
             moveTo(e, firstJoin(e) - 1);
             press(&e, Qt::Key_Delete);
         },
         [&]() -> QString {
             return line.left(kPiece) + line.mid(kPiece + 1);
         }},
        {"Enter inside a continuation starts a new line there",
         [](NoteBodyEdit& e) {
             moveTo(e, firstJoin(e) + 3);
             press(&e, Qt::Key_Return);
             QTest::keyClicks(&e, QStringLiteral("Z"));
         },
         [&]() -> QString {
             return line.left(kPiece + 3) + QStringLiteral("\nZ") + line.mid(kPiece + 3);
         }},
        {"a long paste in the middle of a line",
         [](NoteBodyEdit& e) {
             moveTo(e, 5);
             // The pasted "\r\n" must end up as a single "\n".
             paste(e, repeat(QStringLiteral("P"), 2 * kPiece + 3) + QStringLiteral("\r\nQ"));
         },
         [&]() -> QString {
             return line.left(5) + repeat(QStringLiteral("P"), 2 * kPiece + 3) +
                    QStringLiteral("\nQ") + line.mid(5);
         }},
        {"a paste undone and redone",
         [](NoteBodyEdit& e) {
             moveTo(e, 5);
             paste(e, repeat(QStringLiteral("P"), 2 * kPiece));
             press(&e, Qt::Key_Z, Qt::ControlModifier);
             press(&e, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
         },
         [&]() -> QString {
             return line.left(5) + repeat(QStringLiteral("P"), 2 * kPiece) + line.mid(5);
         }},
        {"a selection over a join replaced by typing",
         [](NoteBodyEdit& e) {
             QTextCursor cursor = e.textCursor();
             cursor.setPosition(firstJoin(e) - 2);
             cursor.setPosition(firstJoin(e) + 2, QTextCursor::KeepAnchor);
             e.setTextCursor(cursor);
             QTest::keyClicks(&e, QStringLiteral("Y"));
         },
         [&]() -> QString {
             return line.left(kPiece - 1) + QStringLiteral("Y") + line.mid(kPiece + 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loads the line afresh, so no case sees the edits of another.
        edit_.setText(line);
        c.edit(edit_);
        EXPECT_EQ(edit_.text(), c.expected());
    }
}

TEST_F(NoteBodyEditTest, UndoOfEveryEditGivesTheLoadedTextBack) {
    const QString text = repeat(QStringLiteral("abc "), 2 * kPiece) + QStringLiteral("\nend");
    edit_.setText(text);
    // This text has spaces, so a piece may end before kPiece, and the join is looked up instead of
    // calculated.
    moveTo(edit_, firstJoin(edit_));
    press(&edit_, Qt::Key_Backspace);
    press(&edit_, Qt::Key_Return);
    paste(edit_, repeat(QStringLiteral("long"), kPiece));
    press(&edit_, Qt::Key_Delete);
    // Without this check, keys that changed nothing would let the test pass with nothing to undo.
    ASSERT_NE(edit_.text(), text);
    // Loading leaves no undo step, so the loop stops at the loaded text and can't go back past it.
    while (edit_.document()->isUndoAvailable()) {
        edit_.undo();
    }
    EXPECT_EQ(edit_.text(), text);
}

TEST_F(NoteBodyEditTest, CopiedTextHasNoNewlineAtAJoin) {
    const QString text = repeat(QStringLiteral("0123456789"), kPiece) + QStringLiteral("\nnext");
    edit_.setText(text);
    press(&edit_, Qt::Key_A, Qt::ControlModifier);
    press(&edit_, Qt::Key_C, Qt::ControlModifier);
    // The real line break before "next" has to survive the copy as "\n".
    EXPECT_EQ(QApplication::clipboard()->text(), text);
}

}  // namespace
}  // namespace quilp
