/*
 * Checks how clips and notes leave a store as one JSON backup file and come back into the same
 * store or another one. The fixture tests fill a temporary database through the store and note
 * calls, export or hand-build a file, import it, and then compare the tables by direct SQL. Tests
 * of size limits go below that path: they call writeBackup inside the store's exclusive turn and
 * parseBackup on bytes alone, with limits small enough for short inputs to reach. A manual clock
 * shared by the fixture's installations makes the stored times exact, so the order of clock steps
 * and saves decides the expected values. The user-facing messages are compared word for word.
 */
#include "store/backup.h"
#include "store/notepad.h"
#include "store/store.h"

#include "common/errors.h"
#include "common/json.h"
#include "support/future.h"
#include "support/manual_clock.h"
#include "support/sqlite_probe.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <future>

#include <sys/resource.h>

namespace quilp {
namespace {

using test::wait;

// One database file with everything a test needs to work on it. Members are initialised in the
// order they are declared, so store has to stay ahead of notes and backup, which are built from
// it. The probe is given the path and not the store, and it comes last, after the store has been
// opened on that path.
struct Installation {
    explicit Installation(const std::shared_ptr<test::ManualClock>& clock, const QString& path)
        : store(wait(ClipStore::open(path, clock))), notes(store), backup(store), probe(path) {}

    std::int64_t count(const QString& sql) const { return probe.integer(sql); }
    QStringList rows(const QString& sql) const { return probe.column(sql); }

    std::shared_ptr<ClipStore> store;
    NoteRepository notes;
    ClipBackup backup;
    test::SqliteProbe probe;
};

// Declaration order matters here: home_ is built from folder_ and clock_, so both must precede it.
// Destruction runs the other way round, which closes the home database before its folder goes.
class BackupTest : public ::testing::Test {
protected:
    // The start time in milliseconds is 2023-11-14T22:13:20.000Z, the base for the literal
    // timestamps the tests expect.
    BackupTest()
        : clock_(std::make_shared<test::ManualClock>(1'700'000'000'000))
        , home_(clock_, folder_.file(QStringLiteral("home.sqlite"))) {}

    // Shares the clock with home_, so both installations agree on the time. The name must be one
    // the test has not used yet, or the new installation would open an existing database and not
    // an empty one.
    std::unique_ptr<Installation> another(const QString& name) {
        return std::make_unique<Installation>(clock_, folder_.file(name));
    }
    // Turns a refusal into its text so that tables of cases can compare it. A successful import
    // returns a marker that matches no message, so the comparison fails with a readable value.
    // Exceptions other than MessageError pass through to the test.
    QString importFailure(const QByteArray& file) {
        try {
            wait(home_.backup.importBackup(file));
        } catch (const MessageError& error) {
            return error.message();
        }
        return QStringLiteral("(imported)");
    }
    int import(const QByteArray& file) { return wait(home_.backup.importBackup(file)); }
    // Without an id this creates a note; with one it saves a further revision of that note. The
    // result is dereferenced unchecked, so it suits only saves that are sure to return a note.
    Note saveNote(const QString& title, const std::optional<QString>& id = std::nullopt) {
        // Moving the clock before the save gives successive saves times one second apart. The
        // first save of a test that has not touched the clock is therefore dated 1700000001000,
        // not the start time.
        clock_->advance(1000);
        return *wait(
            home_.notes.saveNote(title, QStringLiteral("body"), QStringLiteral("t"), false, id));
    }

