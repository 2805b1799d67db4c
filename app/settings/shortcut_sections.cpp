#include "settings/shortcut_sections.h"

#include "settings/settings_page.h"
#include "settings/shortcut_editor.h"

#include "desktop/desktop.h"
#include "store/extensions.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quilp {

namespace {

// The extension that the translation controls of the screenshot card depend on.
const QString kTranslation = QStringLiteral("translation");

}  // namespace

// The member pointer serves both directions: the click handler writes the field through it, and
// the entry in switches_ lets refreshBindings() read the same field. A new switch therefore needs
// no code of its own in refresh().
QCheckBox* DraftSection::addDraftSwitch(const QString& text, const QString& name,
                                        bool DesktopPreferences::*field, const QString& subtitle) {
    QCheckBox* box = addSwitch(text, name, subtitle);
    switches_.append({box, field});
    // clicked() comes from the user only, so a refresh never writes into the draft.
    connect(box, &QCheckBox::clicked, this, [this, field](bool on) {
        page().updateDraft([field, on](DesktopPreferences& draft) { draft.*field = on; });
    });
    return box;
}

// Works like addDraftSwitch() for a whole Shortcut. The left inset of 26 equals that of a switch's
// subtitle, so the editor lines up under the switch it belongs to.
ShortcutEditor* DraftSection::addEditor(const QString& name, Shortcut DesktopPreferences::*field) {
    auto* editor = new ShortcutEditor(name, this);
    editor->setContentsMargins(26, 0, 0, 0);
    body()->addWidget(editor);
    editors_.append({editor, field});
    connect(editor, &ShortcutEditor::edited, this, [this, field](const Shortcut& shortcut) {
        page().updateDraft(
            [field, shortcut](DesktopPreferences& draft) { draft.*field = shortcut; });
    });
    return editor;
}

// The button saves the complete draft, so unsaved edits made in other sections are stored along
// with those of this card.
QPushButton* DraftSection::addSaveButton(const QString& text, const QString& name,
                                         const QString& result, bool sameRow) {
    QPushButton* save = addButton(text, name, true, sameRow);
    connect(save, &QPushButton::clicked, this, [this, result] {
        QPointer<DesktopController> controller(&page().controller());
        // A copy taken at the click: edits made while the save is running do not get into it.
        const DesktopPreferences draft = page().draft();
        // The result text is returned only after the save has finished; if the save throws, it is
        // never reached.
        page().perform([controller, draft, result]() -> QCoro::Task<std::optional<QString>> {
            co_await controller->savePreferences(draft);
            co_return result;
        });
    });
    return save;
}

// Covers only controls made by addDraftSwitch() and addEditor(). Other controls, such as the hint
// key list, must be updated by the section's own refresh().
void DraftSection::refreshBindings() {
    const DesktopPreferences& draft = page().draft();
    for (const auto& [box, field] : switches_) {
        setCheckedQuietly(box, draft.*field);
    }
    for (const auto& [editor, field] : editors_) {
        editor->setShortcut(draft.*field);
    }
}

ScreenshotSection::ScreenshotSection(SettingsPage& page)
    : DraftSection(
          page, QStringLiteral("screenshotSection"), QStringLiteral("截图与识字"),
          QStringLiteral("extensions"),
          QStringLiteral("使用系统选区截图；截图会保存到本机。识字在本机完成，翻译只发送识别出的文"
                         "字到所选翻译来源。")) {
    enabled_ = addDraftSwitch(QStringLiteral("启用截图快捷键"), QStringLiteral("screenshotEnabled"),
                              &DesktopPreferences::screenshotEnabled);
    editor_ = addEditor(QStringLiteral("screenshotEditor"), &DesktopPreferences::screenshot);
    translateEnabled_ = addDraftSwitch(QStringLiteral("启用截图识字翻译快捷键"),
                                       QStringLiteral("screenshotTranslateEnabled"),
                                       &DesktopPreferences::screenshotTranslateEnabled);
    translateEditor_ = addEditor(QStringLiteral("screenshotTranslateEditor"),
                                 &DesktopPreferences::screenshotTranslate);
    // These two and the save button share one row: the first starts it and the other two join with
    // sameRow.
    shoot_ = addButton(QStringLiteral("立即截图"), QStringLiteral("shoot"));
    shootTranslate_ =
        addButton(QStringLiteral("截图识字翻译"), QStringLiteral("shootTranslate"), false, true);
    addSaveButton(QStringLiteral("保存截图快捷键"), QStringLiteral("saveScreenshot"),
                  QStringLiteral("截图快捷键已保存"), true);
    // Both buttons run the same hook and differ only in the flag they pass: false for a plain
    // screenshot, true for one with translation.
    for (const auto& [button, translate] :
         {std::pair{shoot_, false}, std::pair{shootTranslate_, true}}) {
        connect(button, &QPushButton::clicked, this, [this, translate] {
            // The hook is looked up at the click and not run through perform(), so the busy state
            // has to be tested here.
            if (this->page().hooks().screenshot && !this->page().busy()) {
                this->page().hooks().screenshot(translate);
            }
        });
    }
}

