// The draft of the desktop preferences, the shortcut editor, login startup, the hint pause and
// the sections whose back end is plugged in from elsewhere.
#include "settings/settings_fixture.h"

#include "settings/shortcut_editor.h"

#include "settings/extensions_page.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace quilp {
namespace {

using test::run;
using test::wait;

// Drives the settings page through its widgets and compares three places: the page's draft, the
// controller's preferences in force and the text in the store. The fake host records the calls to
// the system, and the fake dialogs record what the user would have been told. Tests are built
// around the rule that an edit stays in the draft until a save succeeds.
class SettingsDraftTest : public test::SettingsFixture {
protected:
    ShortcutEditor* editor(const QString& name) { return find<ShortcutEditor>(name); }

    // Setting the index from code does not emit activated(), which Qt reserves for a choice by the
    // user, so the signal is emitted by hand. The key must be in the list: for an unknown text
    // findText() gives -1, which clears the selection.
    void chooseKey(const QString& editorName, const QString& key) {
        auto* box = editor(editorName)->findChild<QComboBox*>(QStringLiteral("key"));
        const int index = box->findText(key);
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }
};

TEST_F(SettingsDraftTest, EveryEditOnlyChangesTheDraftUntilASaveButton) {
    run(extensions_->setState(QStringLiteral("notepad"), true, true));
    const DesktopPreferences stored = controller_->preferences();
    page();
    // Forgets the calls made up to here, so that the count of setHotkeys below covers the edits
    // alone. It is the proof that editing a shortcut registers nothing with the system.
    host_.calls.clear();

    chooseKey(QStringLiteral("notepadEditor"), QStringLiteral("M"));
    editor(QStringLiteral("notepadEditor"))
        ->findChild<QPushButton*>(QStringLiteral("ctrl"))
        ->click();
    find<QCheckBox>(QStringLiteral("closeToTray"))->click();
    EXPECT_EQ(page().draft().notepad.key, QStringLiteral("M"));
    EXPECT_TRUE(page().draft().notepad.control);
    EXPECT_FALSE(page().draft().closeToTray);
    EXPECT_EQ(controller_->preferences(), stored);
    EXPECT_EQ(host_.count(QStringLiteral("setHotkeys")), 0);

    // The save button of another section stores the whole draft.
    click(QStringLiteral("saveShortcuts"));
    EXPECT_EQ(message(), QStringLiteral("快捷键与窗口设置已保存并生效"));
    EXPECT_EQ(controller_->preferences().notepad.key, QStringLiteral("M"));
    EXPECT_TRUE(controller_->preferences().notepad.control);
    EXPECT_FALSE(controller_->preferences().closeToTray);
    EXPECT_EQ(DesktopPreferences::decode(*wait(store_->setting(QStringLiteral("desktop")))),
              controller_->preferences());
}

// Installed by the system's package manager: updates come through it, not from this page.
TEST_F(SettingsDraftTest, AProgramOfThePackageManagerOffersNoDownload) {
    hooks_.updatesBySystem = true;
    // An update check is plugged in on purpose. Without it the button would be disabled for lack
    // of a back end; with it, the package manager is the reason why both buttons are hidden.
    hooks_.checkUpdate = []() -> QCoro::Task<std::optional<AppRelease>> {
        co_return std::nullopt;
    };
    // isVisibleTo() tells whether the widget would be seen if the page were shown. It does not
    // depend on the page's window being open, as isVisible() would.
    EXPECT_FALSE(find(QStringLiteral("checkUpdate"))->isVisibleTo(&page()));
    EXPECT_FALSE(find(QStringLiteral("installUpdate"))->isVisibleTo(&page()));
    EXPECT_TRUE(find<QLabel>(QStringLiteral("updateSource"))
                    ->text()
                    .startsWith(QStringLiteral("Quilp 由系统的软件包管理器安装")));
}

TEST_F(SettingsDraftTest, SaveButtonsReportTheirOwnTexts) {
    // Both modules are installed and enabled first, because their sections with the save buttons
    // belong to them.
    run(extensions_->setState(QStringLiteral("notepad"), true, true));
    run(extensions_->setState(QStringLiteral("screenshot"), true, true));
    const struct {
        const char* button;
        const char* text;
    } cases[] = {
        {"saveScreenshot", "截图快捷键已保存"},
        {"saveNotepad", "记事本快捷键已保存"},
        {"saveShortcuts", "快捷键与窗口设置已保存并生效"},
    };
    for (const auto& c : cases) {
        click(QString::fromLatin1(c.button));
        EXPECT_EQ(message(), QString::fromUtf8(c.text)) << c.button;
    }
}

// The toggle shortcut already has the modifiers of the quick one, so changing its key to C makes
// the two equal. The clash is found before anything is stored or sent to the host: the preferences
// stay equal to the old ones and setHotkeys is not called. The user is told twice, in the page's
// message and in a dialog.
TEST_F(SettingsDraftTest, TheSameCombinationForTwoWindowShortcutsIsRefused) {
    const DesktopPreferences stored = controller_->preferences();
    chooseKey(QStringLiteral("toggleEditor"), QStringLiteral("C"));  // Alt + Shift + C, as quick
    host_.calls.clear();
    click(QStringLiteral("saveShortcuts"));
    EXPECT_EQ(message(), QStringLiteral("普通窗口与底部快捷栏需要使用不同的快捷键"));
    ASSERT_FALSE(dialogs_.notices.isEmpty());
    EXPECT_EQ(dialogs_.notices.last().title, QStringLiteral("操作未完成"));
    EXPECT_EQ(controller_->preferences(), stored);
    EXPECT_EQ(host_.count(QStringLiteral("setHotkeys")), 0);
    // The draft keeps the user's edit so it can be corrected.
    EXPECT_EQ(page().draft().toggle.key, QStringLiteral("C"));
}

TEST_F(SettingsDraftTest, AHotkeyHeldElsewhereKeepsTheOldOnesRegistered) {
    const DesktopPreferences stored = controller_->preferences();
    // Refuses a registration by its content: just those whose toggle key is K fail. The controller
    // first tries K, is refused and then registers the previous set again, which passes. That is
    // why the last recorded argument holds V. Key codes of letters equal their capital letters, so
    // they can be compared with character constants.
    host_.refuseHotkeys = [](const Value& argument) {
        return argument[QStringLiteral("toggleKey")].toInt() == 'K';
    };
    chooseKey(QStringLiteral("toggleEditor"), QStringLiteral("K"));
    click(QStringLiteral("saveShortcuts"));
    EXPECT_EQ(message(), QStringLiteral("快捷键已被其他程序占用，请更换组合"));
    EXPECT_EQ(controller_->preferences(), stored);
    EXPECT_EQ(host_.lastArgument[QStringLiteral("setHotkeys")][QStringLiteral("toggleKey")].toInt(),
              'V');
}

TEST_F(SettingsDraftTest, ShortcutControlsFollowTheirSwitches) {
    const struct {
        const char* toggle;
        const char* editor;
    } cases[] = {{"toggleEnabled", "toggleEditor"}, {"quickEnabled", "quickEditor"}};
    // Each switch is clicked twice: off hides its editor, on brings it back, so the shortcut can
    // be edited again without reloading the page.
    for (const auto& c : cases) {
        auto* box = find<QCheckBox>(QString::fromLatin1(c.toggle));
        EXPECT_TRUE(editor(QString::fromLatin1(c.editor))->isVisibleTo(&page()));
        box->click();
        EXPECT_FALSE(editor(QString::fromLatin1(c.editor))->isVisibleTo(&page())) << c.editor;
        box->click();
        EXPECT_TRUE(editor(QString::fromLatin1(c.editor))->isVisibleTo(&page())) << c.editor;
    }
    auto* hint = find<QCheckBox>(QStringLiteral("hintEnabled"));
    hint->click();
    EXPECT_FALSE(find<QWidget>(QStringLiteral("hintOptions"))->isVisibleTo(&page()));
    EXPECT_TRUE(find<QLabel>(QStringLiteral("hintOffText"))->isVisibleTo(&page()));
    // Switched on again because the options were hidden with the hint. The modifier is then chosen
    // like a key in chooseKey(), with activated() emitted by hand.
    hint->click();
    auto* modifier = find<QComboBox>(QStringLiteral("hintModifier"));
    modifier->setCurrentIndex(2);
    Q_EMIT modifier->activated(2);
    EXPECT_EQ(page().draft().hintModifier, QStringLiteral("Shift"));
}

// Where the desktop binds the commands (Wayland), the section shows each command with a copy
// button in place of the hint and the hotkey editors, and says why the hint is off.
TEST_F(SettingsDraftTest, DesktopBoundCommandsReplaceTheHintAndTheHotkeyEditors) {
    hooks_.desktopCommands = {
        {QStringLiteral("显示或隐藏主窗口"), QStringLiteral("/usr/bin/quilp --toggle")},
        {QStringLiteral("截图"), QStringLiteral("/usr/bin/quilp --screenshot")}};
    // The controls must not exist at all, which is stricter than being hidden: the lookup gives
    // null.
    for (const char* name : {"hintEnabled", "hintModifier", "toggleEditor", "quickEditor"}) {
        EXPECT_EQ(find<QWidget>(QString::fromLatin1(name)), nullptr) << name;
    }
    EXPECT_TRUE(find<QLabel>(QStringLiteral("hintUnavailable"))
                    ->text()
                    .contains(QStringLiteral("Wayland")));
    const QList<QLineEdit*> lines =
        page().findChildren<QLineEdit*>(QStringLiteral("desktopCommandLine"));
    const QList<QPushButton*> copies =
        page().findChildren<QPushButton*>(QStringLiteral("copyDesktopCommand"));
    ASSERT_EQ(lines.size(), 2);
    ASSERT_EQ(copies.size(), 2);
    // Lines and buttons are paired by position, which works because findChildren() returns both in
    // the order in which the rows were built. Copying is an action of the page, so the test waits
    // until the page is idle before it reads the real clipboard; otherwise it could still see the
    // text of the row before.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i]->text(), hooks_.desktopCommands[i].second);
        EXPECT_TRUE(lines[i]->isReadOnly());
        copies[i]->click();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !page().busy(); }, 10000));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), hooks_.desktopCommands[i].second);
        EXPECT_EQ(message(), QStringLiteral("命令已复制，可粘贴到桌面的快捷键设置中。"));
    }
    // The rest of the section works as anywhere.
    EXPECT_NE(find<QCheckBox>(QStringLiteral("closeToTray")), nullptr);
    click(QStringLiteral("saveShortcuts"));
    EXPECT_EQ(message(), QStringLiteral("快捷键与窗口设置已保存并生效"));
}