    test::TempFolder folder_;
    std::shared_ptr<test::ManualClock> clock_;
    Installation home_;
};

// Builds a backup file around raw JSON fragments, which may be malformed on purpose. The version
// is filled in first, then both fragments in one two-argument call: Qt replaces those together, so
// a percent sign followed by a digit inside the clips is not taken for a place marker.
QByteArray file(const char* clips, const char* notes = "[]", int version = 2) {
    return QStringLiteral(R"({"app":"Quilp","version":%1,"clips":%2,"notes":%3})")
        .arg(version)
        .arg(QString::fromUtf8(clips), QString::fromUtf8(notes))
        .toUtf8();
}

// The times add up as the steps run: text clip at ...000, image at ...001, then the clock stands
// at ...002 and the note helper adds a second for each save, giving 1002 and 2002 for the two
// revisions. The deleted note must be absent from the result.
TEST_F(BackupTest, ExportWritesTheExactFormat) {
    wait(home_.store->save(std::nullopt, QStringLiteral("你好 \"quoted\"")));
    clock_->advance(1);
    const QString image = wait(home_.store->save(QByteArray("\x89PNG"), std::nullopt));
    wait(home_.store->modify(image, false, true));
    clock_->advance(1);
    const Note note = saveNote(QStringLiteral("标题"));
    saveNote(QStringLiteral("标题 2"), note.id);
    const Note trashed = saveNote(QStringLiteral("trashed"));
    wait(home_.notes.deleteNote(trashed.id));
    // Sets the clock back below the last save. The export time comes from the clock at the moment
    // of export, here .123, and the times of the rows stay as they were stored.
    clock_->set(1'700'000'000'123);

    const QByteArray bytes = wait(home_.backup.exportBackup());
    // The whole file is compared as text, so member order, spacing and unescaped Chinese
    // characters are all part of the format. The image is base64: the four bytes 89 50 4E 47
    // become iVBORw==. The history includes the current revision and runs from oldest to newest.
    const QString expected =
        QStringLiteral(
            R"({"app":"Quilp","version":2,"exportedAt":"2023-11-14T22:13:20.123Z","clips":[)"
            R"({"kind":"text","text":"你好 \"quoted\"","image":null,"favorite":false,)"
            R"("updatedAt":1700000000000,"lastUsedAt":0},)"
            R"({"kind":"image","text":"图片","image":"iVBORw==","favorite":true,)"
            R"("updatedAt":1700000000001,"lastUsedAt":0}],"notes":[)"
            R"({"id":"%1","title":"标题 2","body":"body","tags":"t","pinned":false,)"
            R"("createdAt":1700000001002,"updatedAt":1700000002002,"revision":2,"history":[)"
            R"({"revision":1,"title":"标题","body":"body","tags":"t","savedAt":1700000001002},)"
            R"({"revision":2,"title":"标题 2","body":"body","tags":"t","savedAt":1700000002002}]}]})")
            .arg(note.id);
    EXPECT_EQ(QString::fromUtf8(bytes), expected);
}

// A file exactly at the file limit is written and read; one byte more is refused by both.
TEST_F(BackupTest, TheFileLimitHoldsAtItsExactSize) {
    wait(home_.store->save(std::nullopt, QStringLiteral("边界上的记录")));
    saveNote(QStringLiteral("边界上的笔记"));
    // The export time is passed in as a fixed whole millisecond. Its printed length varies by
    // three digits depending on whether there are microseconds, so a running clock could change
    // the file's size between calls and spoil the comparison at one byte.
    const auto exportWith = [&](qint64 fileBytes) {
        backup::Limits limits;
        limits.fileBytes = fileBytes;
        return wait(home_.store->exclusive([&](SQLite::Database& db) {
            return backup::writeBackup(db, 1'700'000'000'000'000, limits);
        }));
    };
    // Measures the file under the real limit first; the cases are then set at this size, one below
    // and one above.
    const qint64 size = exportWith(backup::kMaxFileBytes).size();
    const struct {
        qint64 limit;
        bool accepted;
    } cases[] = {{size, true}, {size - 1, false}, {size + 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit - size);
        backup::Limits limits;
        limits.fileBytes = c.limit;
        if (c.accepted) {
            const QByteArray written = exportWith(c.limit);
            EXPECT_EQ(written.size(), size);
            EXPECT_EQ(backup::parseBackup(written, limits).notes.size(), 1);
            continue;
        }
        // Both the writer and the parser must refuse on their own. ADD_FAILURE records a miss
        // without leaving the test, so the second step still runs when the first one was not
        // refused.
        for (const std::function<void()>& step : std::initializer_list<std::function<void()>>{
                 [&] { exportWith(c.limit); },
                 [&] {
                     // The file is written with a limit of its full size, so writing succeeds and
                     // the refusal can only come from the parser, whose limit is one byte lower.
                     backup::parseBackup(exportWith(size), limits);
                 }}) {
            try {
                step();
                ADD_FAILURE() << "not refused";
            } catch (const MessageError& error) {
                EXPECT_EQ(error.message(), QStringLiteral("备份文件超过 256 MB"));
            }
        }
    }
}

TEST_F(BackupTest, ExportRefusesMoreThan128MBOfContentBeforeReadingIt) {
    // This blob takes up the raw limit to the byte, and the one-byte clip saved next takes the
    // total over it. SQLite makes the zeros itself, so the test need not build or bind a buffer of
    // that size.
    home_.probe.exec(QStringLiteral("INSERT INTO clips (id, kind, text, image, updated_at) "
                                    "VALUES ('big', 'image', '', zeroblob(%1), 1)")
                         .arg(backup::kMaxRawBytes));
    wait(home_.store->save(std::nullopt, QStringLiteral("x")));
    try {
        wait(home_.backup.exportBackup());
        FAIL() << "exported";
    } catch (const MessageError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("备份原始内容暂限 128 MB"));
    }
}

// The argument counts microseconds since the epoch. When the part below a millisecond is zero,
// three decimals are written; otherwise six. So 7000 microseconds past the second gives .007, and
// 7040 gives .007040.
TEST(BackupTimeTest, ExportTimeIsUtcWithMillisecondsAndMicrosecondsWhenThereAreAny) {
    EXPECT_EQ(backup::formatExportTime(0), QStringLiteral("1970-01-01T00:00:00.000Z"));
    EXPECT_EQ(backup::formatExportTime(1'700'000'000'007'000),
              QStringLiteral("2023-11-14T22:13:20.007Z"));
    EXPECT_EQ(backup::formatExportTime(1'700'000'000'007'040),
              QStringLiteral("2023-11-14T22:13:20.007040Z"));
    EXPECT_EQ(backup::formatExportTime(1'700'000'000'000'001),
              QStringLiteral("2023-11-14T22:13:20.000001Z"));
}

// The system clock's microseconds reach the file.
TEST(BackupTimeTest, ExportCarriesTheSystemClocksMicroseconds) {
    test::TempFolder folder;
    const auto store =
        wait(ClipStore::open(folder.file(QStringLiteral("m.sqlite")), Clock::system()));
    // One in a thousand exports falls on a whole millisecond; five in a row cannot.
    bool sawMicroseconds = false;
    for (int i = 0; i < 5 && !sawMicroseconds; ++i) {
        const Json root = decodeJson(wait(ClipBackup(store).exportBackup()));
        const QString time = fromJsonText(root["exportedAt"].get<std::string>());
        ASSERT_TRUE(time.endsWith(u'Z'));
        // Length alone tells the two forms apart: 24 characters with milliseconds, 27 with
        // microseconds.
        sawMicroseconds = time.size() == QStringLiteral("2023-11-14T22:13:20.007040Z").size();
    }
    EXPECT_TRUE(sawMicroseconds);
}

// The source holds a used link, a favourite image, a deleted clip and a note with two revisions,
// so the comparison covers each of these states. A round trip must return 3: two live clips and
// one note, without the deleted clip and without counting history rows.
TEST_F(BackupTest, ExportImportIntoAnEmptyAndIntoTheSameInstallation) {
    const QString text = wait(home_.store->save(std::nullopt, QStringLiteral("https://x.test")));
    const QString image = wait(home_.store->save(QByteArray(3000, '\x01'), std::nullopt));
    wait(home_.store->modify(image, false, true));
    wait(home_.store->touch(text));
    wait(home_.store->modify(wait(home_.store->save(std::nullopt, QStringLiteral("gone"))), true,
                             std::nullopt));
    const Note note = saveNote(QStringLiteral("note"));
    saveNote(QStringLiteral("note v2"), note.id);
    const QByteArray exported = wait(home_.backup.exportBackup());

    const auto fresh = another(QStringLiteral("fresh.sqlite"));
    EXPECT_EQ(wait(fresh->backup.importBackup(exported)), 3);
    // The clip's revision is left out on purpose: importing into the same installation raises it,
    // and the same query serves there to show that nothing else about the clips changed.
    const QString clipState = QStringLiteral(
        "SELECT id || kind || text || favorite || updated_at || last_used_at || "
        "COALESCE(hex(image), '') FROM clips WHERE deleted = 0 ORDER BY id");
    const QString noteState = QStringLiteral(
        "SELECT id || title || tags || created_at || updated_at || revision FROM notes");
    const QString historyState = QStringLiteral(
        "SELECT note_id || revision || title || saved_at FROM note_revisions ORDER BY revision");
    EXPECT_EQ(fresh->rows(clipState), home_.rows(clipState));
    EXPECT_EQ(fresh->rows(noteState), home_.rows(noteState));
    EXPECT_EQ(fresh->rows(historyState), home_.rows(historyState));
    // The journals get one row for each imported clip and one for the note, however many revisions
    // the note brings.
    EXPECT_EQ(fresh->count(QStringLiteral("SELECT COUNT(*) FROM changes")), 2);
    EXPECT_EQ(fresh->count(QStringLiteral("SELECT COUNT(*) FROM note_changes")), 1);
    EXPECT_EQ(fresh->rows(QStringLiteral("SELECT kind FROM clips ORDER BY kind")),
              (QStringList{"image", "link"}));

    // Into the same installation: only clip revisions and the journals move.
    const QStringList revisionsBefore =
        home_.rows(QStringLiteral("SELECT revision FROM clips WHERE deleted = 0 ORDER BY id"));
    const std::int64_t changesBefore = home_.count(QStringLiteral("SELECT COUNT(*) FROM changes"));
    const std::int64_t noteChangesBefore =
        home_.count(QStringLiteral("SELECT COUNT(*) FROM note_changes"));
    const QStringList clipsBefore = home_.rows(clipState);
    const QStringList notesBefore = home_.rows(noteState);
    // The count returned is of entries taken from the file, not of rows that changed, so repeating
    // the import gives 3 again. Each of the two clips moves up one revision and adds a journal
    // row; the identical note adds none to its own journal.
    EXPECT_EQ(import(exported), 3);
    EXPECT_EQ(home_.rows(clipState), clipsBefore);
    EXPECT_EQ(home_.rows(noteState), notesBefore);
    QStringList revisionsAfter;
    for (const QString& r : revisionsBefore) {
        revisionsAfter.append(QString::number(r.toLongLong() + 1));
    }
    EXPECT_EQ(
        home_.rows(QStringLiteral("SELECT revision FROM clips WHERE deleted = 0 ORDER BY id")),
        revisionsAfter);
    EXPECT_EQ(home_.count(QStringLiteral("SELECT COUNT(*) FROM changes")), changesBefore + 2);
    EXPECT_EQ(home_.count(QStringLiteral("SELECT COUNT(*) FROM note_changes")), noteChangesBefore);
}

// A note's update time must not fall below its creation time. The note is created at 1700000001000
// and the clock then goes back to 1699996401000, yet the later save and the restore from the trash
// are both dated 1700000001000.
TEST_F(BackupTest, ANoteSavedAfterTheClockWentBackExportsAndImports) {
    const Note note = saveNote(QStringLiteral("before"));
    clock_->set(clock_->nowMillis() - 3'600'000);  // the system clock steps back an hour
    const std::optional<Note> again = wait(home_.notes.saveNote(
        QStringLiteral("after"), QStringLiteral("body"), QStringLiteral("t"), false, note.id));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->updatedAt, note.createdAt);
    wait(home_.notes.deleteNote(note.id));
    const Note restored = wait(home_.notes.restoreNote(note.id));
    EXPECT_EQ(restored.updatedAt, note.createdAt);
    EXPECT_EQ(
        home_.count(QStringLiteral("SELECT COUNT(*) FROM notes WHERE updated_at < created_at")), 0);
    const auto fresh = another(QStringLiteral("fresh.sqlite"));
    EXPECT_EQ(wait(fresh->backup.importBackup(wait(home_.backup.exportBackup()))), 1);
    EXPECT_EQ(fresh->rows(QStringLiteral("SELECT title FROM notes")),
              QStringList{QStringLiteral("after")});

    // A file that already holds such a note (written before this was mended) imports too,
    // dated at the note's creation.
    EXPECT_EQ(import(file("[]", R"([{"id":"n","title":"旧","body":"","tags":"","pinned":false,)"
                                R"("createdAt":5,"updatedAt":4,"revision":1,"history":[]}])")),
              1);
    EXPECT_EQ(home_.rows(QStringLiteral("SELECT created_at || ' ' || updated_at FROM notes "
                                        "WHERE id = 'n'")),
              QStringList{QStringLiteral("5 5")});
}

// The cases share one installation, which the last line finds without clips, so no refused file
// may leave one behind. Where a file has several faults, its message also fixes the order in which
// the checks answer.
TEST_F(BackupTest, EachValidationFailureHasItsMessage) {
    const struct {
        QByteArray file;
        const char16_t* message;
    } cases[] = {
        {R"({"app":"Quilp","version":3,"clips":[]})", u"不是支持的 Quilp / Marrowby 备份文件"},
        {R"({"app":"Other","version":2,"clips":[]})", u"不是支持的 Quilp / Marrowby 备份文件"},
        {R"({"app":"Quilp","version":2.0,"clips":[]})", u"不是支持的 Quilp / Marrowby 备份文件"},
        {R"([1])", u"不是支持的 Quilp / Marrowby 备份文件"},
        {R"({"app":"Quilp","version":2})", u"不是支持的 Quilp / Marrowby 备份文件"},
        {file(R"([{"kind":"html","text":"a","favorite":false,"updatedAt":1}])"),
         u"备份包含无效记录"},
        {file(R"([{"kind":"text","text":"a","favorite":0,"updatedAt":1}])"), u"备份包含无效记录"},
        {file(R"([{"kind":"text","text":"a","favorite":false,"updatedAt":8640000000000001}])"),
         u"备份包含无效记录"},
        {file(R"([{"kind":"text","text":"a","favorite":false,"updatedAt":1,"lastUsedAt":-1}])"),
         u"备份包含无效使用时间"},
        {file(R"([{"kind":"image","text":"图片","image":null,"favorite":false,"updatedAt":1}])"),
         u"图片记录缺少数据"},
        {file(R"([{"kind":"image","text":"图片","favorite":false,"updatedAt":1}])"),
         u"图片记录缺少数据"},
        {file(R"([{"kind":"text","text":"a","image":"AA==","favorite":false,"updatedAt":1}])"),
         u"文本记录包含无效附件"},
        {file(R"([{"kind":"text","text":"","favorite":false,"updatedAt":1}])"),
         u"备份中的内容为空或超过大小限制"},
        {file("[]", R"({})"), u"备份中的笔记格式无效"},
        {R"({"app":"Marrowby","version":2,"clips":[]})", u"备份中的笔记格式无效"},
        {R"({"app":"Quilp","version":2,"clips":[],"notes":5})", u"备份中的笔记格式无效"},
        {R"({"app":"Quilp","version":2,"clips":[],"notes":[],"notes":"x"})",
         u"备份中的笔记格式无效"},
        {file("[]", R"([{"id":"","title":"","body":"","tags":"","pinned":false,)"
                    R"("createdAt":1,"updatedAt":1,"revision":1,"history":[]}])"),
         u"备份包含无效笔记"},
        {file("[]", R"([{"id":"n","title":"","body":"","tags":"","pinned":false,)"
                    R"("createdAt":1,"updatedAt":1,"revision":0,"history":[]}])"),
         u"备份包含无效笔记"},
        {file("[]", R"([{"id":"n","title":"","body":"","tags":"","pinned":false,)"
                    R"("createdAt":1,"updatedAt":1,"revision":1,"history":[{"revision":1}]}])"),
         u"备份包含无效笔记历史"},
        // Read as a stream, the file still answers as a whole document would: the top level
        // first, then the clips, then the notes, whatever their order in the file.
        {R"({"clips":[{"kind":"html"}],"app":"Other","version":2})",
         u"不是支持的 Quilp / Marrowby 备份文件"},
        {R"({"app":"Quilp","notes":[{"id":""}],"version":2,"clips":[{"kind":"html"}]})",
         u"备份包含无效记录"},
        {R"({"app":"Quilp","version":2,"clips":[],"clips":{}})",
         u"不是支持的 Quilp / Marrowby 备份文件"},
        {file(R"([{"kind":"text","text":{"a":"b"},"favorite":false,"updatedAt":1}])"),
         u"备份包含无效记录"},
        {file(R"([{"kind":"text","text":"a","favorite":false,"updatedAt":[1]}])"),
         u"备份包含无效记录"},
        {file(R"([{"kind":"text","text":"a","favorite":false,"updatedAt":1,"image":{}}])"),
         u"文本记录包含无效附件"},
        {file(R"([[{"kind":"text","text":"a","favorite":false,"updatedAt":1}]])"),
         u"备份包含无效记录"},
        {file("[]", R"([{"id":"n","title":"","body":"","tags":"","pinned":false,)"
                    R"("createdAt":1,"updatedAt":1,"revision":1,"history":{}}])"),
         u"备份包含无效笔记"},
        {file("[]", R"([{"id":"n","title":"","body":"","tags":"","pinned":false,)"
                    R"("createdAt":1,"updatedAt":1,"revision":1,"history":[[]]}])"),
         u"备份包含无效笔记历史"},
        // Revisions that leave no room to count on.
        {file("[]", R"([{"id":"n","title":"","body":"","tags":"","pinned":false,)"
                    R"("createdAt":1,"updatedAt":1,"revision":9223372036854775807,"history":[]}])"),
         u"备份包含无效笔记"},
        {file("[]", R"([{"id":"n","title":"","body":"","tags":"","pinned":false,)"
                    R"("createdAt":1,"updatedAt":1,"revision":9007199254740992,"history":[]}])"),
         u"备份包含无效笔记"},
        {file("[]", R"([{"id":"n","title":"","body":"","tags":"","pinned":false,)"
                    R"("createdAt":1,"updatedAt":1,"revision":1,"history":[{"revision":)"
                    R"(9007199254740992,"title":"","body":"","tags":"","savedAt":1}]}])"),
         u"备份包含无效笔记历史"},
    };
    for (const auto& c : cases) {
        // The trace shows only the start of the file, enough to tell which case failed.
        SCOPED_TRACE(c.file.left(160).toStdString());
        EXPECT_EQ(importFailure(c.file), QString::fromUtf16(c.message));
    }
    // Faults of the JSON itself say what happened, with the decoder's description below.
    for (const auto& [damaged, line] :
         {std::pair{QByteArray(R"({"app":)"), 1}, std::pair{QByteArray(), 1},
          std::pair{QByteArray("{\n\"app\": \"Quilp\",\n\"clips\": [\n{ oops"), 4}}) {
        const QStringList shown = importFailure(damaged).split(QLatin1Char('\n'));
        ASSERT_EQ(shown.size(), 2) << damaged.toStdString();
        EXPECT_EQ(shown[0], QStringLiteral("备份文件已损坏或不完整（第 %1 行）").arg(line));
        EXPECT_TRUE(shown[1].startsWith(QStringLiteral("[json.exception")));
    }
    // A note whose text is not a string fails without a message of its own.
    EXPECT_THROW(import(file("[]", R"([{"id":"n","title":1,"body":"","tags":"","pinned":false,)"
                                   R"("createdAt":1,"updatedAt":1,"revision":1,"history":[]}])")),
                 std::exception);
    EXPECT_EQ(home_.count(QStringLiteral("SELECT COUNT(*) FROM clips")), 0);
}

// A string far over the clip limit is refused before a parser copies it: the memory the
// import takes stays near the file's own size.
TEST(BackupLimitsTest, AHugeStringIsRefusedWithoutCopyingIt) {
    // This size lies under the 256 MB file limit, so the file gets past that check and the refusal
    // comes from the size of the clip.
    constexpr qsizetype kText = 160 * 1024 * 1024;
    QByteArray file(R"({"app":"Quilp","version":2,"clips":[{"kind":"text","text":")");
    // Reserving up front also protects the measurement. Growing the buffer while appending could
    // hold two large blocks at once and raise the process's peak before the first reading, and a
    // copy made by the parser would then no longer show.
    file.reserve(kText + 200);
    file.append(kText, 'a');
    file.append(R"(","favorite":false,"updatedAt":1}],"notes":[]})");
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    try {
        backup::parseBackup(file);
        FAIL() << "accepted";
    } catch (const MessageError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("备份中的内容为空或超过大小限制"));
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is the highest memory use so far, in KiB on Linux, and never goes down. The bound
    // is 32 MiB, while a single copy of the string would add about 160 MiB.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024) << "KiB more at the peak";
}

