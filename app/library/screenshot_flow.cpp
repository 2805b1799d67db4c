/*
 * Carries a screenshot from the request to a saved record and, if asked, on to recognised and
 * translated text. start admits one flow at a time and run does the work: it notes the clipboard
 * revision, hides the window, opens the selector, polls for a picture and saves it. Errors travel
 * as exceptions from run back to start, which words them and shows them in a dialog. A flow can be
 * cancelled while it waits, so running_, waiting_ and generation_ together tell whether a resumed
 * coroutine still belongs to the current one.
 */
#include "library/screenshot_flow.h"

#include "desktop/clipboard.h"
#include "desktop/desktop.h"
#include "ui/glass_dialog.h"

#include "common/desktop_channel.h"
#include "common/errors.h"
#include "store/clip.h"
#include "store/store.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QWidget>

namespace quilp {

namespace {

// A MessageError is shown as it is and a PlatformError without text gets a general wording;
// anything else drops through the empty handler to the hint about the screenshot permission.
QString screenshotErrorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const MessageError& message) {
        return message.message();
    } catch (const PlatformError& platform) {
        return platform.message().isEmpty() ? QStringLiteral("截图或识字未完成")
                                            : platform.message();
    } catch (...) {
    }
    return QStringLiteral("截图未完成，请检查系统截图权限");
}

}  // namespace

ScreenshotFlow::ScreenshotFlow(std::shared_ptr<ClipStore> store, DesktopController* controller,
                               DesktopChannel* channel, Clipboard* clipboard, QWidget* dialogParent,
                               Hooks hooks, QObject* parent)
    : QObject(parent)
    , store_(std::move(store))
    , controller_(controller)
    , channel_(channel)
    , clipboard_(clipboard)
    , dialogParent_(dialogParent)
    , hooks_(std::move(hooks)) {
    connect(channel_, &DesktopChannel::eventReceived, this, [this](const QString& name) {
        if (name == QLatin1String("screenshotCancelled")) {
            cancelWait();
        }
    });
}

void ScreenshotFlow::cancelWait() {
    // The selector ended without a picture: the flow ends now, so the next press opens the
    // selector at once; the abandoned wait notices its newer generation and returns quietly.
    if (!running_ || !waiting_) {
        return;
    }
    waiting_ = false;
    // If start set generation 1, this makes it 2 and the next start 3: the old wait still holds 1,
    // so it neither goes on nor emits finished a second time.
    ++generation_;
    running_ = false;
    Q_EMIT finished();
}

QCoro::Task<std::optional<qint64>> ScreenshotFlow::revision() {
    const Value answer = co_await channel_->invoke(QStringLiteral("clipboardRevision"));
    if (answer.isInteger()) {
        co_return answer.toInt();
    }
    co_return std::nullopt;
}

QCoro::Task<> ScreenshotFlow::start(bool translate) {
    // A missing moduleEnabled hook counts as a disabled module, so start then does nothing.
    const auto enabled = [this](const char* module) {
        return hooks_.moduleEnabled && hooks_.moduleEnabled(QString::fromLatin1(module));
    };
    // A refused start returns without emitting finished.
    if (running_ || !enabled("screenshot") || (translate && !enabled("translation"))) {
        co_return;
    }
    running_ = true;
    const quint64 generation = ++generation_;
    QPointer<ScreenshotFlow> self(this);
    // self is tested first, because generation_ must not be read once the flow is destroyed.
    const auto current = [&] {
        return self && generation_ == generation;
    };
    // Carried out of the handler, since C++ allows no co_await inside a catch block.
    std::exception_ptr failure;
    try {
        co_await run(translate, generation);
    } catch (...) {
        failure = std::current_exception();
    }
    // running_ stays true while the dialog is open, so another start is refused until it closes.
    if (current() && failure) {
        try {
            co_await showScreenshotError(screenshotErrorText(failure));
        } catch (...) {
        }
    }
    // Asked again because the dialog was awaited in between. waiting_ is cleared here too, as run
    // can throw out of the wait before it clears the flag itself.
    if (current()) {
        running_ = false;
        waiting_ = false;
        Q_EMIT finished();
    }
}