// The pause is set through the controller while the page exists, and the page has to follow
// without being reopened: button and text appear, and the button goes again after resuming. The
// last check reads the store, as a pause left there would outlast the controller's own flag.
TEST_F(SettingsDraftTest, ThePausedHintCanBeResumed) {
    EXPECT_FALSE(find(QStringLiteral("resumeHint"))->isVisibleTo(&page()));
    run(controller_->pauseHintForBoot());
    EXPECT_TRUE(find(QStringLiteral("resumeHint"))->isVisibleTo(&page()));
    EXPECT_TRUE(find<QLabel>(QStringLiteral("hintPausedText"))->isVisibleTo(&page()));
    click(QStringLiteral("resumeHint"));
    EXPECT_EQ(message(), QStringLiteral("快捷功能提示已恢复。"));
    EXPECT_FALSE(controller_->hintPausedForBoot());
    EXPECT_FALSE(find(QStringLiteral("resumeHint"))->isVisibleTo(&page()));
    EXPECT_EQ(wait(store_->setting(QStringLiteral("hintPausedBootEpoch"))), QString());
}

TEST_F(SettingsDraftTest, TheControllersWarningLeadsTheShortcutSection) {
    auto* warning = find<QLabel>(QStringLiteral("controllerWarning"));
    EXPECT_FALSE(warning->isVisibleTo(&page()));
    // Neither the new nor the old shortcuts can be registered again.
    host_.refuse.insert(QStringLiteral("setHotkeys"),
                        {QStringLiteral("hotkey_conflict"), QStringLiteral("占用")});
    chooseKey(QStringLiteral("toggleEditor"), QStringLiteral("K"));
    click(QStringLiteral("saveShortcuts"));
    EXPECT_EQ(message(), QStringLiteral("占用"));
    EXPECT_TRUE(warning->isVisibleTo(&page()));
    EXPECT_EQ(warning->text(), QStringLiteral("原快捷键恢复失败，请重新设置"));
}

