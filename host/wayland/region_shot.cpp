#include "host/wayland/region_shot.h"

#include <QRegularExpression>

#include <utility>

namespace quilp::host {

RegionShot::RegionShot(QObject* parent) : QObject(parent) {}

void RegionShot::start() {
    const QString picker = qEnvironmentVariable("QUILP_REGION_PICKER", QStringLiteral("slurp"));
    run(picker, {}, {}, [this](const QByteArray& output) {
        // slurp prints "x,y wxh"; anything else is no region.
        const QString region = QString::fromUtf8(output).trimmed();
        static const QRegularExpression shape(QStringLiteral("^-?\\d+,-?\\d+ \\d+x\\d+$"));
        if (!shape.match(region).hasMatch()) {
            end(false);
            return;
        }
        run(QStringLiteral("grim"), {QStringLiteral("-g"), region, QStringLiteral("-")}, {},
            [this](const QByteArray& png) {
                run(QStringLiteral("wl-copy"),
                    {QStringLiteral("--type"), QStringLiteral("image/png")}, png,
                    [this](const QByteArray&) { end(true); });
            });
    });
}

void RegionShot::run(const QString& program, const QStringList& arguments, const QByteArray& input,
                     std::function<void(const QByteArray& output)> next) {
    step_ = new QProcess(this);
    // wl-copy leaves a server behind that must not hold our pipe open.
    if (program == QLatin1String("wl-copy")) {
        step_->setStandardOutputFile(QProcess::nullDevice());
    }
    step_->setStandardErrorFile(QProcess::nullDevice());
    connect(step_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            end(false);
        }
    });
    connect(step_, &QProcess::finished, this,
            [this, step = step_, next = std::move(next)](int code, QProcess::ExitStatus status) {
                if (status != QProcess::NormalExit || code != 0) {
                    end(false);
                    return;
                }
                next(step->readAllStandardOutput());
            });
    step_->start(program, arguments);
    if (!input.isEmpty()) {
        step_->write(input);
    }
    step_->closeWriteChannel();
}

void RegionShot::end(bool copied) {
    Q_EMIT finished(copied);
    deleteLater();
}

}  // namespace quilp::host
