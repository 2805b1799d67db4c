// Export and import of a backup of 10,000 texts and 200 screenshot-sized images (about 100 MB):
// wall time and peak memory of each step. Run: build/.../bench/backup_bench [folder]
#include "store/backup.h"
#include "store/store.h"

#include "common/json.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <malloc.h>

#include <cstdio>

namespace {

constexpr int kTexts = 10'000;
constexpr int kImages = 200;
constexpr qsizetype kImageBytes = 500 * 1024;  // a compressed 1920×1080 screenshot

// Resident set now and its peak since the last reset, in MiB, from /proc/self/status.
double statusMiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toDouble() / 1024;
        }
    }
    return -1;
}

// Hands freed heap back first, so that the step's peak is not hidden in pages kept from before.
void resetPeak() {
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

template <typename Step>
void measure(const char* name, Step step) {
    resetPeak();
    const double before = statusMiB("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    step();
    const qint64 millis = timer.elapsed();
    std::printf("%-8s %7lld ms   peak RSS %7.1f MiB (%+.1f MiB over the %.1f MiB before)\n", name,
                static_cast<long long>(millis), statusMiB("VmHWM:"), statusMiB("VmHWM:") - before,
                before);
}

QByteArray generatedBackup() {
    QRandomGenerator random(7);
    quilp::Json clips = quilp::Json::array();
    for (int i = 0; i < kTexts + kImages; ++i) {
        quilp::Json clip;
        if (i % 51 == 50) {
            QByteArray image(kImageBytes, Qt::Uninitialized);
            random.fillRange(reinterpret_cast<quint32*>(image.data()), image.size() / 4);
            clip["kind"] = "image";
            clip["text"] = "图片";
            clip["image"] = image.toBase64().toStdString();
        } else {
            clip["kind"] = "text";
            clip["text"] = QStringLiteral("记录 %1 ").arg(i).repeated(12).toStdString();
            clip["image"] = nullptr;
        }
        clip["favorite"] = i % 7 == 0;
        clip["updatedAt"] = 1'700'000'000'000 + i;
        clip["lastUsedAt"] = 0;
        clips.push_back(std::move(clip));
    }
    quilp::Json file;
    file["app"] = "Quilp";
    file["version"] = 2;
    file["clips"] = std::move(clips);
    file["notes"] = quilp::Json::array();
    return quilp::encodeJson(file);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    auto source = quilp::ClipStore::open(folder + QStringLiteral("/source.sqlite")).result();
    // Filled through an import of a generated file: one transaction instead of 10,200.
    quilp::ClipBackup(source).importBackup(generatedBackup()).waitForFinished();
    const quilp::ClipboardUsage usage = source->usage().result();
    std::printf("%lld clips, %.1f MiB of content\n", static_cast<long long>(usage.count),
                usage.bytes / 1048576.0);

    QByteArray file;
    measure("export", [&] { file = quilp::ClipBackup(source).exportBackup().result(); });
    std::printf("backup file %.1f MiB\n", file.size() / 1048576.0);
    source.reset();

    auto target = quilp::ClipStore::open(folder + QStringLiteral("/target.sqlite")).result();
    int count = 0;
    measure("import", [&] { count = quilp::ClipBackup(target).importBackup(file).result(); });
    std::printf("imported %d records\n", count);
    return count == usage.count ? 0 : 1;
}
