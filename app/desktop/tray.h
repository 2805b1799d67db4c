#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QAbstractNativeEventFilter;
class QMenu;
class QSystemTrayIcon;

namespace quilp {

// One entry of the tray menu; an entry without key is a separator.
struct TrayMenuItem {
    QString key;
    QString label;
};

// What the desktop controller needs of the notification-area icon.
class TrayFacility : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Each setter throws when the system offers no tray.
    virtual void setIcon(const QString& iconPath) = 0;
    virtual void setToolTip(const QString& text) = 0;
    virtual void setMenu(const QList<TrayMenuItem>& items) = 0;
    virtual void popUpMenu() = 0;
    virtual void destroy() = 0;

Q_SIGNALS:
    // A notification area appeared after a setter had found none: setting up again can succeed.
    void trayAppeared();
    void iconPressed();
    void iconRightPressed();
    void menuItemClicked(const QString& key);
};

// The tray icon of the desktop session (QSystemTrayIcon).
class SystemTrayFacility : public TrayFacility {
    Q_OBJECT
public:
    explicit SystemTrayFacility(QObject* parent = nullptr);
    ~SystemTrayFacility() override;

    void setIcon(const QString& iconPath) override;
    void setToolTip(const QString& text) override;
    void setMenu(const QList<TrayMenuItem>& items) override;
    void popUpMenu() override;
    void destroy() override;

private:
    QSystemTrayIcon& icon();
    // Watches for a notification area that starts later (a panel that comes up after us).
    void watchForTray();
    void checkTray();

    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QAbstractNativeEventFilter> arrival_;
    bool checkQueued_ = false;
};

}  // namespace quilp
