/*
 * Tests the note repository and its text rules: how tags, titles and ids are formed, and how a
 * note's revision counter, history and journal move together. Saves, deletions and restores go
 * through the repository, while the fixture's probe reads tables or sets counters to values that a
 * few saves would not reach. A save that changes something raises the counter and adds a history
 * row and a journal row; moving a note to the trash or back adds a journal row alone.
 */
#include "store/notepad.h"
#include "store/store.h"

#include "common/errors.h"
#include "support/future.h"
#include "support/manual_clock.h"
#include "support/sqlite_probe.h"
#include "support/store_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <QSet>

#include <functional>
#include <limits>

namespace quilp {
namespace {

using test::wait;

// Waits for the future and gives the message of its MessageError, or a marker text when it
// succeeds. Other exceptions pass through and fail the test.
template <typename T>
QString failureOf(QFuture<T> future) {
    try {
        wait(std::move(future));
    } catch (const MessageError& error) {
        return error.message();
    }
    return QStringLiteral("(no failure)");
}

class NotepadTest : public test::StoreFixture {
protected:
    NotepadTest() : notes_(store_) {}

    // Moves the clock on first, so each save gets a later time than the last. The result is
    // dereferenced unchecked: a new note needs some title or body, as an empty one yields nullopt.
    Note save(const QString& title, const QString& body = QString(),
              const std::optional<QString>& id = std::nullopt, bool pinned = false,
              const QString& tags = QString()) {
        clock_->advance(1000);
        return *wait(notes_.saveNote(title, body, tags, pinned, id));
    }
    // Entries read like 2 delete: the revision the change led to, then the operation.
    QStringList journal(const QString& id) {
        return probe_.column(QStringLiteral("SELECT revision || ' ' || operation FROM "
                                            "note_changes WHERE note_id = '%1' ORDER BY sequence")
                                 .arg(id));
    }
    QList<qint64> revisions(const QString& id) {
        QList<qint64> numbers;
        for (const NoteRevision& r : wait(notes_.noteHistory(id))) {
            numbers.append(r.revision);
        }
        return numbers;
    }

