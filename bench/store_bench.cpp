// Save throughput and list latency of the clip store at realistic history sizes.
//   build/test/bench/store_bench --benchmark_min_time=1
#include "store/store.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>

namespace {

using quilp::ClipStore;

// The queries in kQueries lean on this list: "ing" is found in meeting, shipping and reading, and
// 会议 in 会议纪要. Changing a word changes how many rows those searches match.
const char* const kWords[] = {
    "the",      "clipboard", "manager",  "function", "return",  "meeting",  "invoice",
    "password", "总结",      "会议纪要", "翻译",     "截图",    "project",  "deadline",
    "const",    "string",    "import",   "tomorrow", "address", "shipping", "测试",
    "数据库",   "update",    "release",  "version",  "budget",  "report",   "note",
    "remember", "customer",  "order",    "number",   "phone",   "email",    "reading",
};

// A text like the ones people copy: prose, code, Chinese, links; 20 to 400 characters.
std::string realisticText(std::mt19937& random, int serial) {
    std::uniform_int_distribution<int> length(3, 60);
    // Both ends of the distribution are inclusive, so the upper bound is the last index, not the
    // size.
    std::uniform_int_distribution<int> word(0, std::size(kWords) - 1);
    std::uniform_int_distribution<int> shape(0, 9);
    std::string text;
    // One value in ten is 0, so about a tenth of the texts start with a link; the first word is
    // joined straight onto it.
    if (shape(random) == 0) {
        text = "https://example.com/docs/";
    }
    const int words = length(random);
    for (int i = 0; i < words; ++i) {
        text += kWords[word(random)];
        // Every eleventh word ends a line: with 25 words, the breaks follow the 11th and the 22nd.
        text += (i % 11 == 10) ? ".\n" : " ";
    }
    // The serial keeps texts apart even when the random words coincide, and gives the "s 99999"
    // query something nearly unique to find.
    return text + std::to_string(serial);
}

// Members are destroyed in reverse order, so this reference to the store goes before the folder
// that holds its database file is removed.
struct Fixture {
    QTemporaryDir folder;
    std::shared_ptr<ClipStore> store;
    int serial = 0;
};

Fixture& fixtureFor(int records) {
    // One store per size serves the whole process, so repeated calls and later benchmarks skip the
    // seeding, but also see whatever earlier saves left behind.
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    // A size asked for the first time gets a null slot here, which is what marks it as not yet
    // built.
    auto& slot = fixtures[records];
    if (slot) {
        return *slot;
    }
    slot = std::make_unique<Fixture>();
    slot->store =
        ClipStore::open(slot->folder.filePath(QStringLiteral("marrowby.sqlite"))).result();
    slot->store
        ->exclusive([records](SQLite::Database& db) {
            std::mt19937 random(42);
            // One transaction spans all the inserts; otherwise SQLite would commit each row by
            // itself and seeding 100,000 of them would take far longer.
            SQLite::Transaction transaction(db);
            SQLite::Statement insert(
                db,
                "INSERT INTO clips (id, kind, text, favorite, updated_at, last_used_at) "
                "VALUES (?, 'text', ?, ?, ?, ?)");
            for (int i = 0; i < records; ++i) {
                insert.bind(1, "seed" + std::to_string(i));
                insert.bind(2, realisticText(random, i));
                insert.bind(3, i % 20 == 0 ? 1 : 0);
                insert.bind(4, int64_t{1600000000000} + int64_t{i} * 1000);
                // Every seventh record gets a last use later than any seeded updated_at, which
                // ends at 1,600,099,999,000 for 100,000 records. Ordered by the larger of the two
                // times, these come first: 1,429 of 10,000, more than the 500 the scan below
                // returns.
                insert.bind(5, i % 7 == 0 ? int64_t{1'700'000'000'000} + i : 0);
                insert.exec();
                // SQLite refuses new bindings on a statement that has been stepped and not reset.
                insert.reset();
            }
            transaction.commit();
        })
        .waitForFinished();
    slot->serial = records;
    return *slot;
}

void saveThroughput(benchmark::State& state) {
    Fixture& fixture = fixtureFor(static_cast<int>(state.range(0)));
    // The words repeat whenever the library calls this function again, but the serial lives in the
    // fixture and keeps rising, so the texts still differ.
    std::mt19937 random(7);
    for (auto _ : state) {
        const std::string text = realisticText(random, ++fixture.serial);
        // Waiting for each result keeps one save in flight at a time; building the text is timed
        // as well.
        benchmark::DoNotOptimize(
            fixture.store->save(std::nullopt, QString::fromStdString(text)).result());
    }
    state.SetItemsProcessed(state.iterations());
}

// Common words match thousands of records; the last two match one record or none.
const QString kQueries[] = {QString(),
                            QStringLiteral("ing"),
                            QStringLiteral("function"),
                            QStringLiteral("会议"),
                            QStringLiteral("s 99999"),
                            QStringLiteral("zqxjkvbw")};
constexpr int kQueryCount = static_cast<int>(std::size(kQueries));

void listLatency(benchmark::State& state) {
    Fixture& fixture = fixtureFor(static_cast<int>(state.range(0)));
    const QString query = kQueries[state.range(1)];
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = fixture.store->list(false, query).result().size();
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.SetLabel(query.isEmpty() ? "empty query" : query.toStdString());
}

// The same search as a table scan, for comparison with the order-index plan that list() uses.
void listByTableScan(benchmark::State& state) {
    Fixture& fixture = fixtureFor(static_cast<int>(state.range(0)));
    const std::string query = kQueries[state.range(1)].toStdString();
    for (auto _ : state) {
        fixture.store
            ->exclusive([&query](SQLite::Database& db) {
                // The statement is prepared anew in each iteration, so its preparation is part of
                // the measured time.
                SQLite::Statement select(
                    db,
                    "SELECT id, kind, text, NULL AS image, favorite, updated_at, last_used_at "
                    "FROM clips NOT INDEXED WHERE deleted = 0 AND (? = 0 OR favorite "
                    "= 1) AND instr(lower(text), lower(?)) > 0 ORDER BY MAX(updated_at, "
                    "last_used_at) DESC LIMIT 500");
                // Zero makes the first half of the OR true, which turns the favorite filter off.
                select.bind(1, 0);
                select.bind(2, query);
                int rows = 0;
                // The sort needs every matching row before the first step returns, so the LIMIT
                // does not shorten the scan.
                while (select.executeStep()) {
                    ++rows;
                }
                return rows;
            })
            .waitForFinished();
    }
    state.SetLabel(query);
}

void sizes(benchmark::internal::Benchmark* bench) {
    for (int records : {10'000, 100'000}) {
        for (int query = 0; query < kQueryCount; ++query) {
            // The order matters: range(0) is read as the record count and range(1) as the index
            // into kQueries.
            bench->Args({records, query});
        }
    }
}

// Real time includes the wait for the store's futures, which the benchmark thread's CPU time would
// miss.
BENCHMARK(saveThroughput)->Arg(10'000)->Arg(100'000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(listLatency)->Apply(sizes)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(listByTableScan)->Apply(sizes)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
