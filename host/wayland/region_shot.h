#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QProcess>

#include <functional>

namespace quilp::host {

// A screen region on a Wayland desktop, where no client may read the screen itself, offered on
// the clipboard by `wl-copy` as the region selector does on X11. On KDE and GNOME the desktop
// portal's Screenshot takes it (the desktop lets the user pick the region); elsewhere (the
// wlroots family) `slurp` lets the user drag out the region and `grim` takes its picture.
// QUILP_REGION_PICKER names another program that prints the region as slurp does (tests have no
// pointer). Deletes itself when done.
class RegionShot : public QObject {
    Q_OBJECT
public:
    explicit RegionShot(QObject* parent = nullptr);
    void start();
    // Whether the desktop (XDG_CURRENT_DESKTOP) takes screenshots through the portal.
    static bool portalDesktop();

Q_SIGNALS:
    // The picture is on the clipboard (true) or the user cancelled / a step failed (false).
    void finished(bool copied);

private Q_SLOTS:
    void portalAnswered(const QDBusMessage& response);

private:
    void startPortal();
    void offer(const QByteArray& png);
    void run(const QString& program, const QStringList& arguments, const QByteArray& input,
             std::function<void(const QByteArray& output)> next);
    void end(bool copied);
};

}  // namespace quilp::host
