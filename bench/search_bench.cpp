// Search at scale: a database of realistic records (kept in the given folder, default /tmp, and
// reused by later runs), the search index's build time and size, then p50/p99 of the store's
// list for a 3-letter, an 8-letter, a Chinese and a no-match search, through the store (index
// where it serves) and through the plain query alone.
// Run: build/release/bench/search_bench [records] [folder] [keep [search [rounds [cold]]]]
//      build/release/bench/search_bench [records] [folder] typed
//      "keep" reuses an index built by an earlier run instead of building it again.
#include "store/search_index.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

namespace {

// The order matters: realisticText favours the front, so "the" is the most frequent word and
// "delivery" the rarest. Exactly one space may separate two words, because split keeps empty
// entries and realisticText changes the first letter of an entry.
const QStringList kWords = QStringLiteral(
                               "the of and to in is it you that he was for on are with as his they "
                               "be at one have this from or had by word but what some we can out "
                               "other were all there when up use your how said an each she which "
                               "do their time if will way about many then them write would like "
                               "so these her long make thing see him two has look more day could "
                               "go come did number sound no most people my over know water than "
                               "call first who may down side been now find function return const "
                               "class public static void string error warning https www github com "
                               "meeting tomorrow invoice password address phone order delivery")
                               .split(u' ');
// Picked evenly, unlike kWords, and appended without a space, so neighbours run together. No entry
// holds the last character of the search "数据库", so no generated text contains it.
const QStringList kChinese = QStringLiteral(
                                 "我们 今天 会议 明天 项目 数据 文件 地址 电话 订单 发货 客户 "
                                 "时间 问题 需要 处理 已经 完成 测试 版本 更新 下载 链接 密码")
                                 .split(u' ');

// Makes 3 to 39 words, as the upper bound is exclusive. The power skews the pick to the front: a
// draw of 0.5 gives 0.177 of the 119 words, index 21, "have", so half of the draws land in the
// first 22 words.
QString realisticText(QRandomGenerator& random) {
    QString text;
    const int words = random.bounded(3, 40);
    for (int i = 0; i < words; ++i) {
        // Common words far more often than rare ones.
        const int pick = int(std::pow(random.generateDouble(), 2.5) * kWords.size());
        if (random.bounded(5) == 0) {
            text += kChinese[random.bounded(int(kChinese.size()))];
        } else {
            // A copy, so the capital set below does not change the shared list.
            QString word = kWords[pick];
            if (random.bounded(10) == 0) {
                word[0] = word[0].toUpper();
            }
            text += word + QLatin1Char(' ');
        }
        if (random.bounded(30) == 0) {
            text += QString::number(random.bounded(100000)) + QLatin1Char(' ');
        }
    }
    return text;
}

// Tops the database up to the wanted number of records and leaves a fuller one alone. The file is
// opened without the create flag, so the store must have created it and its tables before.
void fill(const QString& path, int records) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    const qint64 existing = db.execAndGet("SELECT COUNT(*) FROM clips").getInt64();
    if (existing >= records) {
        return;
    }
    // A fixed seed, so two fresh databases of the same size get the same texts.
    QRandomGenerator random(42);
    SQLite::Transaction transaction(db);
    SQLite::Statement row(db,
                          "INSERT OR IGNORE INTO clips (id, kind, text, favorite, updated_at, "
                          "last_used_at) VALUES (?, 'text', ?, ?, ?, 0)");
    // Each record also gets a row in the change journal, with the same id and time and in the same
    // transaction.
    SQLite::Statement journal(
        db, "INSERT INTO changes (clip_id, operation, created_at) VALUES (?, 'upsert', ?)");
    for (qint64 i = existing; i < records; ++i) {
        // The appended number tells apart records whose random words happen to be equal; the id is
        // computed from the text, and a repeated id would be ignored by the insert.
        const QString text = realisticText(random) + QString::number(i);
        const std::string id =
            quilp::fingerprint(quilp::ClipKind::text, text.toUtf8()).toStdString();
        // One second apart, so no two filled records share a time: record 5 gets
        // 1'700'000'005'000.
        const qint64 time = 1'700'000'000'000 + i * 1000;
        row.bind(1, id);
        row.bind(2, text.toStdString());
        row.bind(3, random.bounded(50) == 0 ? 1 : 0);
        row.bind(4, static_cast<int64_t>(time));
        row.exec();
        // SQLite refuses new bindings on a statement that was stepped and not reset.
        row.reset();
        journal.bind(1, id);
        journal.bind(2, static_cast<int64_t>(time));
        journal.exec();
        journal.reset();
    }
    // Without the commit the transaction's destructor rolls everything back, so an exception on
    // the way leaves the database as it was.
    transaction.commit();
}

