#include "library/library_page.h"

#include "desktop/clipboard.h"
#include "desktop/desktop.h"
#include "library/capture_content.h"
#include "library/clip_preview.h"
#include "library/library_view.h"
#include "library/quick_bar.h"
#include "notes/notepad_page.h"
#include "shell/settings_opener.h"
#include "ui/message_bar.h"

#include "account/account_hub.h"
#include "account/extensions.h"
#include "common/async.h"
#include "common/desktop_channel.h"
#include "common/errors.h"
#include "common/secret_store.h"
#include "store/store.h"
#include "translation/translation_window.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>

namespace quilp {

namespace {

using namespace std::chrono_literals;

constexpr auto kCaptureInterval = 1s;
constexpr auto kCleanupInterval = 60s;
constexpr auto kQuitPoll = 20ms;
// Ticks that read an empty clipboard again after a change, for owners that answer late.
constexpr int kEmptyReadRetries = 3;

const QString kCaptureFailed = QStringLiteral("暂时无法读取剪贴板或保存内容，请重试。");

}  // namespace

LibraryPage::LibraryPage(std::shared_ptr<ClipStore> store, StorageLocation location,
                         DesktopController* controller, bool startHidden, Services services,
                         QWidget* parent)
    : QWidget(parent)
    , store_(std::move(store))
    , location_(std::move(location))
    , controller_(controller)
    , startHidden_(startHidden)
    , services_(std::move(services))
    , thumbnails_(std::make_unique<ThumbnailCache>(store_))
    , extensions_(new ExtensionController(store_, this))
    , accountHub_(new AccountHub(store_, controller, extensions_, services_.channel,
                                 services_.secrets, this))
    , screens_(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("libraryPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screens_);

    library_ = new LibraryView(*thumbnails_, screens_);
    screens_->addWidget(library_);

    QuickBarActions actions;
    actions.pick = [this](Clip clip) {
        return copy(std::move(clip), true);
    };
    actions.showNormal = [this] {
        runDetached([this]() -> QCoro::Task<> { co_await controller_->show(); });
    };
    actions.hide = [this] {
        runDetached([this]() -> QCoro::Task<> { co_await controller_->hide(); });
    };
    quickActions_ = actions;
    quickBar_ = new QuickBar(*thumbnails_, actions, screens_);
    screens_->addWidget(quickBar_);
    messageBar_ = new MessageBar(this);
    messageBar_->setBottomInset(
        [this] { return screens_->currentWidget() == library_ ? library_->footerHeight() : 0; });

    connect(library_, &LibraryView::translateRequested, this, [this](const Clip& clip) {
        runDetached([this, clip] { return translateClip(clip); });
    });
    connect(library_, &LibraryView::queryChanged, this, &LibraryPage::setQuery);
    connect(library_, &LibraryView::filterSelected, this, &LibraryPage::setFilter);
    connect(library_, &LibraryView::collectRequested, this, [this] { startCapture(true); });
    connect(library_, &LibraryView::pauseRequested, this,
            [this] { runDetached([this] { return togglePause(); }); });
    connect(library_, &LibraryView::quickRequested, this, [this] {
        runDetached([this]() -> QCoro::Task<> { co_await controller_->toggleQuick(); });
    });
    connect(library_, &LibraryView::settingsRequested, this, &LibraryPage::openSettings);
    // Ctrl+, opens the settings from the keyboard, as on most desktops.
    auto* preferences = new QShortcut(QKeySequence(QStringLiteral("Ctrl+,")), library_);
    preferences->setContext(Qt::WidgetWithChildrenShortcut);
    connect(preferences, &QShortcut::activated, this, &LibraryPage::openSettings);
    connect(library_, &LibraryView::hideRequested, this, [this] {
        runDetached([this]() -> QCoro::Task<> { co_await controller_->hideNormalToTray(); });
    });
    connect(library_, &LibraryView::copyRequested, this,
            [this](const Clip& clip) { runDetached([this, clip] { return copy(clip); }); });
    connect(library_, &LibraryView::favoriteRequested, this,
            [this](const Clip& clip) { runDetached([this, clip] { return change(clip); }); });
    connect(library_, &LibraryView::removeRequested, this,
            [this](const Clip& clip) { runDetached([this, clip] { return change(clip, true); }); });
    connect(extensions_, &ExtensionController::changed, this, &LibraryPage::featuresChanged);
    connect(library_, &LibraryView::notepadRequested, this,
            [this] { runDetached([this] { return openNotepad(); }); });
    connect(library_, &LibraryView::pinRequested, this,
            [this](const Clip& clip) { runDetached([this, clip] { return pinImage(clip); }); });
    connect(library_, &LibraryView::accountRequested, this, &LibraryPage::openAccount);

    setUpFlows();
    rebuild();
    runDetached([this] { return initializeServices(); });
    runDetached([this] { return initialize(); });
}

LibraryPage::~LibraryPage() {
    shown_ = false;
    if (captureTimer_ != nullptr) {
        captureTimer_->stop();
    }
    if (cleanupTimer_ != nullptr) {
        cleanupTimer_->stop();
    }
    if (controller_) {
        disconnect(controller_, nullptr, this, nullptr);
        controller_->setCallbacks({});
    }
    thumbnails_->clear();
}

void LibraryPage::openSettings() {
    if (services_.openPage && controller_ && controller_->ready()) {
        services_.openPage(
            createSettingsPage(*this, store_, location_, *controller_, *extensions_));
    }
}

void LibraryPage::setPageStatus(std::optional<QString> text) {
    pageStatus_ = std::move(text);
    library_->setPageStatus(pageStatus_);
}

void LibraryPage::message(const QString& text) {
    if (!shown_) {
        return;
    }
    messageBar_->showMessage(text);
    Q_EMIT messageShown(text);
}

void LibraryPage::rebuild() {
    const bool quick = controller_ && controller_->quickMode();
    library_->setPaused(paused_);
    library_->setReady(controller_ && controller_->ready());
    library_->setModules(extensions_->enabled(QStringLiteral("notepad")),
                         extensions_->enabled(QStringLiteral("screenshot")),
                         extensions_->enabled(QStringLiteral("translation")));
    library_->setControllerStatus(controller_ ? controller_->statusMessage() : std::nullopt);
    screens_->setCurrentWidget(notepad_ ? static_cast<QWidget*>(notepad_.data())
                               : quick  ? static_cast<QWidget*>(quickBar_)
                                        : library_);
}

QCoro::Task<> LibraryPage::initialize() {
    QPointer<LibraryPage> self(this);
    try {
        paused_ = co_await store_->paused();
        if (!self) {
            co_return;
        }
        rebuild();
        co_await refresh();
        if (!self || !shown_) {
            co_return;
        }
        cleanupTimer_ = new QTimer(this);
        cleanupTimer_->setInterval(kCleanupInterval);
        connect(cleanupTimer_, &QTimer::timeout, this, [this] {
            runDetached(
                [this]() -> QCoro::Task<> {
                    QPointer<LibraryPage> page(this);
                    const int removed = co_await store_->purgeExpired();
                    if (page && removed > 0) {
                        co_await refresh();
                    }
                },
                [self = QPointer<LibraryPage>(this)](std::exception_ptr) {
                    if (self) {
                        self->setPageStatus(QStringLiteral("自动清理暂未完成，请检查存储权限。"));
                    }
                });
        });
        cleanupTimer_->start();

        captureTimer_ = new QTimer(this);
        captureTimer_->setObjectName(QStringLiteral("captureTimer"));
        captureTimer_->setInterval(kCaptureInterval);
        connect(captureTimer_, &QTimer::timeout, this, [this] { startCapture(false); });
        captureTimer_->start();
        watchingOthers_ =
            services_.clipboard->watchOthers(this, [this](QFuture<ClipboardSnapshot> reading) {
                emptyReads_ = 0;  // a new change: an empty read of it is tried again
                runDetached([this, reading] { return captureRead(false, reading); });
            });

        DesktopController::Callbacks callbacks;
        callbacks.beforeQuit = [this] {
            return beforeQuit();
        };
        callbacks.afterShow = [this] {
            // A page opened over the library (settings, account) keeps the keyboard: the start's
            // own show can come after the user opened one and began typing there.
            if (!shown_ || controller_->noteMode() || !isVisibleTo(window())) {
                return;
            }
            if (controller_->quickMode()) {
                quickBar_->setFocus(Qt::ActiveWindowFocusReason);
            } else {
                library_->focusSearch();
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
            if (paused != paused_) {
                co_await togglePause();
            }
        };
        controller_->setCallbacks(callbacks);
        connect(controller_, &DesktopController::changed, this, &LibraryPage::desktopChanged);

        co_await controller_->initialize();
        if (!self) {
            co_return;
        }
        servicesReady_ = true;
        rebuild();
        co_await accountHub_->waitInitialized();
        if (!self) {
            co_return;
        }
        accountHub_->start();
        if (startHidden_ && controller_->trayReady()) {
            co_await controller_->finishHiddenStart();
        } else {
            co_await controller_->show();
        }
    } catch (...) {
        if (self) {
            setPageStatus(QStringLiteral("初始化未完成，快捷键或本地存储不可用。"));
        }
    }
}

QCoro::Task<> LibraryPage::initializeServices() {
    QPointer<LibraryPage> self(this);
    co_await accountHub_->initializeAccount();
    if (!self) {
        co_return;
    }
    if (!shown_) {
        accountHub_->setInitialized();
        co_return;
    }
    try {
        co_await migrateTranslationSource(store_, services_.secrets);
        if (!self || !shown_) {
            co_return;
        }
        co_await extensions_->initialize();
        if (self && shown_) {
            co_await syncExtensionShortcuts();
        }
    } catch (...) {
        if (self) {
            setPageStatus(QStringLiteral("可选功能配置暂不可用，本地剪切板仍可使用"));
        }
    }
    if (self) {
        accountHub_->setInitialized();
    }
}

void LibraryPage::openAccount() {
    if (services_.openPage) {
        services_.openPage(accountHub_->createPage());
    }
}

QCoro::Task<> LibraryPage::translateClip(Clip clip) {
    QPointer<LibraryPage> self(this);
    try {
        const std::optional<Clip> record = co_await store_->load(clip.id);
        if (!record) {
            throw MessageError(QStringLiteral("记录已过期或被删除"));
        }
        if (self) {
            accountHub_->recordUsage(QStringLiteral("translation"));
        }
        if (!self || !shown_) {
            co_return;
        }
        launchTranslationWindow({store_->databasePath(), record->id, std::nullopt, std::nullopt});
        if (controller_) {
            co_await controller_->hide();
        }
    } catch (...) {
        if (self) {
            message(QStringLiteral("无法打开翻译，请检查记录或 API 设置"));
        }
    }
}

QCoro::Task<> LibraryPage::translateScreenshotText(QString id, QString text) {
    translateScreenshotRequest(*store_, id, text);
    co_return;
}

QCoro::Task<> LibraryPage::syncExtensionShortcuts() {
    QPointer<LibraryPage> self(this);
    try {
        co_await controller_->setExtensionAvailability(
            extensions_->enabled(QStringLiteral("notepad")),
            extensions_->enabled(QStringLiteral("screenshot")),
            extensions_->enabled(QStringLiteral("translation")));
    } catch (...) {
        if (self) {
            setPageStatus(QStringLiteral("扩展快捷键被占用，请在设置中更换组合"));
        }
    }
}

void LibraryPage::featuresChanged() {
    syncQuickActions();
    rebuild();
    runDetached([this] { return syncExtensionShortcuts(); });
}

void LibraryPage::desktopChanged() {
    const bool quick = controller_->quickMode();
    if (quick && !lastQuickMode_) {
        query_.clear();
        filter_ = QStringLiteral("all");
        library_->resetSearch();
        runDetached([this] { return refresh(); });
    }
    lastQuickMode_ = quick;
    syncNotepad();
    rebuild();
}

void LibraryPage::setQuery(const QString& query) {
    query_ = query;
    library_->setQuery(query_);
    runDetached([this] { return refresh(); });
}

void LibraryPage::setFilter(const QString& filter) {
    filter_ = filter;
    // The image filter is applied to the listed records, not by the store.
    library_->setClips(clips_, filter_, query_);
    runDetached([this] { return refresh(); });
}

QCoro::Task<> LibraryPage::refresh() {
    QPointer<LibraryPage> self(this);
    const quint64 generation = ++refreshGeneration_;
    const std::shared_ptr<ClipStore> store = store_;
    const bool favoritesOnly = filter_ == QLatin1String("favorite");
    const QString query = query_;
    co_await store->purgeExpired();
    QList<Clip> fresh;
    for (;;) {
        // Only the newest refresh asks for its list. Purges can answer out of order (one that
        // is already done resumes its refresh at once), and an older refresh's list asked for
        // last would replace the newest one's in the store's queue and then be dropped here:
        // nothing would be shown.
        if (!self || !shown_ || generation != refreshGeneration_) {
            co_return;
        }
        try {
            fresh = co_await store->list(favoritesOnly, query);
            break;
        } catch (const SupersededError&) {
            // Another list replaced this one before it started; a newer refresh shows instead,
            // else this one asks again.
        }
    }
    if (!self || !shown_ || generation != refreshGeneration_) {
        co_return;
    }
    if (sameClipMetadata(clips_, fresh)) {
        co_return;  // screens keep the list they hold
    }
    clips_ = std::move(fresh);
    library_->setClips(clips_, filter_, query_);
    quickBar_->setClips(clips_);
    Q_EMIT clipsChanged();
}

void LibraryPage::clipboardChanged() {
    if (watchingOthers_ && !services_.clipboard->holdsOwnContent()) {
        return;  // read and reported by the clipboard itself
    }
    clipboardDirty_ = true;
    emptyReads_ = 0;
    startCapture(false);
}

void LibraryPage::startCapture(bool manual) {
    runDetached([this, manual] { return capture(manual); });
}

QCoro::Task<std::optional<qint64>> LibraryPage::clipboardRevision() {
    try {
        const Value revision =
            co_await services_.channel->invoke(QStringLiteral("clipboardRevision"));
        if (revision.isInteger()) {
            co_return revision.toInt();
        }
    } catch (const PlatformError&) {
    }
    co_return std::nullopt;
}

QCoro::Task<> LibraryPage::capture(bool manual) {
    // A tick with no change reported since the last read costs nothing.
    if (!manual && (paused_ || !clipboardDirty_)) {
        co_return;
    }
    clipboardDirty_ = false;
    co_await captureRead(manual, services_.clipboard->readSnapshot());
}

QCoro::Task<> LibraryPage::captureRead(bool manual, QFuture<ClipboardSnapshot> reading) {
    ++capturesRunning_;
    QPointer<LibraryPage> self(this);
    try {
        co_await captureOnce(manual, std::move(reading));
    } catch (...) {
        if (self) {
            // The content is read and saved again on the next tick.
            clipboardDirty_ = true;
            setPageStatus(kCaptureFailed);
        }
    }
    if (self) {
        --capturesRunning_;
    }
}

QCoro::Task<> LibraryPage::captureOnce(bool manual, QFuture<ClipboardSnapshot> reading) {
    QPointer<LibraryPage> self(this);
    const std::shared_ptr<AsyncLock> captureOrder = captureOrder_;
    QString id;
    QFuture<QString> saved;
    {
        // Snapshots are taken, prepared and saved in the order of the changes.
        const AsyncLock::Guard order = co_await captureOrder->acquire();
        ClipboardSnapshot snapshot = co_await reading;
        if (!self || snapshot.secret) {
            co_return;
        }
        if (snapshot.isEmpty()) {
            if (manual) {
                message(QStringLiteral("剪贴板中没有可保存的文本或图片"));
            } else if (++emptyReads_ <= kEmptyReadRetries) {
                // The owner may not have answered yet: read again on the next tick.
                clipboardDirty_ = true;
            }
            co_return;
        }
        emptyReads_ = 0;
        QFuture<CapturedContent> preparing =
            QtConcurrent::run(&prepareCapture, std::move(snapshot));
        CapturedContent content = co_await preparing;
        if (!self) {
            co_return;
        }
        if (content.verdict == CapturedContent::Verdict::TooLarge) {
            if (manual) {
                message(QStringLiteral("单条内容暂限 20 MB"));
            }
            co_return;
        }
        if (content.verdict != CapturedContent::Verdict::Ready ||
            (!manual && (paused_ || lastFingerprint_ == content.id))) {
            co_return;
        }
        // Queued behind the saves before it; later changes are read while it waits.
        id = content.id;
        saved = store_->save(std::move(content.image), std::move(content.text));
        lastFingerprint_ = id;
    }
    try {
        co_await saved;
    } catch (...) {
        if (self && lastFingerprint_ == id) {
            lastFingerprint_.reset();
        }
        throw;
    }
    if (!self) {
        co_return;
    }
    setPageStatus(std::nullopt);
    co_await refresh();
    // Counted after the list is shown, so the count's store work never delays a capture.
    if (self) {
        accountHub_->recordUsage(QStringLiteral("clipboard"));
    }
    if (self && manual) {
        message(QStringLiteral("已保存到本机"));
    }
}

QCoro::Task<> LibraryPage::copy(Clip clip, bool quick) {
    QPointer<LibraryPage> self(this);
    try {
        const std::optional<Clip> record = co_await store_->load(clip.id);
        if (!record) {
            throw MessageError(QStringLiteral("记录已过期或被删除"));
        }
        if (!self) {
            co_return;
        }
        if (record->image) {
            services_.clipboard->writeImage(*record->image);
        } else {
            services_.clipboard->writeText(record->text);
        }
        lastFingerprint_ = record->id;
        const std::shared_ptr<ClipStore> store = store_;
        if (quick) {
            co_await controller_->hide();
        }
        co_await store->touch(record->id);
        if (self) {
            co_await refresh();
        }
        if (self && !quick) {
            message(QStringLiteral("已复制，可切换到目标应用粘贴"));
        }
    } catch (...) {
        if (self) {
            message(QStringLiteral("复制失败，请重试"));
        }
    }
}

QCoro::Task<> LibraryPage::change(Clip clip, bool remove) {
    QPointer<LibraryPage> self(this);
    try {
        const std::optional<bool> favorite =
            remove ? std::nullopt : std::optional<bool>(!clip.favorite);
        co_await store_->modify(clip.id, remove, favorite);
        if (self) {
            co_await refresh();
        }
    } catch (...) {
        if (self) {
            message(QStringLiteral("保存失败，请重试"));
        }
    }
}

QCoro::Task<> LibraryPage::togglePause() {
    QPointer<LibraryPage> self(this);
    const bool paused = !paused_;
    try {
        co_await store_->setPaused(paused);
    } catch (...) {
        if (self) {
            message(QStringLiteral("无法保存设置"));
        }
        co_return;
    }
    if (self) {
        paused_ = paused;
        rebuild();
    }
}

QCoro::Task<> LibraryPage::beforeQuit() {
    QPointer<LibraryPage> self(this);
    co_await flushNotepad();
    if (!self) {
        co_return;
    }
    if (captureTimer_ != nullptr) {
        captureTimer_->stop();
    }
    if (cleanupTimer_ != nullptr) {
        cleanupTimer_->stop();
    }
    paused_ = true;
    while (self && capturesRunning_ > 0) {
        co_await QCoro::sleepFor(kQuitPoll);
    }
}

}  // namespace quilp
