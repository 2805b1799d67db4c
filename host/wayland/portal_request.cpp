/*
 * Carries calls to the desktop portal over the session bus. request() works out where the answer
 * will appear, subscribes there, and only then sends the call. The receiver's slot later passes
 * the message to release(), which drops the subscription, and to answer(), which unpacks it. A
 * call that fails outright goes to the failed callback instead.
 */
#include "host/wayland/portal_request.h"

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>

#include <atomic>

namespace quilp::host::portal {

namespace {

const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kResponse = QStringLiteral("Response");

}  // namespace

QString token() {
    static std::atomic<int> tokens{0};
    // The increment comes first, so the first token is "quilp1".
    return QStringLiteral("quilp%1").arg(++tokens);
}

void request(QObject* receiver, const char* slot, const QString& interface, const QString& method,
             QList<QVariant> arguments, QVariantMap options, std::function<void()> failed) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString handle = token();
    options.insert(QStringLiteral("handle_token"), handle);
    // A unique bus name such as ":1.42" becomes "1_42", so the first request's path ends in
    // "/request/1_42/quilp1".
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + handle;
    // From any sender: the portal's name may not be resolved to its owner yet when it answers.
    bus.connect(QString(), path, kRequest, kResponse, receiver, slot);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, interface, method);
    arguments << options;
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), receiver);
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, receiver,
        [receiver, slot, path, failed = std::move(failed)](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            if (!finished->isError()) {
                return;
            }
            // No Response will follow a failed call, so its subscription goes before the caller
            // hears of it.
            QDBusConnection::sessionBus().disconnect(QString(), path, kRequest, kResponse, receiver,
                                                     slot);
            if (failed) {
                failed();
            }
        });
}

void release(QObject* receiver, const char* slot, const QDBusMessage& response) {
    QDBusConnection::sessionBus().disconnect(QString(), response.path(), kRequest, kResponse,
                                             receiver, slot);
}

std::optional<QVariantMap> answer(const QDBusMessage& response) {
    const QList<QVariant> arguments = response.arguments();
    // The size is tested first, so neither index can run past the list.
    if (arguments.size() < 2 || arguments[0].toUInt() != 0) {
        return std::nullopt;
    }
    return qdbus_cast<QVariantMap>(arguments[1]);
}

}  // namespace quilp::host::portal
