#pragma once

#include "desktop/desktop_preferences.h"
#include "settings/settings_section.h"

#include <QCoroTask>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace quilp {

class ShortcutEditor;

// Sections whose controls edit the draft of the desktop preferences; each save button stores
// the whole draft.
class DraftSection : public SettingsSection {
    Q_OBJECT
public:
    using SettingsSection::SettingsSection;

protected:
    // A switch bound to a boolean of the draft.
    QCheckBox* addDraftSwitch(const QString& text, const QString& name,
                              bool DesktopPreferences::*field, const QString& subtitle = {});
    // An editor bound to a shortcut of the draft.
    ShortcutEditor* addEditor(const QString& name, Shortcut DesktopPreferences::*field);
    // Saves the draft and reports the text.
    QPushButton* addSaveButton(const QString& text, const QString& name, const QString& result,
                               bool sameRow);
    // Shows each bound control from the draft.
    void refreshBindings();

private:
    QList<std::pair<QCheckBox*, bool DesktopPreferences::*>> switches_;
    QList<std::pair<ShortcutEditor*, Shortcut DesktopPreferences::*>> editors_;
};

// "截图与识字".
class ScreenshotSection : public DraftSection {
    Q_OBJECT
public:
    explicit ScreenshotSection(SettingsPage& page);
    bool condition() const override;
    void refresh() override;

private:
    QCheckBox* enabled_;
    ShortcutEditor* editor_;
    QCheckBox* translateEnabled_;
    ShortcutEditor* translateEditor_;
    QPushButton* shoot_;
    QPushButton* shootTranslate_;
};

// "记事本".
class NotepadSection : public DraftSection {
    Q_OBJECT
public:
    explicit NotepadSection(SettingsPage& page);
    bool condition() const override;
    void refresh() override;

private:
    ShortcutEditor* editor_;
    QPushButton* open_;
};

// "快捷键与窗口".
class ShortcutsSection : public DraftSection {
    Q_OBJECT
public:
    explicit ShortcutsSection(SettingsPage& page);
    void refresh() override;

private:
    void addHint();
    void addHotkeys();
    // Where no program may grab keys: the command for each action, to bind on the desktop.
    void addDesktopCommands(const QList<std::pair<QString, QString>>& commands);

    QLabel* warning_;
    // The hint and the hotkeys, none while the desktop binds the commands.
    QLabel* pausedText_ = nullptr;
    QPushButton* resume_ = nullptr;
    QWidget* hintOn_ = nullptr;
    QComboBox* hintModifier_ = nullptr;
    QLabel* hintOff_ = nullptr;
    ShortcutEditor* toggleEditor_ = nullptr;
    ShortcutEditor* quickEditor_ = nullptr;
};

}  // namespace quilp
