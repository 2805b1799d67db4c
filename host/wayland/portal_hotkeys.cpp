#include "host/wayland/portal_hotkeys.h"

#include "host/hotkey_registry.h"
#include "host/hotkey_settings.h"
#include "host/wayland/portal_request.h"

#include "common/remote_commands.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QStringList>
#include <QTimer>

namespace quilp::host {

namespace {

using portal::kPath;
using portal::kService;
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kShortcutPrefix = QStringLiteral("hotkey-");

// The action's name as the command line and the tray offer it.
QString describe(int id) {
    static const char* const kWords[] = {"toggle", "quick", "screenshot", "screenshotTranslate",
                                         "notepad"};
    const std::optional<HotkeySlot> slot = HotkeyRegistry::slotOf(id);
    const char* word = kWords[static_cast<int>(slot.value_or(HotkeySlot::Toggle))];
    for (const RemoteCommand& command : kRemoteCommands) {
        if (qstrcmp(command.word, word) == 0) {
            return QString::fromUtf8(command.help);
        }
    }
    return QString();
}

// An object path answer may come as a path or as its text.
QString pathText(const QVariant& value) {
    return value.metaType() == QMetaType::fromType<QDBusObjectPath>()
               ? value.value<QDBusObjectPath>().path()
               : value.toString();
}

}  // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

PortalHotkeys::PortalHotkeys() {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Signals are taken from any sender: the portal's name may not be resolved to its owner yet
    // when its first answer comes; the session and request paths are ours alone.
    portal_ =
        bus.isConnected() && bus.connect(QString(), kPath, kInterface, QStringLiteral("Activated"),
                                         this, SLOT(activated(QDBusMessage)));
}

PortalHotkeys::~PortalHotkeys() {
    closeSession();
}

void PortalHotkeys::closeSession() {
    if (session_.isEmpty()) {
        return;
    }
    QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(kService, session_,
                                       QStringLiteral("org.freedesktop.portal.Session"),
                                       QStringLiteral("Close")),
        QDBus::NoBlock);
    session_.clear();
    bound_.clear();
}

bool PortalHotkeys::registerHotkey(int id, int modifiers, int virtualKey) {
    bindings_.insert(id, {modifiers, virtualKey});
    bindSoon();
    return true;  // the desktop owns the keys: nothing here can be taken already
}

void PortalHotkeys::unregisterHotkey(int id) {
    if (bindings_.remove(id) > 0) {
        bindSoon();
    }
}

QString PortalHotkeys::trigger(int modifiers, int virtualKey) {
    QString key;
    if ((virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9')) {
        key = QChar(virtualKey).toLower();
    } else if (virtualKey >= 0x70 && virtualKey <= 0x87) {
        key = QStringLiteral("F%1").arg(virtualKey - 0x70 + 1);
    } else if (virtualKey == 0x20) {
        key = QStringLiteral("space");
    } else {
        return QString();
    }
    QStringList parts;
    for (const auto& [bit, name] :
         {std::pair{2, "CTRL"}, std::pair{1, "ALT"}, std::pair{4, "SHIFT"}, std::pair{8, "LOGO"}}) {
        if ((modifiers & bit) != 0) {
            parts << QString::fromLatin1(name);
        }
    }
    parts << key;
    return parts.join(QLatin1Char('+'));
}

// The registry registers its slots one after another: they go to the portal as one set.
void PortalHotkeys::bindSoon() {
    if (!portal_ || bindScheduled_) {
        return;
    }
    bindScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        bindScheduled_ = false;
        bind();
    });
}

// A session's shortcuts are bound once: a new set takes a new session.
void PortalHotkeys::bind() {
    if (!portal_ || creating_) {
        return;  // a session being created takes the set as it is when it answers
    }
    // The registry registers the whole set again on every save: the same set stays bound, and
    // the desktop does not ask the user again.
    if (!session_.isEmpty() && bindings_ == bound_) {
        return;
    }
    closeSession();
    if (bindings_.isEmpty()) {
        return;
    }
    creating_ = true;
    portal::request(
        this, SLOT(sessionCreated(QDBusMessage)), kInterface, QStringLiteral("CreateSession"), {},
        {{QStringLiteral("session_handle_token"), portal::token()}}, [this] { givenUp(); });
}

// No portal, or one without global shortcuts: the desktop's own shortcuts remain.
void PortalHotkeys::givenUp() {
    portal_ = false;
    creating_ = false;
}

void PortalHotkeys::sessionCreated(const QDBusMessage& message) {
    portal::release(this, SLOT(sessionCreated(QDBusMessage)), message);
    if (!creating_) {
        return;
    }
    creating_ = false;
    const std::optional<QVariantMap> results = portal::answer(message);
    if (!results) {
        return;  // refused or cancelled: the commands remain the way
    }
    session_ = pathText(results->value(QStringLiteral("session_handle")));
    PortalShortcuts shortcuts;
    for (auto binding = bindings_.cbegin(); binding != bindings_.cend(); ++binding) {
        QVariantMap properties{{QStringLiteral("description"), describe(binding.key())}};
        const QString preferred = trigger(binding->modifiers, binding->virtualKey);
        if (!preferred.isEmpty()) {
            properties.insert(QStringLiteral("preferred_trigger"), preferred);
        }
        shortcuts.append({kShortcutPrefix + QString::number(binding.key()), properties});
    }
    bound_ = bindings_;
    portal::request(
        this, SLOT(shortcutsBound(QDBusMessage)), kInterface, QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts), QString()},
        {}, [this] { givenUp(); });
}

void PortalHotkeys::shortcutsBound(const QDBusMessage& message) {
    // The desktop told the user; what was bound shows in its settings, activations follow.
    portal::release(this, SLOT(shortcutsBound(QDBusMessage)), message);
}

void PortalHotkeys::activated(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2) {
        return;
    }
    const QString session = pathText(arguments[0]);
    const QString shortcut = arguments[1].toString();
    if (session != session_ || !shortcut.startsWith(kShortcutPrefix) || !handler_) {
        return;
    }
    bool ok = false;
    const int id = shortcut.mid(kShortcutPrefix.size()).toInt(&ok);
    if (ok && bindings_.contains(id)) {
        handler_(id);
    }
}

}  // namespace quilp::host
