// The settings page's account, update, usage and translation-provider buttons, wired by the main
// process's hooks to the real account controller and client services (against the stand-in
// account service), the update service and the provider dialogs over a memory secret store.
#include "settings/settings_fixture.h"

#include "account/account.h"
#include "account/account_page.h"
#include "account/client_services.h"
#include "account/update_service.h"
#include "common/errors.h"
#include "shell/settings_opener.h"
#include "support/account_server.h"
#include "support/memory_secret_store.h"
#include "translation/translation_config.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>

namespace quilp {
namespace {

using test::AccountServer;
using test::run;
using test::wait;

const std::string kEmail = "mei@example.com";
const std::string kPassword = "correct horse battery";

class SettingsHooksTest : public test::SettingsFixture {
public:
    // The initialiser of account_ reads secrets_ and server_, so both must stay declared above it.
    // The user has to exist on the server before signIn() can succeed; no test starts signed in.
    SettingsHooksTest() : account_(secrets_, server_.baseUrl()) {
        server_.addUser(kEmail, kPassword, "小梅", "user-42");
        run(account_.initialize());
        services_ = std::make_unique<ClientServices>(ClientServices::Parts{
            store_, &account_, controller_.get(), extensions_.get(), &channel_, clock_});
        // The hooks get plain pointers to the account, services and controller, which the fixture
        // goes on owning. The store and the secrets are shared.
        SettingsHookParts parts;
        parts.store = store_;
        parts.account = &account_;
        parts.services = services_.get();
        parts.desktop = controller_.get();
        parts.secrets = secrets_;
        // The page is created without a parent. The first test looks it up among the children of
        // page(), so whoever calls this has to place it there.
        parts.accountPage = [this] {
            return new AccountPage(&account_);
        };
        hooks_ = settingsHooks(std::move(parts));
    }

    // Signs in through the controller itself, without filling in the account page's form.
    void signIn() {
        run(account_.authenticate(QString::fromStdString(kEmail), QString::fromStdString(kPassword),
                                  {}, false));
    }

    // A missing label gives a text such as "<no usageFirst>", so a failed comparison names the
    // label instead of crashing on a null pointer.
    QString text(const QString& name) {
        auto* label = find<QLabel>(name);
        return label != nullptr ? label->text() : QStringLiteral("<no %1>").arg(name);
    }

    // Presses a button that opens a dialog and returns the dialog once it has loaded.
    QDialog* openDialog(const QString& button, const QString& dialog) {
        find(button)->click();
        QDialog* opened = nullptr;
        // An enabled save button is the sign that the dialog has finished loading. The lookup is
        // repeated on each poll because the dialog may not exist yet right after the click.
        const bool loaded = QTest::qWaitFor(
            [&] {
                opened = page().findChild<QDialog*>(dialog);
                return opened != nullptr && opened->isVisible() &&
                       opened->findChild<QWidget*>(QStringLiteral("saveButton"))->isEnabled();
            },
            10000);
        // After a timeout the dialog may have been found but not be ready, so null is returned and
        // the caller's ASSERT_NE stops the test.
        return loaded ? opened : nullptr;
    }

