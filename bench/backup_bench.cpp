// Export and import of a backup of 10,000 texts and 150 screenshot-sized images (a file of about
// 100 MB): wall time and peak memory of each step, and how captures fare while an import runs.
// Run: build/.../bench/backup_bench [folder]
//      build/.../bench/backup_bench write FILE    writes the generated backup to FILE
//      build/.../bench/backup_bench parse FILE     only validates FILE (no database)
//      build/.../bench/backup_bench import FILE [alone]  imports FILE into a new database
//                                                 (for /usr/bin/time -v: peak memory of that
//                                                 alone); "alone": no captures meanwhile
#include "store/backup.h"
#include "store/store.h"

#include "common/json.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

constexpr int kTexts = 10'000;
constexpr int kImages = 150;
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
        if (i % 68 == 67) {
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

// Imports file into target while another thread captures as the library page would; reports
// how many captures were answered meanwhile and the longest wait of one.
int importWithCaptures(const std::shared_ptr<quilp::ClipStore>& target, const QByteArray& file) {
    std::atomic<bool> importing = true;
    std::atomic<int> answered = 0;
    std::atomic<qint64> longest = 0;
    std::thread captures([&] {
        for (int i = 0; importing; ++i) {
            QElapsedTimer wait;
            wait.start();
            target->save(std::nullopt, QStringLiteral("capture %1").arg(i)).waitForFinished();
            longest = std::max<qint64>(longest, wait.elapsed());
            if (importing) {
                ++answered;
            }
        }
    });
    int count = 0;
    measure("import", [&] { count = quilp::ClipBackup(target).importBackup(file).result(); });
    importing = false;
    captures.join();
    std::printf("captures answered while the import ran: %d, longest wait %lld ms\n",
                answered.load(), static_cast<long long>(longest.load()));
    return count;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    const QString mode = argc > 2 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QStringLiteral("write")) {
        QFile out(QString::fromLocal8Bit(argv[2]));
        const QByteArray file = generatedBackup();
        if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size()) {
            return 1;
        }
        std::printf("backup file %.1f MiB\n", file.size() / 1048576.0);
        return 0;
    }
    if (mode == QStringLiteral("parse")) {
        QFile in(QString::fromLocal8Bit(argv[2]));
        if (!in.open(QIODevice::ReadOnly)) {
            return 1;
        }
        const QByteArray file = in.readAll();
        qsizetype clips = 0;
        measure("parse", [&] { clips = quilp::backup::parseBackup(file).clips.size(); });
        std::printf("validated %lld clips\n", static_cast<long long>(clips));
        return 0;
    }
    if (mode == QStringLiteral("import")) {
        QFile in(QString::fromLocal8Bit(argv[2]));
        if (!in.open(QIODevice::ReadOnly)) {
            return 1;
        }
        const QByteArray file = in.readAll();
        std::printf("backup file %.1f MiB\n", file.size() / 1048576.0);
        auto target =
            quilp::ClipStore::open(temp.path() + QStringLiteral("/target.sqlite")).result();
        if (argc > 3 && QByteArray(argv[3]) == "alone") {
            int count = 0;
            measure("import",
                    [&] { count = quilp::ClipBackup(target).importBackup(file).result(); });
            std::printf("imported %d records, no captures meanwhile\n", count);
            return 0;
        }
        std::printf("imported %d records\n", importWithCaptures(target, file));
        return 0;
    }
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    auto source = quilp::ClipStore::open(folder + QStringLiteral("/source.sqlite")).result();
    // Filled through an import of a generated file: one transaction instead of 10,150.
    quilp::ClipBackup(source).importBackup(generatedBackup()).waitForFinished();
    const quilp::ClipboardUsage usage = source->usage().result();
    std::printf("%lld clips, %.1f MiB of content\n", static_cast<long long>(usage.count),
                usage.bytes / 1048576.0);

    QByteArray file;
    measure("export", [&] { file = quilp::ClipBackup(source).exportBackup().result(); });
    std::printf("backup file %.1f MiB\n", file.size() / 1048576.0);
    source.reset();

    auto target = quilp::ClipStore::open(folder + QStringLiteral("/target.sqlite")).result();
    const int count = importWithCaptures(target, file);
    std::printf("imported %d records\n", count);
    return count == usage.count ? 0 : 1;
}