// Walks the login entry through its states: not registered, on, shown or hidden at login, off, and
// refused by the system. Each click starts an action that asks the host, so the page has to be
// idle again before its message, switch and status are read.
TEST_F(SettingsDraftTest, LoginStartupSwitches) {
    auto* startup = find<QCheckBox>(QStringLiteral("startupEnabled"));
    auto* status = find<QLabel>(QStringLiteral("startupStatus"));
    EXPECT_EQ(status->text(), QStringLiteral("系统启动项：未登记"));
    startup->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !page().busy(); }));
    EXPECT_EQ(message(), QStringLiteral("已开启开机自动启动"));
    EXPECT_TRUE(startup->isChecked());
    EXPECT_EQ(status->text(), QStringLiteral("系统启动项：已启用"));
    EXPECT_TRUE(find<QLabel>(QStringLiteral("startupTarget"))->isVisibleTo(&page()));

    auto* shown = find<QCheckBox>(QStringLiteral("showOnLogin"));
    // The starting value is read and not assumed, so the expected text and the argument sent to
    // the host hold for either default.
    const bool wasShown = shown->isChecked();
    shown->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !page().busy(); }));
    EXPECT_EQ(message(), wasShown ? QStringLiteral("登录后将在后台启动")
                                  : QStringLiteral("登录后将显示普通窗口"));
    EXPECT_EQ(
        host_.lastArgument[QStringLiteral("startupSet")][QStringLiteral("showOnLogin")].toBool(),
        !wasShown);

    startup->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !page().busy(); }));
    EXPECT_EQ(message(), QStringLiteral("已关闭开机自动启动"));
    EXPECT_FALSE(startup->isChecked());

    // The system switches the entry off: the switch shows the real state and the reason.
    host_.blockStartup = true;
    startup->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !page().busy(); }));
    EXPECT_EQ(message(), QStringLiteral("系统未启用此设置，请检查系统登录项权限"));
    EXPECT_FALSE(startup->isChecked());
    EXPECT_EQ(
        status->text(),
        QStringLiteral("系统启动项：已被 Windows 禁用，请在任务管理器的“启动应用”中启用 Quilp"));

    click(QStringLiteral("refreshStartup"));
    EXPECT_EQ(message(), QStringLiteral("已重新读取系统启动项状态"));
}