// The limits, scaled down so that small files reach them.
TEST(BackupLimitsTest, EachLimitIsCheckedAtItsEdge) {
    backup::Limits limits;
    limits.fileBytes = 600;
    limits.rawBytes = 10;
    limits.clipBytes = 4;
    limits.noteBytes = 5;
    limits.entries = 3;
    limits.history = 1;
    // The text goes into the JSON unescaped, so it must not contain quotes or backslashes.
    const auto clip = [](const char* text) {
        return QStringLiteral(R"({"kind":"text","text":"%1","favorite":false,"updatedAt":1})")
            .arg(QString::fromUtf8(text));
    };
    const auto note = [](const char* id, const char* title, const char* history) {
        return QStringLiteral(R"({"id":"%1","title":"%2","body":"","tags":"","pinned":false,)"
                              R"("createdAt":1,"updatedAt":1,"revision":1,"history":[%3]})")
            .arg(QString::fromUtf8(id), QString::fromUtf8(title), QString::fromUtf8(history));
    };
    // Still a template: its title is filled in for each history entry, so that one entry can be
    // made a byte longer than another.
    const QString saved =
        QStringLiteral(R"({"revision":1,"title":"%1","body":"","tags":"","savedAt":1})");
    const auto backupOf = [](const QStringList& clips, const QStringList& notes) {
        return QStringLiteral(R"({"app":"Quilp","version":2,"clips":[%1],"notes":[%2]})")
            .arg(clips.join(u','), notes.join(u','))
            .toUtf8();
    };
    // The raw limit of 10 is met by clips of 4 + 4 + 2 bytes, and by a clip of 4 with a title of 5
    // and a history title of 1. One byte more is refused, but the wording depends on where it
    // happens: among the clips it is the clip message, in a note's history the raw content
    // message. Note ids have their own limit of 64 characters, which these settings do not scale,
    // and do not count towards the raw total.
    const struct {
        QByteArray file;
        const char16_t* message;  // nullptr: accepted
    } cases[] = {
        {backupOf({clip("aaaa"), clip("bbbb"), clip("cc")}, {}), nullptr},
        {backupOf({clip("aaaa"), clip("bbbb"), clip("ccc")}, {}),
         u"备份中的内容为空或超过大小限制"},
        {backupOf({clip("aaaaa")}, {}), u"备份中的内容为空或超过大小限制"},
        {backupOf({QStringLiteral(R"({"kind":"image","text":"12345","image":"AA==",)"
                                  R"("favorite":false,"updatedAt":1})")},
                  {}),
         u"备份中的内容为空或超过大小限制"},
        {backupOf({clip("a"), clip("b"), clip("c"), clip("d")}, {}), u"备份记录数量过多"},
        {backupOf({clip("aaaa")},
                  {note("n", "bbbbb", saved.arg(QStringLiteral("c")).toUtf8().constData())}),
         nullptr},
        {backupOf({clip("aaaa")}, {note("n", "bbbbb", saved.arg(QStringLiteral("cc")).toUtf8())}),
         u"备份原始内容暂限 128 MB"},
        {backupOf({}, {note("n", "bbbbbb", "")}), u"备份包含无效笔记"},
        {backupOf({}, {note("n", "",
                            QString(saved.arg(QStringLiteral("a")) + u',' +
                                    saved.arg(QStringLiteral("b")))
                                .toUtf8())}),
         u"备份包含无效笔记"},
        {backupOf({}, {note("a", "", ""), note("b", "", ""), note("c", "", ""), note("d", "", "")}),
         u"备份中的笔记格式无效"},
        {backupOf({}, {note(std::string(65, 'i').c_str(), "", "")}), u"备份包含无效笔记"},
        {backupOf({}, {note(std::string(64, 'i').c_str(), "", "")}), nullptr},
        {backupOf({clip(std::string(600, 'x').c_str())}, {}), u"备份文件超过 256 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        try {
            backup::parseBackup(c.file, limits);
            // Reached when the file was accepted, which is right only for cases without a message.
            EXPECT_EQ(c.message, nullptr);
        } catch (const MessageError& error) {
            // A case that should have been accepted compares against an empty text here, so an
            // unexpected refusal fails and shows its message.
            EXPECT_EQ(error.message(), QString::fromUtf16(c.message ? c.message : u""));
        }
    }
}

