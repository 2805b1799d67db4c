// Offers one text on the CLIPBOARD the way a password manager does: as plain text, optionally
// with the "x-kde-passwordManagerHint" type, and keeps it until another program takes over.
// Usage: clipboard_offer <text> [hint-value]
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTimer>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 2) {
        return 2;
    }
    auto* data = new QMimeData;
    data->setText(arguments.at(1));
    if (arguments.size() > 2) {
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), arguments.at(2).toUtf8());
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data);
    QObject::connect(clipboard, &QClipboard::dataChanged, &application, [clipboard] {
        if (!clipboard->ownsClipboard()) {
            QCoreApplication::quit();
        }
    });
    QTimer::singleShot(30000, &application, &QCoreApplication::quit);
    return QApplication::exec();
}
