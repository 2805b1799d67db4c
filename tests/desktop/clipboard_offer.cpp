// Offers clipboard content the way another program does, for the clipboard tests:
//   clipboard_offer [--empty-first] <mime type> <file> [<mime type> <file> ...]
// Prints "ready" once it owns the clipboard and serves it until it loses ownership or is ended;
// prints "served <mime type>" whenever another program reads a type. --empty-first answers the
// first request for each type with nothing, like an owner that is not ready yet.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QSet>
#include <QTimer>

#include <cstdio>

class AnnouncedMimeData : public QMimeData {
public:
    explicit AnnouncedMimeData(bool late) : late_(late) {}

protected:
    QVariant retrieveData(const QString& type, QMetaType preferred) const override {
        std::printf("served %s\n", qPrintable(type));
        std::fflush(stdout);
        if (late_ && !answered_.contains(type)) {
            answered_.insert(type);
            return {};
        }
        return QMimeData::retrieveData(type, preferred);
    }

private:
    bool late_;
    mutable QSet<QString> answered_;
};

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    const bool late = !arguments.isEmpty() && arguments.first() == QLatin1String("--empty-first");
    if (late) {
        arguments.removeFirst();
    }
    auto* data = new AnnouncedMimeData(late);
    for (qsizetype i = 0; i + 1 < arguments.size(); i += 2) {
        QFile file(arguments.at(i + 1));
        if (!file.open(QIODevice::ReadOnly)) {
            return 2;
        }
        data->setData(arguments.at(i), file.readAll());
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data, QClipboard::Clipboard);
    QObject::connect(clipboard, &QClipboard::changed, &application, [clipboard] {
        if (!clipboard->ownsClipboard()) {
            QCoreApplication::quit();
        }
    });
    QTimer::singleShot(0, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    // Never outlive a test that forgot to end it.
    QTimer::singleShot(60000, &application, &QCoreApplication::quit);
    return application.exec();
}
