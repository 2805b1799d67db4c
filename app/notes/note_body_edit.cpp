/*
 * Cuts long lines into separate text blocks and hides those cuts from everything that reads,
 * copies or edits the note. Text coming in, whether loaded or pasted, goes through forEachPiece,
 * which takes each cut from pieceEnd and reports how every piece joins the one before. The only
 * record of a cut is a property in the later block's format, so reading out, copying and erasing
 * all ask continuesLine which block breaks are real newlines. Code that adds a block must
 * therefore set or clear that mark explicitly.
 */
#include "notes/note_body_edit.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <functional>

namespace quilp {

namespace {

constexpr int kContinuesProperty = QTextFormat::UserProperty + 1;
// How far back from a piece's end a space is looked for, so words stay whole.
constexpr qsizetype kSpaceLookBack = 200;

QTextBlockFormat paragraphFormat(QTextBlockFormat format, bool continues) {
    if (continues) {
        format.setProperty(kContinuesProperty, true);
    } else {
        // A format copied from a continuation block still holds the mark; left there, a real
        // newline would vanish from text().
        format.clearProperty(kContinuesProperty);
    }
    return format;
}

// What the document's own plain text makes of its special characters.
void plainCharacters(QString& text) {
    // One character replaces one, so the length stays the same, and copied text agrees with what
    // toPlainText gives text().
    for (QChar& c : text) {
        switch (c.unicode()) {
            case 0xfdd0:  // frame marks
            case 0xfdd1:
            case QChar::ParagraphSeparator:
            case QChar::LineSeparator:
                c = u'\n';
                break;
            case QChar::Nbsp:
                c = u' ';
                break;
            default:
                break;
        }
    }
}

}  // namespace

NoteBodyEdit::NoteBodyEdit(QWidget* parent) : QPlainTextEdit(parent) {}

bool NoteBodyEdit::continuesLine(const QTextBlock& block) {
    // An invalid block counts as no continuation, so callers may pass the next() of the last block
    // unchecked.
    return block.isValid() && block.blockFormat().boolProperty(kContinuesProperty);
}

qsizetype NoteBodyEdit::pieceEnd(QStringView line) {
    if (line.size() <= kPieceLength) {
        return line.size();
    }
    qsizetype end = kPieceLength;
    // The space stays at the end of its piece: with one at index 2000 the piece is 2001 characters
    // long and the next starts with the word after it.
    for (qsizetype i = end; i > end - kSpaceLookBack; --i) {
        if (line[i - 1].isSpace()) {
            return i;
        }
    }
    // Reading line[end] is in range because the line is longer than kPieceLength here. Stopping at
    // 1 keeps the piece from being empty, which forEachPiece needs to move forward.
    while (end > 1 && (line[end].isLowSurrogate() || line[end].isMark())) {
        --end;
    }
    return end;
}

void NoteBodyEdit::forEachPiece(QStringView text,
                                const std::function<void(QStringView piece, Join join)>& take) {
    Join join = Join::First;
    qsizetype at = 0;
    while (true) {
        // The line up to the next break; \r\n, \r, \n and the paragraph separator each end one,
        // as when the document takes text itself.
        qsizetype end = at;
        while (end < text.size() && text[end] != u'\n' && text[end] != u'\r' &&
               text[end] != QChar::ParagraphSeparator) {
            ++end;
        }
        QStringView line = text.sliced(at, end - at);
        // The body runs once even for an empty line, so blank lines and a trailing newline each
        // yield an empty piece: "a\n\nb" gives "a", "" and "b".
        do {
            const qsizetype piece = pieceEnd(line);
            take(line.first(piece), join);
            join = Join::Continues;
            line = line.sliced(piece);
        } while (!line.isEmpty());
        if (end >= text.size()) {
            return;
        }
        // \r\n is stepped over as one break; taking its halves singly would add a blank line.
        at = end + (text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1);
        join = Join::NewLine;
    }
}

void NoteBodyEdit::insertPieces(QTextCursor& cursor, QStringView text) {
    // Taken once, before any block is added. The first piece goes into the cursor's own block,
    // whose mark stays as it is.
    const QTextBlockFormat base = cursor.blockFormat();
    forEachPiece(text, [&](QStringView piece, Join join) {
        if (join != Join::First) {
            cursor.insertBlock(paragraphFormat(base, join == Join::Continues));
        }
        cursor.insertText(piece.toString());
    });
}

void NoteBodyEdit::setText(const QString& text) {
    // The pieces as lines of their own, then the continuations marked: much faster than
    // inserting them one by one.
    QString lines;
    lines.reserve(text.size() + text.size() / kPieceLength + 1);
    QList<int> continuations;
    int block = 0;
    forEachPiece(text, [&](QStringView piece, Join join) {
        if (join != Join::First) {
            lines += u'\n';
            ++block;
        }
        if (join == Join::Continues) {
            // Block numbers match because each piece becomes one line. A line of 5000 characters
            // without spaces, followed by "\nab", makes blocks 0 to 3 of 2048, 2048, 904 and 2
            // characters, with 1 and 2 marked.
            continuations << block;
        }
        lines += piece;
    });
    const QSignalBlocker blocker(this);
    QTextDocument* doc = document();
    setPlainText(lines);
    // Switching undo off empties the history and keeps the marks out of it; otherwise an undo
    // could strip them and turn joins into newlines.
    doc->setUndoRedoEnabled(false);
    for (const int number : std::as_const(continuations)) {
        QTextCursor cursor(doc->findBlockByNumber(number));
        cursor.setBlockFormat(paragraphFormat(cursor.blockFormat(), true));
    }
    doc->setUndoRedoEnabled(true);
    doc->setModified(false);
}

QString NoteBodyEdit::text() const {
    const QString all = document()->toPlainText();
    QString text;
    text.reserve(all.size());
    qsizetype copied = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // toPlainText has one character per block break, so block positions index it directly. For
        // "abc" joined to "def", the second block is at 4: characters 0 to 2 are copied, the break
        // at 3 is skipped and copying resumes at 4. A block at position 0 has no break in front to
        // drop.
        if (continuesLine(block) && block.position() > 0) {
            // Leave out the paragraph break in front of it.
            const qsizetype join = block.position() - 1;
            text += QStringView(all).sliced(copied, join - copied);
            copied = join + 1;
        }
    }
    text += QStringView(all).sliced(copied);
    return text;
}

