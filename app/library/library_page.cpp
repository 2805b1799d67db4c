#include "library/library_page.h"

#include "desktop/clipboard.h"
#include "desktop/desktop.h"
#include "library/capture.h"
#include "library/clip_preview.h"
#include "library/library_view.h"
#include "library/quick_bar.h"
#include "ui/message_bar.h"

#include "common/async.h"
#include "common/errors.h"
#include "store/store.h"

#include <QCoroFuture>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace quilp {

namespace {

using namespace std::chrono_literals;

constexpr auto kCleanupInterval = 60s;

}  // namespace

LibraryPage::LibraryPage(std::shared_ptr<ClipStore> store, DesktopController* controller,
                         Clipboard* clipboard, ThumbnailCache& thumbnails, Capture* capture,
                         ClipActions actions, QWidget* parent)
    : QWidget(parent)
    , store_(std::move(store))
    , controller_(controller)
    , clipboard_(clipboard)
    , thumbnails_(thumbnails)
    , capture_(capture)
    , actions_(std::move(actions))
    , screens_(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("libraryPage"));
    capture_->setParent(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(screens_);

    library_ = new LibraryView(thumbnails_, screens_);
    screens_->addWidget(library_);

    QuickBarActions quick;
    quick.pick = [this](Clip clip) {
        return copy(std::move(clip), true);
    };
    quick.showNormal = [this] {
        runDetached([this]() -> QCoro::Task<> { co_await controller_->show(); });
    };
    quick.hide = [this] {
        runDetached([this]() -> QCoro::Task<> { co_await controller_->hide(); });
    };
    quickActions_ = quick;
    quickBar_ = new QuickBar(thumbnails_, quick, screens_);
    screens_->addWidget(quickBar_);
    messageBar_ = new MessageBar(this);
    messageBar_->setBottomInset(
        [this] { return screens_->currentWidget() == library_ ? library_->footerHeight() : 0; });

    const auto run = [](const std::function<void()>& action) {
        if (action) {
            action();
        }
    };
    connect(library_, &LibraryView::translateRequested, this, [this](const Clip& clip) {
        if (actions_.translate) {
            actions_.translate(clip);
        }
    });
    connect(library_, &LibraryView::queryChanged, this, &LibraryPage::setQuery);
    connect(library_, &LibraryView::filterSelected, this, &LibraryPage::setFilter);
    connect(library_, &LibraryView::collectRequested, this,
            [this] { runDetached([this] { return capture_->capture(true); }); });
    connect(library_, &LibraryView::pauseRequested, this,
            [this] { runDetached([this] { return togglePause(); }); });
    connect(library_, &LibraryView::quickRequested, this, [this] {
        runDetached([this]() -> QCoro::Task<> { co_await controller_->toggleQuick(); });
    });
    connect(library_, &LibraryView::settingsRequested, this,
            [this, run] { run(actions_.openSettings); });
    // Ctrl+, opens the settings from the keyboard, as on most desktops.
    auto* preferences = new QShortcut(QKeySequence(QStringLiteral("Ctrl+,")), library_);
    preferences->setContext(Qt::WidgetWithChildrenShortcut);
    connect(preferences, &QShortcut::activated, this, [this, run] { run(actions_.openSettings); });
    connect(library_, &LibraryView::hideRequested, this, [this] {
        runDetached([this]() -> QCoro::Task<> { co_await controller_->hideNormalToTray(); });
    });
    connect(library_, &LibraryView::copyRequested, this,
            [this](const Clip& clip) { runDetached([this, clip] { return copy(clip); }); });
    connect(library_, &LibraryView::favoriteRequested, this,
            [this](const Clip& clip) { runDetached([this, clip] { return change(clip); }); });
    connect(library_, &LibraryView::removeRequested, this,
            [this](const Clip& clip) { runDetached([this, clip] { return change(clip, true); }); });
    connect(library_, &LibraryView::notepadRequested, this,
            [this, run] { run(actions_.openNotepad); });
    connect(library_, &LibraryView::pinRequested, this, [this](const Clip& clip) {
        if (actions_.pin) {
            actions_.pin(clip);
        }
    });
    connect(library_, &LibraryView::accountRequested, this,
            [this, run] { run(actions_.openAccount); });
    connect(capture_, &Capture::pausedChanged, this, &LibraryPage::rebuild);
    rebuild();
}

