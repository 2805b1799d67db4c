#include "settings/account_sections.h"

#include "settings/settings_page.h"

#include "common/async.h"
#include "desktop/desktop.h"
#include "settings/extensions_page.h"
#include "store/extensions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quilp {

namespace {

// Pairs the id under which a translation source is stored with the text shown for it.
struct Source {
    const char* id;
    const char* label;
};
// The ids are compared as text with the controller's translationSource(), and configure() uses
// "own" and "baidu" literally, so renaming one here means changing it there as well.
constexpr Source kSources[] = {
    {"official", "账号翻译（需要登录）"}, {"own", "自定义大模型"}, {"baidu", "百度翻译"}};

}  // namespace

AccountSection::AccountSection(SettingsPage& page)
    : SettingsSection(page, QStringLiteral("accountSection"), QStringLiteral("账号与个人管理"),
                      QStringLiteral("account"),
                      // Said so, not "cloud sync comes later": signed in, the buttons below
                      // synchronise these preferences now.
                      QStringLiteral("账号与本地记录分开管理：登录后保存期限、翻译来源和快捷键可随"
                                     "账号同步，剪贴板记录只保存在本机。")) {
    profile_ = addButton(QStringLiteral("个人中心"), QStringLiteral("openAccount"));
    connect(profile_, &QPushButton::clicked, this, [this] {
        SettingsPage& settings = this->page();
        if (!settings.busy() && settings.hooks().accountPage) {
            settings.openSubPage(settings.hooks().accountPage());
        }
    });

    signedIn_ = new QWidget(this);
    signedIn_->setObjectName(QStringLiteral("accountSync"));
    auto* layout = new QVBoxLayout(signedIn_);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* pull = new QPushButton(QStringLiteral("读取账号设置"), signedIn_);
    pull->setObjectName(QStringLiteral("pullPreferences"));
    auto* push = new QPushButton(QStringLiteral("保存本机设置到账号"), signedIn_);
    push->setObjectName(QStringLiteral("pushPreferences"));
    auto* note =
        new QLabel(QStringLiteral("只同步保存期限、翻译来源和快捷键；剪贴板内容及本地保存目录"
                                  "仍留在本机。"),
                   signedIn_);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #6B728E;"));
    layout->addWidget(pull, 0, Qt::AlignLeft);
    layout->addWidget(push, 0, Qt::AlignLeft);
    layout->addWidget(note);
    body()->addWidget(signedIn_);

    connect(pull, &QPushButton::clicked, this, [this] {
        QPointer<SettingsPage> settings(&this->page());
        settings->perform([settings]() -> QCoro::Task<std::optional<QString>> {
            co_await settings->hooks().pullPreferences();
            if (settings) {
                settings->resetDraft();
                co_await settings->reloadRetention();
            }
            co_return QStringLiteral("账号设置已应用到本机");
        });
    });
    connect(push, &QPushButton::clicked, this, [this] {
        const SettingsHooks hooks = this->page().hooks();
        this->page().perform([hooks]() -> QCoro::Task<std::optional<QString>> {
            co_await hooks.pushPreferences();
            co_return QStringLiteral("当前设备设置已保存到账号");
        });
    });
}

void AccountSection::refresh() {
    const SettingsHooks& hooks = page().hooks();
    profile_->setEnabled(static_cast<bool>(hooks.accountPage));
    // signedIn is tested before it is called. Both preference hooks must be set as well, because
    // the click handlers call them without a test.
    signedIn_->setVisible(hooks.signedIn && hooks.signedIn() && hooks.pullPreferences &&
                          hooks.pushPreferences);
}

ModulesSection::ModulesSection(SettingsPage& page)
    : SettingsSection(page, QStringLiteral("modulesSection"), QStringLiteral("可选功能"),
                      QStringLiteral("extensions"), QStringLiteral("常用模块可自行安装和启用。")) {
    QPushButton* open = addButton(QStringLiteral("功能中心"), QStringLiteral("openExtensions"));
    connect(open, &QPushButton::clicked, this, [this] {
        SettingsPage& settings = this->page();
        if (!settings.busy()) {
            settings.openSubPage(new ExtensionsPage(settings.extensions()));
        }
    });
}

