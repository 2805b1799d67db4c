// Costs the user can feel: a preview of a 4K screenshot (worker time per image) and the quick bar
// taking a new list of 500 records (UI-thread time per refresh).
#include "library/clip_preview.h"
#include "library/quick_bar.h"
#include "store/store.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// The fixed seed 7 makes each call draw the same 4000 rectangles, so timings from different runs
// compare the same image. A rectangle starts inside the image but may reach past its right or
// bottom edge, where the painter clips it.
QByteArray screenshotPng() {
    QImage image(3840, 2160, QImage::Format_RGB32);
    QPainter painter(&image);
    QRandomGenerator random(7);
    for (int i = 0; i < 4000; ++i) {
        painter.fillRect(random.bounded(3840), random.bounded(2160), random.bounded(400),
                         random.bounded(60), QColor::fromRgb(random.generate()));
    }
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The PNG is built once, before the timed loop, so drawing and PNG encoding stay out of the
// result. The "bytes" counter reports the input's size, not the preview's.
void previewOf4kScreenshot(benchmark::State& state) {
    const QByteArray png = screenshotPng();
    for (auto _ : state) {
        benchmark::DoNotOptimize(quilp::ThumbnailCache::encodePreview(png));
    }
    state.counters["bytes"] = static_cast<double>(png.size());
}
BENCHMARK(previewOf4kScreenshot)->Unit(benchmark::kMillisecond);

// Locals are destroyed in reverse order: the bar before the cache it was given, and the temporary
// folder last.
void quickBarTakes500Records(benchmark::State& state) {
    QTemporaryDir folder;
    const auto store =
        quilp::ClipStore::open(folder.filePath(QStringLiteral("marrowby.sqlite"))).result();
    quilp::ThumbnailCache cache(store);
    quilp::QuickBar bar(cache, {});
    bar.resize(1500, 340);
    bar.show();
    // The lists share texts and times but no ids: record 3 is "0-3" in one and "1-3" in the other.
    QList<quilp::Clip> lists[2];
    for (int n = 0; n < 2; ++n) {
        for (int i = 0; i < 500; ++i) {
            lists[n] << quilp::Clip{QStringLiteral("%1-%2").arg(n).arg(i),
                                    quilp::ClipKind::text,
                                    QStringLiteral("记录 %1 的内容，比较长的一段文字。").arg(i),
                                    std::nullopt,
                                    i % 7 == 0,
                                    1'700'000'000'000 + i,
                                    0};
        }
    }
    int turn = 0;
    for (auto _ : state) {
        // Turns go 0, 1, 0, 1, so no iteration passes the list that the bar already has.
        bar.setClips(lists[turn++ % 2]);
    }
}
BENCHMARK(quickBarTakes500Records)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so this must come first.
    // With "offscreen" no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
