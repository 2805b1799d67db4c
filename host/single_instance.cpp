#include "single_instance.h"

#include "command_line.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

namespace quilp::host {

namespace {

const QByteArray kShowRequest = QByteArrayLiteral("show\n");
const QByteArray kAcknowledged = QByteArrayLiteral("ok\n");
// Only ever spent at process start, talking to a local socket that is already listening.
constexpr int kConnectMillis = 2000;
// A peer that connects and says nothing gives its place back.
constexpr int kIdleMillis = 5000;

QString socketPathFor(const QString& name) {
    if (QDir::isAbsolutePath(name)) {
        return name;
    }
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)).filePath(name);
}

void drop(QLocalSocket* socket) {
    socket->abort();
    socket->deleteLater();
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

bool SingleInstance::deliver(const QString& word) const {
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(kConnectMillis)) {
        return false;
    }
    socket.write(word.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(kConnectMillis)) {
        return false;
    }
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(kConnectMillis)) {
            return false;
        }
    }
    return socket.readLine(kMaxLine) == kAcknowledged;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        if (connections_ >= kMaxConnections) {
            drop(socket);
            continue;
        }
        serve(socket);
    }
}

void SingleInstance::serve(QLocalSocket* socket) {
    ++connections_;
    // The socket buffers no more than one message; a longer one cannot grow this process.
    socket->setReadBufferSize(kMaxLine);
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->start(kIdleMillis);
    connect(idle, &QTimer::timeout, socket, [socket] { drop(socket); });
    connect(socket, &QObject::destroyed, this, [this] { --connections_; });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        while (socket->canReadLine()) {
            const QByteArray line = socket->readLine(kMaxLine);
            if (line == kShowRequest) {
                Q_EMIT showRequested();
                socket->write(kAcknowledged);
                continue;
            }
            const QString word = QString::fromUtf8(line).trimmed();
            if (!line.endsWith('\n') || !CommandLine::isRemoteWord(word)) {
                drop(socket);
                return;
            }
            Q_EMIT commandReceived(word);
            socket->write(kAcknowledged);
        }
        if (socket->bytesAvailable() >= kMaxLine) {
            drop(socket);
        }
    });
}

}  // namespace quilp::host
