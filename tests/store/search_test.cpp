#include "store/backup.h"
#include "store/build_file.h"
#include "store/cleanup.h"
#include "store/order_walk.h"
#include "store/search_index.h"
#include "store/search_index_file.h"
#include "store/store.h"

#include "support/future.h"
#include "support/plain_list.h"
#include "support/sqlite_probe.h"
#include "support/store_fixture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace quilp {
namespace {

using test::wait;

QStringList referenceIds(SQLite::Database& db, bool favoritesOnly, const QString& search) {
    return test::plainListIds(db, favoritesOnly, search);
}

QStringList referenceIds(const QString& path, bool favoritesOnly, const QString& search) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    return referenceIds(db, favoritesOnly, search);
}

QStringList idsOf(const QList<Clip>& clips) {
    QStringList ids;
    for (const Clip& clip : clips) {
        ids.append(clip.id);
    }
    return ids;
}

// Letters of both cases, digits, punctuation that means something to SQL, LIKE or the index's
// query syntax, Chinese, an accented letter and a character outside the BMP.
const QList<QString> kAlphabet = [] {
    QList<QString> letters;
    for (const char* piece : {"a",  "b", "c", "A", "B", "C", "x", "Y", "0", "1", " ",
                              "\"", "'", "%", "_", "*", "-", ":", "(", ")", "^", "NEAR"}) {
        letters.append(QString::fromUtf8(piece));
    }
    for (const char16_t* piece : {u"你", u"好", u"世", u"界", u"的", u"é", u"É", u"\U0001F600"}) {
        letters.append(QString::fromUtf16(piece));
    }
    return letters;
}();

QString randomText(QRandomGenerator& random, int minimum, int maximum) {
    QString text;
    const int length = random.bounded(minimum, maximum + 1);
    while (text.size() < length) {
        text += kAlphabet[random.bounded(int(kAlphabet.size()))];
    }
    return text;
}

// Flips the case of some ASCII letters: the search ignores ASCII case only.
QString shuffledCase(QRandomGenerator& random, QString text) {
    for (QChar& c : text) {
        if (c.unicode() < 128 && random.bounded(2) == 0) {
            c = c.isUpper() ? c.toLower() : c.toUpper();
        }
    }
    return text;
}

class SearchTest : public test::StoreFixture {
protected:
    // Rows written as the store writes them, with a journal row each, in one transaction: fast
    // enough for thousands. Times collide often, so ties in the order are common.
    QStringList fill(int count, quint32 seed) { return fill(path_, count, seed); }
    static QStringList fill(const QString& path, int count, quint32 seed) {
        QRandomGenerator random(seed);
        QStringList texts;
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Transaction transaction(db);
        SQLite::Statement row(db,
                              "INSERT OR IGNORE INTO clips (id, kind, text, favorite, "
                              "updated_at, last_used_at, deleted) VALUES (?, 'text', ?, ?, ?, ?, "
                              "?)");
        SQLite::Statement journal(db,
                                  "INSERT INTO changes (clip_id, operation, created_at) VALUES "
                                  "(?, 'upsert', 1)");
        for (int i = 0; i < count; ++i) {
            const QString text = randomText(random, 1, 40);
            const bool deleted = random.bounded(20) == 0;
            const QString id = fingerprint(ClipKind::text, text.toUtf8());
            row.bind(1, id.toStdString());
            row.bind(2, deleted ? std::string() : text.toStdString());
            row.bind(3, random.bounded(8) == 0 ? 1 : 0);
            row.bind(4, static_cast<int64_t>(1000 + random.bounded(300)));
            row.bind(5,
                     static_cast<int64_t>(random.bounded(3) == 0 ? 1000 + random.bounded(300) : 0));
            row.bind(6, deleted ? 1 : 0);
            row.exec();
            row.reset();
            journal.bind(1, id.toStdString());
            journal.exec();
            journal.reset();
            texts.append(text);
        }
        transaction.commit();
        return texts;
    }