// A new record and the usage counter written after it, as a capture by the library page does.
void capture(quilp::ClipStore& store, QRandomGenerator& random, int round) {
    // Both writes are waited for, so a list requested after this call starts with the record and
    // the counter already written.
    store.save(std::nullopt, realisticText(random) + QStringLiteral("capture %1").arg(round))
        .waitForFinished();
    store
        .setSetting(QStringLiteral("usage.counters.v1"),
                    QStringLiteral("{\"clipboard\":%1}").arg(round))
        .waitForFinished();
}

// All threads' CPU time: the build runs on the store's thread.
double processCpuMillis() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The wall and CPU values are sorted separately, so p50 and cpu50 may come from different rounds;
// rows is the result of the last round.
struct Percentiles {
    double p50;
    double p99;
    int rows;
    double cpu50;  // CPU time of the whole process: steadier than wall time on a busy machine
    double cpu99;
};

// before runs ahead of each round, outside the measured time.
template <typename Run, typename Before = void (*)()>
Percentiles measure(
    int rounds, Run run, Before before = [] {}) {
    // Needs at least one round: the percentiles below index into these vectors without an empty
    // check.
    std::vector<double> millis;
    std::vector<double> cpu;
    int rows = 0;
    for (int i = 0; i < rounds; ++i) {
        before();
        QElapsedTimer timer;
        timer.nsecsElapsed();
        const double cpuBefore = processCpuMillis();
        timer.start();
        rows = run();
        // The wall time is read before the CPU clock, so that call does not count towards it.
        millis.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(processCpuMillis() - cpuBefore);
    }
    std::sort(millis.begin(), millis.end());
    std::sort(cpu.begin(), cpu.end());
    // With 200 rounds these are the entries at index 100 and 198. With 40 rounds p99 is index 39
    // and with 10 it is index 9, which is simply the slowest round.
    return {millis[millis.size() / 2],
            millis[std::min(millis.size() - 1, millis.size() * 99 / 100)], rows,
            cpu[cpu.size() / 2], cpu[std::min(cpu.size() - 1, cpu.size() * 99 / 100)]};
}

