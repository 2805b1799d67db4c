// DesktopController: hotkey and hint registration, preferences, optional-module availability,
// the hint pause for this boot and login startup.
#include "desktop/desktop.h"

#include "common/desktop_channel.h"
#include "common/errors.h"
#include "store/store.h"

#include <QCoroFuture>

namespace quilp {

namespace {

// Holds the boot time of the paused boot as decimal milliseconds, not a flag, so the pause lapses
// by itself once the machine has restarted.
const QString kHintPausedKey = QStringLiteral("hintPausedBootEpoch");
// Boot time is computed from the wall clock, so two readings within one boot can differ; less than
// two minutes apart counts as the same boot.
constexpr qint64 kHintPauseToleranceMs = 120000;

ValueMap hintEntry(const char* id, const QString& prefix, const Shortcut& shortcut) {
    return ValueMap{{QStringLiteral("id"), Value(QString::fromLatin1(id))},
                    {QStringLiteral("label"), Value(QString(prefix + shortcut.label()))}};
}

// Writes two fields per shortcut: "toggle" becomes "toggleKey" and "toggleModifiers". A shortcut
// that is off still sends both, as 0. By the flags in Shortcut, Alt + Shift is 1 + 4 = 5.
void putHotkey(ValueMap& map, const char* name, const Shortcut& shortcut, bool on) {
    const QString prefix = QString::fromLatin1(name);
    map.insert(QString(prefix + QStringLiteral("Key")),
               Value(static_cast<std::int32_t>(on ? shortcut.nativeKey() : 0)));
    map.insert(QString(prefix + QStringLiteral("Modifiers")),
               Value(static_cast<std::int32_t>(on ? shortcut.modifierMask() : 0)));
}

}  // namespace

// Sends the whole hotkey set first, then the hint overlay that lists it. Besides the argument it
// reads the availability flags and hintPausedForBoot_, so callers change those members before
// calling, and on failure set them back and call again. The two calls are separate: a failing
// setHint leaves the new hotkeys in place.
QCoro::Task<> DesktopController::_register(const DesktopPreferences& preferences) {
    // Throws before anything reaches the host, so invalid preferences leave the current
    // registration untouched.
    preferences.validate();
    const bool screenshot = screenshotAvailable_;
    // Translating a screenshot needs both modules; losing either one drops its hotkey and its hint
    // entry together.
    const bool screenshotTranslate = screenshotAvailable_ && translationAvailable_;
    const bool notepad = notepadAvailable_ && preferences.notepadEnabled;

    Value::List entries;
    if (preferences.toggleEnabled) {
        entries.emplace_back(hintEntry("normal", QStringLiteral("普通窗口  "), preferences.toggle));
    }
    if (preferences.quickEnabled) {
        entries.emplace_back(hintEntry("quick", QStringLiteral("底部快捷栏  "), preferences.quick));
    }
    if (preferences.screenshotEnabled && screenshot) {
        entries.emplace_back(
            hintEntry("screenshot", QStringLiteral("截图  "), preferences.screenshot));
    }
    if (preferences.screenshotTranslateEnabled && screenshotTranslate) {
        entries.emplace_back(hintEntry("screenshotTranslate", QStringLiteral("截图识字翻译  "),
                                       preferences.screenshotTranslate));
    }
    if (notepad) {
        entries.emplace_back(hintEntry("notepad", QStringLiteral("记事本  "), preferences.notepad));
    }
    // Listed regardless of the other switches, since the hint's own dismiss key does not depend on
    // a module.
    entries.emplace_back(
        hintEntry("disableHint", QStringLiteral("本次开机暂停提示  "), preferences.hintDismiss));

    ValueMap hotkeys;
    putHotkey(hotkeys, "toggle", preferences.toggle, preferences.toggleEnabled);
    putHotkey(hotkeys, "quick", preferences.quick, preferences.quickEnabled);
    putHotkey(hotkeys, "screenshot", preferences.screenshot,
              preferences.screenshotEnabled && screenshot);
    putHotkey(hotkeys, "ocr", preferences.screenshotTranslate,
              preferences.screenshotTranslateEnabled && screenshotTranslate);
    putHotkey(hotkeys, "notepad", preferences.notepad, notepad);
    QPointer<DesktopController> self(this);
    co_await facilities_.channel->invoke(QStringLiteral("setHotkeys"), Value(std::move(hotkeys)));
    // The preferences argument may be a reference to this controller's own member, so neither it
    // nor the fields may be read once the controller is gone.
    if (!self) {
        co_return;
    }

    // Read after the first call has returned, so a pause that changed in the meantime is
    // respected. An inactive hint is still sent, with no modifier and with 0 for its dismiss key,
    // which replaces what an earlier call had set.
    const bool hintActive = preferences.hintEnabled && !hintPausedForBoot_;
    ValueMap hint;
    hint.insert(QStringLiteral("modifier"),
                Value(hintActive ? preferences.hintModifier : QString()));
    hint.insert(
        QStringLiteral("disableKey"),
        Value(static_cast<std::int32_t>(hintActive ? preferences.hintDismiss.nativeKey() : 0)));
    hint.insert(
        QStringLiteral("disableModifiers"),
        Value(static_cast<std::int32_t>(hintActive ? preferences.hintDismiss.modifierMask() : 0)));
    hint.insert(QStringLiteral("entries"), Value(std::move(entries)));
    co_await facilities_.channel->invoke(QStringLiteral("setHint"), Value(std::move(hint)));
}

// Registers first and stores second, so a combination the host refuses is never saved.
// preferences_ keeps the old values until both steps succeed, which is what lets the failure path
// register them again.
QCoro::Task<> DesktopController::savePreferences(DesktopPreferences preferences) {
    preferences.validate();
    QPointer<DesktopController> self(this);
    std::exception_ptr failure;
    try {
        co_await _register(preferences);
        if (self) {
            co_await store_->setSetting(DesktopPreferences::kSettingKey, preferences.encode());
        }
    } catch (...) {
        // C++ allows no co_await inside a catch block, so the exception is kept and the rollback
        // runs after it. The other methods here do the same.
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        try {
            co_await _register(preferences_);
        } catch (...) {
            // Neither set is known to be active now, so the user is told through the status; the
            // caller still gets the first error, not this one.
            setStatus(QStringLiteral("原快捷键恢复失败，请重新设置"));
            notify();
        }
        std::rethrow_exception(failure);
    }
    preferences_ = std::move(preferences);
    statusMessage_.reset();
    notify();
}

// Takes over which optional modules exist and registers again, because hotkeys and hint entries
// depend on them. Unchanged values return early without a host call.
QCoro::Task<> DesktopController::setExtensionAvailability(bool notepad, bool screenshot,
                                                          bool translation) {
    if (notepad == notepadAvailable_ && screenshot == screenshotAvailable_ &&
        translation == translationAvailable_) {
        co_return;
    }
    const bool oldNotepad = std::exchange(notepadAvailable_, notepad);
    const bool oldScreenshot = std::exchange(screenshotAvailable_, screenshot);
    const bool oldTranslation = std::exchange(translationAvailable_, translation);
    // Before the controller is ready the flags are only remembered; the next _register picks them
    // up.
    if (!ready_) {
        co_return;
    }
    QPointer<DesktopController> self(this);
    std::exception_ptr failure;
    try {
        co_await _register(preferences_);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        // The flags go back before registering again, since _register reads them. A second failure
        // is swallowed so that the first one reaches the caller.
        notepadAvailable_ = oldNotepad;
        screenshotAvailable_ = oldScreenshot;
        translationAvailable_ = oldTranslation;
        try {
            co_await _register(preferences_);
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    notify();
}

// Derives the boot time as now minus uptime: at 1000000 ms with 400000 ms of uptime it is 600000.
// Gives nullopt when the host lacks the call or answers with something other than a non-negative
// number; other platform errors pass through.
QCoro::Task<std::optional<qint64>> DesktopController::bootTime() {
    QPointer<DesktopController> self(this);
    Value uptime;
    try {
        uptime = co_await facilities_.channel->invoke(QStringLiteral("systemUptimeMillis"));
    } catch (const PlatformError& error) {
        if (error.code() == DesktopChannel::kNotImplementedCode) {
            co_return std::nullopt;
        }
        throw;
    }
    if (!self || !uptime.isNumber() || uptime.toDouble() < 0) {
        co_return std::nullopt;
    }
    co_return now() - static_cast<qint64>(uptime.toDouble());
}

// Decides whether a stored pause belongs to the current boot. It updates only hintPausedForBoot_
// and the setting; the host learns of the result at the next _register.
QCoro::Task<> DesktopController::refreshHintPauseForBoot() {
    QPointer<DesktopController> self(this);
    const std::optional<QString> text = co_await store_->setting(kHintPausedKey);
    if (!self) {
        co_return;
    }
    std::optional<qint64> stored;
    if (text) {
        bool ok = false;
        const qint64 parsed = text->trimmed().toLongLong(&ok);
        // Text that is not a whole number counts as no stored pause.
        if (ok) {
            stored = parsed;
        }
    }
    std::optional<qint64> boot;
    // The host is asked for its uptime only when there is a pause to compare with.
    if (stored) {
        boot = co_await bootTime();
        if (!self) {
            co_return;
        }
    }
    // With 600000 stored, a boot time of 650000 differs by 50000 and keeps the pause; 5000000
    // differs by 4400000 and ends it.
    hintPausedForBoot_ = stored && boot && std::llabs(*stored - *boot) < kHintPauseToleranceMs;
    // Clears a pause left from another boot. If the boot time is unknown the stored value stays,
    // so a later refresh can still judge it.
    if (stored && boot && !hintPausedForBoot_) {
        co_await store_->setSetting(kHintPausedKey, QString());
        if (!self) {
            co_return;
        }
    }
    notify();
}

// Hides the hint until the next boot without touching the user's hintEnabled preference. Does
// nothing if the hint is off or already paused.
QCoro::Task<> DesktopController::pauseHintForBoot() {
    if (!preferences_.hintEnabled || hintPausedForBoot_) {
        co_return;
    }
    QPointer<DesktopController> self(this);
    std::exception_ptr failure;
    try {
        const std::optional<qint64> boot = co_await bootTime();
        if (!self) {
            co_return;
        }
        // Set before registering, because _register reads it to switch the hint off.
        hintPausedForBoot_ = true;
        co_await _register(preferences_);
        // Without a boot time there is nothing to compare later, so the pause then lasts only as
        // long as this controller.
        if (self && boot) {
            co_await store_->setSetting(kHintPausedKey, QString::number(*boot));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        // Also reached when only storing failed: the hint comes back, so the host and the setting
        // agree again.
        hintPausedForBoot_ = false;
        try {
            co_await _register(preferences_);
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    notify();
}

// The reverse of pauseHintForBoot: clears the flag, registers the hint again, then clears the
// setting. A failure in either step puts the pause back.
QCoro::Task<> DesktopController::resumeHintForBoot() {
    if (!hintPausedForBoot_) {
        co_return;
    }
    QPointer<DesktopController> self(this);
    std::exception_ptr failure;
    try {
        hintPausedForBoot_ = false;
        co_await _register(preferences_);
        if (self) {
            co_await store_->setSetting(kHintPausedKey, QString());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        hintPausedForBoot_ = true;
        try {
            co_await _register(preferences_);
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    notify();
}

QCoro::Task<> DesktopController::refreshStartup() {
    QPointer<DesktopController> self(this);
    Value info;
    try {
        info = co_await facilities_.channel->invoke(QStringLiteral("startupInfo"));
    } catch (const PlatformError& error) {
        // A host without this call is not an error yet; the map check below decides.
        if (error.code() != DesktopChannel::kNotImplementedCode) {
            throw;
        }
    }
    if (!self) {
        co_return;
    }
    if (!info.isMap()) {
        throw MessageError(QStringLiteral("无法读取 Windows 启动项"));
    }
    // Only a real boolean true counts; a number or text reads as false.
    const auto flag = [&info](const char* key) {
        const Value& value = info[QString::fromLatin1(key)];
        return value.isBool() && value.toBool();
    };
    startupEnabled_ = flag("enabled");
    startupRegistered_ = flag("registered");
    startupBlocked_ = flag("blocked");
    startupTarget_ = info[QStringLiteral("target")].toString();
    // Without a registered entry the host's value says nothing, so the user's current choice is
    // kept for the next setStartup.
    if (startupRegistered_) {
        showOnLogin_ = flag("showOnLogin");
    }
    notify();
}

QCoro::Task<> DesktopController::setStartup(bool enabled) {
    ValueMap request;
    request.insert(QStringLiteral("enabled"), Value(enabled));
    request.insert(QStringLiteral("showOnLogin"), Value(showOnLogin_));
    QPointer<DesktopController> self(this);
    co_await facilities_.channel->invoke(QStringLiteral("startupSet"), Value(std::move(request)));
    if (!self) {
        co_return;
    }
    co_await refreshStartup();
    // The system can accept the request and still not apply it, so success is judged by the state
    // read back, when switching off as well as on.
    if (self && startupEnabled_ != enabled) {
        throw MessageError(QStringLiteral("系统未启用此设置，请检查系统登录项权限"));
    }
}

QCoro::Task<> DesktopController::setStartupMode(bool showOnLogin) {
    // Changed first because setStartup sends the member. With startup off, nothing goes to the
    // host and the choice waits in memory.
    const bool old = std::exchange(showOnLogin_, showOnLogin);
    QPointer<DesktopController> self(this);
    std::exception_ptr failure;
    try {
        if (startupEnabled_) {
            co_await setStartup(true);
        } else {
            notify();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        showOnLogin_ = old;
        notify();
        std::rethrow_exception(failure);
    }
}

}  // namespace quilp
