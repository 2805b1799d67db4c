/*
 * Checks how the clip store keeps its records: saves of equal content share one row, and a
 * deletion empties that row but leaves it in place. A test calls the store, waits on the returned
 * future, then often reads the clips and changes tables through the fixture's probe to see what
 * was written. Times come from the fixture's manual clock, which tests advance where the order or
 * age of records matters.
 */
#include "store/store.h"

#include "common/errors.h"
#include "support/future.h"
#include "support/manual_clock.h"
#include "support/sqlite_probe.h"
#include "support/store_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace quilp {
namespace {

using test::wait;

class ClipRecordsTest : public test::StoreFixture {
protected:
    // The column name is pasted in as SQL, so an expression such as image IS NULL works too; the
    // id must hold no quote.
    std::int64_t column(const QString& column, const QString& id) {
        return probe_.integer(
            QStringLiteral("SELECT %1 FROM clips WHERE id = '%2'").arg(column, id));
    }
    QStringList journal(const QString& id) {
        return probe_.column(
            QStringLiteral("SELECT operation FROM changes WHERE clip_id = '%1' ORDER BY sequence")
                .arg(id));
    }
};

// The fixed digest catches a change to the hashed bytes that both sides of a comparison would
// share; the second check shows that the kind takes part.
TEST(FingerprintTest, DigestCoversKindColonAndContent) {
    EXPECT_EQ(fingerprint(ClipKind::text, QByteArray("hello")),
              QStringLiteral("eadf732aba96d643feaa39909a300bc8a25b15fabdf41bf20819b8ce8fd3746f"));
    EXPECT_NE(fingerprint(ClipKind::text, QByteArray("hello")),
              fingerprint(ClipKind::image, QByteArray("hello")));
}

// Plus, minus, dot and digits may stand before the colon, as in x-y+z.1, but 12 and a_b do not
// pass. An unclosed bracket, a port that is no number or a space inside turns an address back into
// text, while a newline at the end is tolerated.
TEST(LinkRuleTest, Cases) {
    const struct {
        const char* text;
        const char* kind;
    } cases[] = {
        {"https://example.com/a?b=c", "link"},
        {"mailto:someone", "link"},
        {"C:\\data", "link"},
        {"http://例子.测试/路径", "link"},
        {"https://example.com/a\n", "link"},
        // A text that holds an address, or starts with a word and a colon, is no link.
        {"http://例子.测试/路径 with space", "text"},
        {"Note: the meeting moved", "text"},
        {"See https://example.com for more", "text"},
        {"https://example.com 是官网", "text"},
        {"x-y+z.1:rest", "link"},
        {"12:30", "text"},
        {" a: b", "text"},
        {"你好: 世界", "text"},
        {"", "text"},
        {"no scheme here", "text"},
        {"a_b:c", "text"},
        {"http://[::1", "text"},
        {"http://host:port/", "text"},
        {":leading", "text"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kindOfText(QString::fromUtf8(c.text)), QString::fromUtf8(c.kind)) << c.text;
    }
}

TEST_F(ClipRecordsTest, SavingTheSameTextTwiceRefreshesOneRow) {
    const QString id = saveText(QStringLiteral("hello"));
    // Without this step a second save that left updated_at alone would pass the check below.
    clock_->advance(1000);
    EXPECT_EQ(saveText(QStringLiteral("hello")), id);
    EXPECT_EQ(probe_.integer(QStringLiteral("SELECT COUNT(*) FROM clips")), 1);
    EXPECT_EQ(column(QStringLiteral("revision"), id), 2);
    EXPECT_EQ(column(QStringLiteral("updated_at"), id), clock_->nowMillis());
    EXPECT_EQ(journal(id), (QStringList{"upsert", "upsert"}));
    EXPECT_EQ(
        probe_.integer(QStringLiteral("SELECT created_at FROM changes ORDER BY sequence DESC")),
        clock_->nowMillis());
}

TEST_F(ClipRecordsTest, DeletedRecordComesBackLiveWithItsFavouriteMark) {
    const QString id = saveText(QStringLiteral("keep me"));
    // The second argument deletes, the third sets the favourite mark; nullopt in the next call
    // leaves the mark as it is.
    wait(store_->modify(id, false, true));
    wait(store_->modify(id, true, std::nullopt));
    EXPECT_EQ(wait(store_->load(id)), std::nullopt);
    // The row stays after deletion with its text emptied, so the id and the mark survive for a
    // later save.
    EXPECT_EQ(probe_.column(QStringLiteral("SELECT text FROM clips")), QStringList{""});
    EXPECT_EQ(column(QStringLiteral("image IS NULL"), id), 1);

    saveText(QStringLiteral("keep me"));
    const std::optional<Clip> clip = wait(store_->load(id));
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->text, QStringLiteral("keep me"));
    EXPECT_TRUE(clip->favorite);
    // One step for each write: save 1, favourite 2, delete 3, save again 4.
    EXPECT_EQ(column(QStringLiteral("revision"), id), 4);
    EXPECT_EQ(journal(id), (QStringList{"upsert", "upsert", "delete", "upsert"}));
}