// The counterpart of the next test, with no hook set. Buttons stay visible but disabled, the
// account part is hidden, and the usage line shows zeros in place of missing numbers.
TEST_F(SettingsDraftTest, SectionsWithoutTheirBackEndKeepTheirButtonsDisabled) {
    for (const char* name : {"openAccount", "checkUpdate", "configureModel", "configureBaidu"}) {
        EXPECT_FALSE(find(QString::fromLatin1(name))->isEnabled()) << name;
    }
    EXPECT_FALSE(find<QWidget>(QStringLiteral("accountSync"))->isVisibleTo(&page()));
    EXPECT_EQ(find<QLabel>(QStringLiteral("usageFirst"))->text(),
              QStringLiteral("剪贴板收集 0 次 · 截图 0 次"));
}

// Sets every hook used here before the page is first looked at, then goes section by section. The
// hooks hold references to local variables, so the test can change what a back end answers while
// the page is open: release and saveModel are replaced halfway, and pulled, pushed and installed
// record what arrived.
TEST_F(SettingsDraftTest, PluggedInBackEndsDriveTheirSections) {
    bool pulled = false;
    bool pushed = false;
    hooks_.signedIn = [] {
        return true;
    };
    hooks_.pullPreferences = [this, &pulled]() -> QCoro::Task<> {
        pulled = true;
        // The pull changes two values in two ways: the retention directly in the store,
        // minimizeToTray through the controller. The checks after the click require the page to
        // reload both, so it cannot rely on the controller's news alone.
        wait(store_->setSetting(QStringLiteral("retentionDays"), QStringLiteral("7")));
        DesktopPreferences fromAccount = controller_->preferences();
        fromAccount.minimizeToTray = false;
        co_await controller_->savePreferences(fromAccount);
    };
    hooks_.pushPreferences = [&pushed]() -> QCoro::Task<> {
        pushed = true;
        co_return;
    };
    hooks_.localUsage = []() -> QCoro::Task<QMap<QString, qint64>> {
        // Two counters are given and two left out. The lines must show 12 and 3 for the first and
        // 0 for screenshots and translations, so a missing key counts as zero.
        co_return QMap<QString, qint64>{{QStringLiteral("clipboard"), 12},
                                        {QStringLiteral("notepad"), 3}};
    };
    std::optional<AppRelease> release = AppRelease{.version = QStringLiteral("0.9.4"),
                                                   .url = {},
                                                   .sha256 = {},
                                                   .notes = QStringLiteral("新功能"),
                                                   .build = 20};
    std::optional<AppRelease> installed;
    hooks_.checkUpdate = [&release]() -> QCoro::Task<std::optional<AppRelease>> {
        co_return release;
    };
    hooks_.installUpdate = [&installed](AppRelease r) -> QCoro::Task<> {
        installed = r;
        co_return;
    };
    bool saveModel = false;
    hooks_.configureModel = [&saveModel](QWidget*) -> QCoro::Task<bool> {
        co_return saveModel;
    };
    hooks_.configureBaidu = [](QWidget*) -> QCoro::Task<bool> {
        co_return true;
    };

    // The counters come from a coroutine and may arrive after the page is built, so the text is
    // waited for. Once the second line is right, the first can be checked directly.
    ASSERT_TRUE(QTest::qWaitFor([this] {
        return find<QLabel>(QStringLiteral("usageSecond"))->text() ==
               QStringLiteral("翻译 0 次 · 记事本打开 3 次");
    }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("usageFirst"))->text(),
              QStringLiteral("剪贴板收集 12 次 · 截图 0 次"));

    EXPECT_TRUE(find<QWidget>(QStringLiteral("accountSync"))->isVisibleTo(&page()));
    click(QStringLiteral("pullPreferences"));
    EXPECT_TRUE(pulled);
    EXPECT_EQ(message(), QStringLiteral("账号设置已应用到本机"));
    EXPECT_FALSE(page().draft().minimizeToTray);
    EXPECT_EQ(page().retention(), 7);
    click(QStringLiteral("pushPreferences"));
    EXPECT_TRUE(pushed);
    EXPECT_EQ(message(), QStringLiteral("当前设备设置已保存到账号"));

    EXPECT_FALSE(find(QStringLiteral("installUpdate"))->isVisibleTo(&page()));
    click(QStringLiteral("checkUpdate"));
    EXPECT_TRUE(message()->startsWith(QStringLiteral("发现新版本 ")));
    EXPECT_TRUE(find(QStringLiteral("installUpdate"))->isVisibleTo(&page()));
    click(QStringLiteral("installUpdate"));
    EXPECT_EQ(message(), QStringLiteral("更新正在安装"));
    ASSERT_TRUE(installed.has_value());
    EXPECT_EQ(installed->build, 20);
    // The hook again returns a release, but this one, build 19, is not newer than the running
    // program, while build 20 was. The page has to make that comparison itself and also withdraw
    // the install button offered before. Raising the program's own version means raising these
    // numbers too.
    release = AppRelease{.version = QStringLiteral("0.9.3"),
                         .url = {},
                         .sha256 = {},
                         .notes = QString(),
                         .build = 19};
    click(QStringLiteral("checkUpdate"));
    EXPECT_EQ(message(), QStringLiteral("当前已是最新版本"));
    EXPECT_FALSE(find(QStringLiteral("installUpdate"))->isVisibleTo(&page()));

    // A cancelled provider dialog says nothing and keeps the provider.
    click(QStringLiteral("configureModel"));
    EXPECT_FALSE(message().has_value());
    EXPECT_EQ(extensions_->translationSource(), QStringLiteral("official"));
    saveModel = true;
    click(QStringLiteral("configureModel"));
    EXPECT_EQ(message(), QStringLiteral("大模型 API 设置已保存"));
    EXPECT_EQ(extensions_->translationSource(), QStringLiteral("own"));
    click(QStringLiteral("configureBaidu"));
    EXPECT_EQ(message(), QStringLiteral("百度翻译设置已保存，已设为默认翻译方式"));
    EXPECT_EQ(extensions_->translationSource(), QStringLiteral("baidu"));
    EXPECT_EQ(find<QComboBox>(QStringLiteral("translationSource"))->currentData().toString(),
              QStringLiteral("baidu"));
}

