// Stands in for a desktop portal's Screenshot (KDE's, GNOME's) on the session bus: owns
// org.freedesktop.portal.Desktop and answers every Screenshot request with the picture whose
// path the answer file (the first argument) holds at that moment, or with "cancelled" when it
// holds nothing. Prints "ready" once it owns the name and "asked interactive=<0|1>" per request.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <cstdio>

class Portal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
public:
    explicit Portal(QString answerFile) : answerFile_(std::move(answerFile)) {}

public Q_SLOTS:
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& options) {
        QString sender = message().service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request =
            QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        std::printf("asked interactive=%d\n",
                    options.value(QStringLiteral("interactive")).toBool() ? 1 : 0);
        std::fflush(stdout);
        QFile answer(answerFile_);
        const QString picture = answer.open(QIODevice::ReadOnly)
                                    ? QString::fromUtf8(answer.readAll()).trimmed()
                                    : QString();
        // The answer follows the call's reply, as the user's choice does.
        QTimer::singleShot(50, this, [request, picture] {
            QDBusMessage response = QDBusMessage::createSignal(
                request, QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"));
            QVariantMap results;
            if (!picture.isEmpty()) {
                results.insert(QStringLiteral("uri"), QUrl::fromLocalFile(picture).toString());
            }
            response << (picture.isEmpty() ? 1u : 0u) << results;
            QDBusConnection::sessionBus().send(response);
        });
        return QDBusObjectPath(request);
    }

private:
    QString answerFile_;
};

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        return 2;
    }
    Portal portal(QString::fromLocal8Bit(argv[1]));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        return 2;
    }
    std::puts("ready");
    std::fflush(stdout);
    return application.exec();
}

#include "fake_screenshot_portal.moc"
