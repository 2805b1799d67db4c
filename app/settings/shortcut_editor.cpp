/*
 * Edits one key combination through four modifier chips, a key list and a record button. Whichever
 * way the user changes it, the new value is stored in shortcut_ and then announced with edited();
 * setShortcut() stores and shows a value without announcing it. While recording, the editor grabs
 * the keyboard and keyPressEvent() waits for a usable key. Recording ends through
 * setRecording(false), on a result, Escape, a second click, loss of focus or disabling, so the
 * grab is released each time.
 */
#include "settings/shortcut_editor.h"

#include "settings/settings_section.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalBlocker>

namespace quilp {

namespace {

// The digit a shifted digit key gives on a US layout.
std::optional<QChar> shiftedDigit(int qtKey) {
    // The position of a symbol is its digit: ")" is at 0, "%" at 5 and "(" at 9, so "%" gives "5".
    static const QString symbols = QStringLiteral(")!@#$%^&*(");
    // Keys without a character lie above this range and would be cut to 16 bits by the cast below.
    // Qt::Key_Control, 0x01000021, would become 0x21, which is "!", and be read as the digit 1.
    if (qtKey < 0 || qtKey > 0xFFFF) {
        return std::nullopt;
    }
    const qsizetype at = symbols.indexOf(QChar(static_cast<char16_t>(qtKey)));
    if (at < 0) {
        return std::nullopt;
    }
    return QChar(u'0' + static_cast<char16_t>(at));
}

}  // namespace

ShortcutEditor::ShortcutEditor(const QString& objectName, QWidget* parent) : QWidget(parent) {
    setObjectName(objectName);
    // Its chips, key list and "录制" take the keyboard; the editor itself only while recording.
    setFocusPolicy(Qt::ClickFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    control_ = chip(QStringLiteral("Ctrl"), QStringLiteral("ctrl"));
    alt_ = chip(QStringLiteral("Alt"), QStringLiteral("alt"));
    shift_ = chip(QStringLiteral("Shift"), QStringLiteral("shift"));
    meta_ = chip(DesktopPreferences::keyName(QStringLiteral("Win")), QStringLiteral("win"));
    key_ = newDropDown(this, QStringLiteral("key"));
    key_->addItems(Shortcut::keys());
    key_->setMinimumWidth(96);
    record_ = new QPushButton(QStringLiteral("录制"), this);
    record_->setObjectName(QStringLiteral("record"));
    record_->setCheckable(true);
    record_->setCursor(Qt::PointingHandCursor);
    record_->setToolTip(QStringLiteral("按下新的组合键；Esc 取消"));
    for (QWidget* part : {static_cast<QWidget*>(control_), static_cast<QWidget*>(alt_),
                          static_cast<QWidget*>(shift_), static_cast<QWidget*>(meta_),
                          static_cast<QWidget*>(key_), static_cast<QWidget*>(record_)}) {
        layout->addWidget(part);
    }
    layout->addStretch();

    // Makes the click handler for one modifier. shortcut_ is stored before the signal, so a
    // receiver that answers with setShortcut() has the last word, and the signal carries a local
    // copy that such a call cannot alter.
    auto flag = [this](bool Shortcut::*member) {
        return [this, member](bool on) {
            Shortcut changed = shortcut_;
            changed.*member = on;
            shortcut_ = changed;
            Q_EMIT edited(changed);
        };
    };
    connect(control_, &QPushButton::clicked, this, flag(&Shortcut::control));
    connect(alt_, &QPushButton::clicked, this, flag(&Shortcut::alt));
    connect(shift_, &QPushButton::clicked, this, flag(&Shortcut::shift));
    connect(meta_, &QPushButton::clicked, this, flag(&Shortcut::meta));
    // activated comes from the user's choice only, so display() changing the index does not count
    // as an edit.
    connect(key_, &QComboBox::activated, this, [this](int index) {
        Shortcut changed = shortcut_;
        changed.key = key_->itemText(index);
        shortcut_ = changed;
        Q_EMIT edited(changed);
    });
    // clicked passes the new checked state, so a second click on the button stops the recording.
    connect(record_, &QPushButton::clicked, this, &ShortcutEditor::setRecording);
    display(shortcut_);
}

QPushButton* ShortcutEditor::chip(const QString& label, const QString& name) {
    auto* button = new QPushButton(label, this);
    button->setObjectName(name);
    button->setCheckable(true);
    button->setProperty("glassRole", QStringLiteral("chip"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void ShortcutEditor::setShortcut(const Shortcut& shortcut) {
    shortcut_ = shortcut;
    display(shortcut);
}

void ShortcutEditor::display(const Shortcut& shortcut) {
    const std::pair<QPushButton*, bool> chips[] = {{control_, shortcut.control},
                                                   {alt_, shortcut.alt},
                                                   {shift_, shortcut.shift},
                                                   {meta_, shortcut.meta}};
    for (const auto& [button, on] : chips) {
        const QSignalBlocker blocker(button);
        button->setChecked(on);
    }
    const QSignalBlocker blocker(key_);
    // A key that is not in the list gives index -1, which leaves the box blank while shortcut_
    // keeps the value.
    key_->setCurrentIndex(key_->findText(shortcut.key));
}

void ShortcutEditor::setRecording(bool on) {
    // The flag is set before any focus moves, so the focus event caused below by ending a
    // recording does not end it a second time.
    recording_ = on;
    {
        const QSignalBlocker blocker(record_);
        record_->setChecked(on);
    }
    record_->setText(on ? QStringLiteral("请按组合键…") : QStringLiteral("录制"));
    if (on) {
        setFocus(Qt::OtherFocusReason);
        // While recording, every key reaches the editor, also combinations taken as hotkeys.
        grabKeyboard();
    } else {
        releaseKeyboard();
        // The focus goes back to the button only if the editor still has it; when recording ended
        // because the user went elsewhere, it stays there.
        if (hasFocus()) {
            record_->setFocus(Qt::OtherFocusReason);
        }
    }
}

// Turns a key press into a shortcut, or returns nothing for keys it cannot name, such as a
// modifier alone. A modifier is not required: F5 by itself gives "F5" with the four flags false.
std::optional<Shortcut> ShortcutEditor::fromKeyPress(int qtKey, Qt::KeyboardModifiers modifiers) {
    QString name;
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
        name = QChar(u'A' + static_cast<char16_t>(qtKey - Qt::Key_A));
    } else if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
        name = QChar(u'0' + static_cast<char16_t>(qtKey - Qt::Key_0));
    } else if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) {
        // The function keys are numbered in sequence, so Qt::Key_F5 is 4 past Qt::Key_F1 and gives
        // "F5".
        name = QStringLiteral("F%1").arg(qtKey - Qt::Key_F1 + 1);
    } else if (const std::optional<QChar> digit = shiftedDigit(qtKey);
               digit && modifiers.testFlag(Qt::ShiftModifier)) {
        // With Shift held, a digit key may arrive as its symbol: Shift+2 on a US layout comes as
        // "@" and is stored as "2" with the shift flag.
        name = *digit;
    } else {
        return std::nullopt;
    }
    Shortcut shortcut;
    shortcut.key = name;
    shortcut.control = modifiers.testFlag(Qt::ControlModifier);
    shortcut.alt = modifiers.testFlag(Qt::AltModifier);
    shortcut.shift = modifiers.testFlag(Qt::ShiftModifier);
    shortcut.meta = modifiers.testFlag(Qt::MetaModifier);
    return shortcut;
}

void ShortcutEditor::keyPressEvent(QKeyEvent* event) {
    if (!recording_) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Accepted even when the key turns out unusable, so that it does not travel on to the parent
    // widgets during a recording.
    event->accept();
    if (event->key() == Qt::Key_Escape) {
        // Escape leaves shortcut_ as it was and emits nothing.
        setRecording(false);
        return;
    }
    const std::optional<Shortcut> pressed = fromKeyPress(event->key(), event->modifiers());
    if (!pressed) {
        return;  // a modifier alone, or a key outside the list: keep waiting
    }
    // The keyboard is released before edited() is emitted, so receivers do not run under the grab.
    setRecording(false);
    shortcut_ = *pressed;
    display(shortcut_);
    Q_EMIT edited(shortcut_);
}

void ShortcutEditor::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // Without this the grab would go on, and keys meant for another widget would still land here.
    if (recording_ && !hasFocus()) {
        setRecording(false);
    }
}

void ShortcutEditor::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Qt also sends this event when a parent is disabled, as the settings page does with its
    // content while an action runs.
    if (event->type() == QEvent::EnabledChange && !isEnabled() && recording_) {
        setRecording(false);
    }
}

}  // namespace quilp
