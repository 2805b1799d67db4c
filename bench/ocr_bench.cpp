// Measures text recognition: a cold start (engine creation included), warm recognitions of an
// English and a Chinese line, and two recognitions at once.
#include "host/tesseract_recognizer.h"
#include "support/text_image.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QThread>

#include <cstdio>

namespace {

using quilp::test::textImage;

double millis(const QElapsedTimer& timer) {
    return timer.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Qt picks its platform plugin while QGuiApplication is constructed, so this has to come
    // first; it replaces a value set by the caller, and no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QByteArray english = textImage(QStringLiteral("Clipboard history 2026"), 40);
    const QByteArray chinese = textImage(QStringLiteral("本地剪贴板管理器"), 20);
    quilp::host::TesseractRecognizer recognizer;

    QElapsedTimer timer;
    timer.start();
    recognizer.recognize(english);
    std::printf("cold English line (engine start included): %.0f ms\n", millis(timer));

    // The cold run above has already paid for the engine start; each printed figure is the mean of
    // ten rounds.
    constexpr int kRounds = 10;
    for (const auto& [name, image] :
         {std::pair{"English", english}, std::pair{"Chinese", chinese}}) {
        timer.restart();
        for (int i = 0; i < kRounds; ++i) {
            recognizer.recognize(image);
        }
        std::printf("warm %s line: %.0f ms each\n", name, millis(timer) / kRounds);
    }

    // Covers starting the thread and both recognitions, one there and one here, until the slower
    // ends.
    timer.restart();
    QThread* other = QThread::create([&] { recognizer.recognize(chinese); });
    other->start();
    recognizer.recognize(english);
    // The caller owns the thread object, and destroying a QThread that still runs aborts the
    // program, so the delete must come after this wait.
    other->wait();
    delete other;
    std::printf("two at once (one engine new): %.0f ms\n", millis(timer));
    return 0;
}