    // Members are built in this order and destroyed in reverse: services_ holds a pointer to
    // account_ and so goes first, and account_ goes before the secrets and the server it was built
    // on.
    AccountServer server_;
    std::shared_ptr<test::MemorySecretStore> secrets_ = std::make_shared<test::MemorySecretStore>();
    AccountController account_;
    std::unique_ptr<ClientServices> services_;
};

TEST_F(SettingsHooksTest, AccountSynchronisationAppearsAfterSignInAndRunsThroughTheAccount) {
    EXPECT_TRUE(find("openAccount")->isEnabled());
    EXPECT_FALSE(find<QWidget>(QStringLiteral("accountSync"))->isVisible());

    // Signed in on the account page: the settings page redraws when it closes.
    find("openAccount")->click();
    auto* accountPage = page().findChild<AccountPage*>();
    ASSERT_NE(accountPage, nullptr);
    signIn();
    // Deleting the page stands for closing it. Signing in must come before this, since the redraw
    // that follows is what makes the section appear.
    delete accountPage;
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return find<QWidget>(QStringLiteral("accountSync"))->isVisible(); }, 10000));
    // The section's words agree with its buttons: synchronisation is there, not to come.
    QStringList said;
    for (const QLabel* label :
         find<QWidget>(QStringLiteral("accountSection"))->findChildren<QLabel*>()) {
        said << label->text();
    }
    // The first phrase means "available later", the second "synchronised with the account". The
    // labels are joined so that one search covers the whole section.
    EXPECT_FALSE(said.join(QLatin1Char(' ')).contains(QStringLiteral("后续开放")));
    EXPECT_TRUE(said.join(QLatin1Char(' ')).contains(QStringLiteral("随账号同步")));

    server_.setPreferences(
        kEmail,
        AccountServer::Json{{"version", 7},
                            {"data", {{"retention_days", 365}, {"translation_source", "baidu"}}}});
    click(QStringLiteral("pullPreferences"));
    EXPECT_EQ(message(), QStringLiteral("账号设置已应用到本机"));
    // The pulled values are checked where they end up: 365 days in the store and in the drop-down,
    // and the source in the extensions.
    EXPECT_EQ(wait(store_->retentionDays()), 365);
    EXPECT_EQ(find<QComboBox>(QStringLiteral("retention"))->currentData().toInt(), 365);
    EXPECT_EQ(extensions_->translationSource(), QStringLiteral("baidu"));

    // The server still holds 365 from the pull, so finding 7 there afterwards proves that the push
    // sent the local value.
    wait(store_->setRetentionDays(7));
    click(QStringLiteral("pushPreferences"));
    EXPECT_EQ(message(), QStringLiteral("当前设备设置已保存到账号"));
    EXPECT_EQ(server_.preferences(kEmail)["data"]["retention_days"], 7);

    // A failure of the service ends in the page's message, not in a busy page.
    server_.setFault("/me/preferences", AccountServer::Fault::serverError());
    click(QStringLiteral("pushPreferences"));
    EXPECT_FALSE(page().busy());
    EXPECT_NE(message(), QStringLiteral("当前设备设置已保存到账号"));
    // The check above would also pass with no message at all; value_or turns that case into an
    // empty string, which fails here.
    EXPECT_FALSE(message().value_or(QString()).isEmpty());
}

TEST_F(SettingsHooksTest, UsageCountsComeFromTheClientServices) {
    // Two clipboard entries and no screenshot give "2 次" and "0 次" in the first line; one
    // translation and one notepad entry fill the second.
    for (const char* name : {"clipboard", "clipboard", "notepad", "translation"}) {
        run(services_->recordUsage(QString::fromLatin1(name)));
    }
    page();
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return text(QStringLiteral("usageFirst")) == "剪贴板收集 2 次 · 截图 0 次"; },
        10000))
        << text(QStringLiteral("usageFirst")).toStdString();
    // Read without waiting, so it relies on both lines being filled in by the time the first one
    // is right.
    EXPECT_EQ(text(QStringLiteral("usageSecond")), QStringLiteral("翻译 1 次 · 记事本打开 1 次"));
}

TEST_F(SettingsHooksTest, UpdateCheckAndInstallGoThroughTheUpdateService) {
    // Build 19 becomes 0.9.3 and build 20 becomes 0.9.4. The checksum has the length of a SHA-256
    // in hex but belongs to no real package.
    const auto release = [](int build, const char* url) {
        return AccountServer::Json{{"version", build > 19 ? "0.9.4" : "0.9.3"},
                                   {"url", url},
                                   {"sha256", std::string(64, 'a')},
                                   {"notes", "修复"},
                                   {"build", build}};
    };
    click(QStringLiteral("checkUpdate"));
    EXPECT_EQ(message(), QStringLiteral("当前平台尚未发布更新包"));
    EXPECT_EQ(server_.requestsTo("/releases/latest").back().query, "platform=linux");

    // Release 19 must count as not newer than the running program and release 20 as newer, so
    // these numbers depend on the program's own build.
    server_.setRelease("linux", release(19, "https://quilp.app/q.zip"));
    click(QStringLiteral("checkUpdate"));
    EXPECT_EQ(message(), QStringLiteral("当前已是最新版本"));
    EXPECT_FALSE(find("installUpdate")->isVisible());

    // A package outside the update host is refused before anything is downloaded.
    const char* elsewhere = "https://elsewhere.example/q.zip";
    server_.setRelease("linux", release(20, elsewhere));
    click(QStringLiteral("checkUpdate"));
    // The check itself still offers the foreign package, as version, plus sign, build and then the
    // notes; the refusal comes on install.
    EXPECT_EQ(message(), QStringLiteral("发现新版本 0.9.4+20\n修复"));
    ASSERT_TRUE(find("installUpdate")->isVisible());
    QString refusal;
    // The expected wording is taken from checkManifest itself, so the test holds no copy of it. If
    // nothing is thrown, refusal stays empty and the assertion below stops the test.
    try {
        const UpdateService::Options options = run(UpdateService::configuredOptions(*store_));
        UpdateService::checkManifest(AppRelease::fromJson(release(20, elsewhere)),
                                     options.updateHost);
    } catch (const MessageError& error) {
        refusal = error.message();
    }
    ASSERT_FALSE(refusal.isEmpty());
    click(QStringLiteral("installUpdate"));
    EXPECT_EQ(message(), refusal);
}