// The whole card depends on the screenshot extension; the translation controls inside it are
// hidden separately in refresh().
bool ScreenshotSection::condition() const {
    return page().extensions().enabled(QStringLiteral("screenshot"));
}

void ScreenshotSection::refresh() {
    refreshBindings();
    const DesktopPreferences& draft = page().draft();
    const bool translation = page().extensions().enabled(kTranslation);
    // Follows the draft and not the saved preferences, so the editor can appear as soon as the
    // switch is turned on, before saving.
    editor_->setVisible(draft.screenshotEnabled);
    // The parent is the row widget made by addSwitch(), so a subtitle would be hidden with the
    // box.
    translateEnabled_->parentWidget()->setVisible(translation);
    // Needs both conditions: with the extension off, the editor stays hidden even if the draft
    // still has its shortcut enabled.
    translateEditor_->setVisible(translation && draft.screenshotTranslateEnabled);
    shootTranslate_->setVisible(translation);
    // Without a hook the buttons remain visible but cannot be pressed.
    const bool canShoot = static_cast<bool>(page().hooks().screenshot);
    shoot_->setEnabled(canShoot);
    shootTranslate_->setEnabled(canShoot);
}

NotepadSection::NotepadSection(SettingsPage& page)
    : DraftSection(
          page, QStringLiteral("notepadSection"), QStringLiteral("记事本"),
          QStringLiteral("extensions"),
          QStringLiteral("内容保存在本机；支持自动保存、搜索、标签、置顶和历史版本。云同步接口已预"
                         "留，当前不会上传。")) {
    addDraftSwitch(QStringLiteral("启用记事本快捷键"), QStringLiteral("notepadEnabled"),
                   &DesktopPreferences::notepadEnabled);
    editor_ = addEditor(QStringLiteral("notepadEditor"), &DesktopPreferences::notepad);
    addSaveButton(QStringLiteral("保存记事本快捷键"), QStringLiteral("saveNotepad"),
                  QStringLiteral("记事本快捷键已保存"), false);
    open_ = addButton(QStringLiteral("打开记事本"), QStringLiteral("openNotepad"), false, true);
    connect(open_, &QPushButton::clicked, this, [this] {
        SettingsPage& settings = this->page();
        // leave() does nothing while the page is busy, so this test comes first; otherwise the
        // notepad would open with the settings still showing.
        if (settings.busy() || !settings.hooks().openNotepad) {
            return;
        }
        // Copied before leaving, because the page that owns the hooks deletes itself after
        // leave(). The call below then uses nothing of the page.
        const std::function<void()> openNotepad = settings.hooks().openNotepad;
        settings.leave();
        openNotepad();
    });
}

bool NotepadSection::condition() const {
    return page().extensions().enabled(QStringLiteral("notepad"));
}

void NotepadSection::refresh() {
    refreshBindings();
    editor_->setVisible(page().draft().notepadEnabled);
    open_->setEnabled(static_cast<bool>(page().hooks().openNotepad));
}

