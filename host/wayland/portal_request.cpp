#include "host/wayland/portal_request.h"

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>

#include <atomic>

namespace quilp::host::portal {

void request(QObject* receiver, const char* slot, const QString& interface, const QString& method,
             QList<QVariant> arguments, QVariantMap options, std::function<void()> failed) {
    static std::atomic<int> tokens{0};
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString token = QStringLiteral("quilp%1").arg(++tokens);
    options.insert(QStringLiteral("handle_token"), token);
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    // From any sender: the portal's name may not be resolved to its owner yet when it answers.
    bus.connect(QString(), kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token,
                QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                receiver, slot);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, interface, method);
    arguments << options;
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), receiver);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver,
                     [failed = std::move(failed)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         if (finished->isError() && failed) {
                             failed();
                         }
                     });
}

std::optional<QVariantMap> answer(const QDBusMessage& response) {
    const QList<QVariant> arguments = response.arguments();
    if (arguments.size() < 2 || arguments[0].toUInt() != 0) {
        return std::nullopt;
    }
    return qdbus_cast<QVariantMap>(arguments[1]);
}

}  // namespace quilp::host::portal
