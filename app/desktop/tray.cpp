/*
 * Puts the application's icon and menu into the notification area. The icon is created by the
 * first setter that finds a tray; if there is none, the setter throws and a native event filter
 * starts waiting for one. When a tray turns up, trayAppeared is emitted once and the listener has
 * to run the setters again. Clicks are passed on through queued signals, so a listener may call
 * destroy() in response.
 */
#include "desktop/tray.h"

#include "common/errors.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include <xcb/xcb.h>

#include <functional>

namespace quilp {

namespace {

// An XEmbed notification area announces itself with a client message to the root window; Qt's
// own connection already listens there. Any client message is only a cue to look again.
class ClientMessageCue final : public QAbstractNativeEventFilter {
public:
    explicit ClientMessageCue(std::function<void()> cue) : cue_(std::move(cue)) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        // The top bit of response_type marks events sent by another client, so it is masked off:
        // 161 & 127 = 33, XCB_CLIENT_MESSAGE.
        if (eventType == "xcb_generic_event_t" &&
            (static_cast<xcb_generic_event_t*>(message)->response_type & 0x7f) ==
                XCB_CLIENT_MESSAGE) {
            cue_();
        }
        // The event is only observed; false lets Qt go on handling it.
        return false;
    }

private:
    std::function<void()> cue_;
};

}  // namespace

SystemTrayFacility::SystemTrayFacility(QObject* parent) : TrayFacility(parent) {}

SystemTrayFacility::~SystemTrayFacility() {
    // The application object may already be gone when this one is destroyed.
    if (arrival_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(arrival_.get());
    }
}

void SystemTrayFacility::watchForTray() {
    if (arrival_ || !QCoreApplication::instance()) {
        return;
    }
    arrival_ = std::make_unique<ClientMessageCue>([this] {
        // A burst of client messages queues one check, not one each.
        if (!checkQueued_) {
            checkQueued_ = true;
            // After Qt has handled the message itself.
            QMetaObject::invokeMethod(this, &SystemTrayFacility::checkTray, Qt::QueuedConnection);
        }
    });
    QCoreApplication::instance()->installNativeEventFilter(arrival_.get());
}

void SystemTrayFacility::checkTray() {
    checkQueued_ = false;
    // Most client messages have nothing to do with a tray, so the filter stays installed until one
    // is really available.
    if (!arrival_ || !QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    QCoreApplication::instance()->removeNativeEventFilter(arrival_.get());
    arrival_.reset();
    Q_EMIT trayAppeared();
}

QSystemTrayIcon& SystemTrayFacility::icon() {
    if (!icon_) {
        if (!QSystemTrayIcon::isSystemTrayAvailable()) {
            watchForTray();
            throw PlatformError(QStringLiteral("tray_unavailable"),
                                QStringLiteral("No system tray in this session"));
        }
        icon_ = std::make_unique<QSystemTrayIcon>();
        connect(
            icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Other reasons, such as a double or middle click, are ignored.
                if (reason == QSystemTrayIcon::Trigger) {
                    Q_EMIT iconPressed();
                } else if (reason == QSystemTrayIcon::Context) {
                    Q_EMIT iconRightPressed();
                }
            },
            Qt::QueuedConnection);
    }
    return *icon_;
}

void SystemTrayFacility::setIcon(const QString& iconPath) {
    const QIcon image(iconPath);
    // Checked before icon(), so a bad path throws without creating an icon.
    if (!QFileInfo::exists(iconPath) || image.isNull()) {
        throw FileSystemError(QStringLiteral("Tray icon missing"), iconPath);
    }
    QSystemTrayIcon& tray = icon();
    tray.setIcon(image);
    tray.show();
}

void SystemTrayFacility::setToolTip(const QString& text) {
    icon().setToolTip(text);
}

void SystemTrayFacility::setMenu(const QList<TrayMenuItem>& items) {
    // Called only for its exception: without a tray no menu is built and the previous one stays.
    icon();
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("trayMenu"));
    for (const TrayMenuItem& item : items) {
        if (item.key.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.label);
        action->setObjectName(item.key);
        // Queued: the listener may remove the icon and its menu, which must not happen inside
        // the menu's own signal.
        connect(
            action, &QAction::triggered, this,
            [this, key = item.key] { Q_EMIT menuItemClicked(key); }, Qt::QueuedConnection);
    }
    // Replaces the old menu only once the new one is complete. It is not attached to the icon;
    // popUpMenu() opens it at the cursor.
    menu_ = std::move(menu);
}

void SystemTrayFacility::popUpMenu() {
    if (menu_) {
        menu_->popup(QCursor::pos());
    }
}

void SystemTrayFacility::destroy() {
    if (icon_) {
        icon_->hide();
        // Deleted from the event loop, as a signal of the object may still be running. The pointer
        // is null at once, so the next setter creates a new icon.
        icon_.release()->deleteLater();
    }
    if (menu_) {
        menu_.release()->deleteLater();
    }
}

}  // namespace quilp
