#pragma once

#include <QObject>
#include <QProcess>

#include <functional>

namespace quilp::host {

// A screen region on a wlroots Wayland desktop, where no client may read the screen itself:
// `slurp` lets the user drag out the region, `grim` takes its picture and `wl-copy` offers it on
// the clipboard through data-control, as the region selector does on X11. QUILP_REGION_PICKER
// names another program that prints the region as slurp does (tests have no pointer). Deletes
// itself when done.
class RegionShot : public QObject {
    Q_OBJECT
public:
    explicit RegionShot(QObject* parent = nullptr);
    void start();

Q_SIGNALS:
    // The picture is on the clipboard (true) or the user cancelled / a step failed (false).
    void finished(bool copied);

private:
    void run(const QString& program, const QStringList& arguments, const QByteArray& input,
             std::function<void(const QByteArray& output)> next);
    void end(bool copied);

    QProcess* step_ = nullptr;
};

}  // namespace quilp::host
