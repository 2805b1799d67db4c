// Character error rate of text recognition per text size, over screen-like renders: Chinese and
// English lines in Noto Sans and Serif CJK, dark on light and light on dark, one and two lines.
// A space counts only between two Latin words (Chinese has none), and line breaks count as one.
//
//   ocr_accuracy_bench [--threads N] [--sizes 11,14,...] [--show-errors] [--save-dir DIR]
#include "host/tesseract_recognizer.h"
#include "support/text_image.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// One image to recognize. The lines are both what gets rendered and, joined by a line break, the
// text the result is compared with.
struct Sample {
    int size = 0;
    QString font;
    bool dark = false;
    QStringList lines;
};

const QStringList kChinese = {
    QStringLiteral("剪贴板测试文字识别"),
    QStringLiteral("本地剪贴板管理器，记录你复制的内容"),
    QStringLiteral("会议纪要：下午三点在二号会议室"),
    QStringLiteral("请在设置中打开开机自动启动"),
    QStringLiteral("今天天气很好，适合出去散步"),
    QStringLiteral("数据库已备份到外部硬盘"),
    QStringLiteral("截图翻译功能需要网络连接"),
    QStringLiteral("收藏的记录不会被自动清理"),
};
const QStringList kEnglish = {
    QStringLiteral("Clipboard history 2026"),
    QStringLiteral("The quick brown fox jumps over the lazy dog"),
    QStringLiteral("Meeting notes: room 204 at 3 pm"),
    QStringLiteral("Copy any record back with one click"),
    QStringLiteral("Backup completed in 3 seconds"),
    QStringLiteral("Search results for quarterly report"),
};
const QStringList kMixed = {
    QStringLiteral("打开 Settings 页面"),
    QStringLiteral("版本 0.9.3 已发布"),
};

// The script test alone misses punctuation such as "：" (U+FF1A), which Unicode does not count as
// Han, so the two ranges add CJK punctuation and the full-width forms.
bool isCjk(uint c) {
    return QChar::script(c) == QChar::Script_Han || (c >= 0x3000 && c <= 0x303F) ||
           (c >= 0xFF00 && c <= 0xFFEF);
}

// Spaces count between Latin words only: runs become one, and none stands next to a Chinese
// character or at a line's ends.
QList<uint> normalized(const QString& text) {
    // Works on whole code points, so a character outside the BMP counts as one error, not two. "打开
    // Settings 页面" becomes "打开Settings页面", while "room 204" keeps its space.
    QList<uint> out;
    bool space = false;
    for (uint c : text.toUcs4()) {
        if (QChar::isSpace(c)) {
            // A space is only remembered here and written once the next character is known, which
            // drops trailing ones. Staying false while out is empty drops leading ones and keeps
            // out.last() below valid. A line break takes the same path.
            space = !out.isEmpty();
            continue;
        }
        if (space && !isCjk(c) && !isCjk(out.last())) {
            out.append(' ');
        }
        space = false;
        out.append(c);
    }
    return out;
}