TEST_F(BackupTest, AFileThatFailsHalfWayWritesNothing) {
    wait(home_.store->save(std::nullopt, QStringLiteral("local")));
    const QString clipsBefore =
        home_.rows(QStringLiteral("SELECT id || revision FROM clips")).join(u',');
    // The bad entry comes last, after a new clip, a clip that would turn a local one into a
    // favourite, and a complete note. Had anything been written while reading, one of the checks
    // below would see it.
    const QByteArray halfValid =
        file(R"([{"kind":"text","text":"new","favorite":true,"updatedAt":1},)"
             R"({"kind":"text","text":"local","favorite":true,"updatedAt":1}])",
             R"([{"id":"ok","title":"t","body":"","tags":"","pinned":false,"createdAt":1,)"
             R"("updatedAt":1,"revision":1,"history":[]},{"id":"bad"}])");
    EXPECT_EQ(importFailure(halfValid), QStringLiteral("备份包含无效笔记"));
    EXPECT_EQ(home_.rows(QStringLiteral("SELECT id || revision FROM clips")).join(u','),
              clipsBefore);
    // The one journal row belongs to the local save at the top of the test.
    EXPECT_EQ(home_.count(QStringLiteral("SELECT COUNT(*) FROM changes")), 1);
    EXPECT_EQ(home_.count(QStringLiteral("SELECT COUNT(*) FROM notes")), 0);
    EXPECT_EQ(home_.count(QStringLiteral("SELECT COUNT(*) FROM note_changes")), 0);
}