    NoteRepository notes_;
};

TEST(NoteRulesTest, TagNormalisation) {
    // The full-width comma splits like the plain one; the blank entry and the second b go, and the
    // first appearance sets the order.
    EXPECT_EQ(notes::normaliseTags(QStringLiteral("b，a, b, ,c")), QStringLiteral("b, a, c"));
    // U+3000 and U+FEFF are trimmed as blanks, and duplicates are compared with case, so X stays
    // beside x.
    EXPECT_EQ(notes::normaliseTags(QStringLiteral("\u3000x\uFEFF,X,x")), QStringLiteral("x, X"));
    QStringList many;
    for (int i = 1; i <= 25; ++i) {
        many.append(QStringLiteral("t%1").arg(i));
    }
    // Of 25 tags the first 20 are kept and the rest dropped without an error.
    EXPECT_EQ(notes::normaliseTags(many.join(u',')), many.mid(0, 20).join(QStringLiteral(", ")));
}

// The trimmed title wins; if it is blank, the first body line that is not blank, trimmed; if there
// is none, a fixed placeholder.
TEST(NoteRulesTest, DisplayTitle) {
    const struct {
        const char16_t* title;
        const char16_t* body;
        const char16_t* shown;
    } cases[] = {
        {u"  Title\u3000", u"body", u"Title"},
        {u"", u"\n\n  first line\nsecond", u"first line"},
        {u"\uFEFF", u"\u3000\n \t\nthird\u3000", u"third"},
        {u" ", u" \n ", u"无标题笔记"},
    };
    for (const auto& c : cases) {
        Note note;
        note.title = QString::fromUtf16(c.title);
        note.body = QString::fromUtf16(c.body);
        EXPECT_EQ(notes::displayTitle(note), QString::fromUtf16(c.shown))
            << QString::fromUtf16(c.body).toStdString();
    }
}

TEST(NoteRulesTest, IdsAreUnpaddedUrlSafeRandom) {
    QSet<QString> ids;
    for (int i = 0; i < 200; ++i) {
        const QString id = notes::newNoteId();
        // Base64 of 16 bytes takes 24 characters, two of them padding; without the padding 22
        // remain.
        EXPECT_EQ(id.size(), 22);
        EXPECT_FALSE(id.contains(u'=') || id.contains(u'+') || id.contains(u'/'));
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 200);
}

TEST_F(NotepadTest, EmptyNewNoteIsNotSavedAndOversizedNoteIsRefused) {
    // Tags alone do not make a note: title and body are blank, so nothing is stored.
    EXPECT_EQ(
        wait(notes_.saveNote(QString(), QStringLiteral("   "), QStringLiteral("a, b"), false)),
        std::nullopt);
    EXPECT_EQ(probe_.integer(QStringLiteral("SELECT COUNT(*) FROM notes")), 0);
    // Title, body and tags together: exactly the limit is kept, one byte more is refused.
    const QString big(notes::kMaxNoteBytes - 3, u'x');
    // The limit counts UTF-8 bytes: 中 takes 3, so this title and body fill it exactly, and y or
    // one more x goes over.
    EXPECT_EQ(failureOf(notes_.saveNote(big, QStringLiteral("中"), QString(), false)),
              QStringLiteral("(no failure)"));
    EXPECT_EQ(failureOf(notes_.saveNote(big, QStringLiteral("中y"), QString(), false)),
              QStringLiteral("单篇笔记暂限 1 MB"));
    EXPECT_EQ(failureOf(notes_.saveNote(big + u'x', QStringLiteral("中"), QString(), false)),
              QStringLiteral("单篇笔记暂限 1 MB"));
}

TEST_F(NotepadTest, SavesKeepTheNewestFiftyRevisions) {
    const Note first =
        save(QStringLiteral("v1"), QString(), std::nullopt, false, QStringLiteral("b，a, b, ,c"));
    EXPECT_EQ(first.revision, 1);
    EXPECT_EQ(first.tags, QStringLiteral("b, a, c"));
    EXPECT_EQ(first.id.size(), 22);
    for (int i = 2; i <= 51; ++i) {
        save(QStringLiteral("v%1").arg(i), QString(), first.id);
    }
    QList<qint64> expected;
    for (int i = 51; i >= 2; --i) {
        expected.append(i);
    }
    // 51 saves, one more than the history keeps, so revision 1 is gone while the journal keeps its
    // 51 rows.
    EXPECT_EQ(revisions(first.id), expected);
    const Note last = *wait(notes_.loadNote(first.id));
    EXPECT_EQ(last.revision, 51);
    EXPECT_EQ(last.createdAt, first.createdAt);
    EXPECT_EQ(journal(first.id).size(), 51);
}

TEST_F(NotepadTest, UnchangedSaveWritesNothingButPinningIsARevision) {
    const Note note = save(QStringLiteral("t"), QStringLiteral("b"));
    const Note again = save(QStringLiteral("t"), QStringLiteral("b"), note.id);
    EXPECT_EQ(again.revision, 1);
    // The clock moved a second before this save, so an equal time shows that the row was not
    // written.
    EXPECT_EQ(again.updatedAt, note.updatedAt);
    EXPECT_EQ(journal(note.id), QStringList{QStringLiteral("1 upsert")});

    const Note pinned = save(QStringLiteral("t"), QStringLiteral("b"), note.id, true);
    EXPECT_TRUE(pinned.pinned);
    EXPECT_EQ(pinned.revision, 2);
    EXPECT_EQ(revisions(note.id), (QList<qint64>{2, 1}));
}

TEST_F(NotepadTest, TrashAndRestoreWriteJournalRows) {
    const Note note =
        save(QStringLiteral("t"), QString(), std::nullopt, false, QStringLiteral("groceries"));
    wait(notes_.deleteNote(note.id));
    // Deleting again changes nothing: the journal below holds a single 2 delete.
    wait(notes_.deleteNote(note.id));
    EXPECT_TRUE(wait(notes_.loadNote(note.id))->deleted);
    // The flag selects the trash, and the search, which ignores case here, looks into tags as
    // well.
    EXPECT_EQ(wait(notes_.listNotes(QStringLiteral("GROCER"), true)).size(), 1);
    EXPECT_TRUE(wait(notes_.listNotes(QString(), false)).isEmpty());
    EXPECT_EQ(failureOf(notes_.saveNote(QStringLiteral("x"), QString(), QString(), false, note.id)),
              QStringLiteral("笔记已删除，请新建后再保存"));

    const Note restored = wait(notes_.restoreNote(note.id));
    EXPECT_FALSE(restored.deleted);
    EXPECT_EQ(restored.revision, 3);
    EXPECT_EQ(wait(notes_.restoreNote(note.id)).revision, 3);  // a live note stays as it is
    EXPECT_EQ(journal(note.id), (QStringList{QStringLiteral("1 upsert"), QStringLiteral("2 delete"),
                                             QStringLiteral("3 upsert")}));
    EXPECT_EQ(failureOf(notes_.restoreNote(QStringLiteral("missing"))),
              QStringLiteral("笔记不存在"));
}

TEST_F(NotepadTest, ListOrdersPinnedFirstThenNewest) {
    const Note old = save(QStringLiteral("old pinned"), QString(), std::nullopt, true);
    const Note mid = save(QStringLiteral("mid"));
    const Note fresh = save(QStringLiteral("fresh"), QStringLiteral("Body"));
    QStringList order;
    for (const Note& n : wait(notes_.listNotes(QString(), false))) {
        order.append(n.id);
    }
    // The pinned note leads although it is the oldest; the others follow by time, newest first.
    EXPECT_EQ(order, (QStringList{old.id, fresh.id, mid.id}));
    EXPECT_EQ(wait(notes_.listNotes(QStringLiteral("bOdY"), false)).size(), 1);
}

TEST_F(NotepadTest, RestoringARevisionAddsItOnTop) {
    const Note note = save(QStringLiteral("first"), QStringLiteral("one"));
    save(QStringLiteral("second"), QStringLiteral("two"), note.id, true);
    const Note restored = wait(notes_.restoreNoteRevision(note.id, 1));
    EXPECT_EQ(restored.title, QStringLiteral("first"));
    // Revision 1 was saved unpinned; the mark comes from the current note, and the title from the
    // revision.
    EXPECT_TRUE(restored.pinned);
    EXPECT_EQ(restored.revision, 3);
    EXPECT_EQ(revisions(note.id), (QList<qint64>{3, 2, 1}));

    EXPECT_EQ(failureOf(notes_.restoreNoteRevision(note.id, 9)),
              QStringLiteral("此历史版本已不存在"));
    wait(notes_.deleteNote(note.id));
    EXPECT_EQ(failureOf(notes_.restoreNoteRevision(note.id, 1)), QStringLiteral("笔记已删除"));
}

// A backup import may set a note's counter below revisions it already has; the next save must
// still find a free revision number.
TEST_F(NotepadTest, SaveAfterALoweredCounterNumbersAfterTheHighestRevision) {
    const Note note = save(QStringLiteral("a"));
    for (int i = 0; i < 4; ++i) {
        save(QStringLiteral("a%1").arg(i), QString(), note.id);
    }
    probe_.exec(QStringLiteral("UPDATE notes SET revision = 2 WHERE id = '%1'").arg(note.id));
    const Note next = save(QStringLiteral("after import"), QString(), note.id);
    // Counter plus one would give 3, which the history already holds; the next number goes past
    // the highest revision instead, 5 + 1.
    EXPECT_EQ(next.revision, 6);
    EXPECT_EQ(revisions(note.id).first(), 6);
    EXPECT_EQ(wait(notes_.noteHistory(note.id)).first().title, QStringLiteral("after import"));
    EXPECT_EQ(journal(note.id).last(), QStringLiteral("6 upsert"));
}

// Trash and restore raise the counter without a history row: the history keeps the 50 newest
// rows, whatever their numbers.
TEST_F(NotepadTest, HistoryIsPrunedByCountNotByNumber) {
    const Note note = save(QStringLiteral("v1"));
    save(QStringLiteral("v2"), QString(), note.id);
    save(QStringLiteral("v3"), QString(), note.id);
    for (int i = 0; i < 24; ++i) {
        wait(notes_.deleteNote(note.id));
        wait(notes_.restoreNote(note.id));
    }
    const Note last = save(QStringLiteral("v4"), QString(), note.id);
    // Three saves and 24 rounds of two steps make 51, so this save is 52. Pruning by number would
    // keep 3 to 52 and lose revisions 1 and 2, though the history has just four rows.
    EXPECT_EQ(last.revision, 52);
    EXPECT_EQ(revisions(note.id), (QList<qint64>{52, 3, 2, 1}));
}

// A counter at the 64-bit limit (as an older import could leave it) fails the change and keeps
// the note and its history as they were.
TEST_F(NotepadTest, ACounterAtTheLimitIsRefusedInsteadOfOverflowing) {
    const Note note = save(QStringLiteral("v1"));
    const Note other = save(QStringLiteral("other"));
    const QString maximum = QString::number(std::numeric_limits<qint64>::max());
    probe_.exec(QStringLiteral("UPDATE notes SET revision = %1 WHERE id IN ('%2', '%3')")
                    .arg(maximum, note.id, other.id));
    // Here the history holds the limit as well, so taking the highest revision instead of the
    // counter gives no free number either.
    probe_.exec(QStringLiteral("UPDATE note_revisions SET revision = %1 WHERE note_id = '%2'")
                    .arg(maximum, other.id));
    const struct {
        const char* name;
        // Held as functions so that a change starts when called, after the rows have been
        // recorded.
        std::function<QString()> change;
        QString id;
    } cases[] = {
        {"save",
         [&] {
             return failureOf(
                 notes_.saveNote(QStringLiteral("v2"), QString(), QString(), false, note.id));
         },
         note.id},
        {"save over history",
         [&] {
             return failureOf(
                 notes_.saveNote(QStringLiteral("v2"), QString(), QString(), false, other.id));
         },
         other.id},
        {"delete", [&] { return failureOf(notes_.deleteNote(note.id)); }, note.id},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One string per row of the note and its history, so comparing the two lists shows a
        // raised revision, a changed title, a deletion or an added row.
        const QStringList before = probe_.column(
            QStringLiteral("SELECT revision || title || deleted FROM notes WHERE id = '%1' UNION "
                           "ALL SELECT revision || title FROM note_revisions WHERE note_id = '%1'")
                .arg(c.id));
        EXPECT_EQ(c.change(), QStringLiteral("笔记版本号无效"));
        EXPECT_EQ(probe_.column(
                      QStringLiteral("SELECT revision || title || deleted FROM notes WHERE id = "
                                     "'%1' UNION ALL SELECT revision || title FROM note_revisions "
                                     "WHERE note_id = '%1'")
                          .arg(c.id)),
                  before);
    }
    EXPECT_EQ(journal(note.id), QStringList{QStringLiteral("1 upsert")});
}

}  // namespace
}  // namespace quilp
