// Another program copying quickly: puts count texts "<prefix> <i>" on the clipboard, interval
// ms apart, then keeps serving the last one for a while.
//   ui_copy_burst <prefix> <count> <interval ms>
#include <QApplication>
#include <QClipboard>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 4) {
        return 2;
    }
    const QString prefix = arguments.at(1);
    const int count = arguments.at(2).toInt();
    int copied = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(arguments.at(3).toInt());
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QGuiApplication::clipboard()->setText(QStringLiteral("%1 %2").arg(prefix).arg(copied++));
        if (copied == count) {
            timer.stop();
            QTimer::singleShot(3000, &application, &QCoreApplication::quit);
        }
    });
    timer.start();
    return application.exec();
}
