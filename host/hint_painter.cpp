/*
 * Paints the whole hint panel into one image and holds the layout arithmetic that its window
 * shares. The frame goes down first, then the header, the rows and the footer, each over what is
 * already there. All coordinates are logical pixels, which the image's device pixel ratio scales.
 * Row height and hit testing use the same constants as the row drawing, so a change to one of
 * those constants moves the picture and the mouse areas together.
 */
#include "host/hint_painter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quilp::host {

namespace {

const QString kFontFamily = QStringLiteral("Noto Sans CJK SC");
const QString kTitle = QStringLiteral("快捷操作");
const QString kSubtitle = QStringLiteral("按住按键，快速访问常用功能");
const QString kFooter = QStringLiteral("松开按键自动收起  ·  可在设置中调整");
const QString kInitial = QStringLiteral("Q");

QColor argb(QRgb value) {
    // Keeps the alpha byte; building a QColor straight from the QRgb would make it opaque.
    return QColor::fromRgba(value);
}

QPainterPath roundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// Fonts are sized in pixels, and pixel sizes here are fractional.
QFont hintFont(qreal pixels, bool bold, const QPaintDevice& device) {
    QFont font(kFontFamily);
    // setPixelSize takes only whole numbers, so the size goes through points at the target's own
    // resolution: 16.5 pixels at 96 dpi are 12.375 points.
    font.setPointSizeF(pixels * 72.0 / device.logicalDpiY());
    font.setBold(bold);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

struct Fonts {
    QFont title;    // A
    QFont name;     // B
    QFont caption;  // C
};

void drawText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
              QRgb colour, Qt::Alignment horizontal) {
    painter.setFont(font);
    painter.setPen(argb(colour));
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, box.width());
    painter.drawText(box, int(horizontal | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, QRgb fill) {
    painter.fillPath(roundedRect(rect, radius), argb(fill));
}

void outlineRounded(QPainter& painter, const QRectF& rect, qreal radius, QRgb colour, qreal width) {
    painter.strokePath(roundedRect(rect, radius), QPen(argb(colour), width));
}

QString triggerName(int triggerKey) {
    switch (triggerKey) {
        case kVkControl:
            return QStringLiteral("CTRL");
        case kVkMenu:
            return QStringLiteral("ALT");
        case kVkShift:
            return QStringLiteral("SHIFT");
        default:
            return QStringLiteral("WIN");
    }
}

// Frosted glass without a convolution: shrink to a tenth and stretch back.
QImage frost(const QImage& backdrop, int height) {
    // The width of 392 becomes 39, and a height of 261 becomes 26. The lower bound of 1 matters
    // because scaling to a zero height gives a null image.
    const QImage small = backdrop.scaled(39, std::max(1, height / 10), Qt::IgnoreAspectRatio,
                                         Qt::SmoothTransformation);
    QImage frosted =
        small.scaled(kHintWidth, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    frosted.setDevicePixelRatio(1);  // in logical pixels, whatever the screen capture's ratio
    return frosted;
}

void paintFrame(QPainter& painter, const QImage& backdrop, int height) {
    // The shadow is seven faint layers, largest first, that add up towards the panel. The
    // outermost reaches 2.1 pixels past each side, 0.4 above and 3.8 below, so the shadow seems to
    // fall downwards.
    for (int n = 7; n >= 1; --n) {
        fillRounded(painter, QRectF(7 - 0.3 * n, 8 - 0.2 * n, 378 + 0.6 * n, height - 14 + 0.6 * n),
                    19 + 0.3 * n, 0x04161E3C);
    }
    const QRectF panel(7, 7, 378, height - 14);
    const QPainterPath outline = roundedRect(panel, 19);
    painter.save();
    // Holds the backdrop and the wash inside the rounded corners. The clip is lifted before the
    // final stroke, as half of that line lies outside the outline and would be cut off.
    painter.setClipPath(outline);
    if (backdrop.isNull()) {
        painter.fillRect(panel, argb(0xFFF8F9FD));
    } else {
        painter.drawImage(QPointF(0, 0), frost(backdrop, height));
    }
    QLinearGradient wash(panel.topLeft(), panel.bottomRight());
    // The wash is about 90% opaque at the top left and 86% at the bottom right, so the text stays
    // readable over any backdrop.
    wash.setColorAt(0, argb(0xE6FFFFFF));
    wash.setColorAt(1, argb(0xDBF2F4FF));
    painter.fillRect(panel, wash);
    painter.restore();
    painter.strokePath(outline, QPen(argb(0xE2FFFFFF), 1.3));
}

void paintHeader(QPainter& painter, const Fonts& fonts, int triggerKey) {
    const QRectF logo(22, 21, 34, 34);
    fillRounded(painter, logo, 11, 0xFF5B48DB);
    outlineRounded(painter, logo, 11, 0xFF5B48DB, 1);
    drawText(painter, logo, kInitial, fonts.title, 0xFFFFFFFF, Qt::AlignHCenter);
    drawText(painter, QRectF(68, 18, 215, 26), kTitle, fonts.title, 0xFF232A42, Qt::AlignLeft);
    drawText(painter, QRectF(69, 42, 245, 18), kSubtitle, fonts.caption, 0xFF71798F, Qt::AlignLeft);
    const QRectF chip(309, 26, 62, 25);
    fillRounded(painter, chip, 9, 0xAAE6E1FF);
    outlineRounded(painter, chip, 9, 0xBED8CFFB, 1);
    drawText(painter, chip, triggerName(triggerKey), fonts.caption, 0xFF5544B1, Qt::AlignHCenter);
}

void paintRow(QPainter& painter, const Fonts& fonts, const HintRow& row, int index, bool hovered) {
    const bool dismissal = row.id == kDismissalRowId;
    const qreal top = kHintFirstRowTop + kHintRowPitch * index;
    const QRectF box(17, top, 358, 43);
    // Hover takes precedence over the dismissal row's own tint.
    fillRounded(painter, box, 12, hovered ? 0xBEEBE6FF : dismissal ? 0x70F0ECFF : 0x80FFFFFF);
    outlineRounded(painter, box, 12, hovered ? 0xD2D4CBF9 : 0x89FFFFFF, 1);

    const QRectF badge(28, top + 10, 24, 24);
    fillRounded(painter, badge, 8, dismissal ? 0xD2E6E1FF : 0xD0ECE8FF);
    drawText(painter, badge, dismissal ? QStringLiteral("×") : QString::number(index + 1),
             fonts.caption, 0xFF5B48DB, Qt::AlignHCenter);

    const HintLabel label = splitHintLabel(row.label);
    qreal nameEnd = 360;
    if (!label.shortcut.isEmpty()) {
        // The chip fits its text plus 19 pixels, up to 143, and ends at 361. A 60-pixel shortcut
        // gives a chip 79 wide starting at 282, and the name's box then runs from 63 to 271, 11
        // short of it. Longer shortcuts are elided by drawText.
        const qreal width =
            std::min(QFontMetricsF(fonts.caption).horizontalAdvance(label.shortcut) + 19, 143.0);
        nameEnd = 361 - width;
        const QRectF chip(nameEnd, top + 10, width, 24);
        fillRounded(painter, chip, 8, 0x8FF6F7FD);
        outlineRounded(painter, chip, 8, 0x82D5DAEB, 1);
        drawText(painter, QRectF(nameEnd + 3, top + 10, width - 6, 24), label.shortcut,
                 fonts.caption, 0xFF58627B, Qt::AlignHCenter);
    }
    drawText(painter, QRectF(63, top + 7, nameEnd - 74, 30), label.name, fonts.name,
             dismissal ? 0xFF594B9D : 0xFF2A3145, Qt::AlignLeft);
}

}  // namespace

int hintHeight(int rows) {
    // 77 pixels above the first row and 37 below the last, where the footer goes: three rows give
    // 261.
    return 114 + kHintRowPitch * rows;
}

int hintRowAt(int y, int rows) {
    // The range has to be tested before dividing, since integer division rounds towards zero: y =
    // 76 would give -1 / 49 = 0 and hit the first row. Within range, 125 is still row 0 and 126 is
    // row 1.
    if (y < kHintFirstRowTop || y >= kHintFirstRowTop + kHintRowPitch * rows) {
        return -1;
    }
    return (y - kHintFirstRowTop) / kHintRowPitch;
}

HintLabel splitHintLabel(const QString& label) {
    const qsizetype split = label.indexOf(QStringLiteral("  "));
    if (split < 0) {
        return {label, {}};
    }
    // Only the first pair of spaces is removed; a third space would stay at the front of the
    // shortcut.
    return {label.left(split), label.mid(split + 2)};
}

bool isDarkBackdrop(const QImage& capture) {
    const QImage pixels = capture.convertToFormat(QImage::Format_RGB32);
    const qsizetype count = qsizetype(pixels.width()) * pixels.height();
    qint64 sum = 0;
    qint64 samples = 0;
    // Reads one pixel in 1024, row by row: a 392 × 261 capture gives 100 samples. A null image has
    // a count of 0, so the loop and its division by the width are not reached.
    for (qsizetype i = 0; i < count; i += 1024) {
        const QRgb pixel = pixels.pixel(int(i % pixels.width()), int(i / pixels.width()));
        sum += qRed(pixel) + qGreen(pixel) + qBlue(pixel);
        ++samples;
    }
    // Dark means an average below 18 for red, green and blue together, or 6 per channel. With no
    // samples the answer is false, so callers must test for a null image themselves.
    return samples > 0 && sum < 18 * samples;
}

QImage paintHint(const HintFace& face, const QImage& backdrop, qreal pixelRatio) {
    const int rows = face.rows ? int(face.rows->size()) : 0;
    const int height = hintHeight(rows);
    QImage image(qRound(kHintWidth * pixelRatio), qRound(height * pixelRatio),
                 QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that it draws in logical units. At a ratio of 1.25, 392 ×
    // 261 becomes 490 × 326 real pixels.
    image.setDevicePixelRatio(pixelRatio);
    // A new QImage holds uninitialised memory, and the margin around the panel is never fully
    // painted over.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const Fonts fonts{hintFont(16.5, true, image), hintFont(14.2, false, image),
                      hintFont(11.5, false, image)};

    paintFrame(painter, backdrop, height);
    paintHeader(painter, fonts, face.triggerKey);
    for (int i = 0; i < rows; ++i) {
        paintRow(painter, fonts, (*face.rows)[i], i, i == face.hoverRow);
    }
    drawText(painter, QRectF(24, height - 36, 344, 24), kFooter, fonts.caption, 0xFF777F93,
             Qt::AlignLeft);
    return image;
}

}  // namespace quilp::host