TranslationSection::TranslationSection(SettingsPage& page)
    : SettingsSection(page, QStringLiteral("translationSection"), QStringLiteral("翻译"),
                      QStringLiteral("extensions")) {
    source_ = addDropDown(QStringLiteral("翻译来源"), QStringLiteral("translationSource"));
    for (const Source& source : kSources) {
        // The id goes along as item data, so the choice is read and restored by id and the labels
        // can change freely.
        source_->addItem(QString::fromUtf8(source.label), QString::fromLatin1(source.id));
    }
    // activated fires for a choice by the user and not for setCurrentIndex(), so refresh() cannot
    // start a save.
    connect(source_, &QComboBox::activated, this, [this](int index) {
        const QString id = source_->itemData(index).toString();
        QPointer<ExtensionController> extensions(&this->page().extensions());
        this->page().perform([extensions, id]() -> QCoro::Task<std::optional<QString>> {
            co_await extensions->setTranslationSource(id);
            co_return QStringLiteral("翻译来源已保存");
        });
        // Sets the box to the source the controller holds at this moment, not to the entry just
        // clicked; a choice that has not been stored is therefore not shown as if it were.
        refresh();
    });
    addText(QStringLiteral("打开翻译后自动识别中文或英文并立即翻译。这里选择默认使用的翻译方式。"));
    addText(
        QStringLiteral("大模型默认使用 MiniMax，也可配置兼容接口。百度翻译需要自己的 APP ID 和密"
                       "钥。"));
    model_ = addButton(QStringLiteral("配置大模型 API"), QStringLiteral("configureModel"));
    baidu_ =
        addButton(QStringLiteral("配置百度翻译"), QStringLiteral("configureBaidu"), false, true);
    connect(model_, &QPushButton::clicked, this, [this] { configure(false); });
    connect(baidu_, &QPushButton::clicked, this, [this] { configure(true); });
}

// Both buttons come through here: the dialog runs first, and the source is switched only after it
// reports that something was saved. With baidu true the configureBaidu hook is awaited and the
// source becomes "baidu"; with false it is configureModel and "own".
void TranslationSection::configure(bool baidu) {
    QPointer<SettingsPage> settings(&page());
    // Taken as a copy, since the coroutine below calls it later.
    const auto dialog = baidu ? settings->hooks().configureBaidu : settings->hooks().configureModel;
    if (!dialog) {
        return;
    }
    settings->perform([settings, dialog, baidu]() -> QCoro::Task<std::optional<QString>> {
        QWidget* parent = settings.data();
        const bool saved = co_await dialog(parent);
        // A cancelled dialog leaves the source as it was and reports nothing. The same exit covers
        // a page that was closed meanwhile, whose extensions() could no longer be reached.
        if (!saved || !settings) {
            co_return std::nullopt;
        }
        QPointer<ExtensionController> extensions(&settings->extensions());
        // Named: g++ 12 destroys temporaries of a conditional inside co_await twice.
        const QString source = baidu ? QStringLiteral("baidu") : QStringLiteral("own");
        co_await extensions->setTranslationSource(source);
        co_return baidu ? QStringLiteral("百度翻译设置已保存，已设为默认翻译方式")
                        : QStringLiteral("大模型 API 设置已保存");
    });
}

bool TranslationSection::condition() const {
    return page().extensions().enabled(QStringLiteral("translation"));
}

void TranslationSection::refresh() {
    {
        const QSignalBlocker blocker(source_);
        // An id that no entry carries makes findData() return -1, which leaves the box without a
        // selection.
        source_->setCurrentIndex(source_->findData(page().extensions().translationSource()));
    }
    // A std::function converts to bool only explicitly, hence the cast.
    model_->setEnabled(static_cast<bool>(page().hooks().configureModel));
    baidu_->setEnabled(static_cast<bool>(page().hooks().configureBaidu));
}

