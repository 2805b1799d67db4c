#include "host_facilities.h"
#include "host_window.h"
#include "launch_options.h"
#include "single_instance.h"

#include "shell/main.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyle>
#include <QTimer>
#include <QTranslator>

namespace {

// The window shows with its first page built: building the page in a window already shown
// froze that window for tens of ms. A slow first open of the store still shows it soon.
QCoro::Task<> showWhenBuilt(QCoro::Task<> entry, QWidget& window) {
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, &window, [&window] { window.show(); });
    fallback.start(1000);
    co_await std::move(entry);
    if (fallback.isActive()) {
        fallback.stop();
        window.show();
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace quilp::host;

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quilp"));
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 10));
    // Qt's own dialogs (file choice, message boxes) speak the program's Simplified Chinese.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtTexts);
    }
    // The main window's own close ends the process; hiding it (tray) or closing a dialog does not.
    QApplication::setQuitOnLastWindowClosed(false);

    const LaunchOptions options = LaunchOptions::parse(QApplication::arguments());
    SingleInstance instance(options.instanceName());
    if (!options.secondary &&
        instance.claim(!options.hidden) == SingleInstance::Claim::AlreadyRunning) {
        return 0;
    }

    // The interface font (a large CJK face) is loaded now (a second launch has left by now), before
    // any window shows, rather than while the first page is built and painted in a shown window.
    (void)QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("剪贴板 Quilp"));
    // So is the icon theme the search field's clear button is looked up in.
    (void)QApplication::style()->standardIcon(QStyle::SP_LineEditClearButton);
    HostWindow window;
    installHostFacilities(window, options);
    QObject::connect(&instance, &SingleInstance::showRequested, &window,
                     &HostWindow::showForSecondLaunch);

    auto entry = quilp::runApplication(options.arguments, window.content(), &window.channel());
    if (!options.hidden) {
        entry = showWhenBuilt(std::move(entry), window);
    }
    return QApplication::exec();
}
