#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace quilp::host {

// One main process per user and name: the first launch listens on a local socket that only its
// user can reach (in the user's private runtime folder, owner-only), a later launch finds it there
// and asks it to show its window, or hands it a command from the command line.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        First,           // this process is the one main process
        AlreadyRunning,  // another process holds the name; this one should exit
        Unprotected,     // the name could not be taken; run without protection
    };

    // A message is one short line; anything longer is not ours and ends the connection.
    static constexpr qint64 kMaxLine = 4096;
    // Connections served at once; more are closed at once.
    static constexpr int kMaxConnections = 8;

    // A bare name lives in the user's private runtime folder; a path is used as it is.
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);

    // Once, at process start, before the event loop runs. When another process holds the name and
    // askToShow is set, it is asked to show its window.
    Claim claim(bool askToShow);

    // From a process that is not the instance: hands `word` to the running instance and waits for
    // its acknowledgement. False when no instance runs or it did not answer.
    bool deliver(const QString& word) const;

    const QString& socketPath() const { return path_; }
    // Connections being served now.
    int connections() const { return connections_; }

Q_SIGNALS:
    // A later launch asked this process to show its window.
    void showRequested();
    // A command from the command line of a later launch (never "show").
    void commandReceived(const QString& word);

private:
    bool notifyRunning(bool askToShow) const;
    void accept();
    void serve(class QLocalSocket* socket);

    QString path_;
    QLocalServer server_;
    int connections_ = 0;
};

}  // namespace quilp::host