TEST_F(SettingsHooksTest, ProviderDialogsSaveIntoTheProtectedStoreAndChooseTheSource) {
    const struct {
        const char* button;
        const char* dialog;
        std::vector<std::pair<const char*, const char*>> inputs;
        const char* saved;
        const char* source;
    } cases[] = {
        {"configureModel",
         "translationSettingsDialog",
         {{"tokenInput", "sk-local-test"}},
         "大模型 API 设置已保存",
         "own"},
        {"configureBaidu",
         "baiduSettingsDialog",
         {{"appIdInput", "2024000001"}, {"secretInput", "baidu-secret"}},
         "百度翻译设置已保存，已设为默认翻译方式",
         "baidu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // The first case leaves the source at "own", so each case starts again from "official";
        // otherwise the check after cancelling would fail in the second.
        run(extensions_->setTranslationSource(QStringLiteral("official")));
        // Cancelled: no message, the source stays.
        QDialog* dialog = openDialog(QString::fromLatin1(c.button), QString::fromLatin1(c.dialog));
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QAbstractButton*>(QStringLiteral("cancelButton"))->click();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !page().busy(); }, 10000));
        // No message is nullopt here, which differs from an empty one.
        EXPECT_EQ(message(), std::nullopt);
        EXPECT_EQ(extensions_->translationSource(), QStringLiteral("official"));

        dialog = openDialog(QString::fromLatin1(c.button), QString::fromLatin1(c.dialog));
        ASSERT_NE(dialog, nullptr);
        for (const auto& [name, value] : c.inputs) {
            dialog->findChild<QLineEdit*>(QString::fromLatin1(name))
                ->setText(QString::fromUtf8(value));
        }
        dialog->findChild<QAbstractButton*>(QStringLiteral("saveButton"))->click();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !page().busy(); }, 10000));
        EXPECT_EQ(message(), QString::fromUtf8(c.saved));
        EXPECT_EQ(extensions_->translationSource(), QString::fromLatin1(c.source));
    }
    // Read back after both cases through new settings objects on the same secret store, which also
    // shows that saving the Baidu keys left the model's token in place.
    EXPECT_EQ(run(TranslationSettings(secrets_).load()).token, QStringLiteral("sk-local-test"));
    const BaiduTranslationConfig baidu = run(BaiduTranslationSettings(secrets_).load());
    EXPECT_EQ(baidu.appId, QStringLiteral("2024000001"));
    EXPECT_EQ(baidu.secretKey, QStringLiteral("baidu-secret"));
}

// Every remote command, on the program's path quoted for the shell a desktop shortcut runs.
TEST(DesktopCommandsTest, EachRemoteCommandOnTheQuotedProgram) {
    // A plain path stays bare and a space brings single quotes. An apostrophe cannot stand inside
    // those, so the quote is closed, an escaped apostrophe added and the quote opened again.
    const struct {
        const char* program;
        const char* line;
    } cases[] = {
        {"/usr/bin/quilp", "/usr/bin/quilp --quick"},
        {"/opt/Quilp 2/Quilp", "'/opt/Quilp 2/Quilp' --quick"},
        {"/home/mei/it's/Quilp", "'/home/mei/it'\\''s/Quilp' --quick"},
    };
    for (const auto& c : cases) {
        const QList<std::pair<QString, QString>> commands =
            desktopCommands(QString::fromUtf8(c.program));
        // Stops here on a wrong count, because at(3) below needs the entry to exist.
        ASSERT_EQ(commands.size(), 10) << c.program;
        EXPECT_EQ(commands.at(3),
                  (std::pair{QStringLiteral("显示或隐藏快捷栏"), QString::fromUtf8(c.line)}))
            << c.program;
    }
    QStringList options;
    for (const auto& [action, line] : desktopCommands(QStringLiteral("/usr/bin/quilp"))) {
        // Drops everything up to the first space, which is the program as long as its path has no
        // space, as here.
        options << line.section(QLatin1Char(' '), 1);
    }
    // The comparison includes the order: "--quick" is fourth, which is the index 3 used above.
    EXPECT_EQ(options,
              (QStringList{"--show", "--hide", "--toggle", "--quick", "--notepad", "--screenshot",
                           "--screenshot-translate", "--pause", "--resume", "--quit"}));
}

}  // namespace
}  // namespace quilp