// Sets up a local state for each merge rule: a favourite, a deleted clip, a note newer than its
// counterpart in the file, and a deleted note older than its counterpart.
TEST_F(BackupTest, MergeRules) {
    const QString localFavourite = wait(home_.store->save(std::nullopt, QStringLiteral("kept")));
    wait(home_.store->modify(localFavourite, false, true));
    const QString deleted = wait(home_.store->save(std::nullopt, QStringLiteral("revived")));
    wait(home_.store->modify(deleted, true, std::nullopt));
    const Note edited = saveNote(QStringLiteral("local edit"));
    const Note trashed = saveNote(QStringLiteral("trashed"));
    wait(home_.notes.deleteNote(trashed.id));

    const QByteArray merged = file(
        R"([{"kind":"link","text":"hello","favorite":true,"updatedAt":3,"lastUsedAt":5},)"
        R"({"kind":"text","text":"kept","favorite":false,"updatedAt":1},)"
        R"({"kind":"text","text":"hello","favorite":false,"updatedAt":7,"lastUsedAt":9},)"
        R"({"kind":"text","text":"revived","favorite":false,"updatedAt":1,"lastUsedAt":null}])",
        QStringLiteral(
            R"([{"id":"%1","title":"old","body":"","tags":"","pinned":false,"createdAt":1,)"
            R"("updatedAt":2,"revision":9,"history":[{"revision":1,"title":"mine?","body":"",)"
            R"("tags":"","savedAt":1},{"revision":7,"title":"old","body":"","tags":"","savedAt":2}]},)"
            R"({"id":"%2","title":"newer","body":"","tags":"","pinned":true,"createdAt":1,)"
            R"("updatedAt":9000000000000,"revision":4,"history":[]}])")
            .arg(edited.id, trashed.id)
            .toUtf8()
            .constData());
    // The file lists six entries, but the two clips with the text hello are the same clip although
    // their kinds differ. They count once, which leaves three clips and two notes.
    EXPECT_EQ(import(merged), 5);

    const QString hello = fingerprint(ClipKind::text, QByteArray("hello"));
    // The columns run together as text, 1, 7, 9, 1. The merged clip is a favourite because one of
    // its entries was, carries the later of each pair of times, and is stored at revision 1, so
    // the duplicate did not count as a second change.
    EXPECT_EQ(home_.rows(QStringLiteral("SELECT kind || favorite || updated_at || last_used_at || "
                                        "revision FROM clips WHERE id = '%1'")
                             .arg(hello)),
              QStringList{QStringLiteral("text1791")});
    // The file says this clip is no favourite, but an import does not take the mark away from a
    // local one.
    EXPECT_TRUE(wait(home_.store->load(localFavourite))->favorite);
    // A clip deleted here comes back when the file contains it; its lastUsedAt of null is accepted
    // too.
    EXPECT_EQ(wait(home_.store->load(deleted))->text, QStringLiteral("revived"));

    const Note local = *wait(home_.notes.loadNote(edited.id));
    // The update time decides, not the revision: the file's note has revision 9 but the time 2,
    // far older than the local edit, so the local text stays.
    EXPECT_EQ(local.title, QStringLiteral("local edit"));
    // History is merged even when the local note wins. Revision 1 exists on both sides and keeps
    // the local row; revision 7 is new and is added.
    EXPECT_EQ(home_.rows(QStringLiteral("SELECT revision || title FROM note_revisions WHERE "
                                        "note_id = '%1' ORDER BY revision")
                             .arg(edited.id)),
              (QStringList{"1local edit", "7old"}));
    // Here the file's note is the later one, so it replaces the local note, brings it out of the
    // trash and sets its revision to the file's 4.
    const Note back = *wait(home_.notes.loadNote(trashed.id));
    EXPECT_FALSE(back.deleted);
    EXPECT_EQ(back.title, QStringLiteral("newer"));
    EXPECT_EQ(back.revision, 4);
}

