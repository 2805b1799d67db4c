/*
 * Keeps the hint's content, backdrop and hovered row, and paints them into a cached image whenever
 * one changes; a paint event just copies that image to the screen. Call setContent before showAt,
 * which positions the window but does not size it.
 */
#include "host/hint_panel.h"

#include "host/hint_painter.h"

#include <QMouseEvent>
#include <QPainter>

namespace quilp::host {

HintPanel::HintPanel()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint |
                           Qt::NoDropShadowWindowHint) {
    setObjectName(QStringLiteral("shortcutHint"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, move events arrive only while a button is held, and hovering would do
    // nothing.
    setMouseTracking(true);
}

void HintPanel::setContent(int triggerKey, std::vector<HintRow> rows) {
    triggerKey_ = triggerKey;
    rows_ = std::move(rows);
    // An index into the old rows may not exist in the new ones.
    hoverRow_ = -1;
    backdrop_ = {};
    // Scaled with the screen, like every other window.
    setFixedSize(kHintWidth, hintHeight(int(rows_.size())));
    render();
}

void HintPanel::showAt(const QPoint& topLeft, const QImage& backdrop, bool composited) {
    backdrop_ = backdrop;
    composited_ = composited;
    hoverRow_ = -1;
    unsetCursor();
    move(topLeft);
    render();
    show();
    raise();
}

void HintPanel::conceal() {
    // Neither the image nor the cursor is refreshed here; showAt does both before the window is
    // seen again.
    hoverRow_ = -1;
    hide();
}

void HintPanel::render() {
    image_ = paintHint({triggerKey_, &rows_, hoverRow_}, backdrop_, devicePixelRatioF());
    update();
}

void HintPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Replaces the pixels with their alpha instead of blending them over what the window held
    // before.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Without a compositor nothing blends the translucent edge with the screen: lay the captured
    // screen underneath so the corners and the shadow look the same.
    if (!composited_ && !backdrop_.isNull()) {
        QImage base = backdrop_;
        // Set on a copy, so backdrop_ keeps its own ratio while the capture's pixels land one to
        // one on the device's.
        base.setDevicePixelRatio(devicePixelRatioF());
        painter.drawImage(QPoint(0, 0), base);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    painter.drawImage(QPoint(0, 0), image_);
}

void HintPanel::mouseMoveEvent(QMouseEvent* event) {
    setHoverRow(hintRowAt(int(event->position().y()), int(rows_.size())));
}

void HintPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const int row = hintRowAt(int(event->position().y()), int(rows_.size()));
    if (row >= 0) {
        Q_EMIT rowClicked(row);
    }
}

void HintPanel::leaveEvent(QEvent*) {
    setHoverRow(-1);
}

void HintPanel::setHoverRow(int row) {
    // Each render repaints the full image, so moves within one row stop here.
    if (row == hoverRow_) {
        return;
    }
    hoverRow_ = row;
    if (row >= 0) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
    render();
}

}  // namespace quilp::host