StartupSection::StartupSection(SettingsPage& page)
    : SettingsSection(page, QStringLiteral("startupSection"), QStringLiteral("启动"),
                      QStringLiteral("startup")) {
    enabled_ = addSwitch(QStringLiteral("开机自动启动"), QStringLiteral("startupEnabled"),
                         QStringLiteral("登录桌面后自动启动。可选择显示普通窗口或在后台运行。"));
    showOnLogin_ = addSwitch(QStringLiteral("登录后显示普通窗口"), QStringLiteral("showOnLogin"),
                             QStringLiteral("关闭时会在后台启动，可从托盘图标打开。"));
    status_ = addText(QString(), QStringLiteral("startupStatus"));
    target_ = addText(QString(), QStringLiteral("startupTarget"));
    // Makes the target selectable, so that a long path can be copied.
    target_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPushButton* check =
        addButton(QStringLiteral("检查启动状态"), QStringLiteral("refreshStartup"));
    check->setFlat(true);

    // clicked comes only from the user, unlike toggled, so setting the switch from refresh() does
    // not write the startup entry again.
    connect(enabled_, &QCheckBox::clicked, this, [this](bool on) {
        QPointer<DesktopController> controller(&this->page().controller());
        this->page().perform([controller, on]() -> QCoro::Task<std::optional<QString>> {
            co_await controller->setStartup(on);
            co_return on ? QStringLiteral("已开启开机自动启动")
                         : QStringLiteral("已关闭开机自动启动");
        });
        // The click has already flipped the switch; this sets it back to what the controller
        // reports, so a change that did not go through is not left showing.
        refresh();
    });
    connect(showOnLogin_, &QCheckBox::clicked, this, [this](bool on) {
        QPointer<DesktopController> controller(&this->page().controller());
        this->page().perform([controller, on]() -> QCoro::Task<std::optional<QString>> {
            co_await controller->setStartupMode(on);
            co_return on ? QStringLiteral("登录后将显示普通窗口")
                         : QStringLiteral("登录后将在后台启动");
        });
        refresh();
    });
    connect(check, &QPushButton::clicked, this, [this] {
        QPointer<DesktopController> controller(&this->page().controller());
        this->page().perform([controller]() -> QCoro::Task<std::optional<QString>> {
            co_await controller->refreshStartup();
            co_return QStringLiteral("已重新读取系统启动项状态");
        });
    });
}

// The order matters, since several flags can hold at once. With enabled false, blocked true and
// registered true the text says that Windows disabled the entry; only when it is registered but
// neither enabled nor blocked does it speak of a missing or different target.
QString StartupSection::statusText(bool enabled, bool blocked, bool registered) {
    if (enabled) {
        return QStringLiteral("系统启动项：已启用");
    }
    if (blocked) {
        return QStringLiteral(
            "系统启动项：已被 Windows 禁用，请在任务管理器的“启动应用”中启用 Quilp");
    }
    if (registered) {
        return QStringLiteral("系统启动项：已登记，但目标程序不存在或路径不匹配，请重新开启");
    }
    return QStringLiteral("系统启动项：未登记");
}

void StartupSection::refresh() {
    const DesktopController& controller = page().controller();
    setCheckedQuietly(enabled_, controller.startupEnabled());
    setCheckedQuietly(showOnLogin_, controller.showOnLogin());
    status_->setText(statusText(controller.startupEnabled(), controller.startupBlocked(),
                                controller.startupRegistered()));
    target_->setText(QStringLiteral("启动目标：") + controller.startupTarget());
    // Without a registered entry the target line is hidden.
    target_->setVisible(controller.startupRegistered());
}

VersionSection::VersionSection(SettingsPage& page)
    : SettingsSection(page, QStringLiteral("versionSection"), QStringLiteral("版本与更新"),
                      QStringLiteral("account")) {
    addText(QStringLiteral("当前版本：") + kAppVersion, QStringLiteral("version"));
    check_ = addButton(QStringLiteral("检查更新"), QStringLiteral("checkUpdate"));
    install_ =
        addButton(QStringLiteral("下载并安装更新"), QStringLiteral("installUpdate"), true, true);
    source_ = addText(QStringLiteral("更新包来自 Quilp 官网，安装前会核对文件完整性。"),
                      QStringLiteral("updateSource"));
    connect(check_, &QPushButton::clicked, this, [this] {
        const SettingsHooks hooks = this->page().hooks();
        if (!hooks.checkUpdate) {
            return;
        }
        // The section may be gone when the answer arrives, so release_ is written through a
        // guarded pointer, while the message is returned either way.
        QPointer<VersionSection> self(this);
        this->page().perform([self, hooks]() -> QCoro::Task<std::optional<QString>> {
            const std::optional<AppRelease> release = co_await hooks.checkUpdate();
            if (self) {
                self->release_ = release;
            }
            // Works without a captured this only because checkResult() is static.
            co_return checkResult(release);
        });
    });
    connect(install_, &QPushButton::clicked, this, [this] {
        const SettingsHooks hooks = this->page().hooks();
        // Installing needs the result of an earlier check; until one has filled release_ a click
        // does nothing.
        if (!hooks.installUpdate || !release_) {
            return;
        }
        // Copied, because another check could replace release_ while the installation is still
        // running.
        const AppRelease release = *release_;
        this->page().perform([hooks, release]() -> QCoro::Task<std::optional<QString>> {
            co_await hooks.installUpdate(release);
            co_return QStringLiteral("更新正在安装");
        });
    });
}