TEST_F(BackupTest, VersionOneFilesCarryNoNotes) {
    // The note entry has nothing but an id, which version 2 would refuse. In a version 1 file the
    // notes are neither checked nor counted, so the import succeeds with 0.
    EXPECT_EQ(import(file("[]", R"([{"id":"ignored"}])", 1)), 0);
    EXPECT_EQ(home_.count(QStringLiteral("SELECT COUNT(*) FROM notes")), 0);
}

// The import may lower a note's counter below revisions it already stored; saving the note
// afterwards must still work.
TEST_F(BackupTest, ANoteStaysSaveableAfterAnImportLowersItsRevision) {
    Note note = saveNote(QStringLiteral("v1"));
    for (int i = 2; i <= 5; ++i) {
        note = saveNote(QStringLiteral("v%1").arg(i), note.id);
    }
    // The file's update time lies far ahead of the clock, so its note wins over the local one and
    // takes the counter from 5 down to 2, while history rows 1 to 5 remain.
    EXPECT_EQ(import(file(
                  "[]", QStringLiteral(R"([{"id":"%1","title":"from backup","body":"","tags":"",)"
                                       R"("pinned":false,"createdAt":1,"updatedAt":9000000000000,)"
                                       R"("revision":2,"history":[]}])")
                            .arg(note.id)
                            .toUtf8()
                            .constData())),
              1);
    const Note saved = saveNote(QStringLiteral("edited after import"), note.id);
    // Counting on from 2 would give 3, a revision the history already holds. The save must go one
    // past the highest stored revision, 5, and must also come first in the history.
    EXPECT_EQ(saved.revision, 6);
    EXPECT_EQ(wait(home_.notes.noteHistory(note.id)).first().title,
              QStringLiteral("edited after import"));
}

