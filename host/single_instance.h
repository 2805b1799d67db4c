#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace quilp::host {

// One main process per user and name: the first launch listens on a local socket that only its
// user can reach (in the user's private runtime folder, owner-only), a later launch finds it there
// and asks it to show its window.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        First,           // this process is the one main process
        AlreadyRunning,  // another process holds the name; this one should exit
        Unprotected,     // the name could not be taken; run without protection
    };

    // A bare name lives in the user's private runtime folder; a path is used as it is.
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);

    // Once, at process start, before the event loop runs. When another process holds the name and
    // askToShow is set, it is asked to show its window.
    Claim claim(bool askToShow);

    const QString& socketPath() const { return path_; }

Q_SIGNALS:
    // A later launch asked this process to show its window.
    void showRequested();

private:
    bool notifyRunning(bool askToShow) const;
    void accept();

    QString path_;
    QLocalServer server_;
};

}  // namespace quilp::host
