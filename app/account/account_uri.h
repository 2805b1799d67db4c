#pragma once

#include <QString>
#include <QUrl>

namespace quilp {

// The normalised account API address for a base URL text: https (plain http only to a loopback
// host), no user, query or fragment, path exactly /api/v1. Fails with a MessageError.
QUrl accountUri(const QString& baseUrl);

// True when the host is "localhost", "127.0.0.1" or "::1".
bool isLoopbackHost(const QString& host);

// A version-4 UUID text from the system's secure random source.
QString newTaskKey();

}  // namespace quilp