// Levenshtein distance: the fewest insertions, deletions and substitutions that turn a into b,
// keeping a single row of the table. For "ab" and "b" the row goes from 0 1 to 1 1 to 2 1, so the
// distance is 1. With one side empty it is the length of the other.
int editDistance(const QList<uint>& a, const QList<uint>& b) {
    std::vector<int> row(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j) {
        row[j] = int(j);
    }
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[j];
            // Before the write, row[j] still belongs to the previous row and row[j - 1] already to
            // this one. The previous row's j - 1 value has been overwritten by then, hence
            // diagonal.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Each size gets 68 samples: 2 fonts, 2 color schemes, and 16 single lines plus one pair. The 14
// default sizes make 952.
std::vector<Sample> corpus(const QList<int>& sizes) {
    std::vector<Sample> samples;
    const QStringList fonts = {QStringLiteral("Noto Sans CJK SC"),
                               QStringLiteral("Noto Serif CJK SC")};
    for (int size : sizes) {
        for (const QString& font : fonts) {
            for (bool dark : {false, true}) {
                for (const QStringList* lines : {&kChinese, &kEnglish, &kMixed}) {
                    for (const QString& line : *lines) {
                        samples.push_back({size, font, dark, {line}});
                    }
                }
                samples.push_back({size, font, dark, {kChinese[1], kEnglish[2]}});
            }
        }
    }
    return samples;
}

// Errors include inserted characters, so they can exceed the character count and the rate can pass
// 100 %.
struct Tally {
    int errors = 0;
    int characters = 0;
    int samples = 0;
    int wrongSamples = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
    // Must come before the application object, which picks its platform plugin while it is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addOptions(
        {{"threads", "worker threads", "N", "4"},
         {"sizes", "text sizes in pixels", "LIST", "11,12,14,16,18,20,24,28,32,36,40,48,56,64"},
         {"show-errors", "print every misread sample"},
         {"save-dir", "write every rendered sample there", "DIR"}});
    parser.process(application);
    QList<int> sizes;
    for (const QString& size : parser.value("sizes").split(QLatin1Char(','))) {
        sizes.append(size.toInt());
    }
    // Samples, images and results share one index, which is also the saved file's name and the #
    // number printed for a misread sample.
    const std::vector<Sample> samples = corpus(sizes);
    std::vector<QByteArray> images;
    images.reserve(samples.size());
    for (const Sample& sample : samples) {
        images.push_back(quilp::test::png(
            quilp::test::screenText(sample.lines, sample.size, sample.dark, sample.font)));
    }
    if (parser.isSet("save-dir")) {
        QDir().mkpath(parser.value("save-dir"));
        for (std::size_t i = 0; i < images.size(); ++i) {
            QFile file(QDir(parser.value("save-dir")).filePath(QString::number(i) + ".png"));
            if (file.open(QIODevice::WriteOnly)) {
                file.write(images[i]);
            }
        }
    }

    // Sized before the threads start: each worker writes only the elements whose index it drew, so
    // no lock is needed and nothing reallocates.
    std::vector<QString> results(samples.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::unique_ptr<QThread>> workers;
    // A count of 0 or one that is not a number still gives one worker.
    for (int t = 0; t < std::max(1, parser.value("threads").toInt()); ++t) {
        workers.emplace_back(QThread::create([&] {
            const quilp::host::TesseractRecognizer recognizer;
            // The atomic increment hands each index to one thread, and slow samples do not hold up
            // the others.
            for (std::size_t i = next++; i < samples.size(); i = next++) {
                try {
                    results[i] = recognizer.recognize(images[i]);
                } catch (const std::exception&) {
                    // An exception must not leave the thread function. The empty result counts
                    // every expected character as an error.
                    results[i].clear();
                }
            }
        }));
        workers.back()->start();
    }
    // The workers use this function's locals by reference, and the results are complete only after
    // this loop.
    for (auto& worker : workers) {
        worker->wait();
    }

    std::map<int, Tally> bySize;
    Tally total;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const QList<uint> expected = normalized(samples[i].lines.join(QLatin1Char('\n')));
        const int errors = editDistance(expected, normalized(results[i]));
        // The map creates a zeroed tally at a size's first sample and keeps the table in ascending
        // order.
        for (Tally* tally : {&bySize[samples[i].size], &total}) {
            tally->errors += errors;
            // Rates divide summed errors by summed characters, so long lines weigh more: 1 error
            // in 10 characters and 0 in 40 give 2 %, not 5 %.
            tally->characters += int(expected.size());
            tally->samples += 1;
            tally->wrongSamples += errors > 0;
        }
        if (errors > 0 && parser.isSet("show-errors")) {
            // Prints the raw texts, so spacing differences that were not counted may show up too.
            // The result is copied because replace() changes its string in place.
            std::printf("%3d px %-18s %-5s #%zu: %s -> %s\n", samples[i].size,
                        qPrintable(samples[i].font), samples[i].dark ? "dark" : "light", i,
                        qPrintable(samples[i].lines.join(QStringLiteral(" / "))),
                        qPrintable(QString(results[i]).replace(QLatin1Char('\n'), " / ")));
        }
    }
    std::printf("size  CER     misread samples\n");
    for (const auto& [size, tally] : bySize) {
        std::printf("%3d px %5.2f %%  %d of %d\n", size, 100.0 * tally.errors / tally.characters,
                    tally.wrongSamples, tally.samples);
    }
    std::printf("all    %5.2f %%  %d of %d\n", 100.0 * total.errors / total.characters,
                total.wrongSamples, total.samples);
    return 0;
}
