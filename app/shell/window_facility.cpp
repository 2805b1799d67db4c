/*
 * Carries out window operations on one QWidget and turns some of its events into signals. The
 * queries answer false or an empty rectangle when window_ is null, and the operations on the
 * widget then do nothing. An event filter installed at construction reports refused close
 * requests, loss of activation and minimizing.
 */
#include "shell/window_facility.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace quilp {

WidgetWindowFacility::WidgetWindowFacility(QWidget* window, QObject* parent)
    : WindowFacility(parent), window_(window) {
    // The window must not be null here, as it is used without a check. Qt drops the filter by
    // itself when this object is destroyed.
    window_->installEventFilter(this);
}

bool WidgetWindowFacility::isVisible() const {
    return window_ && window_->isVisible();
}

bool WidgetWindowFacility::isMinimized() const {
    return window_ && window_->isMinimized();
}

bool WidgetWindowFacility::isFocused() const {
    return window_ && window_->isActiveWindow();
}

QRect WidgetWindowFacility::bounds() const {
    return window_ ? window_->geometry() : QRect();
}

void WidgetWindowFacility::setBounds(const QRect& bounds) {
    if (window_) {
        window_->setGeometry(bounds);
    }
}

void WidgetWindowFacility::setSize(QSize size) {
    if (window_) {
        window_->resize(size);
    }
}

void WidgetWindowFacility::setMinimumSize(QSize size) {
    if (window_) {
        window_->setMinimumSize(size);
    }
}

void WidgetWindowFacility::setTitle(const QString& title) {
    if (window_) {
        window_->setWindowTitle(title);
    }
}

void WidgetWindowFacility::setTitleBarVisible(bool visible) {
    // The flag means the opposite of the argument: a visible title bar is a window without the
    // frameless hint.
    setFlag(Qt::FramelessWindowHint, !visible);
}

void WidgetWindowFacility::setAlwaysOnTop(bool onTop) {
    setFlag(Qt::WindowStaysOnTopHint, onTop);
}

void WidgetWindowFacility::setFlag(Qt::WindowType flag, bool on) {
    // Leaving early when the flag already has the wanted value spares the window from being hidden
    // and shown again.
    if (!window_ || window_->windowFlags().testFlag(flag) == on) {
        return;
    }
    // Changing flags re-creates the native window hidden; keep what the user saw.
    const bool wasVisible = window_->isVisible();
    const QRect geometry = window_->geometry();
    window_->setWindowFlag(flag, on);
    // The geometry is restored before the window is shown, so it reappears in its old place. A
    // window that was hidden stays hidden.
    window_->setGeometry(geometry);
    if (wasVisible) {
        window_->show();
    }
}

void WidgetWindowFacility::center() {
    if (!window_) {
        return;
    }
    QScreen* screen =
        window_->screen() != nullptr ? window_->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    // This is the area without the window frame, so a title bar is not counted in the centring.
    QRect frame = window_->geometry();
    frame.moveCenter(screen->availableGeometry().center());
    window_->setGeometry(frame);
}

void WidgetWindowFacility::showInactive() {
    if (!window_) {
        return;
    }
    // The attribute matters only during show(); it is cleared afterwards so that later shows
    // activate the window as usual.
    window_->setAttribute(Qt::WA_ShowWithoutActivating, true);
    window_->show();
    window_->setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void WidgetWindowFacility::minimize() {
    if (window_) {
        window_->showMinimized();
    }
}

void WidgetWindowFacility::setPreventClose(bool prevent) {
    preventClose_ = prevent;
}

bool WidgetWindowFacility::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) {
        return false;
    }
    switch (event->type()) {
        case QEvent::Close:
            // A spontaneous event comes from the window system, for instance from the title bar's
            // close button. It is ignored to keep the window open, and returning true keeps it
            // from the widget. Other closes pass even while preventClose_ is set.
            if (preventClose_ && event->spontaneous()) {
                event->ignore();
                Q_EMIT closeRequested();
                return true;
            }
            break;
        case QEvent::WindowDeactivate:
            Q_EMIT blurred();
            break;
        case QEvent::WindowStateChange:
            // This event also arrives when a window is maximized or restored, so the state itself
            // is tested.
            if (window_->isMinimized()) {
                Q_EMIT minimized();
            }
            break;
        default:
            break;
    }
    // The event goes on to the window; apart from a refused close, the filter only observes.
    return false;
}

}  // namespace quilp
