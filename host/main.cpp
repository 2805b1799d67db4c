#include "shell/main.h"
#include "common/desktop_channel.h"

#include <QApplication>
#include <QFont>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quilp"));
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 10));

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    quilp::DesktopChannel channel;
    auto entry = quilp::runApplication(arguments, &window, &channel);
    if (!arguments.contains(QStringLiteral("--hidden"))) {
        window.show();
    }
    return QApplication::exec();
}
