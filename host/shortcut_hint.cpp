/*
 * Decides at each poll whether the hint panel should be on screen, from the keys held at that
 * moment. The configured settings say which keys count, and the panel is shown or concealed only
 * when the answer changes. A suppression flag, set by the dismissal shortcut, a row click or a
 * caller, keeps the panel away until a poll finds the trigger up or new settings arrive.
 */
#include "host/shortcut_hint.h"

#include "host/hint_painter.h"
#include "host/hint_panel.h"
#include "host/keyboard_backend.h"
#include "host/screen_composition.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace quilp::host {

ShortcutHint::ShortcutHint(KeyState& keys, QObject* parent) : QObject(parent), keys_(keys) {}

// Defined here because the panel's type is only forward-declared in the header, and unique_ptr
// needs the complete type to delete it.
ShortcutHint::~ShortcutHint() = default;

void ShortcutHint::configure(const HintSettings& settings) {
    // Reset together with the panel, so that a trigger still held counts as a change at the next
    // poll and shows the new rows.
    visible_ = false;
    if (panel_) {
        panel_->conceal();
    }
    settings_ = settings;
    suppressed_ = false;
    if (settings_.rows.empty() || settings_.triggerKey == 0) {
        return;  // nothing can show; an existing window stays hidden
    }
    if (!panel_) {
        panel_ = std::make_unique<HintPanel>();
        connect(panel_.get(), &HintPanel::rowClicked, this, &ShortcutHint::onRowClicked);
    }
    panel_->setContent(settings_.triggerKey, settings_.rows);
}

void ShortcutHint::poll() {
    // The keyboard is not read when no answer depends on it, as with a test override and no
    // dismissal key.
    const bool needKeys = settings_.dismissKey >= 1 ||
                          (settings_.triggerKey != 0 && !settings_.rows.empty() && !testOverride_);
    if (needKeys) {
        keys_.update();
    }

    // One press of the dismissal shortcut asks once, however long it is held.
    if (dismissalHeld()) {
        if (!comboHeld_) {
            comboHeld_ = true;
            hidePanel();
            suppressed_ = true;
            Q_EMIT disableRequested();
            return;
        }
    } else {
        comboHeld_ = false;
    }

    bool wanted = false;
    if (settings_.triggerKey != 0 && !settings_.rows.empty() && triggerHeld()) {
        // Returning here keeps the flag set while the trigger stays down; only the branch for a
        // released trigger clears it.
        if (suppressed_) {
            return;
        }
        wanted = true;
    } else {
        suppressed_ = false;
    }
    if (wanted == visible_) {
        return;
    }
    if (wanted) {
        showPanel();
    } else {
        hidePanel();
    }
}

void ShortcutHint::hideUntilRelease() {
    hidePanel();
    suppressed_ = true;
}

// An index can outlive the row list it came from, so one out of range gives an empty id.
QString ShortcutHint::rowId(int index) const {
    if (index < 0 || index >= int(settings_.rows.size())) {
        return {};
    }
    return settings_.rows[index].id;
}

bool ShortcutHint::isShown() const {
    return panel_ && panel_->isVisible();
}

void ShortcutHint::setTestOverride(bool held) {
    testOverride_ = held;
    poll();
}

// Each clause passes when its bit is not asked for: mask 6 needs Ctrl and Shift, and an additional
// Alt does not matter. Either Win key satisfies bit 8.
bool ShortcutHint::dismissalHeld() const {
    if (settings_.dismissKey < 1 || !keys_.isDown(settings_.dismissKey)) {
        return false;
    }
    const int modifiers = settings_.dismissModifiers;
    return (!(modifiers & 1) || keys_.isDown(kVkMenu)) &&
           (!(modifiers & 2) || keys_.isDown(kVkControl)) &&
           (!(modifiers & 4) || keys_.isDown(kVkShift)) &&
           (!(modifiers & 8) || keys_.isDown(kVkLeftWin) || keys_.isDown(kVkRightWin));
}

bool ShortcutHint::triggerHeld() const {
    if (testOverride_) {
        return *testOverride_;
    }
    return keys_.isDown(settings_.triggerKey);
}

void ShortcutHint::showPanel() {
    // Set even if no screen is found, so later polls do not retry while the trigger stays held.
    visible_ = true;
    if (!panel_) {
        return;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QPoint topLeft = screen->availableGeometry().topLeft() + QPoint(kHintMargin, kHintMargin);
    // Grabbed before the panel appears, so that it shows what lies beneath. A failed or dark
    // capture is passed on as a null image.
    const QImage capture =
        screen->grabWindow(0, topLeft.x(), topLeft.y(), panel_->width(), panel_->height())
            .toImage()
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage backdrop = capture.isNull() || isDarkBackdrop(capture) ? QImage() : capture;
    panel_->showAt(topLeft, backdrop, screenComposites());
}

void ShortcutHint::hidePanel() {
    visible_ = false;
    if (panel_) {
        panel_->conceal();
    }
}

void ShortcutHint::onRowClicked(int row) {
    // The trigger is usually still down at a click; without the suppression the next poll would
    // bring the panel back.
    hideUntilRelease();
    Q_EMIT actionRequested(row);
}

}  // namespace quilp::host
