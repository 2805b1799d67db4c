#include "library/capture.h"

#include "desktop/clipboard.h"
#include "library/capture_content.h"

#include "store/store.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>

namespace quilp {

namespace {

using namespace std::chrono_literals;

constexpr auto kCaptureInterval = 1s;
constexpr auto kQuitPoll = 20ms;
// Ticks that read an empty clipboard again after a change, for owners that answer late.
constexpr int kEmptyReadRetries = 3;

const QString kCaptureFailed = QStringLiteral("暂时无法读取剪贴板或保存内容，请重试。");

}  // namespace

Capture::Capture(std::shared_ptr<ClipStore> store, Clipboard* clipboard, Hooks hooks,
                 QObject* parent)
    : QObject(parent), store_(std::move(store)), clipboard_(clipboard), hooks_(std::move(hooks)) {}

Capture::~Capture() {
    if (captureTimer_ != nullptr) {
        captureTimer_->stop();
    }
}

QCoro::Task<> Capture::load() {
    QPointer<Capture> self(this);
    const bool paused = co_await store_->paused();
    if (self) {
        paused_ = paused;
        Q_EMIT pausedChanged();
    }
}

void Capture::start() {
    captureTimer_ = new QTimer(this);
    captureTimer_->setObjectName(QStringLiteral("captureTimer"));
    captureTimer_->setInterval(kCaptureInterval);
    connect(captureTimer_, &QTimer::timeout, this, [this] { startCapture(false); });
    captureTimer_->start();
    watchingOthers_ = clipboard_->watchOthers(this, [this](QFuture<ClipboardSnapshot> reading) {
        emptyReads_ = 0;  // a new change: an empty read of it is tried again
        runDetached([this, reading] { return captureRead(false, reading); });
    });
}

QCoro::Task<> Capture::stop() {
    QPointer<Capture> self(this);
    if (captureTimer_ != nullptr) {
        captureTimer_->stop();
    }
    paused_ = true;
    while (self && capturesRunning_ > 0) {
        co_await QCoro::sleepFor(kQuitPoll);
    }
}

QCoro::Task<> Capture::setPaused(bool paused) {
    QPointer<Capture> self(this);
    co_await store_->setPaused(paused);
    if (self) {
        paused_ = paused;
        Q_EMIT pausedChanged();
    }
}

void Capture::clipboardChanged() {
    if (watchingOthers_ && !clipboard_->holdsOwnContent()) {
        return;  // read and reported by the clipboard itself
    }
    clipboardDirty_ = true;
    emptyReads_ = 0;
    startCapture(false);
}

void Capture::startCapture(bool manual) {
    runDetached([this, manual] { return capture(manual); });
}

QCoro::Task<> Capture::capture(bool manual) {
    // A tick with no change reported since the last read costs nothing.
    if (!manual && (paused_ || !clipboardDirty_)) {
        co_return;
    }
    clipboardDirty_ = false;
    co_await captureRead(manual, clipboard_->readSnapshot());
}

QCoro::Task<> Capture::captureRead(bool manual, QFuture<ClipboardSnapshot> reading) {
    ++capturesRunning_;
    QPointer<Capture> self(this);
    try {
        co_await captureOnce(manual, std::move(reading));
    } catch (...) {
        if (self) {
            // The content is read and saved again on the next tick.
            clipboardDirty_ = true;
            hooks_.status(kCaptureFailed);
        }
    }
    if (self) {
        --capturesRunning_;
    }
}

QCoro::Task<> Capture::captureOnce(bool manual, QFuture<ClipboardSnapshot> reading) {
    QPointer<Capture> self(this);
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
                hooks_.message(QStringLiteral("剪贴板中没有可保存的文本或图片"));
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
                hooks_.message(QStringLiteral("单条内容暂限 20 MB"));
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
    hooks_.status(std::nullopt);
    co_await hooks_.saved();
    // Counted after the list is shown, so the count's store work never delays a capture.
    if (self) {
        hooks_.counted();
    }
    if (self && manual) {
        hooks_.message(QStringLiteral("已保存到本机"));
    }
}

}  // namespace quilp
