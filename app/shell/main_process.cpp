/*
 * Builds the main process's services around the clip list and runs two detached start-up chains.
 * initialize() loads the capture, fills the list, installs the controller's callbacks and at the
 * end shows the window or finishes a hidden start. initializeServices() sets up the account and
 * the extensions; its setInitialized() is what the first chain waits for before that last step.
 * Page actions and controller callbacks lead back into this object's coroutines, which hold a
 * QPointer to it because it can be destroyed while they wait.
 */
#include "shell/main_process.h"

#include "shell/settings_opener.h"

#include "account/account_hub.h"
#include "common/async.h"
#include "common/errors.h"
#include "desktop/desktop.h"
#include "library/capture.h"
#include "library/clip_preview.h"
#include "library/library_page.h"
#include "notes/notepad_page.h"
#include "store/extensions.h"
#include "store/store.h"
#include "translation/translation_window.h"

#include <QCoroFuture>

namespace quilp {

MainProcess::MainProcess(std::shared_ptr<ClipStore> store, StorageLocation location,
                         DesktopController* controller, bool startHidden, Services services,
                         QObject* parent)
    : QObject(parent)
    , store_(std::move(store))
    , location_(std::move(location))
    , controller_(controller)
    , startHidden_(startHidden)
    , services_(std::move(services))
    , thumbnails_(std::make_unique<ThumbnailCache>(store_)) {
    // The page's constructor takes the capture, so these hooks are made before the page and the
    // account hub exist. They read the members when they run, not now; the capture must therefore
    // not start before this constructor has set both.
    Capture::Hooks hooks;
    hooks.saved = [this]() -> QCoro::Task<> {
        if (page_) {
            co_await page_->refresh();
        }
    };
    hooks.message = [this](const QString& text) {
        if (page_) {
            page_->message(text);
        }
    };
    hooks.status = [this](std::optional<QString> status) {
        if (page_) {
            page_->setPageStatus(std::move(status));
        }
    };
    hooks.counted = [this] {
        accountHub_->recordUsage(QStringLiteral("clipboard"));
    };
    capture_ = new Capture(store_, services_.clipboard, std::move(hooks));

    ClipActions actions;
    // The page calls its actions as plain functions, so the coroutines are started detached. The
    // clip is copied into the lambda because the reference need not outlast the call.
    actions.pin = [this](const Clip& clip) {
        runDetached([this, clip] { return pinImage(clip); });
    };
    actions.translate = [this](const Clip& clip) {
        runDetached([this, clip] { return translateClip(clip); });
    };
    actions.openNotepad = [this] {
        runDetached([this] { return openNotepad(); });
    };
    actions.openSettings = [this] {
        openSettings();
    };
    actions.openAccount = [this] {
        openAccount();
    };
    page_ = new LibraryPage(store_, controller, services_.clipboard, *thumbnails_, capture_,
                            std::move(actions));
    extensions_ = new ExtensionController(store_, page_);
    accountHub_ = new AccountHub(store_, controller, extensions_, services_.channel,
                                 services_.secrets, page_);
    connect(extensions_, &ExtensionController::changed, this, &MainProcess::featuresChanged);
    showModules();

    // The flows come before the two chains, since the callbacks that initialize() installs use the
    // screenshot flow.
    setUpFlows();
    runDetached([this] { return initializeServices(); });
    runDetached([this] { return initialize(); });
}

MainProcess::~MainProcess() {
    // Set first: a QPointer to this object stays non-null until the QObject base destructor runs,
    // so a coroutine that resumes while the members are being torn down can tell only by this flag
    // that it must stop.
    closing_ = true;
    if (controller_) {
        disconnect(controller_, nullptr, this, nullptr);
        // The installed callbacks capture this object, so they are cleared while it still exists.
        controller_->setCallbacks({});
    }
    // The page and the services it owns go before the thumbnails its views draw from.
    delete page_.data();
}

LibraryPage* MainProcess::libraryPage() const {
    return page_;
}

QCoro::Task<> MainProcess::initialize() {
    QPointer<MainProcess> self(this);
    try {
        co_await capture_->load();
        if (!self || closing_) {
            co_return;
        }
        co_await page_->refresh();
        if (!self || closing_) {
            co_return;
        }
        page_->startCleanup();
        capture_->start();

        // The callbacks and both connections are in place before the controller's own initialize()
        // runs, so a change it reports on the way already reaches the page and syncNotepad().
        DesktopController::Callbacks callbacks;
        callbacks.beforeQuit = [this] {
            return beforeQuit();
        };
        callbacks.beforeShow = [this]() -> QCoro::Task<> {
            if (page_) {
                co_await page_->refreshIfStale();
            }
        };
        callbacks.afterShow = [this] {
            if (page_) {
                page_->focusAfterShow();
            }
        };
        callbacks.screenshot = [this](bool translate) {
            return startScreenshot(translate);
        };
        callbacks.openNotepad = [this] {
            return openNotepad();
        };
        callbacks.closeNote = [this]() -> QCoro::Task<> {
            if (notepad_) {
                co_await notepad_->saveAndClose();
            }
        };
        callbacks.setPaused = [this](bool paused) -> QCoro::Task<> {
            // The page offers a toggle, not a setter. Without the comparison, a request to pause
            // an already paused capture would switch it back on.
            if (page_ && paused != capture_->paused()) {
                co_await page_->togglePause();
            }
        };
        controller_->setCallbacks(callbacks);
        connect(controller_, &DesktopController::changed, page_, &LibraryPage::desktopChanged);
        connect(controller_, &DesktopController::changed, this, &MainProcess::syncNotepad);

        co_await controller_->initialize();
        if (!self) {
            co_return;
        }
        page_->rebuild();
        co_await accountHub_->waitInitialized();
        if (!self) {
            co_return;
        }
        accountHub_->start();
        // A hidden start needs the tray as the way back to the window; when the tray is not ready,
        // the window is shown despite --hidden.
        if (startHidden_ && controller_->trayReady()) {
            co_await controller_->finishHiddenStart();
        } else {
            co_await controller_->show();
        }
    } catch (...) {
        if (self && page_) {
            page_->setPageStatus(QStringLiteral("初始化未完成，快捷键或本地存储不可用。"));
        }
    }
}

QCoro::Task<> MainProcess::initializeServices() {
    QPointer<MainProcess> self(this);
    co_await accountHub_->initializeAccount();
    if (!self) {
        co_return;
    }
    if (closing_) {
        accountHub_->setInitialized();
        co_return;
    }
    try {
        co_await migrateTranslationSource(store_, services_.secrets);
        if (!self || closing_) {
            co_return;
        }
        co_await extensions_->initialize();
        if (self && !closing_) {
            co_await syncExtensionShortcuts();
        }
    } catch (...) {
        if (self && page_) {
            page_->setPageStatus(QStringLiteral("可选功能配置暂不可用，本地剪切板仍可使用"));
        }
    }
    // This stands after the catch, so that a failed migration or extension set-up still releases
    // initialize(), which awaits waitInitialized() before it shows the window.
    if (self) {
        accountHub_->setInitialized();
    }
}

void MainProcess::openSettings() {
    // The settings page takes the controller by reference and so needs it alive and ready; the
    // account page below needs neither.
    if (services_.openPage && controller_ && controller_->ready()) {
        services_.openPage(
            createSettingsPage(*this, store_, location_, *controller_, *extensions_));
    }
}

void MainProcess::openAccount() {
    if (services_.openPage) {
        services_.openPage(accountHub_->createPage());
    }
}

QCoro::Task<> MainProcess::translateClip(Clip clip) {
    QPointer<MainProcess> self(this);
    try {
        // The record is loaded afresh by its id, as it may have expired or been deleted since the
        // list was drawn. An empty result takes the same path to the user as a failed launch: the
        // single message in the catch.
        const std::optional<Clip> record = co_await store_->load(clip.id);
        if (!record) {
            throw MessageError(QStringLiteral("记录已过期或被删除"));
        }
        if (self) {
            accountHub_->recordUsage(QStringLiteral("translation"));
        }
        if (!self || closing_) {
            co_return;
        }
        launchTranslationWindow({store_->databasePath(), record->id, std::nullopt, std::nullopt});
        // The window is hidden only after the launch, so that when launching throws, it is still
        // there to show the message.
        if (controller_) {
            co_await controller_->hide();
        }
    } catch (...) {
        if (self && page_) {
            page_->message(QStringLiteral("无法打开翻译，请检查记录或 API 设置"));
        }
    }
}

QCoro::Task<> MainProcess::translateScreenshotText(QString id, QString text) {
    translateScreenshotRequest(*store_, id, text);
    // Nothing is awaited here; co_return makes this a coroutine, so an exception from the request
    // is kept in the task and reaches whoever awaits it.
    co_return;
}

QCoro::Task<> MainProcess::syncExtensionShortcuts() {
    QPointer<MainProcess> self(this);
    try {
        // The three flags are passed together each time, enabled or not, so that switching a
        // module off reaches its shortcut too.
        co_await controller_->setExtensionAvailability(
            extensions_->enabled(QStringLiteral("notepad")),
            extensions_->enabled(QStringLiteral("screenshot")),
            extensions_->enabled(QStringLiteral("translation")));
    } catch (...) {
        if (self && page_) {
            page_->setPageStatus(QStringLiteral("扩展快捷键被占用，请在设置中更换组合"));
        }
    }
}

void MainProcess::showModules() {
    page_->setModules(extensions_->enabled(QStringLiteral("notepad")),
                      extensions_->enabled(QStringLiteral("screenshot")),
                      extensions_->enabled(QStringLiteral("translation")));
}

void MainProcess::featuresChanged() {
    showModules();
    runDetached([this] { return syncExtensionShortcuts(); });
}

// Runs before the process ends, in a fixed order: the note is flushed while its page exists, then
// cleanup and capture stop, and usage is written last because a capture can still count a use
// through its hook. The object is checked again after each wait.
QCoro::Task<> MainProcess::beforeQuit() {
    QPointer<MainProcess> self(this);
    co_await flushNotepad();
    if (!self || !page_) {
        co_return;
    }
    page_->stopCleanup();
    co_await capture_->stop();
    if (self && accountHub_) {
        co_await accountHub_->flushUsage();
    }
}

}  // namespace quilp