// Builds are compared, not version texts. If kAppBuild were 40, a release with build 40 would
// count as current and one with 41 would be announced; no release at all means that none exists
// for this platform.
QString VersionSection::checkResult(const std::optional<AppRelease>& release) {
    if (!release) {
        return QStringLiteral("当前平台尚未发布更新包");
    }
    if (release->build <= kAppBuild) {
        return QStringLiteral("当前已是最新版本");
    }
    // Each arg() fills the lowest marker left in the whole string. The notes are free text and go
    // in last, so a "%1" inside them stays as written.
    return QStringLiteral("发现新版本 %1+%2\n%3")
        .arg(release->version)
        .arg(release->build)
        .arg(release->notes);
}

void VersionSection::refresh() {
    const bool bySystem = page().hooks().updatesBySystem;
    source_->setText(bySystem ? kUpdatesManagedBySystem + QStringLiteral("。")
                              : QStringLiteral("更新包来自 Quilp 官网，安装前会核对文件完整性。"));
    check_->setVisible(!bySystem);
    check_->setEnabled(static_cast<bool>(page().hooks().checkUpdate));
    install_->setVisible(!bySystem && release_ && release_->build > kAppBuild);
    install_->setEnabled(static_cast<bool>(page().hooks().installUpdate));
}

UsageSection::UsageSection(SettingsPage& page)
    : SettingsSection(page, QStringLiteral("usageSection"), QStringLiteral("本机使用情况"),
                      QStringLiteral("account")) {
    first_ = addText(QString(), QStringLiteral("usageFirst"));
    second_ = addText(QString(), QStringLiteral("usageSecond"));
    // Clears the style sheet of the label, so the counts do not look like the explanatory text
    // below them.
    first_->setStyleSheet(QString());
    second_->setStyleSheet(QString());
    addText(
        QStringLiteral("这些计数只保存在本机；账号服务每次开机只接收一次基础设备信息，不接收剪贴板"
                       "内容。"));
    // Reading starts at once and the constructor does not wait for it; until it ends the counts
    // are zero.
    runDetached([this] { return load(); });
}

QCoro::Task<> UsageSection::load() {
    const SettingsHooks hooks = page().hooks();
    if (!hooks.localUsage) {
        co_return;
    }
    // Set up before the wait, because afterwards this may already be destroyed; members are
    // touched only once self has been tested.
    QPointer<UsageSection> self(this);
    try {
        const QMap<QString, qint64> counts = co_await hooks.localUsage();
        if (self) {
            counts_ = counts;
            // The labels were drawn from an empty map before, so they have to be drawn again with
            // the loaded counts.
            refresh();
        }
    } catch (...) {
        // A failed read leaves the counts at zero.
    }
}

void UsageSection::refresh() {
    // A name missing from the map counts as 0, so the texts are complete before loading and after
    // a failed read. With only "clipboard" = 5 the first line reads "剪贴板收集 5 次 · 截图 0 次".
    const auto count = [this](const char* name) {
        return counts_.value(QString::fromLatin1(name), 0);
    };
    first_->setText(QStringLiteral("剪贴板收集 %1 次 · 截图 %2 次")
                        .arg(count("clipboard"))
                        .arg(count("screenshot")));
    second_->setText(QStringLiteral("翻译 %1 次 · 记事本打开 %2 次")
                         .arg(count("translation"))
                         .arg(count("notepad")));
}

}  // namespace quilp
