/*
 * Answers the hotkey and hint calls and turns key activity into channel events. Backend callbacks
 * are queued to the event loop; a hotkey id is then mapped to its slot, the hint is hidden and the
 * slot's event is sent. Modifier changes and a timer both drive the hint's poll(). The hint is
 * created by the first valid setHint, and until then polling stays off and suppression does
 * nothing.
 */
#include "host/hotkey_hint_service.h"

#include "host/shortcut_hint.h"

#include <array>

namespace quilp::host {

namespace {

const QString kInvalidArgs = QStringLiteral("invalid_args");

// Indexed by HotkeySlot, so the order must match the enum. These names differ from the settings
// keys: the Ocr slot sends "screenshotTranslate".
const std::array<QString, kHotkeySlots> kSlotEvents = {
    QStringLiteral("toggle"), QStringLiteral("quick"), QStringLiteral("screenshot"),
    QStringLiteral("screenshotTranslate"), QStringLiteral("notepad")};

}  // namespace

HotkeyHintService::HotkeyHintService(DesktopChannel& channel, bool testMode, QObject* parent)
    : HotkeyHintService(channel, testMode, createKeyboardBackend(), parent) {}

HotkeyHintService::HotkeyHintService(DesktopChannel& channel, bool testMode,
                                     KeyboardBackend backend, QObject* parent)
    : QObject(parent)
    , channel_(channel)
    , testMode_(testMode)
    , backend_(std::move(backend))
    , registry_(*backend_.hotkeys) {
    // Hotkeys arrive inside the toolkit's native event handling; act after it.
    backend_.hotkeys->setHandler([this](int id) {
        // With this as the context object, Qt drops a call still in the queue when the service is
        // destroyed.
        QMetaObject::invokeMethod(
            this, [this, id] { onHotkey(id); }, Qt::QueuedConnection);
    });
    if (backend_.modifiers) {
        backend_.modifiers->setHandler([this](bool) {
            QMetaObject::invokeMethod(this, &HotkeyHintService::onModifiers, Qt::QueuedConnection);
        });
    }
    pollTimer_.setInterval(kPollMilliseconds);
    // Needs no null check: the timer starts only when hint_ exists, and being declared after hint_
    // it is destroyed first.
    connect(&pollTimer_, &QTimer::timeout, this, [this] { hint_->poll(); });
}

HotkeyHintService::~HotkeyHintService() {
    // The callbacks capture this, so they are removed before the members they reach are destroyed.
    backend_.hotkeys->setHandler({});
    if (backend_.modifiers) {
        backend_.modifiers->setHandler({});
    }
}

bool HotkeyHintService::pollingWanted() const {
    // Without a modifier watch nothing announces a key press, so the poll then runs all the time
    // once a hint exists.
    return hint_ && (!backend_.modifiers || backend_.modifiers->anyHeld() || hint_->overrideHeld());
}

void HotkeyHintService::updatePolling() {
    if (!pollingWanted()) {
        pollTimer_.stop();
    } else if (!pollTimer_.isActive()) {
        // A timer already running is left alone, since start() would begin its 45 ms period again
        // and repeated modifier changes could keep putting off the poll.
        pollTimer_.start();
    }
}

void HotkeyHintService::onModifiers() {
    if (hint_) {
        // At once: the panel appears with the key, not up to one period later.
        hint_->poll();
        // After the last modifier is released this stops the timer, so the poll just made is the
        // one that sees the release.
        updatePolling();
    }
}

bool HotkeyHintService::handle(const QString& method, const Value& argument,
                               const MethodReply& reply) {
    if (method == QStringLiteral("setHotkeys")) {
        setHotkeys(argument, reply);
    } else if (method == QStringLiteral("setHint")) {
        setHint(argument, reply);
    } else if (method == QStringLiteral("hintVisible")) {
        reply.success(hint_ && hint_->isShown());
    } else if (method == QStringLiteral("hintTestModifier")) {
        hintTestModifier(argument, reply);
    } else {
        return false;
    }
    return true;
}

void HotkeyHintService::suppressHint() {
    if (hint_) {
        hint_->hideUntilRelease();
    }
}

void HotkeyHintService::setHotkeys(const Value& argument, const MethodReply& reply) {
    const Checked<HotkeySet> checked = readHotkeySet(argument);
    if (!checked.value) {
        reply.error(kInvalidArgs, checked.error);
    } else if (registry_.apply(*checked.value)) {
        reply.success();
    } else {
        reply.error(QStringLiteral("hotkey_conflict"),
                    QStringLiteral("快捷键已被其他程序占用，请更换组合"));
    }
}

void HotkeyHintService::setHint(const Value& argument, const MethodReply& reply) {
    const Checked<HintSettings> checked = readHintSettings(argument);
    if (!checked.value) {
        reply.error(kInvalidArgs, checked.error);
        return;
    }
    if (!hint_) {
        // Created once and then only reconfigured, so the signals are connected a single time.
        // Both connections are queued, which sends the events after the code that emitted the
        // signal has returned.
        hint_ = std::make_unique<ShortcutHint>(*backend_.keys);
        connect(hint_.get(), &ShortcutHint::actionRequested, this, &HotkeyHintService::onHintAction,
                Qt::QueuedConnection);
        connect(
            hint_.get(), &ShortcutHint::disableRequested, this,
            [this] { channel_.sendEvent(QStringLiteral("disableHint")); }, Qt::QueuedConnection);
    }
    hint_->configure(*checked.value);
    pollTimer_.stop();  // a running poll starts its period again
    updatePolling();
    reply.success();
}

void HotkeyHintService::hintTestModifier(const Value& argument, const MethodReply& reply) {
    // Needs test mode, a hint from an earlier setHint and a boolean argument; lacking one of them
    // gives the same error.
    if (!testMode_ || !hint_ || !argument.isBool()) {
        reply.error(QStringLiteral("invalid_test"), QStringLiteral("Hint test is unavailable"));
        return;
    }
    hint_->setTestOverride(argument.toBool());
    updatePolling();
    reply.success();
}

void HotkeyHintService::onHotkey(int id) {
    const std::optional<HotkeySlot> slot = HotkeyRegistry::slotOf(id);
    if (!slot) {
        return;
    }
    const auto index = static_cast<std::size_t>(*slot);
    // A queued press can arrive after setHotkeys has switched its slot off. The stored key is then
    // 0 and the press is dropped.
    if (storedHotkeys().keys[index] <= 0) {
        return;
    }
    suppressHint();
    channel_.sendEvent(kSlotEvents[index]);
}

void HotkeyHintService::onHintAction(int row) {
    if (!hint_) {
        return;
    }
    // The row number becomes an id only when the queued call runs, and an empty id sends nothing.
    const QString id = hint_->rowId(row);
    if (!id.isEmpty()) {
        channel_.sendEvent(QStringLiteral("hintAction"), id);
    }
}

}  // namespace quilp::host