QCoro::Task<> ScreenshotFlow::run(bool translate, quint64 generation) {
    QPointer<ScreenshotFlow> self(this);
    if (controller_ && controller_->noteMode() && hooks_.closeNoteWindow) {
        co_await hooks_.closeNoteWindow();
    }
    // The baseline has to be read before the selector opens, or the new picture would already be
    // part of it and never count as a change.
    const std::optional<qint64> before = co_await revision();
    if (!self || !controller_) {
        co_return;
    }
    co_await controller_->hide();
    if (!self) {
        co_return;
    }
    // Set before the selector is asked for, so that a cancel arriving ahead of the reply is not
    // ignored.
    waiting_ = true;
    co_await channel_->invoke(QStringLiteral("startScreenshot"));

    // Timer-driven waits: the UI stays responsive while the user selects. A cancel in the
    // selector ends the flow (cancelWait) and with it this wait.
    const auto ended = [&] {
        return !self || generation_ != generation;
    };
    std::optional<QByteArray> image;
    // With the default interval, 120 polls of 250 ms give the user about 30 seconds, plus the time
    // the revision calls take.
    for (int poll = 0; poll < kPolls && !image; ++poll) {
        co_await QCoro::sleepFor(pollInterval_);
        if (ended()) {
            co_return;
        }
        const std::optional<qint64> now = co_await revision();
        if (ended()) {
            co_return;
        }
        // before is never updated, so after a change that brought no image, such as copied text,
        // the later polls keep looking at the clipboard.
        if (now != before) {
            std::optional<QByteArray> offered = clipboard_->readImage();
            if (offered && !offered->isEmpty()) {
                image = std::move(offered);
            }
        }
    }
    // From here on cancelWait ignores a cancel, and the flow runs to its end.
    waiting_ = false;
    if (!image) {
        co_return;  // timed out: nothing to say
    }
    if (image->size() > kMaxClipContentBytes) {
        throw MessageError(QStringLiteral("截图超过 20 MB，请缩小选区"));
    }
    // The local pointer keeps the store alive during the save even if the flow is destroyed
    // meanwhile.
    const std::shared_ptr<ClipStore> store = store_;
    const QString id = co_await store->save(image, std::nullopt);
    if (!self) {
        co_return;
    }
    if (hooks_.recordUsage) {
        try {
            co_await hooks_.recordUsage(QStringLiteral("screenshot"));
        } catch (...) {
        }
    }
    // A failure here costs only the pin's place: pinPosition then has no entry for the record.
    try {
        co_await rememberCursor(id);
    } catch (...) {
    }
    if (!self) {
        co_return;
    }
    if (hooks_.saved) {
        co_await hooks_.saved(id);
    }
    if (!translate || !self) {
        co_return;
    }
    // The record is already saved, so a failure from here on loses only the translation. A reply
    // that is no string is treated like a picture without text.
    const Value recognised = co_await channel_->invoke(QStringLiteral("ocrImage"), Value(*image));
    const QString text = recognised.isString() ? recognised.toString().trimmed() : QString();
    if (text.isEmpty()) {
        throw MessageError(QStringLiteral("截图中没有识别到文字"));
    }
    if (!self) {
        co_return;
    }
    if (!hooks_.translate) {
        throw MessageError(QStringLiteral("翻译窗口暂不可用"));
    }
    co_await hooks_.translate(id, text);
}

QCoro::Task<> ScreenshotFlow::rememberCursor(QString id) {
    const Value answer = co_await channel_->invoke(QStringLiteral("cursorPosition"));
    const Value x = answer[QStringLiteral("x")];
    const Value y = answer[QStringLiteral("y")];
    if (!x.isNumber() || !y.isNumber()) {
        co_return;
    }
    const Value scale = answer[QStringLiteral("scale")];
    Cursor cursor{QPointF(x.toDouble(), y.toDouble()), scale.isNumber() ? scale.toDouble() : 1.0};
    // pinPosition divides by the scale, so zero or a negative value is replaced.
    if (cursor.scale <= 0) {
        cursor.scale = 1;
    }
    cursors_.insert(id, cursor);
}

std::optional<QPointF> ScreenshotFlow::pinPosition(const QString& id, QSizeF window) const {
    const auto found = cursors_.constFind(id);
    if (found == cursors_.constEnd()) {
        return std::nullopt;
    }
    // The window's size is divided by the scale before it is subtracted: at scale 2, a 300 by 200
    // window and a cursor at (1000, 800) give (850, 700).
    return found->at - QPointF(window.width() / found->scale, window.height() / found->scale);
}

QCoro::Task<> ScreenshotFlow::showScreenshotError(QString message) {
    if (!controller_) {
        co_return;
    }
    QPointer<DesktopController> controller = controller_;
    co_await controller->showQuick();
    QPointer<QWidget> parent = dialogParent_;
    // The lambda is a coroutine whose captures live in the closure and not in its own frame, so
    // the closure is held in a named local across the wait.
    std::function<QCoro::Task<>()> dialog = [parent, message]() -> QCoro::Task<> {
        QWidget* owner = parent ? parent->window() : nullptr;
        QCoro::Task<> notice =
            showNotice(owner, QStringLiteral("截图提示"), message, QStringLiteral("知道了"));
        co_await std::move(notice);
    };
    try {
        // Built outside the co_await: g++ 12 destroys a converted temporary argument there twice.
        QCoro::Task<> held = controller->holdAutoHide<void>(dialog);
        co_await std::move(held);
    } catch (...) {
        // The dialog failed: the window is hidden again all the same.
    }
    if (controller) {
        co_await controller->hide();
    }
}

}  // namespace quilp
