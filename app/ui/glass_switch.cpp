/*
 * Paints a check box as a sliding switch with its label, leaving state, signals and key handling
 * to QCheckBox. sizeHint() and paintEvent() rest on the same track constants, so a change to the
 * spacing in one must be matched in the other.
 */
#include "ui/glass_switch.h"

#include "ui/glass_theme.h"

#include <QPainter>
#include <QPainterPath>

namespace quilp {

namespace {

constexpr QSize kTrack{36, 20};
constexpr int kKnobInset = 2;
constexpr int kTextGap = 10;
const QColor kTrackOff{0xC9, 0xCD, 0xE0};

}  // namespace

GlassSwitch::GlassSwitch(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    setCursor(Qt::PointingHandCursor);
}

QSize GlassSwitch::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    // The 4 px leave 2 on either side of the track for the focus ring. With text the width is 50
    // plus the text, and since the label starts at x 48 it fits without being elided.
    const int textWidth = text().isEmpty() ? 0 : kTextGap + metrics.horizontalAdvance(text());
    return {kTrack.width() + 4 + textWidth, std::max(kTrack.height() + 6, metrics.height() + 6)};
}

// The whole widget toggles, its label and empty space included, not just the area the style would
// give a check box.
bool GlassSwitch::hitButton(const QPoint& position) const {
    return rect().contains(position);
}

void GlassSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(0.45);
    }
    const QRectF track(QPointF(2, (height() - kTrack.height()) / 2.0), QSizeF(kTrack));
    const qreal radius = track.height() / 2;
    // The keyboard's place: a ring in the theme's colour, as on the other controls.
    if (hasFocus()) {
        painter.setPen(QPen(glass::withOpacity(glass::kSeed, 45), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-2, -2, 2, 2), radius + 2, radius + 2);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? glass::kSeed : kTrackOff);
    painter.drawRoundedRect(track, radius, radius);
    const qreal knob = track.height() - 2 * kKnobInset;
    // The knob is 20 - 2 * 2 = 16 px wide; its left edge is at 4 when off and at 38 - 2 - 16 = 20
    // when on.
    const qreal knobX = isChecked() ? track.right() - kKnobInset - knob : track.left() + kKnobInset;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(knobX, track.top() + kKnobInset, knob, knob));

    if (!text().isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        const int x = int(track.right()) + kTextGap;
        const QRect label(x, 0, width() - x, height());
        painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, label.width()));
    }
}

}  // namespace quilp
