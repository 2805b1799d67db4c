#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace quilp::host::portal {

inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Calls a desktop-portal method whose answer comes later as the Response signal of a request
// object: the object's path is known before the call (a token of ours in the options), so it is
// listened to first and the answer cannot be missed. slot takes the Response's QDBusMessage;
// failed is called when the call itself fails (no portal, no such interface).
void request(QObject* receiver, const char* slot, const QString& interface, const QString& method,
             QList<QVariant> arguments, QVariantMap options, std::function<void()> failed);

// A Response's results when it says success (code 0), else nothing (cancelled, failed).
std::optional<QVariantMap> answer(const QDBusMessage& response);
// Stops listening to the request object that sent this Response: each answers once.
void release(QObject* receiver, const char* slot, const QDBusMessage& response);
// A name of this process's own for a request or a session ("quilp<n>"), unique in the process.
QString token();

}  // namespace quilp::host::portal