ShortcutsSection::ShortcutsSection(SettingsPage& page)
    : DraftSection(page, QStringLiteral("shortcutsSection"), QStringLiteral("快捷键与窗口"),
                   QStringLiteral("shortcuts")) {
    warning_ = addText(QString(), QStringLiteral("controllerWarning"));
    warning_->setStyleSheet(QStringLiteral("color: #8A5A00;"));
    const QList<std::pair<QString, QString>>& commands = page.hooks().desktopCommands;
    if (commands.isEmpty()) {
        addHint();
        addHotkeys();
    } else {
        addDesktopCommands(commands);
    }
    addDraftSwitch(QStringLiteral("关闭按钮收进托盘"), QStringLiteral("closeToTray"),
                   &DesktopPreferences::closeToTray,
                   QStringLiteral("继续在后台记录剪贴板；从托盘菜单选择“退出”才结束程序。"));
    addDraftSwitch(QStringLiteral("最小化时收进托盘"), QStringLiteral("minimizeToTray"),
                   &DesktopPreferences::minimizeToTray);
    addSaveButton(QStringLiteral("保存快捷键与窗口设置"), QStringLiteral("saveShortcuts"),
                  QStringLiteral("快捷键与窗口设置已保存并生效"), false);
}

void ShortcutsSection::addHint() {
    addDraftSwitch(QStringLiteral("启用快捷功能提示"), QStringLiteral("hintEnabled"),
                   &DesktopPreferences::hintEnabled,
                   QStringLiteral("长期设置：关闭并保存后，重启电脑也不会显示。启用时按住提示按键显"
                                  "示，松开后隐藏。"));
    pausedText_ = addText(QStringLiteral("已在本次开机暂停提示。重启电脑后会自动恢复，也可以现在恢"
                                         "复。"),
                          QStringLiteral("hintPausedText"));
    resume_ = addButton(QStringLiteral("立即恢复快捷功能提示"), QStringLiteral("resumeHint"));
    connect(resume_, &QPushButton::clicked, this, [this] {
        QPointer<DesktopController> controller(&this->page().controller());
        this->page().perform([controller]() -> QCoro::Task<std::optional<QString>> {
            co_await controller->resumeHintForBoot();
            co_return QStringLiteral("快捷功能提示已恢复。");
        });
    });

    // The hint's key and its pause shortcut, shown while the hint is on.
    hintOn_ = new QWidget(this);
    hintOn_->setObjectName(QStringLiteral("hintOptions"));
    body()->addWidget(hintOn_);
    auto* hintLayout = new QVBoxLayout(hintOn_);
    hintLayout->setContentsMargins(0, 0, 0, 0);
    auto* modifierRow = new QHBoxLayout;
    auto* modifierLabel = new QLabel(QStringLiteral("提示按键"), hintOn_);
    hintModifier_ = newDropDown(hintOn_, QStringLiteral("hintModifier"));
    for (const QString& modifier : DesktopPreferences::hintModifiers()) {
        hintModifier_->addItem(DesktopPreferences::keyName(modifier), modifier);
    }
    modifierLabel->setBuddy(hintModifier_);
    modifierRow->addWidget(modifierLabel);
    modifierRow->addWidget(hintModifier_, 1);
    hintLayout->addLayout(modifierRow);
    connect(hintModifier_, &QComboBox::activated, this, [this](int index) {
        const QString modifier = hintModifier_->itemData(index).toString();
        this->page().updateDraft(
            [modifier](DesktopPreferences& draft) { draft.hintModifier = modifier; });
    });
    auto* pauseTitle = new QLabel(QStringLiteral("本次开机暂停提示快捷键"), hintOn_);
    QFont bold = pauseTitle->font();
    bold.setBold(true);
    pauseTitle->setFont(bold);
    auto* pauseText =
        new QLabel(QStringLiteral("默认 Ctrl + Shift + H。玩游戏前按一次即可暂停弹窗；"
                                  "重启电脑后自动恢复，也可在此立即恢复。"),
                   hintOn_);
    pauseText->setWordWrap(true);
    pauseText->setStyleSheet(QStringLiteral("color: #6B728E;"));
    hintLayout->addWidget(pauseTitle);
    hintLayout->addWidget(pauseText);
    ShortcutEditor* dismiss =
        addEditor(QStringLiteral("hintDismissEditor"), &DesktopPreferences::hintDismiss);
    body()->removeWidget(dismiss);
    dismiss->setParent(hintOn_);
    hintLayout->addWidget(dismiss);
    hintOff_ = addText(QStringLiteral("快捷功能提示将长期关闭。打开上方开关并保存，即可恢复。"),
                       QStringLiteral("hintOffText"));
}

