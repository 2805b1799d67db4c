// How long a copy made by another program takes to reach the database: the real Quilp on the
// running display ($DISPLAY) with a tray host, in private folders, copies made with xclip. The
// product aims at well under a second. Run it from a Release build on a quiet machine:
//   xvfb-run -a -s '-screen 0 1920x1080x24' build/release/bench/capture_bench
#include "support/quilp_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

using namespace quilp::test;

void copyToRecord(benchmark::State& state) {
    QuilpDesktop desktop;
    if (!desktop.startTray()) {
        state.SkipWithError("trayer did not start");
        return;
    }
    desktop.start();
    const QString database = desktop.profile().database();
    const QString texts = QStringLiteral("SELECT text FROM clips WHERE deleted = 0");
    // The first capture tick has run once a copy made now is recorded.
    copyToClipboard("warm up");
    if (!waitForRow(database, texts, QStringLiteral("warm up"))) {
        state.SkipWithError("Quilp records nothing");
        return;
    }
    int copies = 0;
    for (auto _ : state) {
        const QString text = QStringLiteral("copy %1").arg(++copies);
        QElapsedTimer timer;
        timer.start();
        copyToClipboard(text.toUtf8());
        if (!waitForRow(database, texts, text)) {
            state.SkipWithError("a copy was not recorded");
            return;
        }
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(copyToRecord)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