TEST_F(SettingsDraftTest, TranslationSourceDropDown) {
    auto* sources = find<QComboBox>(QStringLiteral("translationSource"));
    QStringList labels;
    for (int i = 0; i < sources->count(); ++i) {
        // Joins the visible text and the stored value, so one comparison covers the labels, the
        // values and their order. The order matters below, where index 1 stands for "own".
        labels << sources->itemText(i) + QLatin1Char('=') + sources->itemData(i).toString();
    }
    EXPECT_EQ(labels,
              (QStringList{"账号翻译（需要登录）=official", "自定义大模型=own", "百度翻译=baidu"}));
    sources->setCurrentIndex(1);
    Q_EMIT sources->activated(1);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !page().busy(); }));
    EXPECT_EQ(message(), QStringLiteral("翻译来源已保存"));
    EXPECT_EQ(extensions_->translationSource(), QStringLiteral("own"));
}

TEST(ShortcutEditorTest, KeyPressesBecomeShortcuts) {
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* label;  // "" when the key is not one of the list
    } cases[] = {
        {Qt::Key_C, Qt::AltModifier | Qt::ShiftModifier, "Alt + Shift + C"},
        {Qt::Key_F12, Qt::ControlModifier, "Ctrl + F12"},
        {Qt::Key_7, Qt::MetaModifier, "Super + 7"},
        {Qt::Key_Ampersand, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl + Shift + 7"},
        {Qt::Key_Shift, Qt::ShiftModifier, ""},
        {Qt::Key_F13, Qt::ControlModifier, ""},
        {Qt::Key_Space, Qt::ControlModifier, ""},
    };
    for (const auto& c : cases) {
        const std::optional<Shortcut> shortcut = ShortcutEditor::fromKeyPress(c.key, c.modifiers);
        // No result is compared as a null QString, which Qt treats as equal to an empty one; that
        // is how the last three rows match.
        EXPECT_EQ(shortcut ? shortcut->label() : QString(), QString::fromLatin1(c.label))
            << c.label;
    }
}