// Both records hold the bytes of hello, so the kind must be part of what identifies a clip.
TEST_F(ClipRecordsTest, ImagesAreKeyedApartFromEqualTextAndNamedPicture) {
    const QByteArray bytes("hello");
    const QString imageId = wait(store_->save(bytes, std::nullopt));
    const QString textId = saveText(QStringLiteral("hello"));
    EXPECT_NE(imageId, textId);
    const std::optional<Clip> image = wait(store_->load(imageId));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->kind, ClipKind::image);
    EXPECT_EQ(image->text, QStringLiteral("图片"));
    EXPECT_EQ(image->image, bytes);
    EXPECT_EQ(wait(store_->imageBytes(imageId)), bytes);
    EXPECT_EQ(wait(store_->imageBytes(textId)), std::nullopt);
    // Listed records never carry their image.
    for (const Clip& clip : wait(store_->list(false, QString()))) {
        EXPECT_FALSE(clip.image.has_value());
    }
}

TEST_F(ClipRecordsTest, ListFiltersFavouritesMatchesAsciiCaseAndCapsAt500) {
    wait(store_->exclusive([](SQLite::Database& db) {
        db.exec("BEGIN");
        // Even rows hold xAbCx and rows below 600 are favourites, so the first query matches the
        // 300 even rows from 0 to 598, under the cap. All 620 rows qualify for the unfiltered
        // list, which stops at 500 and starts with the newest, 619.
        for (int i = 0; i < 620; ++i) {
            SQLite::Statement insert(db,
                                     "INSERT INTO clips (id, kind, text, favorite, updated_at) "
                                     "VALUES (?, 'text', ?, ?, ?)");
            insert.bind(1, "id" + std::to_string(i));
            insert.bind(2, (i % 2 == 0 ? "xAbCx " : "other ") + std::to_string(i));
            insert.bind(3, i < 600 ? 1 : 0);
            insert.bind(4, i);
            insert.exec();
        }
        db.exec("COMMIT");
    }));
    const QList<Clip> matches = wait(store_->list(true, QStringLiteral("ABC")));
    ASSERT_EQ(matches.size(), 300);
    EXPECT_EQ(matches.front().text, QStringLiteral("xAbCx 598"));
    for (const Clip& clip : matches) {
        EXPECT_TRUE(clip.favorite);
        EXPECT_TRUE(clip.text.contains(QStringLiteral("abc"), Qt::CaseInsensitive));
    }
    EXPECT_EQ(wait(store_->list(false, QString())).size(), 500);
    EXPECT_EQ(wait(store_->list(false, QString())).front().text, QStringLiteral("other 619"));
    // Only ASCII letters fold: SQLite's lower() leaves other scripts alone.
    saveText(QStringLiteral("ÄRGER"));
    EXPECT_TRUE(wait(store_->list(false, QStringLiteral("ärger"))).isEmpty());
    EXPECT_EQ(wait(store_->list(false, QStringLiteral("Ärger"))).size(), 1);
}

TEST_F(ClipRecordsTest, TouchPutsARecordFirstEvenAgainstFutureTimes) {
    const QString oldest = saveText(QStringLiteral("oldest"));
    clock_->advance(10);
    saveText(QStringLiteral("newer"));
    // Another process with a clock ahead of ours.
    clock_->advance(3'600'000);
    const QString future = saveText(QStringLiteral("from the future"));
    // Back to 10 ms after the first save, so the last record now lies an hour ahead of the clock.
    clock_->advance(-3'600'000);
    const qint64 futureTime = column(QStringLiteral("updated_at"), future);

    wait(store_->touch(oldest));
    const QList<Clip> clips = wait(store_->list(false, QString()));
    ASSERT_EQ(clips.size(), 3);
    EXPECT_EQ(clips.front().id, oldest);
    // Taking the clock would give 1'700'000'000'010 and leave the record behind; one past the
    // highest stored time, 1'700'003'600'011, puts it first. updatedAt still tells when the
    // content was saved.
    EXPECT_EQ(clips.front().lastUsedAt, futureTime + 1);
    EXPECT_EQ(clips.front().updatedAt, 1'700'000'000'000);
    EXPECT_EQ(journal(oldest), (QStringList{"upsert", "upsert"}));
    EXPECT_EQ(probe_.integer(QStringLiteral("SELECT MAX(created_at) FROM changes")),
              futureTime);  // the future save; the touch's row took our own clock
}

TEST_F(ClipRecordsTest, TouchOfADeletedRecordFailsAndChangesNothing) {
    const QString id = saveText(QStringLiteral("gone"));
    wait(store_->modify(id, true, std::nullopt));
    const std::int64_t revision = column(QStringLiteral("revision"), id);
    try {
        wait(store_->touch(id));
        FAIL() << "touch succeeded";
    } catch (const MessageError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("记录已过期或被删除"));
    }
    EXPECT_EQ(column(QStringLiteral("revision"), id), revision);
    // The save and the deletion; the refused touch added no row.
    EXPECT_EQ(journal(id).size(), 2);
}

TEST_F(ClipRecordsTest, PauseSwitch) {
    EXPECT_FALSE(wait(store_->paused()));
    wait(store_->setPaused(true));
    EXPECT_TRUE(wait(store_->paused()));
    // The switch is an ordinary setting stored as the text true, and a new store without it reads
    // as not paused.
    EXPECT_EQ(wait(store_->setting(QStringLiteral("paused"))), QStringLiteral("true"));
    wait(store_->setPaused(false));
    EXPECT_FALSE(wait(store_->paused()));
}

}  // namespace
}  // namespace quilp
