/*
 * Runs a chain of asynchronous steps, each started from the completion of the one before. The
 * region picker's output feeds grim, and grim's picture or the portal's file feeds offer(), which
 * pipes it into wl-copy. Success and failure both finish in end(), which reports the result and
 * schedules the object's deletion, so the caller must not use the object after that signal.
 */
#include "host/wayland/region_shot.h"

#include "host/wayland/portal_request.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QUrl>

#include <utility>

namespace quilp::host {

RegionShot::RegionShot(QObject* parent) : QObject(parent) {}

bool RegionShot::portalDesktop() {
    const QStringList desktops =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return desktops.contains(QStringLiteral("KDE"), Qt::CaseInsensitive) ||
           desktops.contains(QStringLiteral("GNOME"), Qt::CaseInsensitive);
}

void RegionShot::start() {
    if (portalDesktop()) {
        startPortal();
        return;
    }
    const QString picker = qEnvironmentVariable("QUILP_REGION_PICKER", QStringLiteral("slurp"));
    run(picker, {}, {}, [this](const QByteArray& output) {
        // slurp prints "x,y wxh"; anything else is no region.
        const QString region = QString::fromUtf8(output).trimmed();
        // The offsets may be negative, as in "-1920,0 800x600"; the sizes may not.
        static const QRegularExpression shape(QStringLiteral("^-?\\d+,-?\\d+ \\d+x\\d+$"));
        if (!shape.match(region).hasMatch()) {
            end(false);
            return;
        }
        run(QStringLiteral("grim"), {QStringLiteral("-g"), region, QStringLiteral("-")}, {},
            [this](const QByteArray& png) { offer(png); });
    });
}

void RegionShot::startPortal() {
    portal::request(this, SLOT(portalAnswered(QDBusMessage)),
                    QStringLiteral("org.freedesktop.portal.Screenshot"),
                    QStringLiteral("Screenshot"), {QString()},
                    {{QStringLiteral("interactive"), true}, {QStringLiteral("modal"), true}},
                    [this] { end(false); });
}

// The portal saved the picture to a file of its choosing (the user's pictures folder on some
// desktops): it is read, and the file stays the user's.
void RegionShot::portalAnswered(const QDBusMessage& response) {
    portal::release(this, SLOT(portalAnswered(QDBusMessage)), response);
    const std::optional<QVariantMap> results = portal::answer(response);
    // A refused request leaves the URL empty and so the file name too, which makes the open below
    // fail: cancellation and an unreadable file share one exit.
    const QUrl uri(results ? results->value(QStringLiteral("uri")).toString() : QString());
    QFile file(uri.isLocalFile() ? uri.toLocalFile() : QString());
    if (!file.open(QIODevice::ReadOnly)) {
        end(false);  // cancelled, or nothing to read
        return;
    }
    QByteArray bytes = file.readAll();
    // Only these four leading bytes are checked; a PNG goes on unchanged, without being decoded.
    if (!bytes.startsWith("\x89PNG")) {
        // Another format: offered as PNG, as every image is.
        QImage image;
        if (!image.loadFromData(bytes)) {
            end(false);
            return;
        }
        bytes.clear();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG") || bytes.isEmpty()) {
            end(false);
            return;
        }
    }
    offer(bytes);
}

void RegionShot::offer(const QByteArray& png) {
    run(QStringLiteral("wl-copy"), {QStringLiteral("--type"), QStringLiteral("image/png")}, png,
        [this](const QByteArray&) { end(true); });
}

void RegionShot::run(const QString& program, const QStringList& arguments, const QByteArray& input,
                     std::function<void(const QByteArray& output)> next) {
    auto* step = new QProcess(this);
    // wl-copy leaves a server behind that must not hold our pipe open.
    if (program == QLatin1String("wl-copy")) {
        step->setStandardOutputFile(QProcess::nullDevice());
    }
    step->setStandardErrorFile(QProcess::nullDevice());
    // A program that never started emits no finished signal, so it is handled here. A crash emits
    // both signals and is left to the finished handler, or end() would run twice.
    connect(step, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            end(false);
        }
    });
    connect(step, &QProcess::finished, this,
            [this, step, next = std::move(next)](int code, QProcess::ExitStatus status) {
                if (status != QProcess::NormalExit || code != 0) {
                    end(false);
                    return;
                }
                next(step->readAllStandardOutput());
            });
    step->start(program, arguments);
    // The write is buffered until the process takes it. Closing the channel afterwards lets the
    // pending bytes out first and then gives the program its end of input, without which wl-copy
    // would keep reading.
    if (!input.isEmpty()) {
        step->write(input);
    }
    step->closeWriteChannel();
}

void RegionShot::end(bool copied) {
    Q_EMIT finished(copied);
    // Deletion waits for the event loop because end() runs inside a signal handler of a child
    // QProcess, which goes with this object.
    deleteLater();
}

}  // namespace quilp::host
