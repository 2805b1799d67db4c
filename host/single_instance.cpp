#include "single_instance.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>

namespace quilp::host {

namespace {

const QByteArray kShowRequest = QByteArrayLiteral("show\n");
// Only ever spent at process start, talking to a local socket that is already listening.
constexpr int kConnectMillis = 2000;

QString socketPathFor(const QString& name) {
    if (QDir::isAbsolutePath(name)) {
        return name;
    }
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)).filePath(name);
}

}  // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent), path_(socketPathFor(name)) {
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::Claim SingleInstance::claim(bool askToShow) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Qt's access options bind elsewhere and rename over an existing socket, which would
        // silently steal the name: bind in place (atomic) and restrict the socket afterwards.
        if (server_.listen(path_)) {
            QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
            return Claim::First;
        }
        if (server_.serverError() != QAbstractSocket::AddressInUseError) {
            return Claim::Unprotected;
        }
        if (notifyRunning(askToShow)) {
            return Claim::AlreadyRunning;
        }
        // Nobody answers: the socket was left behind by a process that died.
        QLocalServer::removeServer(path_);
    }
    return Claim::Unprotected;
}

bool SingleInstance::notifyRunning(bool askToShow) const {
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(kConnectMillis)) {
        return false;
    }
    if (askToShow) {
        socket.write(kShowRequest);
        socket.waitForBytesWritten(kConnectMillis);
    }
    socket.disconnectFromServer();
    return true;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                if (socket->readLine() == kShowRequest) {
                    Q_EMIT showRequested();
                }
            }
        });
    }
}

}  // namespace quilp::host
