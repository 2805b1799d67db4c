#include "command_line.h"
#include "host_facilities.h"
#include "host_window.h"
#include "launch_options.h"
#include "single_instance.h"
#include "tesseract_recognizer.h"

#include "common/version.h"

#include "shell/main.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyle>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <optional>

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

void print(FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
}

int recognizeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        print(stderr, QStringLiteral("无法读取图片文件：%1（%2）\n").arg(path, file.errorString()));
        return 1;
    }
    try {
        print(stdout,
              quilp::host::TesseractRecognizer().recognize(file.readAll()) + QLatin1Char('\n'));
    } catch (const std::exception& error) {
        print(stderr, QStringLiteral("文字识别失败：%1\n").arg(QString::fromUtf8(error.what())));
        return 1;
    }
    return 0;
}

bool hasDisplay() {
    // An explicit platform (offscreen, a test's choice) needs no desktop.
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// Everything the command line can ask that needs no window: answered before Qt looks for a
// display. Returns the exit code, or nothing when the program itself should run.
std::optional<int> answerWithoutWindow(int argc, char* argv[]) {
    using namespace quilp::host;
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    const CommandLine line = CommandLine::parse(arguments);
    switch (line.kind) {
        case CommandLine::Kind::Help:
            print(stdout, CommandLine::usage());
            return 0;
        case CommandLine::Kind::Version:
            print(stdout, QStringLiteral("Quilp ") + quilp::kAppVersion + QLatin1Char('\n'));
            return 0;
        case CommandLine::Kind::Invalid:
            print(stderr, line.error + QStringLiteral("\n\n") + CommandLine::usage());
            return 2;
        case CommandLine::Kind::Recognize: {
            QCoreApplication application(argc, argv);
            return recognizeFile(line.file);
        }
        case CommandLine::Kind::Remote: {
            QCoreApplication application(argc, argv);
            const LaunchOptions options = LaunchOptions::parse(QCoreApplication::arguments());
            if (SingleInstance(options.instanceName()).deliver(line.remote)) {
                return 0;
            }
            print(stderr, QStringLiteral("Quilp 没有在运行，命令未送达\n"));
            return 1;
        }
        case CommandLine::Kind::Run:
            break;
    }
    if (!hasDisplay()) {
        print(stderr, QStringLiteral("Quilp needs a graphical desktop (DISPLAY is not set)\n"));
        return 1;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace quilp::host;

    if (const std::optional<int> code = answerWithoutWindow(argc, argv)) {
        return *code;
    }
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
    QObject::connect(&instance, &SingleInstance::commandReceived, &window,
                     &HostWindow::relayCommand);

    auto entry = quilp::runApplication(options.arguments, window.content(), &window.channel());
    if (!options.hidden) {
        entry = showWhenBuilt(std::move(entry), window);
    }
    return QApplication::exec();
}
