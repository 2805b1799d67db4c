/*
 * Ties the widget tree, the desktop channel and the method dispatcher together in one window.
 * Calls arrive through the channel and go to the dispatcher; window-system happenings leave
 * through sendEvent() as named events. Close, minimise and blur are reported only once close
 * handling is enabled, and before that an accepted close ends the process. Teardown follows a
 * fixed order, because method groups may still use the channel while they are destroyed.
 */
#include "host_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace quilp::host {

namespace {

// Qt's own X11 tray icon window: a press on it is a press on the tray icon.
bool isTrayIconWindow(const QObject* object) {
    // Matched by class name, since the class is private to Qt and cannot be named in a cast.
    return object->isWidgetType() && object->inherits("QSystemTrayIconSys");
}

}  // namespace

HostWindow::HostWindow(QWidget* parent)
    : QWidget(parent), content_(new QWidget(this)), channel_(std::make_unique<DesktopChannel>()) {
    setWindowTitle(kTitle);
    move(10, 10);
    resize(1280, 720);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content_);
    auto* inner = new QVBoxLayout(content_);
    inner->setContentsMargins(0, 0, 0, 0);

    dispatcher_.attach(*channel_);
    // The filter sits on the application because a tray press goes to Qt's own window, not to this
    // one.
    qApp->installEventFilter(this);
}

HostWindow::~HostWindow() {
    qApp->removeEventFilter(this);
    // Hotkeys and the hint go first, then the channel, then the application's widgets.
    dispatcher_.clear();
    // The suppressor can hold a plain pointer to a group that clear() has just destroyed, so it
    // must not outlive this step.
    hintSuppressor_ = nullptr;
    channel_.reset();
    delete content_;
}

void HostWindow::setHintSuppressor(std::function<void()> suppressor) {
    hintSuppressor_ = std::move(suppressor);
}

void HostWindow::suppressHint() const {
    if (hintSuppressor_) {
        hintSuppressor_();
    }
}

void HostWindow::restoreAndActivate() {
    if (isMinimized()) {
        // Clears only the minimised bit, so a window that was maximised before comes back
        // maximised.
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    show();
    raise();
    activateWindow();
}

void HostWindow::showForSecondLaunch() {
    if (windowTitle() != kTitle) {
        return;
    }
    restoreAndActivate();
    sendEvent(QStringLiteral("show"));
}

void HostWindow::relayCommand(const QString& word) {
    sendEvent(word);
}

bool HostWindow::visibleAndNotMinimized() const {
    return isVisible() && !isMinimized();
}

void HostWindow::closeEvent(QCloseEvent* event) {
    // A close the user asks for (window manager) goes to the application once it handles closing;
    // a close the application itself makes ends the process.
    if (closeHandling_ && event->spontaneous()) {
        event->ignore();
        sendEvent(QStringLiteral("close"));
        return;
    }
    QWidget::closeEvent(event);
    if (event->isAccepted()) {
        QCoreApplication::quit();
    }
}

void HostWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (!closeHandling_) {
        return;
    }
    if (event->type() == QEvent::WindowStateChange) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        // The old state must lack the minimised bit, so a further state change while minimised
        // sends no second event.
        if (isMinimized() && !(change->oldState() & Qt::WindowMinimized)) {
            sendEvent(QStringLiteral("minimize"));
        }
    } else if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        sendEvent(QStringLiteral("blur"));
    }
}

bool HostWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && isTrayIconWindow(watched) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // Visibility is read at the press, before the click can change it. The event is not
        // consumed, so the tray icon still gets it.
        sendEvent(QStringLiteral("trayPress"), visibleAndNotMinimized());
    }
    return QWidget::eventFilter(watched, event);
}

void HostWindow::sendEvent(const QString& name, Value argument) {
    // The channel is null once the destructor has reset it, while the content is still being
    // deleted.
    if (channel_) {
        channel_->sendEvent(name, std::move(argument));
    }
}

}  // namespace quilp::host
