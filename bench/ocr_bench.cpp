// Measures text recognition: a cold start (engine creation included), warm recognitions of an
// English and a Chinese line, and two recognitions at once.
#include "host/tesseract_recognizer.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QThread>

#include <cstdio>

namespace {

QByteArray textImage(const QString& text, int pixelSize) {
    QImage image(900, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect().adjusted(20, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

double millis(const QElapsedTimer& timer) {
    return timer.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QByteArray english = textImage(QStringLiteral("Clipboard history 2026"), 40);
    const QByteArray chinese = textImage(QStringLiteral("本地剪贴板管理器"), 20);
    quilp::host::TesseractRecognizer recognizer;

    QElapsedTimer timer;
    timer.start();
    recognizer.recognize(english);
    std::printf("cold English line (engine start included): %.0f ms\n", millis(timer));

    constexpr int kRounds = 10;
    for (const auto& [name, image] :
         {std::pair{"English", english}, std::pair{"Chinese", chinese}}) {
        timer.restart();
        for (int i = 0; i < kRounds; ++i) {
            recognizer.recognize(image);
        }
        std::printf("warm %s line: %.0f ms each\n", name, millis(timer) / kRounds);
    }

    timer.restart();
    QThread* other = QThread::create([&] { recognizer.recognize(chinese); });
    other->start();
    recognizer.recognize(english);
    other->wait();
    delete other;
    std::printf("two at once (one engine new): %.0f ms\n", millis(timer));
    return 0;
}
