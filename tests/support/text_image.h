#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace quilp::test {

inline QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One line of black text on white, as PNG bytes for text recognition. Tesseract's Chinese model
// reads body-text sizes best: larger glyphs are misread.
inline QByteArray textImage(const QString& text, int pixelSize = 20) {
    QImage image(900, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect().adjusted(20, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
    painter.end();
    return png(image);
}

// Lines as a screen shows them, in a region a user might select around them: a margin of about
// half a line, dark on light or light on dark.
inline QImage screenText(const QStringList& lines, int pixelSize, bool dark = false,
                         const QString& family = QStringLiteral("Noto Sans CJK SC")) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    const QFontMetrics metrics(font);
    int width = 0;
    for (const QString& line : lines) {
        width = std::max(width, metrics.horizontalAdvance(line));
    }
    const int margin = std::max(6, pixelSize / 2);
    const int height = metrics.lineSpacing() * int(lines.size());
    QImage image(width + 2 * margin, height + 2 * margin, QImage::Format_RGB32);
    image.fill(dark ? QColor(0x1f, 0x23, 0x2a) : QColor(0xfa, 0xfa, 0xfa));
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(dark ? QColor(0xe6, 0xe6, 0xe6) : QColor(0x20, 0x20, 0x20));
    int baseline = margin + metrics.ascent();
    for (const QString& line : lines) {
        painter.drawText(margin, baseline, line);
        baseline += metrics.lineSpacing();
    }
    painter.end();
    return image;
}

}  // namespace quilp::test
