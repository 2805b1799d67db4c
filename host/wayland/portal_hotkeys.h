#pragma once

#include "host/keyboard_backend.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace quilp::host {

// One shortcut as the portal takes it: (id, {"description", "preferred_trigger"}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

// The hotkeys on a Wayland session, where no client may grab keys: every registration is taken
// as bound by the desktop (its own shortcuts run the remote commands), and where the desktop
// portal offers global shortcuts (org.freedesktop.portal.GlobalShortcuts) the set is also handed
// to it, with the user's combinations as the preferred triggers, and its activations fire the
// handler. The portal is asked in the background; without one nothing else happens.
class PortalHotkeys final : public QObject, public GlobalHotkeys {
    Q_OBJECT
public:
    PortalHotkeys();
    ~PortalHotkeys() override;

    void setHandler(Handler handler) override { handler_ = std::move(handler); }
    bool registerHotkey(int id, int modifiers, int virtualKey) override;
    void unregisterHotkey(int id) override;

    // A combination in the shortcut notation of the desktop portals ("CTRL+SHIFT+v"); empty for
    // a key it has no name for (the desktop then asks the user).
    static QString trigger(int modifiers, int virtualKey);
    // The portal's session once it answered, for tests.
    const QString& session() const { return session_; }

private Q_SLOTS:
    void sessionCreated(const QDBusMessage& message);
    void shortcutsBound(const QDBusMessage& message);
    void activated(const QDBusMessage& message);

private:
    struct Binding {
        int modifiers;
        int virtualKey;
        friend bool operator==(const Binding&, const Binding&) = default;
    };

    void bindSoon();
    void closeSession();
    void bind();
    void givenUp();

    Handler handler_;
    QMap<int, Binding> bindings_;
    QMap<int, Binding> bound_;  // the set of the session, once bound
    QString session_;
    bool portal_ = true;  // until it proves absent
    bool bindScheduled_ = false;
    bool creating_ = false;
};

}  // namespace quilp::host

Q_DECLARE_METATYPE(quilp::host::PortalShortcut)
Q_DECLARE_METATYPE(quilp::host::PortalShortcuts)
