/*
 * Floats one text over the parent's bottom edge and hides it after four seconds. Showing a text
 * again restarts the countdown, and a filter on the parent repeats the placement when it resizes
 * while the bar is visible.
 */
#include "ui/message_bar.h"

#include <QEvent>
#include <QTimer>

namespace quilp {

namespace {
constexpr int kShowMs = 4000;
}

MessageBar::MessageBar(QWidget* parent) : QLabel(parent), timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("messageBar"));
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setStyleSheet(
        QStringLiteral("#messageBar { background: rgba(57, 60, 97, 232); color: white;"
                       " border-radius: 14px; padding: 12px 18px; }"));
    timer_->setSingleShot(true);
    timer_->setInterval(kShowMs);
    connect(timer_, &QTimer::timeout, this, &QWidget::hide);
    parent->installEventFilter(this);
    hide();
}

void MessageBar::showMessage(const QString& text) {
    setText(text);
    place();
    show();
    raise();
    timer_->start();
}

void MessageBar::setBottomInset(std::function<int()> inset) {
    inset_ = std::move(inset);
}

void MessageBar::place() {
    const QWidget* host = parentWidget();
    const int width = qMin(560, host->width() - 32);
    // The width has to be fixed before adjustSize(), since the wrapped text's height follows from
    // it and the position needs that height. A parent 400 wide gives 368, one 1000 wide gives 560.
    setFixedWidth(qMax(120, width));
    adjustSize();
    const int inset = inset_ ? inset_() : 0;
    move((host->width() - this->width()) / 2, host->height() - inset - height() - 18);
}

bool MessageBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        place();
    }
    return false;
}

}  // namespace quilp
