#pragma once

#include "host/hotkey_settings.h"

#include <QObject>

#include <memory>
#include <optional>

namespace quilp::host {

class HintPanel;
class KeyState;

// The on-screen list of quick actions shown while the trigger key is held. Each poll reads the
// real key state; the dismissal shortcut asks once per press to pause the hint.
class ShortcutHint : public QObject {
    Q_OBJECT
public:
    explicit ShortcutHint(KeyState& keys, QObject* parent = nullptr);
    ~ShortcutHint() override;

    void configure(const HintSettings& settings);
    void poll();
    void hideUntilRelease();
    // Empty when the index has no row.
    QString rowId(int index) const;
    bool isShown() const;
    // Test mode: the value stands for the trigger key's state from now on; polls once.
    void setTestOverride(bool held);
    // The test override stands for a held trigger key.
    bool overrideHeld() const { return testOverride_.value_or(false); }

    // The panel window, when it was created (for inspection).
    const HintPanel* panel() const { return panel_.get(); }

Q_SIGNALS:
    // Emitted from inside input handling; receivers act after it (queued connections).
    void actionRequested(int row);
    void disableRequested();

private:
    bool dismissalHeld() const;
    bool triggerHeld() const;
    void showPanel();
    void hidePanel();
    void onRowClicked(int row);

    KeyState& keys_;
    HintSettings settings_;
    std::unique_ptr<HintPanel> panel_;
    bool comboHeld_ = false;
    bool visible_ = false;
    bool suppressed_ = false;
    std::optional<bool> testOverride_;
};

}  // namespace quilp::host