TEST(ShortcutEditorTest, RecordingTakesTheNextCombination) {
    ShortcutEditor editor(QStringLiteral("editor"));
    editor.setShortcut(Shortcut{QStringLiteral("V"), false, true, true, false});
    editor.show();
    // Connected after setShortcut(), so the list collects what the user does from here on and its
    // size tells exactly how many edits were announced.
    QList<Shortcut> edits;
    QObject::connect(&editor, &ShortcutEditor::edited,
                     [&edits](const Shortcut& shortcut) { edits << shortcut; });
    editor.findChild<QPushButton*>(QStringLiteral("record"))->click();
    ASSERT_TRUE(editor.recording());
    QTest::keyClick(&editor, Qt::Key_Shift, Qt::ShiftModifier);  // a modifier alone: keep waiting
    EXPECT_TRUE(editor.recording());
    // The new combination replaces the old one as a whole: Shift, which the previous shortcut may
    // have had, is off afterwards, and the chips and the key list show the recorded values.
    QTest::keyClick(&editor, Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(editor.recording());
    ASSERT_EQ(edits.size(), 1);
    EXPECT_EQ(edits[0].label(), QStringLiteral("Ctrl + Alt + Q"));
    EXPECT_TRUE(editor.findChild<QPushButton*>(QStringLiteral("ctrl"))->isChecked());
    EXPECT_FALSE(editor.findChild<QPushButton*>(QStringLiteral("shift"))->isChecked());
    EXPECT_EQ(editor.findChild<QComboBox*>(QStringLiteral("key"))->currentText(),
              QStringLiteral("Q"));

    // Escape ends the recording without an edit, so the count stays at 1 and the shortcut at Ctrl
    // + Alt + Q. The chip clicked next builds on that: it announces a second edit at once, with
    // the key Q kept.
    editor.findChild<QPushButton*>(QStringLiteral("record"))->click();
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_FALSE(editor.recording());
    EXPECT_EQ(edits.size(), 1);
    // The chips: "Super" (the stored "Win") changes the meta flag.
    editor.findChild<QPushButton*>(QStringLiteral("win"))->click();
    ASSERT_EQ(edits.size(), 2);
    EXPECT_TRUE(edits[1].meta);
    EXPECT_EQ(edits[1].key, QStringLiteral("Q"));
}

// The same fixture under another name, which groups the tests of the modules page.
class ExtensionsPageTest : public test::SettingsFixture {};

TEST_F(ExtensionsPageTest, ModulesInstallEnableDisableAndUninstall) {
    find(QStringLiteral("openExtensions"))->click();
    // The modules page opens as a child of the settings page, so it is found there by type, and
    // its disappearance later shows that the user is back.
    auto* extensionsPage = page().findChild<ExtensionsPage*>();
    ASSERT_NE(extensionsPage, nullptr);
    auto* card = extensionsPage->findChild<QWidget*>(QStringLiteral("module_screenshot"));
    auto* action = card->findChild<QPushButton*>(QStringLiteral("action"));
    auto* enabled = card->findChild<QCheckBox*>(QStringLiteral("enabled"));
    // Each change of a module is written asynchronously. Button text, check box and state are
    // valid once the page is no longer busy.
    const auto idle = [&] {
        return QTest::qWaitFor([&] { return !extensionsPage->busy(); });
    };

    EXPECT_EQ(action->text(), QStringLiteral("安装模块"));
    EXPECT_FALSE(enabled->isEnabled());
    action->click();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(extensions_->enabled(QStringLiteral("screenshot")));
    EXPECT_EQ(action->text(), QStringLiteral("卸载模块"));
    EXPECT_TRUE(enabled->isChecked());
    EXPECT_TRUE(enabled->isEnabled());

    // Disabling keeps the module installed, so the two states have to be checked separately.
    // Uninstalling clears the installed state, and installing again also enables the module,
    // although it had been switched off before it was removed.
    enabled->click();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(extensions_->installed(QStringLiteral("screenshot")));
    EXPECT_FALSE(extensions_->enabled(QStringLiteral("screenshot")));

    action->click();  // uninstall
    ASSERT_TRUE(idle());
    EXPECT_FALSE(extensions_->installed(QStringLiteral("screenshot")));
    action->click();  // install again: enabled again
    ASSERT_TRUE(idle());
    EXPECT_TRUE(extensions_->enabled(QStringLiteral("screenshot")));

    // Back on the settings page, which now shows the module's section.
    extensionsPage->findChild<QAbstractButton*>(QStringLiteral("back"))->click();
    // The modules page is deleted on the way back. The pointers to the card, its button and its
    // check box, and the idle helper, must not be used after this point.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page().findChild<ExtensionsPage*>() == nullptr; }));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("screenshotSection"))->isVisibleTo(&page()));
}

TEST_F(ExtensionsPageTest, AFailedWriteShowsTheErrorAndChangesNothing) {
    ExtensionsPage extensionsPage(*extensions_);
    // Closing the store first makes the write fail. update() handles the failure itself: run()
    // does not throw, the page shows the error and is ready for another try, and the module is
    // still not installed, so what is shown agrees with what is stored.
    wait(store_->close());
    run(extensionsPage.update(QStringLiteral("notepad"), true, true));
    EXPECT_EQ(extensionsPage.error(), QStringLiteral("模块设置未保存，请检查本地存储权限"));
    EXPECT_FALSE(extensionsPage.busy());
    EXPECT_FALSE(extensions_->installed(QStringLiteral("notepad")));
    EXPECT_TRUE(
        extensionsPage.findChild<QLabel*>(QStringLiteral("error"))->isVisibleTo(&extensionsPage));
}

}  // namespace
}  // namespace quilp
