/*
 * Lets the user cut a rectangle out of a still picture of one screen. The caller runs capture,
 * which takes the picture and prepares the window, and then open, which shows it. Mouse events
 * move two corner points in widget coordinates, and both painting and the final copy derive the
 * rectangle from them. Each way out passes through finish, which reports whether an image was
 * copied and closes the window.
 */
#include "region_selector.h"

#include <QClipboard>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace quilp::host {

namespace {

const QColor kVeil(0, 0, 0, 110);
const QColor kBorder(0x4d, 0xa3, 0xff);
const QColor kInstructionBack(0x18, 0x1c, 0x24, 210);
constexpr int kInstructionMargin = 28;

QFont instructionFont() {
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(15);
    return font;
}

}  // namespace

// On failure it returns before delete-on-close is set and without showing anything, so the caller
// still has the object to dispose of. The picture is taken before the overlay is shown and so
// cannot contain it.
bool RegionSelector::capture(QScreen* screen) {
    if (!screen) {
        return false;
    }
    frozen_ = screen->grabWindow(0);
    if (frozen_.isNull()) {
        return false;
    }
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::X11BypassWindowManagerHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setCursor(Qt::CrossCursor);
    setGeometry(screen->geometry());
    return true;
}

// The window bypasses the window manager, which therefore gives it no keyboard focus; without the
// grab Esc might never arrive.
void RegionSelector::open() {
    show();
    raise();
    activateWindow();
    grabKeyboard();
}

// Works for a drag in any direction: from (300, 200) to (100, 250) it gives the top left (100,
// 200) and the size 200 x 50.
QRect RegionSelector::selection() const {
    // The pixels between the two points, the end point itself excluded.
    const QPoint topLeft(std::min(anchor_.x(), current_.x()), std::min(anchor_.y(), current_.y()));
    const QPoint bottomRight(std::max(anchor_.x(), current_.x()),
                             std::max(anchor_.y(), current_.y()));
    return QRect(topLeft, QSize(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y()));
}

QRect RegionSelector::instructionRect() const {
    const QSize text = QFontMetrics(instructionFont()).size(Qt::TextSingleLine, kInstruction);
    QRect pill(QPoint(), text + QSize(32, 16));
    pill.moveCenter(QPoint(width() / 2, 0));
    pill.moveTop(kInstructionMargin);
    if (dragging_ && selection().intersects(pill)) {
        // QRect's bottom is its last row, hence the extra 1: at height 1080 the pill ends at row
        // 1051 and leaves 28 rows free.
        pill.moveBottom(height() - 1 - kInstructionMargin);
    }
    return pill;
}

void RegionSelector::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(rect(), frozen_);
    const QRect selected = dragging_ ? selection() : QRect();
    QRegion veil(rect());
    // Subtracting an empty rectangle changes nothing, so without a drag the whole picture is
    // dimmed.
    veil -= selected;
    painter.setClipRegion(veil);
    painter.fillRect(rect(), kVeil);
    painter.setClipping(false);
    if (!selected.isEmpty()) {
        painter.setPen(QPen(kBorder, 2));
        painter.drawRect(selected.adjusted(-1, -1, 0, 0));
    }
    const QRect pill = instructionRect();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kInstructionBack);
    painter.drawRoundedRect(pill, pill.height() / 2.0, pill.height() / 2.0);
    painter.setFont(instructionFont());
    painter.setPen(Qt::white);
    painter.drawText(pill, Qt::AlignCenter, kInstruction);
}

void RegionSelector::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        finish(false);
        return;
    }
    if (event->button() == Qt::LeftButton) {
        anchor_ = current_ = event->position().toPoint();
        dragging_ = true;
        update();
    }
}

void RegionSelector::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        current_ = event->position().toPoint();
        update();
    }
}

void RegionSelector::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging_) {
        return;
    }
    current_ = event->position().toPoint();
    // Cleared before the size check, so that a rejected click repaints without a selection and the
    // next press starts afresh.
    dragging_ = false;
    if (selection().width() < 2 || selection().height() < 2) {
        update();  // a click is no selection: start again
        return;
    }
    finish(true);
}

void RegionSelector::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        finish(false);
    }
}

void RegionSelector::finish(bool copy) {
    if (copy) {
        const double ratio = frozen_.devicePixelRatio();
        const QRect logical = selection();
        // The selection is in logical pixels, the picture in device pixels: at ratio 1.5 an x of
        // 100 and a width of 200 become 150 and 300.
        const QRect physical(
            QPoint(qRound(logical.x() * ratio), qRound(logical.y() * ratio)),
            QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
        QImage image = frozen_.copy(physical).toImage();
        image.setDevicePixelRatio(1.0);
        QGuiApplication::clipboard()->setImage(image);
    }
    releaseKeyboard();
    // Emitted before close, which schedules this object's deletion.
    Q_EMIT finished(copy);
    close();
}

}  // namespace quilp::host
