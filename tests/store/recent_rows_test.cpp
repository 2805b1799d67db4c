#include "store/backup.h"
#include "store/cleanup.h"
#include "store/notepad.h"
#include "store/retention.h"
#include "store/store.h"

#include "support/future.h"
#include "support/plain_list.h"
#include "support/sqlite_probe.h"
#include "support/store_fixture.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QStringList>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <functional>

namespace quilp {
namespace {

using test::wait;

constexpr qint64 kHour = 3600 * 1000LL;
constexpr qint64 kDay = 24 * kHour;

const QStringList kWords{QStringLiteral("alpha"), QStringLiteral("Beta"),  QStringLiteral("gamma"),
                         QStringLiteral("delta"), QStringLiteral("omega"), QStringLiteral("你好")};
const QStringList kSearches{
    QString(),           QStringLiteral("alpha"), QStringLiteral("ALPHA"), QStringLiteral("ta"),
    QStringLiteral("a"), QStringLiteral("你"),    QStringLiteral("7"),     QStringLiteral("zz")};

QString randomText(QRandomGenerator& random) {
    QString text;
    for (int i = random.bounded(1, 4); i > 0; --i) {
        text += kWords[random.bounded(int(kWords.size()))] + QLatin1Char(' ');
    }
    return text + QString::number(random.bounded(100'000));
}

// The plain query's rows; ids shortened to stay readable in a failure's message.
std::vector<std::string> referenceIds(SQLite::Database& db, bool favoritesOnly,
                                      const QString& search) {
    std::vector<std::string> ids;
    for (const QString& id : test::plainListIds(db, favoritesOnly, search)) {
        ids.push_back(id.left(8).toStdString());
    }
    return ids;
}

std::vector<std::string> idsOf(const QList<Clip>& clips) {
    std::vector<std::string> ids;
    for (const Clip& clip : clips) {
        ids.push_back(clip.id.left(8).toStdString());
    }
    return ids;
}

QByteArray backupOf(const QList<std::pair<QString, qint64>>& clips) {
    QByteArray json = R"({"app":"Quilp","version":2,"clips":[)";
    for (qsizetype i = 0; i < clips.size(); ++i) {
        json +=
            (i == 0 ? "" : ",") +
            QStringLiteral(R"({"kind":"text","text":"%1","favorite":%2,"updatedAt":%3})")
                .arg(clips[i].first, i % 3 == 0 ? QStringLiteral("true") : QStringLiteral("false"))
                .arg(clips[i].second)
                .toUtf8();
    }
    return json + R"(],"notes":[]})";
}

class RecentRowsTest : public test::StoreFixture {
protected:
    RecentRowsTest() : reference_(path_.toStdString(), SQLite::OPEN_READONLY) {}

    // Records written by another connection with journal rows, their times on the hour so that
    // many share one; returns their texts.
    QStringList fill(QRandomGenerator& random, int count, qint64 newest) {
        QStringList texts;
        SQLite::Database db(path_.toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Transaction transaction(db);
        SQLite::Statement row(db,
                              "INSERT OR IGNORE INTO clips (id, kind, text, favorite, "
                              "updated_at, last_used_at) VALUES (?, 'text', ?, ?, ?, ?)");
        SQLite::Statement journal(db,
                                  "INSERT INTO changes (clip_id, operation, created_at) VALUES "
                                  "(?, 'upsert', 1)");
        for (int i = 0; i < count; ++i) {
            const QString text = randomText(random);
            const std::string id = fingerprint(ClipKind::text, text.toUtf8()).toStdString();
            const qint64 updated = newest - random.bounded(240) * kHour;
            row.bind(1, id);
            row.bind(2, text.toStdString());
            row.bind(3, random.bounded(5) == 0 ? 1 : 0);
            row.bind(4, static_cast<int64_t>(updated));
            row.bind(5, static_cast<int64_t>(random.bounded(4) == 0 ? updated + kHour : 0));
            row.exec();
            row.reset();
            journal.bind(1, id);
            journal.exec();
            journal.reset();
            texts.append(text);
        }
        transaction.commit();
        return texts;
    }

    void expectListsAsReference(ClipStore& store, bool favoritesOnly, const QString& search) {
        SCOPED_TRACE(search.toStdString() + (favoritesOnly ? " (favourites)" : ""));
        ASSERT_EQ(idsOf(wait(store.list(favoritesOnly, search))),
                  referenceIds(reference_, favoritesOnly, search));
    }

    QStringList liveIds() {
        return probe_.column(
            QStringLiteral("SELECT id FROM clips WHERE deleted = 0 AND length(id) < 100"));
    }

    SQLite::Database reference_;
};

// Random writes of every kind, by this store and by a second one on the same file, each
// followed by a list through one of the two stores: every list gives the plain query's rows,
// and most of them come from rows kept across the write. Once with all live records kept, and
// once with a record too large to keep ending the kept rows in the middle of the order.
class RecentRowsRandomTest : public RecentRowsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RecentRowsRandomTest, ListsAfterRandomWritesGiveThePlainQuerysRows) {
    const bool cut = GetParam();
    QRandomGenerator random(cut ? 31 : 30);
    clock_->set(40 * kDay);
    QStringList texts = fill(random, 500, 40 * kDay);
    if (cut) {
        // Too large to keep, in the middle of the order; a favourite, so that neither retention
        // nor a cleanup takes it. Its bytes are in its id: searches do not read those.
        probe_.exec(
            QStringLiteral("INSERT INTO clips (id, kind, text, favorite, updated_at) VALUES "
                           "('large' || hex(zeroblob(2200000)), 'text', 'big one', 1, %1)")
                .arg(35 * kDay));
    }
    wait(store_->setRetentionDays(30));
    const auto other = wait(ClipStore::open(path_, clock_));
    NoteRepository notes(store_);
    const auto randomLive = [&] {
        const QStringList ids = liveIds();
        return ids[random.bounded(int(ids.size()))];
    };

    constexpr int kSteps = 400;
    for (int step = 0; step < kSteps; ++step) {
        // Often no time passes: equal times in the order are common.
        clock_->advance(random.bounded(3) == 0 ? 0 : random.bounded(1, 4) * kHour);
        ClipStore& writer = random.bounded(4) == 0 ? *other : *store_;
        // Every hundredth step a rare write that drops the kept rows, below, instead.
        const int operation = step % 100 == 0 ? -1 : random.bounded(12);
        SCOPED_TRACE("step " + std::to_string(step) + ", write " + std::to_string(operation));
        switch (operation) {
            case 0:
            case 1:
                texts.append(randomText(random));
                wait(writer.save(std::nullopt, texts.last()));
                break;
            case 2:  // a record captured again, deleted or not: it moves to the top
                wait(writer.save(std::nullopt, texts[random.bounded(int(texts.size()))]));
                break;
            case 3:
                wait(writer.touch(randomLive()));
                break;
            case 4:
                wait(writer.modify(randomLive(), false, random.bounded(2) == 0));
                break;
            case 5:
                wait(writer.modify(randomLive(), true, std::nullopt));
                break;
            case 6:
                wait(writer.purgeExpired());
                break;
            case 7: {
                // New rows for existing records (a replace), at times equal to others'.
                QList<std::pair<QString, qint64>> clips;
                for (int i = random.bounded(1, 6); i > 0; --i) {
                    clips.append({random.bounded(2) == 0 ? randomText(random)
                                                         : texts[random.bounded(int(texts.size()))],
                                  40 * kDay - random.bounded(240) * kHour});
                    texts.append(clips.last().first);
                }
                wait(ClipBackup(writer.shared_from_this()).importBackup(backupOf(clips)));
                break;
            }
            case 8:
                wait(writer.setSetting(QStringLiteral("usage.counters.v1"), QString::number(step)));
                break;
            case 9:
                wait(notes.saveNote(QStringLiteral("note"), randomText(random), QString(), false));
                break;
            default:
                break;  // lists only
        }
        // Rare writes that drop the kept rows.
        if (step == 100) {
            // Another program's change without a journal row, seen alone by both stores. (A
            // journal row of a Quilp process seen with it would hide it: every clip change by
            // Quilp appends one.)
            expectListsAsReference(*store_, false, QString());
            expectListsAsReference(*other, false, QString());
            probe_.exec(QStringLiteral("UPDATE clips SET last_used_at = %1 WHERE id = '%2'")
                            .arg(clock_->nowMillis() + kDay)
                            .arg(randomLive()));
            expectListsAsReference(*store_, false, QString());
            expectListsAsReference(*other, false, QString());
        } else if (step == 200) {
            // A cleanup, which compacts the file.
            wait(writer.clearPreview(wait(writer.previewClear(7, false))));
        } else if (step == 300) {
            QList<std::pair<QString, qint64>> clips;
            for (int i = 0; i < 400; ++i) {
                clips.append(
                    {randomText(random), clock_->nowMillis() - random.bounded(240) * kHour});
                texts.append(clips.last().first);
            }
            wait(ClipBackup(writer.shared_from_this()).importBackup(backupOf(clips)));
        }
        ClipStore& lister = step % 3 == 0 ? *other : *store_;
        expectListsAsReference(lister, random.bounded(4) == 0,
                               kSearches[random.bounded(int(kSearches.size()))]);
        if (step % 10 == 0) {
            expectListsAsReference(lister, false, QString());
        }
        if (HasFatalFailure()) {
            break;
        }
    }
    // Most writes left the kept rows in use, brought up to date.
    EXPECT_GT(store_->_recentRowsCarried() + other->_recentRowsCarried(), kSteps * 2 / 3);
    wait(other->close());
}

INSTANTIATE_TEST_SUITE_P(KeptRows, RecentRowsRandomTest, ::testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "EndingAtALargeRecord" : "AllRecords");
                         });

// Which writes the kept rows follow and which ones drop them; after each, the list gives the
// plain query's rows.
TEST_F(RecentRowsTest, WritesOfAFewRecordsKeepTheRowsOthersDropThem) {
    QRandomGenerator random(40);
    clock_->set(40 * kDay);
    const QStringList texts = fill(random, 200, 40 * kDay);
    const auto other = wait(ClipStore::open(path_, clock_));
    NoteRepository notes(store_);
    const QString first = liveIds().first();
    const auto many = [&] {
        QList<std::pair<QString, qint64>> clips;
        for (int i = 0; i < 400; ++i) {
            clips.append({QStringLiteral("imported %1").arg(i), 30 * kDay});
        }
        return backupOf(clips);
    }();
    const struct {
        const char* name;
        std::function<void()> write;
        bool kept;
    } cases[] = {
        {"a capture", [&] { saveText(QStringLiteral("new alpha")); }, true},
        {"the same text again", [&] { saveText(texts[7]); }, true},
        {"a copy back", [&] { wait(store_->touch(liveIds().last())); }, true},
        {"a favourite", [&] { wait(store_->modify(first, false, true)); }, true},
        {"a delete", [&] { wait(store_->modify(first, true, std::nullopt)); }, true},
        {"a setting", [&] { wait(store_->setSetting(QStringLiteral("k"), QStringLiteral("v"))); },
         true},
        {"a note",
         [&] { wait(notes.saveNote(QStringLiteral("t"), QStringLiteral("b"), {}, false)); }, true},
        {"the other store's capture",
         [&] { wait(other->save(std::nullopt, QStringLiteral("other alpha"))); }, true},
        {"the other store's note",
         [&] {
             wait(NoteRepository(other).saveNote(QStringLiteral("o"), QStringLiteral("b"), {},
                                                 false));
         },
         true},
        {"an import of a few",
         [&] {
             wait(ClipBackup(store_).importBackup(
                 backupOf({{texts[3], 41 * kDay}, {QStringLiteral("alpha new"), 35 * kDay}})));
         },
         true},
        {"this store's own change without a journal row",
         [&] {
             const std::string id = liveIds().last().toStdString();
             wait(store_->exclusive([id](SQLite::Database& db) {
                 SQLite::Statement touch(db, "UPDATE clips SET last_used_at = ? WHERE id = ?");
                 touch.bind(1, static_cast<int64_t>(50 * kDay));
                 touch.bind(2, id);
                 touch.exec();
             }));
         },
         true},
        {"this store's own removal of a row",
         [&] {
             const std::string id = liveIds().first().toStdString();
             wait(store_->exclusive([id](SQLite::Database& db) {
                 SQLite::Statement remove(db, "DELETE FROM clips WHERE id = ?");
                 remove.bind(1, id);
                 remove.exec();
             }));
         },
         true},
        {"an import of many", [&] { wait(ClipBackup(store_).importBackup(many)); }, false},
        {"the other store's setting",
         [&] { wait(other->setSetting(QStringLiteral("k"), QStringLiteral("w"))); }, false},
        {"another program's change without a journal row",
         [&] {
             probe_.exec(QStringLiteral("UPDATE clips SET favorite = 1 - favorite WHERE id = '%1'")
                             .arg(liveIds().last()));
         },
         false},
        {"a cleanup, which compacts the file",
         [&] {
             clock_->advance(100 * kDay);
             wait(store_->clearPreview(wait(store_->previewClear(30, false))));
         },
         false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        expectListsAsReference(*store_, false, QStringLiteral("a"));
        const qint64 carried = store_->_recentRowsCarried();
        item.write();
        expectListsAsReference(*store_, false, QString());
        expectListsAsReference(*store_, false, QStringLiteral("alpha"));
        expectListsAsReference(*store_, true, QString());
        EXPECT_EQ(store_->_recentRowsCarried() - carried, item.kept ? 1 : 0);
    }
    wait(other->close());
}

}  // namespace
}  // namespace quilp
