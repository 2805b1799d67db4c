// The hotkeys on Wayland against a desktop portal of our own on the run's private session bus: it
// speaks org.freedesktop.portal.GlobalShortcuts as the desktops do (a request object per call,
// answered by its Response signal; Activated for a pressed shortcut).
#include "host/wayland/portal_hotkeys.h"
#include "host/hotkey_settings.h"

#include "support/private_profile.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QTest>

#include <gtest/gtest.h>

namespace quilp::host {
namespace {

class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
public:
    explicit FakePortal(QDBusConnection bus) : bus_(std::move(bus)) {}

    QList<PortalShortcuts> bound;  // every BindShortcuts call's set
    QStringList sessions;

    void press(const QString& shortcut) {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), QStringLiteral("Activated"));
        signal << QVariant::fromValue(QDBusObjectPath(sessions.last())) << shortcut << qulonglong(1)
               << QVariantMap();
        bus_.send(signal);
    }

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap& options) {
        const QString session =
            QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                .arg(sender(), options.value(QStringLiteral("session_handle_token")).toString());
        sessions << session;
        return respond(options, {{QStringLiteral("session_handle"), session}});
    }

    QDBusObjectPath BindShortcuts(const QDBusObjectPath& session,
                                  const quilp::host::PortalShortcuts& set, const QString&,
                                  const QVariantMap& options) {
        if (session.path() == sessions.last()) {
            bound << set;
        }
        return respond(options, {});
    }

private:
    QString sender() const {
        QString name = message().service().mid(1);
        return name.replace(QLatin1Char('.'), QLatin1Char('_'));
    }

    // The answer comes after the reply, on the request object the caller computed.
    QDBusObjectPath respond(const QVariantMap& options, const QVariantMap& results) {
        const QString request =
            QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                .arg(sender(), options.value(QStringLiteral("handle_token")).toString());
        QMetaObject::invokeMethod(
            this,
            [this, request, results] {
                QDBusMessage signal = QDBusMessage::createSignal(
                    request, QStringLiteral("org.freedesktop.portal.Request"),
                    QStringLiteral("Response"));
                signal << 0u << results;
                bus_.send(signal);
            },
            Qt::QueuedConnection);
        return QDBusObjectPath(request);
    }

    QDBusConnection bus_;
};

TEST(PortalHotkeysTest, TheSetGoesToThePortalAndItsActivationsFire) {
    const std::string problem = test::sandboxProblem();
    ASSERT_TRUE(problem.empty()) << "refuses to run outside the suite's session: " << problem;
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
    ASSERT_TRUE(bus.isConnected());
    FakePortal portal(bus);
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                   QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    PortalHotkeys hotkeys;
    QList<int> fired;
    hotkeys.setHandler([&](int id) { fired << id; });
    // Ctrl+Shift+V and Alt+F9, registered one after another as the registry does: one set.
    ASSERT_TRUE(hotkeys.registerHotkey(kFirstHotkeyId, 2 | 4, 'V'));
    ASSERT_TRUE(hotkeys.registerHotkey(kFirstHotkeyId + 1, 1, 0x78));
    ASSERT_TRUE(QTest::qWaitFor([&] { return portal.bound.size() == 1; }, 10000));
    const PortalShortcuts& set = portal.bound.first();
    ASSERT_EQ(set.size(), 2);
    EXPECT_EQ(set[0].id, QStringLiteral("hotkey-%1").arg(kFirstHotkeyId));
    EXPECT_EQ(set[0].properties.value(QStringLiteral("preferred_trigger")).toString(),
              QStringLiteral("CTRL+SHIFT+v"));
    EXPECT_EQ(set[0].properties.value(QStringLiteral("description")).toString(),
              QStringLiteral("显示或隐藏主窗口"));
    EXPECT_EQ(set[1].properties.value(QStringLiteral("preferred_trigger")).toString(),
              QStringLiteral("ALT+F9"));

    portal.press(QStringLiteral("hotkey-%1").arg(kFirstHotkeyId + 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired == QList<int>{kFirstHotkeyId + 1}; }, 10000));

    // The registry registers the same set again on every save: it stays bound as it is, and
    // only a changed set is bound in a new session (the counts below).
    hotkeys.unregisterHotkey(kFirstHotkeyId);
    hotkeys.unregisterHotkey(kFirstHotkeyId + 1);
    const QString session = hotkeys.session();
    ASSERT_TRUE(hotkeys.registerHotkey(kFirstHotkeyId, 2 | 4, 'V'));
    ASSERT_TRUE(hotkeys.registerHotkey(kFirstHotkeyId + 1, 1, 0x78));
    QTest::qWait(50);  // the set goes to the portal on the next turn of the loop
    EXPECT_EQ(hotkeys.session(), session) << "the same set was bound in a new session";
    // A changed set is bound in a new session; the old session's presses no longer count.
    hotkeys.unregisterHotkey(kFirstHotkeyId + 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return portal.bound.size() == 2; }, 10000));
    EXPECT_EQ(portal.bound.last().size(), 1);
    EXPECT_EQ(portal.sessions.size(), 2);
    portal.press(QStringLiteral("hotkey-%1").arg(kFirstHotkeyId));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return fired == QList<int>{kFirstHotkeyId + 1, kFirstHotkeyId};
        },
        10000));
    bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

TEST(PortalHotkeysTest, WithoutAPortalEveryRegistrationStillHolds) {
    const std::string problem = test::sandboxProblem();
    ASSERT_TRUE(problem.empty()) << "refuses to run outside the suite's session: " << problem;
    PortalHotkeys hotkeys;
    EXPECT_TRUE(hotkeys.registerHotkey(kFirstHotkeyId, 2 | 4, 'V'));
    QTest::qWait(200);  // the portal's absence is learnt in the background
    EXPECT_TRUE(hotkeys.registerHotkey(kFirstHotkeyId + 2, 2, 'A'));
    EXPECT_TRUE(hotkeys.session().isEmpty());
}

TEST(PortalHotkeysTest, TriggersInThePortalsNotation) {
    struct Case {
        int modifiers;
        int key;
        const char* trigger;
    };
    for (const Case& c :
         {Case{2 | 4, 'C', "CTRL+SHIFT+c"}, Case{8 | 1, '7', "ALT+LOGO+7"},
          Case{2, 0x70, "CTRL+F1"}, Case{4, 0x20, "SHIFT+space"}, Case{2, 0xBA, ""}}) {
        EXPECT_EQ(PortalHotkeys::trigger(c.modifiers, c.key), QString::fromLatin1(c.trigger));
    }
}

}  // namespace
}  // namespace quilp::host

#include "portal_hotkeys_test.moc"
