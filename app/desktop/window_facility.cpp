#include "desktop/window_facility.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace quilp {

WidgetWindowFacility::WidgetWindowFacility(QWidget* window, QObject* parent)
    : WindowFacility(parent), window_(window) {
    window_->installEventFilter(this);
    // The window system's focus, beside the widgets' activation: hiding a window clears the
    // widgets' active window, and when the window is shown again before Qt noticed the focus
    // leaving, the widgets never take it for active again and report no later loss. As for the
    // widgets, a focus change while a menu is open is none: the menu's choice decides.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] {
        if (QApplication::activePopupWidget() != nullptr) {
            return;
        }
        const bool focused = isFocused();
        if (focused_ && !focused) {
            Q_EMIT focusLeft();
        }
        focused_ = focused;
    });
}

bool WidgetWindowFacility::isVisible() const {
    return window_ && window_->isVisible();
}

bool WidgetWindowFacility::isMinimized() const {
    return window_ && window_->isMinimized();
}

bool WidgetWindowFacility::isFocused() const {
    // The window's own state: after a re-creation the widget layer may still think it inactive
    // while the window system has given the new window the focus.
    return window_ && window_->windowHandle() != nullptr && window_->windowHandle()->isActive();
}

bool WidgetWindowFacility::shown() const {
    return window_ && window_->isVisible() && !window_->isMinimized();
}

QRect WidgetWindowFacility::bounds() const {
    if (!window_) {
        return QRect();
    }
    return shown() && !placedOnly() ? window_->geometry() : placed_.value_or(window_->geometry());
}

bool WidgetWindowFacility::placedOnly() const {
    return window_->windowFlags().testFlag(Qt::FramelessWindowHint);
}

void WidgetWindowFacility::place(const QRect& geometry) {
    window_->setGeometry(geometry);
    placed_ = geometry;
}

void WidgetWindowFacility::setBounds(const QRect& bounds) {
    if (window_) {
        place(bounds);
    }
}

void WidgetWindowFacility::setSize(QSize size) {
    if (window_) {
        window_->resize(size);
        if (placed_) {
            placed_->setSize(size);
        }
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
    if (window_) {
        setFlags(window_->windowFlags().setFlag(Qt::FramelessWindowHint, !visible), bounds());
    }
}

void WidgetWindowFacility::setAlwaysOnTop(bool onTop) {
    if (window_) {
        setFlags(window_->windowFlags().setFlag(Qt::WindowStaysOnTopHint, onTop), bounds());
    }
}

void WidgetWindowFacility::setFrame(const WindowFrame& frame) {
    if (!window_) {
        return;
    }
    Qt::WindowFlags flags = window_->windowFlags();
    flags.setFlag(Qt::FramelessWindowHint, !frame.titleBar);
    flags.setFlag(Qt::WindowStaysOnTopHint, frame.onTop);
    // The minimum goes first so that the new bounds are not widened by the old minimum.
    window_->setMinimumSize(frame.minimumSize);
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        floatOnWayland(frame, flags);
    }
    setFlags(flags, frame.bounds.value_or(bounds()));
}

void WidgetWindowFacility::floatOnWayland(const WindowFrame& frame, Qt::WindowFlags flags) {
    // A Wayland client cannot place its window; a tiling compositor (sway) floats a window of
    // fixed size, so the frameless strip is mapped again at its fixed size and the compositor
    // puts it where it allows (sway: centred). The normal window tiles again.
    const bool strip = !frame.titleBar && frame.bounds.has_value();
    const QSize maximum = strip ? frame.bounds->size() : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (window_->maximumSize() == maximum) {
        return;
    }
    const bool remap = window_->isVisible();
    if (remap) {
        window_->hide();
    }
    // The frame changes on a new native window while unmapped: toggled on a mapped one, Qt
    // draws its own title bar below the compositor's.
    window_->setWindowFlags(flags);
    window_->setMaximumSize(maximum);
    if (strip) {
        window_->setMinimumSize(maximum);
    }
    if (remap) {
        window_->show();
    }
}

void WidgetWindowFacility::setFlags(Qt::WindowFlags flags, const QRect& geometry) {
    if (window_->windowFlags() != flags) {
        if (QWindow* handle = window_->windowHandle()) {
            // Changed on the existing native window. QWidget::setWindowFlags would re-create
            // it: unmapped, mapped again (at the old place first), and no longer the widgets'
            // active window although the window system gives it the focus back, so that focus
            // losses go unreported and the quick bar's blur rule misfires.
            window_->overrideWindowFlags(flags);
            handle->setFlags(flags);
        } else {
            window_->setWindowFlags(flags);
        }
    }
    place(geometry);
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
    QRect frame = bounds();
    frame.moveCenter(screen->availableGeometry().center());
    place(frame);
}

void WidgetWindowFacility::showInactive() {
    if (!window_) {
        return;
    }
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
            if (preventClose_ && event->spontaneous()) {
                event->ignore();
                Q_EMIT closeRequested();
                return true;
            }
            break;
        case QEvent::WindowDeactivate:
            Q_EMIT blurred();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (shown() && !placedOnly()) {
                placed_ = window_->geometry();
            }
            break;
        case QEvent::WindowStateChange:
            if (window_->isMinimized()) {
                Q_EMIT minimized();
            }
            break;
        default:
            break;
    }
    return false;
}

}  // namespace quilp