LibraryPage::~LibraryPage() {
    shown_ = false;
    if (cleanupTimer_ != nullptr) {
        cleanupTimer_->stop();
    }
    thumbnails_.clear();
}

bool LibraryPage::paused() const {
    return capture_->paused();
}

// The status stays until it is replaced, and std::nullopt removes it; message() is for short
// notices instead.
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

void LibraryPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Said once: a desktop without a clipboard protocol for managers (GNOME on Wayland) hands
    // copies over only to the focused window.
    if (!focusNoticeShown_ && clipboard_->seesOthersOnlyWithFocus()) {
        focusNoticeShown_ = true;
        message(QStringLiteral("在此桌面上，只有 Quilp 的窗口处于焦点时才会记录复制的内容。"));
    }
}

void LibraryPage::setModules(bool notepad, bool screenshot, bool translation) {
    notepadModule_ = notepad;
    screenshotModule_ = screenshot;
    translationModule_ = translation;
    syncQuickActions();
    rebuild();
}

void LibraryPage::setNotepad(QWidget* notepad) {
    if (notepad_) {
        screens_->removeWidget(notepad_);
    }
    notepad_ = notepad;
    if (notepad_) {
        screens_->addWidget(notepad_);
    }
    rebuild();
}

void LibraryPage::rebuild() {
    const bool quick = controller_ && controller_->quickMode();
    library_->setPaused(capture_->paused());
    library_->setReady(controller_ && controller_->ready());
    library_->setModules(notepadModule_, screenshotModule_, translationModule_);
    library_->setControllerStatus(controller_ ? controller_->statusMessage() : std::nullopt);
    screens_->setCurrentWidget(notepad_ ? notepad_.data()
                               : quick  ? static_cast<QWidget*>(quickBar_)
                                        : library_);
}

void LibraryPage::focusAfterShow() {
    // A page opened over the library (settings, account) keeps the keyboard: the start's own
    // show can come after the user opened one and began typing there.
    if (!shown_ || !controller_ || controller_->noteMode() || !isVisibleTo(window())) {
        return;
    }
    if (controller_->quickMode()) {
        quickBar_->setFocus(Qt::ActiveWindowFocusReason);
    } else {
        library_->focusSearch();
    }
}

void LibraryPage::startCleanup() {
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
}

void LibraryPage::stopCleanup() {
    if (cleanupTimer_ != nullptr) {
        cleanupTimer_->stop();
    }
}

void LibraryPage::syncQuickActions() {
    QuickBarActions actions = quickActions_;
    if (translationModule_ && actions_.translate) {
        actions.translate = actions_.translate;
    }
    if (screenshotModule_ && actions_.pin) {
        actions.pin = actions_.pin;
    }
    quickBar_->setActions(std::move(actions));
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
    // Nobody sees the list while the window is hidden: a capture then costs no list work.
    if (controller_ && !controller_->windowShown()) {
        listStale_ = true;
        co_return;
    }
    co_await listAgain();
}

QCoro::Task<> LibraryPage::refreshIfStale() {
    if (!listStale_) {
        co_return;
    }
    listStale_ = false;
    co_await listAgain();
}

QCoro::Task<> LibraryPage::listAgain() {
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
            clipboard_->writeImage(*record->image);
        } else {
            clipboard_->writeText(record->text);
        }
        capture_->remember(record->id);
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
        // The new favourite state is the opposite of the one in the clip passed in, not of the
        // stored one. A removal sends no favourite state at all.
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
    try {
        co_await capture_->setPaused(!capture_->paused());
    } catch (...) {
        if (self) {
            message(QStringLiteral("无法保存设置"));
        }
    }
}

}  // namespace quilp
