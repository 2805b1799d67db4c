#pragma once

#include "desktop/desktop_preferences.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QKeyEvent;
class QPushButton;

namespace quilp {

// Edits one shortcut: toggle chips "Ctrl", "Alt", "Shift", "Win" and a drop-down of the key
// names, or "录制", which takes the next key combination pressed. Every change hands a changed
// copy to edited(); the editor shows what it is given by setShortcut().
class ShortcutEditor : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutEditor(const QString& objectName, QWidget* parent = nullptr);

    void setShortcut(const Shortcut& shortcut);
    const Shortcut& shortcut() const { return shortcut_; }
    bool recording() const { return recording_; }

    // The shortcut a key press stands for, or none for a key outside the key list.
    static std::optional<Shortcut> fromKeyPress(int qtKey, Qt::KeyboardModifiers modifiers);

Q_SIGNALS:
    void edited(const quilp::Shortcut& shortcut);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void display(const Shortcut& shortcut);
    void setRecording(bool on);
    QPushButton* chip(const QString& label, const QString& name);

    Shortcut shortcut_;
    bool recording_ = false;
    QPushButton* control_;
    QPushButton* alt_;
    QPushButton* shift_;
    QPushButton* meta_;
    QComboBox* key_;
    QPushButton* record_;
};

}  // namespace quilp
