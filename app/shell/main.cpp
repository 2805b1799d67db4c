/*
 * Starts one process in the mode its arguments name: a translation window, a pin window or,
 * failing both, the main program. runApplication() installs the plain-text labels first and then
 * runs the mode's set-up inside one try block, so that an exception from any of the three ends on
 * the same failure page. The main mode opens the store, then builds the desktop controller over
 * the window's facilities, and only then the interface, which needs both. The host's window is
 * held through a QPointer because it can be destroyed while a coroutine waits.
 */
#include "shell/main.h"

#include "desktop/clipboard.h"
#include "desktop/desktop.h"
#include "desktop/tray.h"
#include "desktop/window_facility.h"
#include "library/capture.h"
#include "shell/desktop_cursor_blink.h"
#include "shell/main_process.h"
#include "shell/marrowby.h"
#include "shell/pin_window.h"
#include "shell/start_failure_page.h"
#include "shell/translation_process.h"
#include "ui/glass_theme.h"
#include "ui/plain_text_labels.h"

#include "common/errors.h"
#include "common/handoff.h"
#include "common/program_folder.h"
#include "common/secret_store.h"
#include "store/storage_location.h"
#include "store/store.h"

#include <QApplication>
#include <QClipboard>
#include <QCoroFuture>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QStandardPaths>
#include <QThreadPool>
#include <QWidget>

namespace quilp {

namespace {

// Empties the window's layout before root goes in; the window must already have a layout. takeAt()
// only detaches an item, so both the widget and its layout item have to be deleted here.
void setRoot(QWidget* window, QWidget* root) {
    QLayout* layout = window->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout->addWidget(root);
}

QCoro::Task<> runMainProcess(QStringList arguments, QPointer<QWidget> window,
                             DesktopChannel* channel, std::shared_ptr<SecretStore> secrets) {
    // The host hands over a content widget; titles, sizes and modes belong to its top level.
    QPointer<QWidget> topLevel(window->window());
    topLevel->setWindowTitle(QStringLiteral("Quilp"));
    fitMainWindow(topLevel, QSize(1100, 720), QSize(420, 500));

    // Hand-off folders of window processes that died before reading them, and the program folder
    // an update replaced, now that the new program runs.
    QThreadPool::globalInstance()->start([] {
        removeStaleHandoffFolders();
        removeReplacedProgramFolder(QCoreApplication::applicationFilePath());
    });

    const StorageLocation location = StorageLocation::stable(applicationSupportDirectory());
    const QString databasePath = location.resolveDatabasePath();
    std::shared_ptr<ClipStore> store = co_await ClipStore::open(databasePath);
    const bool startHidden = arguments.contains(QStringLiteral("--hidden"));
    // Opening the store suspends this coroutine, and the window may be gone when it resumes. What
    // follows uses the window as parent or target, so the start ends here.
    if (!window || !topLevel) {
        co_return;
    }
    // The facilities and the controller live as long as the window, i.e. the process.
    DesktopController::Facilities facilities;
    facilities.channel = channel;
    facilities.window = new WidgetWindowFacility(topLevel, window);
    facilities.tray = new SystemTrayFacility(window);
    facilities.trayIconPath = QStringLiteral(":/assets/tray.svg");
    facilities.exitProcess = [](int code) {
        QCoreApplication::exit(code);
    };
    // The controller gets a copy of the store pointer; the construction of the root below moves
    // the pointer away and must stay its last use.
    auto* controller = new DesktopController(store, facilities, window);
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        GlassTheme::light().apply(*application);
        new CursorBlinkLimit(application);
    }
    auto* root = new Marrowby(std::move(store), location, controller, startHidden, channel,
                              openSystemClipboard(), std::move(secrets));
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged,
                     &root->mainProcess().capture(), &Capture::clipboardChanged);
    setRoot(window, root);
}

}  // namespace

QString applicationSupportDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QCoro::Task<> runApplication(QStringList arguments, QWidget* window, DesktopChannel* channel) {
    // Every process mode shows outside words (clips, notes, servers) in its labels.
    PlainTextLabels::install(QCoreApplication::instance());
    QPointer<QWidget> guarded(window);
    std::exception_ptr failure;
    // The desktop's protected store: one per process, shared by everything that keeps secrets.
    auto secrets = std::make_shared<KeychainSecretStore>();
    try {
        // A window mode needs its flag and exactly one value after it: "--pin-window" alone, or
        // with two values, falls through to the main program.
        const bool twoArguments = arguments.size() == 2;
        if (twoArguments && arguments.first() == QLatin1String("--translation-window")) {
            co_await openTranslationWindow(arguments.at(1), guarded, channel, secrets);
            co_return;
        }
        if (twoArguments && arguments.first() == QLatin1String("--pin-window")) {
            openPinWindow(arguments.at(1), guarded);
            co_return;
        }
        co_await runMainProcess(std::move(arguments), guarded, channel, secrets);
    } catch (...) {
        failure = std::current_exception();
    }
    // The window is shown explicitly, so that a failed start with --hidden still brings its error
    // to the screen.
    if (failure && guarded) {
        setRoot(guarded, new StartFailurePage(describeError(failure)));
        guarded->show();
    }
}

}  // namespace quilp