    // A list through an index of its own on the same two files, as another process would see.
    std::optional<QStringList> throughIndex(bool favoritesOnly, const QString& search) {
        SearchIndex index(path_);
        while (index.work(100'000)) {
            index.waitForBuild();
        }
        const auto clips = index.list(favoritesOnly, search, ClipStore::kListLimit);
        return clips ? std::optional<QStringList>(idsOf(*clips)) : std::nullopt;
    }

    // The store's list and, where it serves, the index's own answer, both equal to the
    // reference.
    void expectSameAsReference(const QStringList& searches) {
        for (const QString& search : searches) {
            for (const bool favorites : {false, true}) {
                SCOPED_TRACE(search.toStdString() + (favorites ? " (favourites)" : ""));
                const QStringList expected = referenceIds(path_, favorites, search);
                EXPECT_EQ(idsOf(wait(store_->list(favorites, search))), expected);
                if (const auto indexed = throughIndex(favorites, search)) {
                    EXPECT_EQ(*indexed, expected);
                }
            }
        }
    }
};

// Thousands of random searches, from 1 to 10 characters, half of them taken from stored texts
// with their case shuffled: the index gives exactly the plain query's rows, in its order.
TEST_F(SearchTest, RandomSearchesGiveThePlainQuerysRowsInOrder) {
    const QStringList texts = fill(3000, 11);
    ASSERT_TRUE(wait(store_->prepareSearch()));
    SearchIndex index(path_);
    index.work(100'000);  // a file found on disk is checked first
    index.waitForBuild();
    ASSERT_FALSE(index.work(100'000));
    SQLite::Database reference(path_.toStdString(), SQLite::OPEN_READONLY);
    QRandomGenerator random(12);
    int served = 0;
    int servedAlways = 0;
    int matched = 0;
    constexpr int kSearches = 2000;
    for (int i = 0; i < kSearches; ++i) {
        const int length = random.bounded(1, 11);
        QString search;
        if (i % 2 == 0) {
            const QString& text = texts[random.bounded(int(texts.size()))];
            const qsizetype start = random.bounded(int(text.size()));
            search = shuffledCase(random, text.mid(start, length));
        } else {
            search = randomText(random, length, length);
        }
        const bool favorites = random.bounded(4) == 0;
        SCOPED_TRACE(search.toStdString() + (favorites ? " (favourites)" : ""));
        const QStringList expected = referenceIds(reference, favorites, search);
        matched += expected.isEmpty() ? 0 : 1;
        if (const auto clips = index.list(favorites, search, ClipStore::kListLimit)) {
            ++served;
            ASSERT_EQ(idsOf(*clips), expected);
        }
        // As a list that found its walk too slow asks: the index serves whatever it can, also
        // searches with more matches than the limit and ties at its edge.
        if (const auto clips = i % 5 != 0 ? std::nullopt
                                          : index.list(favorites, search, ClipStore::kListLimit,
                                                       OrderWalk::kUnknown)) {
            ++servedAlways;
            ASSERT_EQ(idsOf(*clips), expected);
        }
        if (i % 20 == 0) {
            ASSERT_EQ(idsOf(wait(store_->list(favorites, search))), expected);
        }
    }
    // Both ways were taken, and the searches were not all misses.
    EXPECT_GT(served, kSearches / 3);
    EXPECT_LT(served, kSearches);
    EXPECT_GT(servedAlways, kSearches / 5 * 9 / 10);
    EXPECT_GT(matched, kSearches / 3);
}

// Changes the index has not taken in yet (a capture just before a search) are read from the
// database by the list instead of being caught up first: new, captured again, copied back,
// favourite marks, deletes, also by another connection. Past a bound the index catches up.
TEST_F(SearchTest, ChangesNotYetInTheIndexAreReadFromTheDatabase) {
    const QStringList texts = fill(3000, 51);
    ASSERT_TRUE(wait(store_->prepareSearch()));
    SearchIndex index(path_);
    index.work(100'000);  // a file found on disk is checked first
    index.waitForBuild();
    ASSERT_FALSE(index.work(100'000));
    QRandomGenerator random(52);
    QStringList searches;
    for (int i = 0; i < 12; ++i) {
        const QString& text = texts[random.bounded(int(texts.size()))];
        searches.append(shuffledCase(random, text.mid(random.bounded(int(text.size())), 4)));
    }
    // Found only in a record not taken in yet, also when shorter than a trigram.
    searches.append({QStringLiteral("qj"), QStringLiteral("Qjz")});
    saveText(QStringLiteral("say qjz"));
    const auto liveId = [&] {
        const QStringList ids =
            probe_.column(QStringLiteral("SELECT id FROM clips WHERE deleted = 0"));
        return ids[random.bounded(int(ids.size()))];
    };
    int served = 0;
    const auto expectServedAsReference = [&] {
        for (const QString& search : searches) {
            for (const bool favorites : {false, true}) {
                SCOPED_TRACE(search.toStdString() + (favorites ? " (favourites)" : ""));
                const auto clips =
                    index.list(favorites, search, ClipStore::kListLimit, OrderWalk::kUnknown);
                if (clips) {
                    ++served;
                    ASSERT_EQ(idsOf(*clips), referenceIds(path_, favorites, search));
                }
            }
        }
    };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        clock_->advance(random.bounded(2));
        switch (random.bounded(6)) {
            case 0:  // new, containing the searches' pieces
                saveText(texts[random.bounded(int(texts.size()))] + QStringLiteral(" again"));
                break;
            case 1:
                saveText(texts[random.bounded(int(texts.size()))]);
                break;
            case 2:
                wait(store_->touch(liveId()));
                break;
            case 3:
                wait(store_->modify(liveId(), false, random.bounded(2) == 0));
                break;
            case 4:
                wait(store_->modify(liveId(), true, std::nullopt));
                break;
            default:
                test::SqliteProbe(path_).exec(
                    QStringLiteral("UPDATE clips SET last_used_at = %1 WHERE id = '%2'; INSERT "
                                   "INTO changes (clip_id, operation, created_at) VALUES ('%2', "
                                   "'upsert', 1);")
                        .arg(clock_->nowMillis())
                        .arg(liveId()));
                break;
        }
        expectServedAsReference();
        // Served with the changes read from the database, not caught up.
        ASSERT_GT(index.pendingRows(), round);
        if (HasFatalFailure()) {
            return;
        }
    }
    EXPECT_GT(served, 40 * 12);
    // Many more: caught up first.
    test::SqliteProbe(path_).exec(
        QStringLiteral("UPDATE clips SET favorite = 1 - favorite WHERE rowid % 20 = 0; INSERT INTO "
                       "changes (clip_id, operation, created_at) SELECT id, 'upsert', 1 FROM clips "
                       "WHERE rowid % 20 = 0;"));
    expectServedAsReference();
    EXPECT_EQ(index.pendingRows(), 0);
}

// Searches shorter than a trigram are served by the index while they are rare: at a text's end,
// as a whole text, in another case, Chinese, and characters the index's query syntax treats
// specially. Common ones (in the newest rows) and a non-ASCII letter with case are left to the
// plain query.
TEST_F(SearchTest, ShortRareSearchesAreServedByTheIndex) {
    fill(300, 21);
    for (const char16_t* text : {u"ends in qz", u"qz", u"Q", u"mid\u9f98dle", u"say \"hi\"", u"50%",
                                 u"\u00c9t\u00e9", u"\U0001F642 smile"}) {
        saveText(QString::fromUtf16(text));
    }
    // Older than the random rows, so that the newest rows do not show them as common.
    test::SqliteProbe(path_).exec(QStringLiteral(
        "UPDATE clips SET updated_at = 1, last_used_at = 0 WHERE updated_at > 1300"));
    ASSERT_TRUE(wait(store_->prepareSearch()));
    const struct {
        const char16_t* search;
        bool served;
    } cases[] = {
        {u"qz", true},         {u"QZ", true},  {u"q", true},       {u"Q", true},
        {u"\u9f98", true},     {u"\"", false}, {u"\"h", true},     {u"%", false},
        {u"\U0001F642", true}, {u"jj", true},  {u"\u00e9", false}, {u"\u00c9", false},
        {u"\u00e9t", false},
    };
    for (const auto& item : cases) {
        const QString search = QString::fromUtf16(item.search);
        for (const bool favorites : {false, true}) {
            SCOPED_TRACE(search.toStdString() + (favorites ? " (favourites)" : ""));
            const QStringList expected = referenceIds(path_, favorites, search);
            const std::optional<QStringList> indexed = throughIndex(favorites, search);
            if (!favorites) {
                EXPECT_EQ(indexed.has_value(), item.served);
            }
            if (indexed) {
                EXPECT_EQ(*indexed, expected);
            }
            EXPECT_EQ(idsOf(wait(store_->list(favorites, search))), expected);
        }
    }
}

// A short search that no entry holds, with records not taken in yet, is still served by the
// index: the pending records are read from the database, never the whole table.
TEST_F(SearchTest, ShortSearchesWithPendingRecordsAreServed) {
    fill(3000, 41);
    ASSERT_TRUE(wait(store_->prepareSearch()));
    SearchIndex index(path_);
    while (index.work(100'000)) {
        index.waitForBuild();
    }
    ASSERT_TRUE(index.ready());
    saveText(QStringLiteral("say qj"));
    for (const char16_t* search : {u"qj", u"QJ", u"\u9f99", u"\u9f99\u9f99", u"q~"}) {
        for (const bool favorites : {false, true}) {
            const QString text = QString::fromUtf16(search);
            SCOPED_TRACE(text.toStdString() + (favorites ? " (favourites)" : ""));
            const auto clips =
                index.list(favorites, text, ClipStore::kListLimit, OrderWalk::kUnknown);
            ASSERT_TRUE(clips.has_value());
            EXPECT_EQ(idsOf(*clips), referenceIds(path_, favorites, text));
        }
    }
    EXPECT_EQ(index.pendingRows(), 1);
}

// Every way a row changes reaches the index through the journal, also when another connection
// wrote it.
TEST_F(SearchTest, TheIndexFollowsEveryChange) {
    const QString kept = saveText(QStringLiteral("alpha beta gamma"));
    const QString removed = saveText(QStringLiteral("alpha delta"));
    const QString expiring = saveText(QStringLiteral("alpha expiring"));
    ASSERT_TRUE(wait(store_->prepareSearch()));
    const QStringList searches{QStringLiteral("ALPHA"), QStringLiteral("pha d"),
                               QStringLiteral("gamma"), QStringLiteral("omega"),
                               QStringLiteral("xpir"),  QStringLiteral("al")};
    expectSameAsReference(searches);

    wait(store_->modify(removed, true, std::nullopt));
    wait(store_->modify(kept, false, true));
    clock_->advance(10);
    wait(store_->touch(expiring));
    saveText(QStringLiteral("Omega alpha"));
    expectSameAsReference(searches);

    // Retention: the 1-day period tombstones everything older than a day.
    clock_->advance(2 * 24 * 3600 * 1000LL);
    saveText(QStringLiteral("fresh alpha omega"));
    wait(store_->setRetentionDays(1));
    expectSameAsReference(searches);

    // Import, and a cleanup that compacts the file (row numbers change).
    wait(ClipBackup(store_).importBackup(
        R"({"app":"Quilp","version":2,"clips":[{"kind":"text","text":"imported ALPHA",)"
        R"("favorite":true,"updatedAt":1}],"notes":[]})"));
    expectSameAsReference(searches);
    wait(store_->setRetentionDays(0));
    clock_->advance(10 * 24 * 3600 * 1000LL);
    wait(store_->clearPreview(wait(store_->previewClear(7, false))));
    expectSameAsReference(searches);

    // Another connection (the translation window's) writes.
    test::SqliteProbe(path_).exec(
        QStringLiteral("UPDATE clips SET deleted = 1, text = '' WHERE text LIKE 'imported%'; "
                       "INSERT INTO changes (clip_id, operation, created_at) SELECT id, "
                       "'delete', 1 FROM clips WHERE text = '' AND deleted = 1;"));
    expectSameAsReference(searches);
}

// The index file is disposable: garbage, another database's index or a truncated file is never
// trusted; it is rebuilt and the rows stay right meanwhile.
TEST_F(SearchTest, ADamagedOrForeignIndexIsRebuilt) {
    const QStringList texts = fill(300, 21);
    const QStringList searches{texts[0].left(5), texts[1].mid(1, 4), texts[2].left(3),
                               QStringLiteral("zzz")};
    ASSERT_TRUE(wait(store_->prepareSearch()));
    const QString index = SearchIndex::pathFor(path_);
    ASSERT_TRUE(QFileInfo::exists(index));

    // A second database with its own history and index.
    const QString otherPath = folder_.file(QStringLiteral("other.sqlite"));
    {
        const auto other = wait(ClipStore::open(otherPath, clock_));
        fill(otherPath, 400, 22);
        ASSERT_TRUE(wait(other->prepareSearch()));
        wait(other->close());
    }
    const QList<std::function<void()>> damages{
        [&] { test::writeFile(index, QByteArray(4096, 'g')); },
        [&] {
            QFile::remove(index);
            QFile::copy(SearchIndex::pathFor(otherPath), index);
        },
        [&] {
            QFile file(index);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.resize(file.size() / 2);
        },
    };
    for (qsizetype i = 0; i < damages.size(); ++i) {
        SCOPED_TRACE(i);
        wait(store_->close());
        store_ = wait(ClipStore::open(path_, clock_));
        damages[i]();
        expectSameAsReference(searches);
        EXPECT_TRUE(wait(store_->prepareSearch()));
        expectSameAsReference(searches);
    }
}

// Random bytes anywhere inside the index file (a bad sector, a sync tool) may read without an
// error and yet drop entries: the file is checked before it serves, and rebuilt.
TEST_F(SearchTest, RandomBytesInTheIndexNeverHideARecord) {
    const QStringList texts = fill(2000, 31);
    ASSERT_TRUE(wait(store_->prepareSearch()));
    const QString index = SearchIndex::pathFor(path_);
    const QString pristine = folder_.file(QStringLiteral("pristine-search"));
    wait(store_->close());
    ASSERT_TRUE(QFile::copy(index, pristine));
    QRandomGenerator random(32);
    QStringList searches;
    for (int i = 0; i < 12; ++i) {
        const QString& text = texts[random.bounded(int(texts.size()))];
        searches.append(text.mid(random.bounded(int(text.size())), 1 + random.bounded(5)));
    }
    const qint64 size = QFileInfo(pristine).size();
    for (int round = 0; round < 64; ++round) {
        SCOPED_TRACE(round);
        QFile::remove(index);
        ASSERT_TRUE(QFile::copy(pristine, index));
        {
            QFile file(index);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            // Past the header, which a damaged-file test of its own covers.
            const qint64 length = 16 + random.bounded(4096);
            file.seek(100 + random.bounded(size - 100));
            QByteArray bytes(int(length), '\0');
            random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
            file.write(bytes);
        }
        store_ = wait(ClipStore::open(path_, clock_));
        for (const QString& search : searches) {
            SCOPED_TRACE(search.toStdString());
            ASSERT_EQ(idsOf(wait(store_->list(false, search))), referenceIds(path_, false, search));
        }
        EXPECT_TRUE(wait(store_->prepareSearch()));
        for (const QString& search : searches) {
            SCOPED_TRACE(search.toStdString());
            ASSERT_EQ(idsOf(wait(store_->list(false, search))), referenceIds(path_, false, search));
        }
        wait(store_->close());
    }
    // Changes inside the full-text index's own records, which SQLite reads without an error.
    const auto blockIds = [&] {
        SQLite::Database db(pristine.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement query(db,
                                "SELECT id FROM grams_data WHERE length(block) > 200 "
                                "ORDER BY length(block) DESC LIMIT 8");
        QList<qint64> ids;
        while (query.executeStep()) {
            ids.append(query.getColumn(0).getInt64());
        }
        return ids;
    }();
    ASSERT_FALSE(blockIds.isEmpty());
    for (const qint64 block : blockIds) {
        for (const int at : {4, 17, 60, 150}) {
            SCOPED_TRACE(QStringLiteral("block %1 byte %2").arg(block).arg(at).toStdString());
            QFile::remove(index);
            ASSERT_TRUE(QFile::copy(pristine, index));
            test::SqliteProbe(index).exec(
                QStringLiteral("UPDATE grams_data SET block = substr(block, 1, %2) || "
                               "randomblob(3) || substr(block, %2 + 4) WHERE id = %1")
                    .arg(block)
                    .arg(at));
            store_ = wait(ClipStore::open(path_, clock_));
            for (const QString& search : searches) {
                SCOPED_TRACE(search.toStdString());
                ASSERT_EQ(idsOf(wait(store_->list(false, search))),
                          referenceIds(path_, false, search));
            }
            wait(store_->close());
        }
    }

    // A sound file is kept: checked, not rebuilt.
    QFile::remove(index);
    ASSERT_TRUE(QFile::copy(pristine, index));
    const auto inode = [&] {
        struct stat info {};
        ::stat(QFile::encodeName(index).constData(), &info);
        return info.st_ino;
    };
    const ino_t before = inode();
    store_ = wait(ClipStore::open(path_, clock_));
    EXPECT_TRUE(wait(store_->prepareSearch()));
    EXPECT_EQ(idsOf(wait(store_->list(false, searches[0]))),
              referenceIds(path_, false, searches[0]));
    EXPECT_EQ(inode(), before);
}

// After a move the index beside the new file serves the new file, not the old one's index.
TEST_F(SearchTest, AfterAMoveTheIndexFollowsTheNewFile) {
    saveText(QStringLiteral("moved along"));
    ASSERT_TRUE(wait(store_->prepareSearch()));
    const QString folder = folder_.file(QStringLiteral("moved"));
    wait(store_->relocate(folder, [](const QString&) {}));
    path_ = store_->databasePath();
    saveText(QStringLiteral("after the move"));
    expectSameAsReference({QStringLiteral("move"), QStringLiteral("along")});
    EXPECT_TRUE(wait(store_->prepareSearch()));
    EXPECT_TRUE(QFileInfo::exists(SearchIndex::pathFor(path_)));
    expectSameAsReference({QStringLiteral("move"), QStringLiteral("along")});
}

// The index is built on its own thread: with the store's thread held by another operation the
// build still completes, and its file appears under the index's name only when it is whole.
TEST_F(SearchTest, TheIndexIsBuiltBesideTheStoreThread) {
    fill(ClipStore::kFirstWalkRows + 500, 31);
    const QString rare = QStringLiteral("zq\u4e16x");
    const QString index = SearchIndex::pathFor(path_);
    // The store opened on the empty file built an index of it at once; this one has lost it.
    store_.reset();
    QFile::remove(index);
    store_ = wait(ClipStore::open(path_, clock_));
    // Not found among the newest records: the walk answers while the index is built.
    EXPECT_EQ(idsOf(wait(store_->list(false, rare))), referenceIds(path_, false, rare));

    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    auto held = store_->exclusive([opened](SQLite::Database&) { opened.wait(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!QFileInfo::exists(index) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool built = QFileInfo::exists(index);
    gate.set_value();
    wait(held);
    ASSERT_TRUE(built);
    // Whole: a finished build, nothing of it left behind, and it serves at once.
    SQLite::Database file(index.toStdString(), SQLite::OPEN_READONLY);
    EXPECT_EQ(file.execAndGet("SELECT value FROM meta WHERE key = 'building'").getInt(), 0);
    EXPECT_EQ(QDir(folder_.path()).entryList({QStringLiteral("*-build-*")}), QStringList());
    SearchIndex reader(path_);
    reader.work(100'000);  // checked first, as every file found on disk
    reader.waitForBuild();
    EXPECT_FALSE(reader.work(100'000));
    EXPECT_FALSE(reader.building());
    const QString common = QStringLiteral("ab");
    for (const QString& search : {rare, common}) {
        const auto served = reader.list(false, search, ClipStore::kListLimit, OrderWalk::kUnknown);
        ASSERT_TRUE(served.has_value());
        EXPECT_EQ(idsOf(*served), referenceIds(path_, false, search));
        EXPECT_EQ(idsOf(wait(store_->list(false, search))), referenceIds(path_, false, search));
    }
}

// Lists keep the newest records' bytes between them, up to a few MiB: a record too large to
// keep ends them, and a list that needs more goes on in the database after them. Each list,
// the first and the later ones, gives the plain query's rows, also after another connection
// wrote between two lists.
TEST_F(SearchTest, ListsGoOnPastTheRecentRowsTheyKeep) {
    {
        SQLite::Database db(path_.toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Transaction transaction(db);
        SQLite::Statement row(db,
                              "INSERT INTO clips (id, kind, text, favorite, updated_at) VALUES "
                              "(?, 'text', ?, ?, ?)");
        const auto add = [&](const QString& text, int favorite, qint64 time) {
            row.bind(1, fingerprint(ClipKind::text, text.toUtf8()).toStdString());
            row.bind(2, text.toStdString());
            row.bind(3, favorite);
            row.bind(4, static_cast<int64_t>(time));
            row.exec();
            row.reset();
        };
        for (int i = 0; i < 40; ++i) {
            add(QStringLiteral("older Needle %1").arg(i), i % 3 == 0 ? 1 : 0, 100 + i % 7);
        }
        add(QString(5 * 1024 * 1024, QLatin1Char('x')) + QStringLiteral(" needle"), 0, 1000);
        for (int i = 0; i < 30; ++i) {
            add(QStringLiteral("fresh needle %1").arg(i), i % 4 == 0 ? 1 : 0, 2000 + i % 5);
        }
        transaction.commit();
    }
    const QStringList searches{QStringLiteral("NEEDLE"), QStringLiteral("older"),
                               QStringLiteral("fresh"), QStringLiteral("x n"), QString()};
    for (int round = 0; round < 3; ++round) {
        for (const QString& search : searches) {
            for (const bool favorites : {false, true}) {
                SCOPED_TRACE(std::to_string(round) + " " + search.toStdString() +
                             (favorites ? " (favourites)" : ""));
                EXPECT_EQ(idsOf(wait(store_->list(favorites, search))),
                          referenceIds(path_, favorites, search));
            }
        }
        // Between the rounds another connection writes: an older record moves to the front,
        // one of the newest is deleted.
        test::SqliteProbe(path_).exec(
            round == 0 ? QStringLiteral("UPDATE clips SET last_used_at = 5000 WHERE text = "
                                        "'older Needle 3'")
                       : QStringLiteral("UPDATE clips SET deleted = 1, text = '' WHERE text = "
                                        "'fresh needle 29'"));
    }
}

// A history whose index is missing (after an upgrade, an import, a lost file) has it built as
// soon as the store opens, before any search asks for it; captures meanwhile are not lost to it.
TEST_F(SearchTest, AMissingIndexIsBuiltWhenTheStoreOpens) {
    store_.reset();
    fill(3000, 41);
    const QString index = SearchIndex::pathFor(path_);
    QFile::remove(index);
    store_ = wait(ClipStore::open(path_, clock_));
    const QString saved = saveText(QStringLiteral("captured while the index is built"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!QFileInfo::exists(index) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(QFileInfo::exists(index));
    for (const QString& search : {QStringLiteral("while the index"), QStringLiteral("zq\u4e16x")}) {
        EXPECT_EQ(idsOf(wait(store_->list(false, search))), referenceIds(path_, false, search));
        if (const auto indexed = throughIndex(false, search)) {
            EXPECT_EQ(*indexed, referenceIds(path_, false, search));
        }
    }
    EXPECT_TRUE(live(saved));
}

// A build stopped part way (the program quit) keeps what it built, and the next opening of the
// same history goes on from there instead of reading every record again; over a journal that is
// no longer the one it started on, it starts anew. Either way the index then gives the plain
// query's rows.
TEST_F(SearchTest, AStoppedBuildGoesOnAtTheNextOpeningOfTheSameHistory) {
    for (const bool sameHistory : {true, false}) {
        SCOPED_TRACE(sameHistory ? "the same history" : "another journal");
        // A new history each time.
        store_.reset();
        QDir folder(folder_.path());
        for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
            folder.remove(name);
        }
        store_ = wait(ClipStore::open(path_, clock_));
        wait(store_->close());
        store_.reset();
        fill(30'000, sameHistory ? 61 : 62);
        const QString index = SearchIndex::pathFor(path_);
        const QString paused = BuildFile::pausedPathFor(index);
        QFile::remove(index);
        SQLite::Database holder(path_.toStdString(), SQLite::OPEN_READWRITE);
        holder.setBusyTimeout(10'000);
        const qint64 live =
            holder.execAndGet("SELECT COUNT(*) FROM clips WHERE deleted = 0").getInt64();

        // Stopped once it has read a slice: the database is held meanwhile, so that it cannot
        // race to its end before the stop.
        const qint64 before = search_index_file::buildRowsRead();
        std::atomic<bool> stop = false;
        std::future<bool> build = std::async(std::launch::async, [&] {
            return search_index_file::buildIndexFile(path_, index, stop);
        });
        while (search_index_file::buildRowsRead() == before &&
               build.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        }
        holder.exec("BEGIN EXCLUSIVE");
        stop = true;
        holder.exec("COMMIT");
        ASSERT_FALSE(build.get()) << "the build ended before it was stopped";
        const qint64 first = search_index_file::buildRowsRead() - before;
        ASSERT_TRUE(QFileInfo::exists(paused));
        ASSERT_FALSE(QFileInfo::exists(index));
        ASSERT_LT(first, live);
        EXPECT_EQ(QFileInfo(paused).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

        if (!sameHistory) {
            holder.exec(
                "UPDATE changes SET created_at = 2 WHERE sequence = (SELECT MAX(sequence) FROM "
                "changes)");
        }
        store_ = wait(ClipStore::open(path_, clock_));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!QFileInfo::exists(index) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(QFileInfo::exists(index));
        const qint64 second = search_index_file::buildRowsRead() - before - first;
        if (sameHistory) {
            EXPECT_EQ(first + second, live) << "records read twice: it started again";
        } else {
            EXPECT_EQ(second, live) << "went on with a build of another history";
        }
        EXPECT_FALSE(QFileInfo::exists(paused));
        expectSameAsReference({QStringLiteral("ab"), QStringLiteral("zq\u4e16x")});
    }
}

// A list that walks a long history (no index to ask: a folder stands where its file would be)
// gives way to the next keystroke's list while it runs, instead of holding it back to its end.
TEST_F(SearchTest, ALongWalkGivesWayToANewerList) {
    store_.reset();
    ASSERT_TRUE(QDir().mkdir(SearchIndex::pathFor(path_)));
    fill(int(6 * ClipStore::kWalkStep), 43);
    store_ = wait(ClipStore::open(path_, clock_));
    const QString none = QStringLiteral("\U0001F600\U0001F600\U0001F600\u4e16\u4e16");
    wait(store_->list(false, none));  // the pages read once, as after earlier keystrokes
    auto running = store_->list(false, none);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto next = store_->list(false, QStringLiteral("ab"));
    EXPECT_THROW(wait(running), SupersededError);
    EXPECT_EQ(idsOf(wait(next)), referenceIds(path_, false, QStringLiteral("ab")));
}

// Lists queued behind a busy store: only the newest one runs, the older ones that had not
// started fail as replaced, and a save asked for after them is not kept waiting by them.
TEST_F(SearchTest, ANewerListReplacesOlderOnesThatHaveNotStarted) {
    saveText(QStringLiteral("first"));
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    auto held = store_->exclusive([opened](SQLite::Database&) { opened.wait(); });
    auto older = store_->list(false, QStringLiteral("f"));
    auto old = store_->list(false, QStringLiteral("fi"));
    auto newest = store_->list(false, QStringLiteral("s"));
    auto save = store_->save(std::nullopt, QStringLiteral("second"));
    gate.set_value();
    wait(held);
    EXPECT_THROW(wait(older), SupersededError);
    EXPECT_THROW(wait(old), SupersededError);
    // The save ran first: the newest list already sees it.
    EXPECT_EQ(wait(newest).size(), 2);
    EXPECT_FALSE(wait(save).isEmpty());
}

}  // namespace
}  // namespace quilp