void NoteBodyEdit::keyPressEvent(QKeyEvent* event) {
    if (isReadOnly()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    QTextCursor cursor = textCursor();
    if (event->matches(QKeySequence::InsertParagraphSeparator)) {
        // A new line, never a continuation of the one it splits.
        cursor.insertBlock(paragraphFormat(cursor.blockFormat(), false));
        setTextCursor(cursor);
        ensureCursorVisible();
        return;
    }
    // Erasing next to a join erases the character beyond it: the join itself is no character.
    const bool back = event->key() == Qt::Key_Backspace && event->modifiers() == Qt::NoModifier;
    const bool forward = event->matches(QKeySequence::Delete);
    if ((back || forward) && !cursor.hasSelection()) {
        bool crossed = false;
        // Loops because a piece can have become empty, leaving another join right behind it. With
        // "abc" joined to "def" and the cursor before d, Backspace steps behind c and deletes it;
        // the join stays.
        while (back && cursor.atBlockStart() && continuesLine(cursor.block())) {
            cursor.movePosition(QTextCursor::PreviousCharacter);
            crossed = true;
        }
        while (forward && cursor.atBlockEnd() && continuesLine(cursor.block().next())) {
            cursor.movePosition(QTextCursor::NextCharacter);
            crossed = true;
        }
        if (crossed) {
            if (back) {
                cursor.deletePreviousChar();
            } else {
                cursor.deleteChar();
            }
            // textCursor() returned a copy, so the widget's cursor follows only once it is set
            // back.
            setTextCursor(cursor);
            ensureCursorVisible();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void NoteBodyEdit::insertFromMimeData(const QMimeData* source) {
    if (isReadOnly() || !source || !source->hasText()) {
        return;
    }
    const QString text = source->text();
    QTextCursor cursor = textCursor();
    // One edit block makes removing the selection and inserting all pieces a single undo step.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    insertPieces(cursor, text);
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

QMimeData* NoteBodyEdit::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    QString selected = cursor.selectedText();
    // selectedText marks every paragraph break with the paragraph separator.
    const int start = cursor.selectionStart();
    QString text;
    text.reserve(selected.size());
    for (qsizetype i = 0; i < selected.size(); ++i) {
        // Character i of the selection sits at document position start + i, so the block a break
        // opens begins one further on. Selecting "c", the join and "de" from position 2 finds the
        // break at 3, looks up the block at 4 and copies "cde".
        if (selected[i] == QChar::ParagraphSeparator &&
            continuesLine(document()->findBlock(start + int(i) + 1))) {
            continue;
        }
        text += selected[i];
    }
    // Must come after the loop, which recognises breaks by the separator this turns into a
    // newline.
    plainCharacters(text);
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

}  // namespace quilp