// Inputs that once broke the import, kept from fuzzing: each must end in a clean result or
// failure.
TEST_F(BackupTest, FuzzFindingsImportCleanly) {
    const QDir findings(test::sourceDir() + QStringLiteral("/fuzz/import_backup/regressions"));
    // Without this check a missing folder would give an empty list, and the test would pass
    // without importing a file.
    ASSERT_TRUE(findings.exists()) << findings.path().toStdString();
    // One snapshot of clips, notes, history and both journals. The leading letter keeps rows of
    // different tables from looking alike.
    const QString everything = QStringLiteral(
        "SELECT 'c' || id || revision || deleted || favorite || text FROM clips UNION ALL "
        "SELECT 'j' || sequence || clip_id FROM changes UNION ALL "
        "SELECT 'n' || id || revision || deleted || title FROM notes UNION ALL "
        "SELECT 'r' || note_id || revision || title FROM note_revisions UNION ALL "
        "SELECT 'k' || sequence || note_id FROM note_changes");
    for (const QString& name : findings.entryList(QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        // Taken afresh for each file, because accepted files stay in the store and the next ones
        // are imported on top of them.
        const QStringList before = home_.rows(everything);
        try {
            import(test::readFile(findings.filePath(name)));
        } catch (const std::exception&) {
            // A refused file changed nothing.
            EXPECT_EQ(home_.rows(everything), before);
        }
    }
    // Whatever the files left behind, the store must still take an ordinary save.
    wait(home_.store->save(std::nullopt, QStringLiteral("store still works")));
}

// A merge adds history rows; the store keeps only the 50 newest, so the next export imports.
TEST_F(BackupTest, MergingAnOlderBackupKeepsTheFiftyNewestRevisions) {
    Note note = saveNote(QStringLiteral("v1"));
    for (int i = 2; i <= 10; ++i) {
        note = saveNote(QStringLiteral("v%1").arg(i), note.id);
    }
    // This backup carries revisions 1 to 10. After 60 saves the store has kept 11 to 60, so the
    // import offers again exactly the ten rows that had been dropped.
    const QByteArray older = wait(home_.backup.exportBackup());
    for (int i = 11; i <= 60; ++i) {
        note = saveNote(QStringLiteral("v%1").arg(i), note.id);
    }
    // The note counts as imported although the local version is newer and stays. Afterwards the
    // history must be back at 50 rows starting at 11; keeping the merged rows would give 60,
    // starting at 1.
    EXPECT_EQ(import(older), 1);
    EXPECT_EQ(home_.count(QStringLiteral("SELECT COUNT(*) FROM note_revisions")), 50);
    EXPECT_EQ(home_.count(QStringLiteral("SELECT MIN(revision) FROM note_revisions")), 11);

    const auto fresh = another(QStringLiteral("fresh.sqlite"));
    EXPECT_EQ(wait(fresh->backup.importBackup(wait(home_.backup.exportBackup()))), 1);
    EXPECT_EQ(fresh->count(QStringLiteral("SELECT COUNT(*) FROM note_revisions")), 50);
}

// A store that still holds more revisions than a file may carry (an earlier version kept them)
// exports the newest 50.
TEST_F(BackupTest, ExportWritesNoMoreHistoryThanImportAccepts) {
    Note note = saveNote(QStringLiteral("v1"));
    // The rows are inserted directly because saving through the store would trim them. With the
    // one saved revision and 2 to 70 from the query there are 70, of which the newest 50 are 21 to
    // 70, written oldest first.
    home_.probe.exec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < "
                       "70) INSERT INTO note_revisions SELECT '%1', i, 'old ' || i, '', '', i "
                       "FROM n")
            .arg(note.id));
    const Json root = decodeJson(wait(home_.backup.exportBackup()));
    const Json& history = root["notes"][0]["history"];
    ASSERT_EQ(history.size(), 50U);
    EXPECT_EQ(history.front()["revision"].get<qint64>(), 21);
    EXPECT_EQ(history.back()["revision"].get<qint64>(), 70);
    // The temporary installation lives until the end of the whole expression, so it is still there
    // while result() waits for the import.
    EXPECT_EQ(
        another(QStringLiteral("fresh.sqlite"))->backup.importBackup(encodeJson(root)).result(), 1);
}

