#pragma once

#include "common/desktop_channel.h"
#include "host/hotkey_registry.h"
#include "host/keyboard_backend.h"
#include "host/method_group.h"

#include <QObject>
#include <QTimer>

#include <memory>

namespace quilp::host {

class ShortcutHint;

// The channel methods setHotkeys, setHint, hintVisible and hintTestModifier, and the events that
// global hotkeys and the shortcut hint send back.
class HotkeyHintService : public QObject, public MethodGroup {
    Q_OBJECT
public:
    static constexpr int kPollMilliseconds = 45;

    HotkeyHintService(DesktopChannel& channel, bool testMode, QObject* parent = nullptr);
    // With a given keyboard backend instead of the platform's own.
    HotkeyHintService(DesktopChannel& channel, bool testMode, KeyboardBackend backend,
                      QObject* parent = nullptr);
    ~HotkeyHintService() override;

    bool handle(const QString& method, const Value& argument, const MethodReply& reply) override;

    // Hides the hint until its trigger key is released (a screenshot is starting).
    void suppressHint();

    const HotkeySet& storedHotkeys() const { return registry_.storedHotkeys(); }
    bool hotkeysRegistered() const { return registry_.hotkeysRegistered(); }
    const ShortcutHint* hint() const { return hint_.get(); }
    // The key-state poll is running (only while a modifier is held, where that can be known).
    bool polling() const { return pollTimer_.isActive(); }

private:
    void setHotkeys(const Value& argument, const MethodReply& reply);
    void setHint(const Value& argument, const MethodReply& reply);
    void hintTestModifier(const Value& argument, const MethodReply& reply);
    void onHotkey(int id);
    void onHintAction(int row);
    // Polls only while a modifier is held (or the test override holds the trigger), when the
    // backend can tell; a poll also runs at each press and release of a modifier.
    bool pollingWanted() const;
    void updatePolling();
    void onModifiers();

    DesktopChannel& channel_;
    bool testMode_;
    KeyboardBackend backend_;
    HotkeyRegistry registry_;
    std::unique_ptr<ShortcutHint> hint_;
    QTimer pollTimer_;
};

}  // namespace quilp::host