// Search typed right after the store opens on a history whose index file is gone (after an
// upgrade, an import or a deleted file): captures 50 ms apart while the index is built in the
// background, a search typed (120 ms a key) from the last key to the final list, and when the
// index serves; then the same search again.
void typedWithoutIndex(const QString& path) {
    QFile::remove(quilp::SearchIndex::pathFor(path));
    QElapsedTimer sinceOpen;
    sinceOpen.start();
    const double cpuBefore = processCpuMillis();
    auto store = quilp::ClipStore::open(path).result();
    const auto captureFor = [&](std::chrono::milliseconds period) {
        std::vector<double> latencies;
        QRandomGenerator random(11);
        QElapsedTimer phase;
        phase.start();
        while (phase.elapsed() < period.count()) {
            QElapsedTimer timer;
            timer.start();
            capture(*store, random, int(latencies.size()));
            latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::sort(latencies.begin(), latencies.end());
        std::printf("%zu captures (record and usage counter): p50 %.1f ms, max %.1f ms\n",
                    latencies.size(), latencies[latencies.size() / 2], latencies.back());
    };
    const auto type = [&](const QString& word) {
        QFuture<QList<quilp::Clip>> last;
        for (qsizetype typed = 1; typed <= word.size(); ++typed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
            last = store->list(false, word.left(typed));
        }
        QElapsedTimer timer;
        timer.start();
        last.waitForFinished();
        std::printf("typed \"%s\" at %lld ms: last key to final list %.1f ms\n", qPrintable(word),
                    static_cast<long long>(sinceOpen.elapsed()),
                    double(timer.nsecsElapsed()) / 1e6);
    };
    std::printf("while the index is built:\n");
    captureFor(std::chrono::milliseconds(1000));
    type(QStringLiteral("zqxjkvbw"));
    type(QStringLiteral("invoice zq"));
    // Served by the index once a no-match search answers at once.
    for (;;) {
        QElapsedTimer timer;
        timer.start();
        store->list(false, QStringLiteral("zqxjkvbq")).waitForFinished();
        if (timer.elapsed() < 5) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::printf("index serves %lld ms after the opening, %.0f ms of CPU in all\n",
                static_cast<long long>(sinceOpen.elapsed()), processCpuMillis() - cpuBefore);
    std::printf("with the index:\n");
    captureFor(std::chrono::milliseconds(1000));
    type(QStringLiteral("zqxjkvbw"));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int records = argc > 1 ? std::atoi(argv[1]) : 100'000;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/tmp");
    const QString path = folder + QStringLiteral("/quilp-search-bench-%1.sqlite").arg(records);
    {
        auto store = quilp::ClipStore::open(path).result();
        store->close().waitForFinished();
    }
    QElapsedTimer fillTimer;
    fillTimer.start();
    fill(path, records);
    std::printf("%d records, database %.1f MiB (filled in %lld ms)\n", records,
                QFileInfo(path).size() / 1048576.0, static_cast<long long>(fillTimer.elapsed()));

    if (argc > 3 && QByteArray(argv[3]) == "typed") {
        typedWithoutIndex(path);
        return 0;
    }
    const bool keep = argc > 3 && QByteArray(argv[3]) == "keep";
    if (!keep) {
        QFile::remove(quilp::SearchIndex::pathFor(path));
    }
    auto store = quilp::ClipStore::open(path).result();
    QElapsedTimer build;
    build.start();
    const double cpuBefore = processCpuMillis();
    const bool ready = store->prepareSearch().result();
    std::printf("index %s %lld ms, %.0f ms of CPU (%s), index file %.1f MiB\n",
                keep ? "catch-up" : "build", static_cast<long long>(build.elapsed()),
                processCpuMillis() - cpuBefore, ready ? "ready" : "NOT READY",
                QFileInfo(quilp::SearchIndex::pathFor(path)).size() / 1048576.0);

    const struct {
        const char* name;
        QString search;
    } searches[] = {
        {"3 letters", QStringLiteral("the")},
        {"8 letters", QStringLiteral("function")},
        {"8 letters, rare", QStringLiteral("Meeting ")},
        {"8 letters, rarer", QStringLiteral("DELIVERY")},
        {"Chinese", QStringLiteral("会议")},
        {"Chinese, 3", QStringLiteral("数据库")},
        {"no match", QStringLiteral("zqxjkvbw")},
        {"no match, 2", QStringLiteral("zq")},
    };
    constexpr int kRounds = 200;
    std::printf("%-16s %28s %9s %28s\n", "search", "list p50 / p99 (rows)", "CPU p50",
                "plain query p50 / p99");
    // A fifth argument runs only the search of that name, through the store (for a profiler).
    const QString only = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    const int onlyRounds = argc > 5 ? std::max(1, std::atoi(argv[5])) : 2000;
    // "cold": a capture before each round.
    const bool cold = argc > 6 && QByteArray(argv[6]) == "cold";
    for (const auto& s : searches) {
        if (!only.isEmpty()) {
            if (only == QLatin1String(s.name)) {
                int round = 0;
                QRandomGenerator random(7);
                const Percentiles listed = measure(
                    onlyRounds, [&] { return int(store->list(false, s.search).result().size()); },
                    [&] {
                        if (cold) {
                            capture(*store, random, ++round);
                        }
                    });
                std::printf("%-16s %10.2f / %7.2f ms (%3d) %6.2f ms\n", s.name, listed.p50,
                            listed.p99, listed.rows, listed.cpu50);
            }
            continue;
        }
        const Percentiles listed =
            measure(kRounds, [&] { return int(store->list(false, s.search).result().size()); });
        const Percentiles plain = measure(s.search.size() < 3 || records > 200'000 ? 10 : 40, [&] {
            return store
                ->exclusive([&](SQLite::Database& db) {
                    return int(quilp::ClipStore::_listByOrder(db, false, s.search).size());
                })
                .result();
        });
        std::printf("%-16s %10.2f / %7.2f ms (%3d) %6.2f ms %10.2f / %7.2f ms (%3d)\n", s.name,
                    listed.p50, listed.p99, listed.rows, listed.cpu50, plain.p50, plain.p99,
                    plain.rows);
        if (listed.rows != plain.rows) {
            std::printf("MISMATCH\n");
            return 1;
        }
    }
    if (!only.isEmpty()) {
        return 0;
    }
    // The first list after a write: a setting alone, and a capture as the library page writes
    // it (the record, then the usage counter).
    QRandomGenerator random(7);
    int round = 0;
    const struct {
        const char* name;
        std::function<void()> write;
    } writes[] = {
        {"a setting",
         [&] {
             store->setSetting(QStringLiteral("bench"), QString::number(++round)).waitForFinished();
         }},
        {"a capture",
         [&] {
             capture(*store, random, ++round);
         }},
    };
    for (const auto& w : writes) {
        std::printf("after %s:\n", w.name);
        for (const auto& s : searches) {
            if (!QByteArray(s.name).startsWith("8 letters")) {
                continue;
            }
            const Percentiles listed = measure(
                kRounds, [&] { return int(store->list(false, s.search).result().size()); },
                w.write);
            std::printf("%-16s %10.2f / %7.2f ms (%3d) %6.2f ms, CPU p99 %.2f ms\n", s.name,
                        listed.p50, listed.p99, listed.rows, listed.cpu50, listed.cpu99);
        }
    }
    return 0;
}