// The export counts clips, notes and the history it writes against the import's raw limit, so
// that what it writes always imports: a round trip at the limit and one byte past it, with the
// limits scaled down so that small rows reach them.
TEST_F(BackupTest, ExportAndImportAgreeOnTheRawLimit) {
    backup::Limits limits;
    limits.rawBytes = 100;
    limits.history = 2;
    const auto exportWith = [&] {
        return wait(home_.store->exclusive(
            [&limits](SQLite::Database& db) { return backup::writeBackup(db, 0, limits); }));
    };
    // A note of 10 bytes saved three times: its row and the two newest history rows count.
    Note note = saveNote(QStringLiteral("0123456"));  // + "body" + "t" = 12 bytes
    note = saveNote(QStringLiteral("012345"), note.id);
    note = saveNote(QStringLiteral("01234"), note.id);         // 10 bytes, history 11 + 10
    // The history limit of 2 leaves out the first revision of 12 bytes. If the export counted it
    // all the same, the total would be 112 and the first step would already be refused.
    wait(home_.store->save(std::nullopt, QString(69, u'c')));  // 69 + 10 + 11 + 10 = 100
    const struct {
        const char* change;
        const char16_t* refusal;  // nullptr: exported and imported
    } steps[] = {
        {"", nullptr},
        {"x", u"备份原始内容暂限 128 MB"},
    };
    // The steps build on each other: the first exports the store as it stands at 100 bytes, the
    // second adds a clip of one byte and so reaches 101.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        if (*step.change != 0) {
            wait(home_.store->save(std::nullopt, QString::fromUtf8(step.change)));
        }
        try {
            const QByteArray file = exportWith();
            EXPECT_EQ(step.refusal, nullptr);
            // Parsing under the same limits is the other half of the check: the reader has to
            // arrive at no more than the writer counted.
            const backup::BackupContent content = backup::parseBackup(file, limits);
            EXPECT_EQ(content.clips.size(), 1);
            ASSERT_EQ(content.notes.size(), 1);
            EXPECT_EQ(content.notes[0].history.size(), 2);
        } catch (const MessageError& error) {
            EXPECT_EQ(error.message(), QString::fromUtf16(step.refusal ? step.refusal : u""));
        }
    }
}

// What export writes, import takes: a clip import would refuse for its size stops the export
// before anything is written, with a message that says so.
TEST_F(BackupTest, ExportRefusesAClipThatImportWouldRefuse) {
    backup::Limits limits;
    limits.clipBytes = 8;
    // The wording is fixed and names 20 MB even under the scaled limit. The number at the start is
    // how many clips stand in the way, one in each case here.
    const QString refusal = QStringLiteral(
        "有 1 条记录内容为空或超过 20 MB，导入时会被拒绝，无法导出；请先删除这些记录");
    // Sizes are counted in UTF-8 bytes, so three Chinese characters take 9 and are over the limit
    // of 8. For an image the limit applies to the image and to its text separately: 8 bytes of
    // image with 2 characters of text pass, while a text of 9 bytes is refused.
    const struct {
        const char* name;
        std::optional<QByteArray> image;
        QString text;
        bool exported;
    } cases[] = {
        {"text at the limit", std::nullopt, QStringLiteral("12345678"), true},
        {"text one byte over", std::nullopt, QStringLiteral("123456789"), false},
        {"text over in UTF-8 bytes only", std::nullopt, QStringLiteral("中文字"), false},
        {"empty text", std::nullopt, QString(), false},
        {"image at the limit", QByteArray(8, 'i'), QStringLiteral("图片"), true},
        {"image one byte over", QByteArray(9, 'i'), QStringLiteral("图片"), false},
        {"image with a text over the limit", QByteArray(8, 'i'), QStringLiteral("123456789"),
         false},
        {"empty image", QByteArray(), QStringLiteral("图片"), false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        const QString id = wait(home_.store->save(item.image, item.text));
        try {
            const QByteArray file = wait(home_.store->exclusive(
                [&limits](SQLite::Database& db) { return backup::writeBackup(db, 0, limits); }));
            EXPECT_TRUE(item.exported);
            EXPECT_EQ(backup::parseBackup(file, limits).clips.size(), 1);
        } catch (const MessageError& error) {
            EXPECT_FALSE(item.exported);
            EXPECT_EQ(error.message(), refusal);
        }
        // Deleting the clip leaves the store without live clips for the next case. A deleted clip
        // is not exported and does not block an export, so the refusal keeps counting one.
        wait(home_.store->modify(id, true, std::nullopt));
    }
}

// Members the format does not know are skipped unread, however deep; a repeated member counts
// once, with its last value, as in a document.
TEST_F(BackupTest, UnknownMembersAreSkippedAndTheLastRepeatedMemberCounts) {
    // Several traps sit in one file: a clips member nested inside an unknown one, a first clips
    // list that would be invalid, and an unknown member of the clip with a kind and text of its
    // own. None may reach the result, which has the outer kind and the last text.
    EXPECT_EQ(import(R"({"app":"Quilp","ignored":[{},{"clips":[1]},[[[]]]],"version":1,)"
                     R"("clips":[1],"clips":[{"kind":"text","text":"kept","favorite":false,)"
                     R"("updatedAt":1,"extra":{"kind":"image","text":[]},"text":"last"}]})"),
              1);
    EXPECT_EQ(home_.rows(QStringLiteral("SELECT kind || ':' || text FROM clips")),
              QStringList{QStringLiteral("text:last")});
}

// Validation does not take the store's turn: a file is refused while another operation holds
// the store.
TEST_F(BackupTest, ValidationRunsBesideTheStore) {
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    // Occupies the store until the gate opens. The lambda holds its own copy of the shared future,
    // so it does not depend on the test's local variable.
    auto held = home_.store->exclusive([opened](SQLite::Database&) { opened.wait(); });
    auto refused = home_.backup.importBackup(R"({"app":"Quilp","version":3,"clips":[]})");
    const QDeadlineTimer deadline(60'000);
    // Polls with a deadline rather than waiting, because an import that needed the store's turn
    // could not finish before the gate opens, and a plain wait would hang for good.
    while (!refused.isFinished() && !deadline.hasExpired()) {
        QThread::yieldCurrentThread();
    }
    // The answer is recorded before the gate opens; afterwards the import could finish even if it
    // had been queued behind the held operation. The check itself comes after the release, so a
    // failure does not leave the store blocked.
    const bool answeredWhileHeld = refused.isFinished();
    gate.set_value();
    wait(held);
    EXPECT_TRUE(answeredWhileHeld);
    // The first import only shows when it finished. A second one with the same file, now that the
    // store is free, shows that the reason was the validation.
    EXPECT_EQ(importFailure(R"({"app":"Quilp","version":3,"clips":[]})"),
              QStringLiteral("不是支持的 Quilp / Marrowby 备份文件"));
}

}  // namespace
}  // namespace quilp