void ShortcutsSection::addHotkeys() {
    addTitle(QStringLiteral("显示 / 隐藏快捷键"));
    addDraftSwitch(QStringLiteral("启用普通窗口快捷键"), QStringLiteral("toggleEnabled"),
                   &DesktopPreferences::toggleEnabled);
    toggleEditor_ = addEditor(QStringLiteral("toggleEditor"), &DesktopPreferences::toggle);
    addTitle(QStringLiteral("底部快捷栏快捷键"));
    addDraftSwitch(QStringLiteral("启用底部快捷栏快捷键"), QStringLiteral("quickEnabled"),
                   &DesktopPreferences::quickEnabled);
    quickEditor_ = addEditor(QStringLiteral("quickEditor"), &DesktopPreferences::quick);
    addText(
        QStringLiteral("在屏幕底部横向展示，按同一快捷键显示 / 隐藏。点击记录或 Enter 复制后收"
                       "起。"));
    addText(
        QStringLiteral("同一快捷键按一次隐藏，再按一次显示。窗口中也可按 Esc 隐藏。快捷键需包含 "
                       "Ctrl、Alt 或 %1。")
            .arg(DesktopPreferences::keyName(QStringLiteral("Win"))));
}

void ShortcutsSection::addDesktopCommands(const QList<std::pair<QString, QString>>& commands) {
    addText(
        QStringLiteral("快捷功能提示在此桌面上关闭：Wayland 桌面不允许程序读取其他窗口中的按键。"),
        QStringLiteral("hintUnavailable"));
    addTitle(QStringLiteral("在桌面设置中绑定快捷键"));
    addText(QStringLiteral(
        "部分 Wayland 桌面不允许程序自行注册全局快捷键；如未生效，请在桌面的键盘快捷键"
        "设置中新建快捷键，把下面的命令填进去："));
    // One grid, so that the command lines start at one edge whatever the actions' lengths.
    auto* table = new QWidget(this);
    table->setObjectName(QStringLiteral("desktopCommands"));
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (const auto& [action, command] : commands) {
        auto* line = new QLineEdit(command, table);
        line->setObjectName(QStringLiteral("desktopCommandLine"));
        line->setReadOnly(true);
        line->setCursorPosition(0);
        auto* label = new QLabel(action, table);
        label->setBuddy(line);
        auto* copy = new QPushButton(QStringLiteral("复制"), table);
        copy->setObjectName(QStringLiteral("copyDesktopCommand"));
        copy->setAccessibleName(QStringLiteral("复制命令：") + action);
        connect(copy, &QPushButton::clicked, this, [this, command] {
            this->page().perform([command]() -> QCoro::Task<std::optional<QString>> {
                QGuiApplication::clipboard()->setText(command);
                co_return QStringLiteral("命令已复制，可粘贴到桌面的快捷键设置中。");
            });
        });
        grid->addWidget(label, row, 0);
        grid->addWidget(line, row, 1);
        grid->addWidget(copy, row, 2);
        ++row;
    }
    body()->addWidget(table);
}

void ShortcutsSection::refresh() {
    refreshBindings();
    const DesktopPreferences& draft = page().draft();
    const DesktopController& controller = page().controller();
    const std::optional<QString>& warning = controller.statusMessage();
    warning_->setText(warning.value_or(QString()));
    warning_->setVisible(warning.has_value());
    if (hintOn_ == nullptr) {
        return;  // bound in the desktop's settings
    }
    const bool paused = draft.hintEnabled && controller.hintPausedForBoot();
    pausedText_->setVisible(paused);
    resume_->setVisible(paused);
    hintOn_->setVisible(draft.hintEnabled);
    hintOff_->setVisible(!draft.hintEnabled);
    {
        const QSignalBlocker blocker(hintModifier_);
        hintModifier_->setCurrentIndex(hintModifier_->findData(draft.hintModifier));
    }
    toggleEditor_->setVisible(draft.toggleEnabled);
    quickEditor_->setVisible(draft.quickEnabled);
}

}  // namespace quilp
