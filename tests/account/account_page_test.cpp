/*
 * Drives the account page through its widgets against a test account server and checks what the
 * user sees and what the server received. The fixture holds the server, a secret store, an account
 * controller and, once a test opens it, the page inside a glass backdrop. A typical test prepares
 * the server, opens the page, fills fields by object name, presses a button, waits until the page
 * is no longer busy, then reads messages, cards and recorded requests. A refused action also
 * leaves an alert box open, which has to be closed before the next one can be told apart. The last
 * test needs no server and checks the local rules of the two password dialogs.
 */
#include "account/account_page.h"
#include "account/account.h"
#include "account/account_dialogs.h"
#include "support/account_server.h"
#include "support/future.h"
#include "support/memory_secret_store.h"
#include "support/temp_folder.h"
#include "ui/glass_theme.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace quilp {
namespace {

using test::AccountServer;
using test::run;
using Json = AccountServer::Json;

const std::string kEmail = "mei@example.com";
const std::string kPassword = "correct horse battery";

// GoogleTest builds a new fixture for each test, so the server's users, faults and recorded
// requests, the stored secrets and the page do not carry over from one test to another.
class AccountPageTest : public ::testing::Test {
public:
    AccountPageTest() : account_(secrets_, server_.baseUrl()) {
        // The application object outlives the fixtures, so the theme is applied for the first test
        // in the process and stays in force for the later ones.
        static bool themed = false;
        if (!themed) {
            GlassTheme::light().apply(*qApp);
            themed = true;
        }
        // The user exists on the server before a test body runs. Initialization is run to its end
        // here because the sign-in button stays disabled until then.
        server_.addUser(kEmail, kPassword, "小梅", "user-42");
        run(account_.initialize());
    }

    // Kept apart from the constructor so that a test can sign in or set a server fault first and
    // then see how the page starts in that state.
    void open() {
        page_ = new AccountPage(&account_);
        backdrop_ = std::make_unique<GlassBackdrop>(page_);
        backdrop_->resize(900, 820);
        // isVisible() is true only when the ancestors are shown as well, so without this the
        // visibility checks made through shown() would fail.
        backdrop_->show();
    }

    // Searches the page's whole widget tree by object name, hidden widgets included. A wrong name
    // is recorded as a failure and gives null; ASSERT_NE cannot be used because it needs a
    // function returning void. The helpers below dereference the result at once, so a renamed
    // widget must be renamed in the tests too.
    template <typename T>
    T* child(const char* name) {
        T* found = page_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString text(const char* name) { return child<QLabel>(name)->text(); }
    bool shown(const char* name) { return child<QWidget>(name)->isVisible(); }
    // Replaces the whole content of the field without simulating key presses, so a value left from
    // an earlier step does not mix with the new one.
    void type(const char* name, const QString& value) { child<QLineEdit>(name)->setText(value); }

    // Presses the button and waits until the page is no longer busy.
    void press(const char* name) {
        QPushButton* button = child<QPushButton>(name);
        // click() does nothing on a disabled button, and the wait below would then succeed at
        // once, so the state is checked first. A failed ASSERT leaves this helper, not the test
        // that called it.
        ASSERT_TRUE(button->isEnabled()) << name;
        button->click();
        // The wait keeps the event loop running, which lets the request started by the click
        // proceed. If the page rejected the form locally and is not busy, it returns immediately;
        // 30 seconds is only the upper limit.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !page_->busy(); }, 30000));
    }

    // A message box is a top-level window even when the page is its parent, so it is found among
    // the application's windows. Any visible message box is closed, whatever its object name, and
    // the call does nothing when there is none.
    void closeAlert() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget);
                box != nullptr && box->isVisible()) {
                box->close();
            }
        }
    }

    // Finds the page's own alert by object name. A closed box may still be a child of the page, so
    // only a visible one counts; null means that no alert is open.
    QMessageBox* alert() {
        for (QMessageBox* box : page_->findChildren<QMessageBox*>(QStringLiteral("accountAlert"))) {
            if (box->isVisible()) {
                return box;
            }
        }
        return nullptr;
    }

    // Signs in through the controller, without the page's form, and returns when the sign-in has
    // finished.
    void signIn() {
        run(account_.authenticate(QString::fromStdString(kEmail), QString::fromStdString(kPassword),
                                  {}, false));
    }

    // Signed in, the page open, 修改密码 pressed, the form filled with the current password
    // given and a new one, and sent.
    PasswordDialog* changePassword(const QString& current) {
        signIn();
        open();
        // Lets the work the page starts on opening finish before the button is used.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !page_->busy(); }, 30000));
        child<QPushButton>("accountEditPassword")->click();
        // The click returns while the dialog is open, so the dialog can be looked up and filled
        // here without a nested event loop.
        auto* dialog = page_->findChild<PasswordDialog*>();
        if (dialog == nullptr) {
            // ASSERT cannot be used in a function that returns a value. The failure is recorded
            // and null returned, so callers must check the pointer before using it.
            ADD_FAILURE() << "no password dialog";
            return nullptr;
        }
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("修改密码"));
        dialog->findChild<QLineEdit*>(QStringLiteral("currentPassword"))->setText(current);
        dialog->findChild<QLineEdit*>(QStringLiteral("newPassword"))
            ->setText(QStringLiteral("new password 12"));
        dialog->findChild<QLineEdit*>(QStringLiteral("confirmPassword"))
            ->setText(QStringLiteral("new password 12"));
        // Returns before the server has answered. The caller has to wait for the outcome it
        // expects: a page message on success, the dialog's error label on refusal.
        dialog->submit();
        return dialog;
    }

    // Writes a PNG of the backdrop with the page on it into the test binary directory. The same
    // name overwrites the earlier picture, and no test compares the images.
    void screenshot(const QString& name) {
        // Handles pending layout and paint events first, so that the picture shows the state the
        // test has just reached.
        QApplication::processEvents();
        const QString folder = test::binaryDir() + QStringLiteral("/screens/account");
        QDir().mkpath(folder);
        backdrop_->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    // The order of these members matters. The server and the secrets come before the controller,
    // which is constructed from them. Destruction runs the other way round: the backdrop goes
    // before the controller the page points to, and the controller before the server it talks to.
    AccountServer server_;
    std::shared_ptr<test::MemorySecretStore> secrets_ = std::make_shared<test::MemorySecretStore>();
    AccountController account_;
    // Does not own the page; a QPointer becomes null by itself when the widget is destroyed.
    QPointer<AccountPage> page_;
    std::unique_ptr<GlassBackdrop> backdrop_;
};

// One page serves all rows, which shows that a refused attempt leaves the form usable. Each row
// ends in an error, whether the page or the server refuses it.
TEST_F(AccountPageTest, LoginFormValidation) {
    struct Case {
        const char* name;
        bool registering;
        QString email;
        QString password;
        QString confirm;
        QString userName;
        QString message;
        // True when the form passes the page's own checks and a request reaches the server.
        bool sent;
    };
    // Exactly 12 characters, the shortest password that registration accepts.
    const QString longPassword = QStringLiteral("twelve chars");
    // The length limits apply to registering only. "abc" is sent at login and refused by the
    // server, while the same password is stopped locally when registering. An empty password is
    // stopped in login mode too, with the registration wording. The 129 characters lie one above
    // the upper limit of 128.
    const Case cases[] = {
        {"no dot after the at sign",
         false,
         QStringLiteral("mei@example"),
         longPassword,
         {},
         {},
         QStringLiteral("请填写有效邮箱地址"),
         false},
        {"space in the address",
         false,
         QStringLiteral("m ei@example.com"),
         longPassword,
         {},
         {},
         QStringLiteral("请填写有效邮箱地址"),
         false},
        {"empty password at login",
         false,
         QStringLiteral("mei@example.com"),
         QString(),
         {},
         {},
         QStringLiteral("注册密码长度应为 12–128 个字符"),
         false},
        {"short password at login is sent",
         false,
         QStringLiteral(" mei@example.com "),
         QStringLiteral("abc"),
         {},
         {},
         QStringLiteral("邮箱或密码不正确，请重新输入"),
         true},
        {"short password to register", true, QStringLiteral("new@example.com"),
         QStringLiteral("abc"), QStringLiteral("abc"), QStringLiteral("新"),
         QStringLiteral("注册密码长度应为 12–128 个字符"), false},
        {"129 characters to register", true, QStringLiteral("new@example.com"),
         QString(129, QLatin1Char('x')), QString(129, QLatin1Char('x')), QStringLiteral("新"),
         QStringLiteral("注册密码长度应为 12–128 个字符"), false},
        {"confirmation differs", true, QStringLiteral("new@example.com"), longPassword,
         longPassword + QLatin1Char('!'), QStringLiteral("新"), QStringLiteral("两次密码不一致"),
         false},
        {"no name", true, QStringLiteral("new@example.com"), longPassword, longPassword,
         QStringLiteral("   "), QStringLiteral("请填写称呼"), false},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the requests of earlier rows, so that the check at the end of the loop counts
        // this row alone.
        server_.clearRequests();
        // The button toggles the mode, so it is pressed only when the row needs the other one. The
        // four login rows come first, which makes the fifth row the one that switches.
        if (page_->registering() != c.registering) {
            child<QPushButton>("accountSwitchMode")->click();
        }
        type("accountEmail", c.email);
        type("accountPassword", c.password);
        // The confirmation and the name are set in login mode as well, where the fields are
        // hidden, so every row starts from its own values.
        type("accountConfirm", c.confirm);
        type("accountName", c.userName);
        press("accountPrimary");
        EXPECT_EQ(page_->message(), c.message);
        EXPECT_TRUE(page_->messageIsError());
        EXPECT_EQ(text("accountMessage"), c.message);
        // The alert may appear a little after the page stops being busy, so it is waited for
        // rather than expected at once.
        ASSERT_TRUE(QTest::qWaitFor([this] { return alert() != nullptr; }));
        EXPECT_EQ(alert()->windowTitle(), QStringLiteral("操作未完成"));
        EXPECT_EQ(alert()->informativeText(), c.message);
        ASSERT_EQ(alert()->buttons().size(), 1);
        EXPECT_EQ(alert()->buttons().at(0)->text(), QStringLiteral("知道了"));
        // An alert left open would be found again by alert() in the next row and checked against
        // the wrong message.
        closeAlert();
        EXPECT_EQ(server_.requests().empty(), !c.sent);
        if (c.sent) {
            const auto login = server_.requestsTo("/auth/login");
            ASSERT_EQ(login.size(), 1u);
            EXPECT_EQ(login[0].json()["email"], "mei@example.com");  // trimmed
            // Unlike the email, the password reaches the server exactly as typed.
            EXPECT_EQ(login[0].json()["password"], c.password.toStdString());
        }
    }
}

TEST_F(AccountPageTest, LoginButtonWaitsForInitialize) {
    // A second controller is needed because the fixture's own one is already initialized.
    AccountController fresh(secrets_, server_.baseUrl());
    AccountPage page(&fresh);
    QPushButton* primary = page.findChild<QPushButton*>(QStringLiteral("accountPrimary"));
    EXPECT_FALSE(primary->isEnabled());
    run(fresh.initialize());
    // Nothing touches the page between the two checks, so the page itself must follow the
    // controller's change of state.
    EXPECT_TRUE(primary->isEnabled());
}

TEST_F(AccountPageTest, LoginShowsTheAccountAndSignOutReturns) {
    open();
    EXPECT_EQ(text("loginTitle"), QStringLiteral("登录账号"));
    EXPECT_EQ(child<QPushButton>("accountPrimary")->text(), QStringLiteral("登录"));
    EXPECT_TRUE(shown("accountReset"));
    screenshot(QStringLiteral("signed-out"));
    child<QPushButton>("accountSwitchMode")->click();
    EXPECT_EQ(text("loginTitle"), QStringLiteral("创建账号"));
    EXPECT_EQ(child<QPushButton>("accountPrimary")->text(), QStringLiteral("注册并登录"));
    EXPECT_EQ(child<QPushButton>("accountSwitchMode")->text(), QStringLiteral("已有账号，去登录"));
    EXPECT_FALSE(shown("accountReset"));
    EXPECT_TRUE(shown("accountName"));
    screenshot(QStringLiteral("register"));
    child<QPushButton>("accountSwitchMode")->click();

    type("accountEmail", QString::fromStdString(kEmail));
    // The right password with one space added has to be refused. If the page trimmed passwords,
    // this sign-in would succeed.
    type("accountPassword", QString::fromStdString(kPassword) + QLatin1Char(' '));
    press("accountPrimary");
    EXPECT_EQ(page_->message(),
              QStringLiteral("邮箱或密码不正确，请重新输入"));  // the trailing space was sent
    closeAlert();
    type("accountPassword", QString::fromStdString(kPassword));
    press("accountPrimary");
    EXPECT_EQ(page_->message(), QStringLiteral("登录成功"));
    EXPECT_FALSE(page_->messageIsError());
    // The typed password must not stay in the form once the sign-in has succeeded.
    EXPECT_TRUE(child<QLineEdit>("accountPassword")->text().isEmpty());
    EXPECT_FALSE(shown("loginCard"));
    EXPECT_TRUE(shown("accountCard"));
    EXPECT_EQ(text("accountUserName"), QStringLiteral("小梅"));
    EXPECT_EQ(text("accountUserEmail"), QString::fromStdString(kEmail));
    EXPECT_FALSE(shown("accountOffline"));
    // This test sets no quota, so the figures come from the test server's defaults.
    EXPECT_EQ(text("accountQuota"), QStringLiteral("本月剩余 97000 Token · 280 次请求"));
    // The preferences follow the account; the records never leave the machine.
    EXPECT_TRUE(
        text("accountSyncText").startsWith(QStringLiteral("保存期限、翻译来源和快捷键随账号同步")));
    screenshot(QStringLiteral("signed-in"));

    press("accountSignOut");
    EXPECT_EQ(page_->message(), QStringLiteral("已退出登录，本地记录保留"));
    EXPECT_TRUE(shown("loginCard"));
}

// Registration asks for the email, the name, then the password twice; after registering and
// signing out the page offers to sign in, not to register again.
TEST_F(AccountPageTest, AfterRegisteringSigningOutShowsTheSignInForm) {
    open();
    child<QPushButton>("accountSwitchMode")->click();
    // Gives the height of a field in the page's coordinates, so that fields with different parent
    // widgets can be compared. It is used in registration mode, where all four fields are laid
    // out.
    const auto top = [this](const char* name) {
        QWidget* field = child<QWidget>(name);
        return field->mapTo(page_, QPoint(0, 0)).y();
    };
    EXPECT_LT(top("accountEmail"), top("accountName"));
    EXPECT_LT(top("accountName"), top("accountPassword"));
    EXPECT_LT(top("accountPassword"), top("accountConfirm"));

    const QString password = QStringLiteral("a long new password");
    type("accountEmail", QStringLiteral("new@example.com"));
    type("accountName", QStringLiteral("新用户"));
    type("accountPassword", password);
    type("accountConfirm", password);
    press("accountPrimary");
    // The end of the busy state does not tell success from failure, so the account card is waited
    // for. If it does not appear, the page's message, if any, is printed as the reason.
    ASSERT_TRUE(QTest::qWaitFor([this] { return shown("accountCard"); }, 30000))
        << page_->message().value_or(QString()).toStdString();
    press("accountSignOut");
    EXPECT_EQ(page_->message(), QStringLiteral("已退出登录，本地记录保留"));
    EXPECT_TRUE(shown("loginCard"));
    EXPECT_EQ(text("loginTitle"), QStringLiteral("登录账号"));
    EXPECT_FALSE(shown("accountName"));
    EXPECT_FALSE(shown("accountConfirm"));
}

TEST_F(AccountPageTest, QuotaStates) {
    struct Case {
        const char* name;
        // What the server reports about platform translation; no value means that it reports no
        // such feature.
        std::optional<Json> feature;
        QString status;
    };
    // can_use decides first: when it is true no status is needed. When it is false, "planned" has
    // a text of its own and "paused" gets the general one for unavailable. The names also serve as
    // file names for the screenshots.
    const Case cases[] = {
        {"quota-no-feature", std::nullopt, QStringLiteral("账号翻译状态待刷新")},
        {"quota-open", Json{{"feature_key", "translation.platform"}, {"can_use", true}},
         QStringLiteral("账号翻译入口已开放")},
        {"quota-planned",
         Json{{"feature_key", "translation.platform"}, {"can_use", false}, {"status", "planned"}},
         QStringLiteral("账号翻译尚未开放")},
        {"quota-unavailable",
         Json{{"feature_key", "translation.platform"}, {"can_use", false}, {"status", "paused"}},
         QStringLiteral("账号翻译当前不可用")},
    };
    signIn();
    open();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !page_->busy(); }, 30000));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.setFeature(c.feature);
        // The page learns of the change on the server through this refresh.
        press("accountRefresh");
        EXPECT_EQ(page_->message(), QStringLiteral("账号信息已更新"));
        EXPECT_EQ(text("accountQuotaStatus"), c.status);
        screenshot(QString::fromLatin1(c.name));
    }
    // More is used than allowed: 100 - 150 = -50, which must be shown as 0 and not as a negative
    // number. This quota has no request figures, and the requests are shown as 0 too.
    server_.setQuota(Json{{"period", "2026-12"}, {"token_limit", 100}, {"token_used", 150}});
    press("accountRefresh");
    EXPECT_EQ(text("accountQuota"), QStringLiteral("本月剩余 0 Token · 0 次请求"));
    screenshot(QStringLiteral("quota-exhausted"));

    // Offline: the last profile stays, with a note.
    server_.setFault("/me", AccountServer::Fault::serverError(503));
    press("accountRefresh");
    // The failed refresh raises an alert, which is closed so that it does not stay open over the
    // page.
    closeAlert();
    EXPECT_TRUE(shown("accountOffline"));
    screenshot(QStringLiteral("signed-in-offline"));
}

// The fault is set before signing in, so the sign-in succeeds but no profile has ever been read.
// That differs from going offline later, when the last profile can still be shown.
TEST_F(AccountPageTest, SignedInWithoutProfile) {
    server_.setFault("/me", AccountServer::Fault::serverError(503));
    signIn();
    open();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !page_->busy(); }, 30000));
    closeAlert();
    EXPECT_TRUE(shown("noProfileCard"));
    EXPECT_FALSE(shown("accountCard"));
    EXPECT_EQ(text("accountNotice"),
              QStringLiteral("已登录，账号资料暂时无法读取；可在个人中心重试"));
    screenshot(QStringLiteral("signed-in-no-profile"));
    // With the fault gone, a single retry must bring the profile and replace the notice with the
    // account card.
    server_.clearFaults();
    press("accountRetry");
    EXPECT_TRUE(shown("accountCard"));
    EXPECT_FALSE(shown("accountNotice"));
}

TEST_F(AccountPageTest, PasswordChangeSignsOut) {
    ASSERT_NE(changePassword(QString::fromStdString(kPassword)), nullptr);
    // Waits for the final message instead of the busy state, because the dialog's submission
    // returns before the server has answered.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            return page_->message() == QStringLiteral("密码已更新，所有设备已退出，请重新登录");
        },
        30000));
    EXPECT_TRUE(shown("loginCard"));
    EXPECT_EQ(server_.passwordOf(kEmail), "new password 12");
}

// A wrong current password is shown in the dialog, which stays open; the user stays signed in.
TEST_F(AccountPageTest, AWrongCurrentPasswordIsShownInTheDialog) {
    PasswordDialog* dialog = changePassword(QStringLiteral("not my password"));
    ASSERT_NE(dialog, nullptr);
    auto* error = dialog->findChild<QLabel*>(QStringLiteral("dialogError"));
    // isHidden() looks at the label's own flag and not at its ancestors, so it turns false exactly
    // when the dialog decides to show the error.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !error->isHidden(); }, 30000));
    EXPECT_EQ(error->text(), QStringLiteral("当前密码不正确，请重新输入"));
    EXPECT_TRUE(dialog->isVisible());
    // The dialog must have left its sending state, so that the user can correct the password and
    // submit again.
    EXPECT_FALSE(dialog->sending());
    EXPECT_TRUE(shown("accountCard"));
    EXPECT_NE(page_->message(), QStringLiteral("密码已更新，所有设备已退出，请重新登录"));
    EXPECT_EQ(server_.passwordOf(kEmail), kPassword);
}

// A refused recovery code is shown in the reset dialog, with everything still typed; the right
// code then resets the password and closes it.
TEST_F(AccountPageTest, AResetRefusedKeepsTheDialogAndItsFields) {
    open();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !page_->busy(); }, 30000));
    child<QPushButton>("accountReset")->click();
    auto* dialog = page_->findChild<ResetPasswordDialog*>();
    ASSERT_NE(dialog, nullptr);
    // Looks inside this dialog only, since the password dialog uses the same object names for its
    // new password fields.
    const auto field = [&](const char* name) {
        return dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
    };
    const QString next = QStringLiteral("brand new password");
    field("recoveryCode")->setText(QStringLiteral("WRONG-CODE"));
    field("newPassword")->setText(next);
    field("confirmPassword")->setText(next);
    // The code is not blank and the password has 18 characters, so the local checks pass and the
    // refusal comes from the server.
    dialog->submit();
    auto* error = dialog->findChild<QLabel*>(QStringLiteral("dialogError"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !error->isHidden(); }, 30000));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(field("recoveryCode")->text(), QStringLiteral("WRONG-CODE"));
    EXPECT_EQ(field("newPassword")->text(), next);
    EXPECT_EQ(server_.passwordOf(kEmail), kPassword);

    // Only the code is replaced. The second attempt relies on both password fields having kept
    // their text.
    field("recoveryCode")->setText(QStringLiteral("RESET-CODE-1"));
    dialog->submit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 30000));
    EXPECT_EQ(page_->message(), QStringLiteral("密码已重置，请重新登录"));
}

// Checks the rules the dialogs apply by themselves, without a page, a controller or a server.
TEST(AccountDialogs, ValidateBeforeClosing) {
    struct Case {
        const char* name;
        bool reset;
        // The current password in the change dialog, or the recovery code in the reset dialog.
        QString first;
        QString next;
        QString confirm;
        QString error;  // empty: accepted
    };
    const QString ok = QStringLiteral("twelve chars");
    // The two dialogs treat outer spaces differently: a recovery code of spaces counts as missing,
    // whereas a current password may contain them. The new password must have at least 12
    // characters in both, and "twelve chars" has exactly 12.
    const Case cases[] = {
        {"no current password",
         false,
         {},
         ok,
         ok,
         QStringLiteral("请填写原密码，新密码应为 12–128 个字符")},
        {"short new password", false, QStringLiteral("x"), QStringLiteral("short"),
         QStringLiteral("short"), QStringLiteral("请填写原密码，新密码应为 12–128 个字符")},
        {"confirmation differs", false, QStringLiteral("x"), ok, ok + QLatin1Char('x'),
         QStringLiteral("两次新密码不一致")},
        {"change accepted", false, QStringLiteral(" x "), ok, ok, {}},
        {"blank code", true, QStringLiteral("   "), ok, ok,
         QStringLiteral("请填写恢复码和 12–128 个字符的新密码")},
        {"reset short password", true, QStringLiteral("CODE"), QStringLiteral("short"),
         QStringLiteral("short"), QStringLiteral("请填写恢复码和 12–128 个字符的新密码")},
        {"reset confirmation differs", true, QStringLiteral("CODE"), ok, ok + QLatin1Char('x'),
         QStringLiteral("两次新密码不一致")},
        {"reset accepted", true, QStringLiteral(" CODE "), ok, ok, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QDialog> dialog;
        if (c.reset) {
            dialog = std::make_unique<ResetPasswordDialog>();
            dialog->findChild<QLineEdit*>(QStringLiteral("recoveryCode"))->setText(c.first);
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("使用恢复码重置密码"));
        } else {
            dialog = std::make_unique<PasswordDialog>();
            dialog->findChild<QLineEdit*>(QStringLiteral("currentPassword"))->setText(c.first);
        }
        EXPECT_EQ(dialog->width(), 420);
        dialog->findChild<QLineEdit*>(QStringLiteral("newPassword"))->setText(c.next);
        dialog->findChild<QLineEdit*>(QStringLiteral("confirmPassword"))->setText(c.confirm);
        // The dialog is shown first so that the visibility check for refused input means
        // something: it must still be open after the click.
        dialog->show();
        // Nothing in this test sends the values anywhere, so an accepted form finishes the dialog
        // during the click and the result can be read right after it.
        dialog->findChild<QPushButton*>(QStringLiteral("dialogAccept"))->click();
        auto* error = dialog->findChild<QLabel*>(QStringLiteral("dialogError"));
        if (c.error.isEmpty()) {
            EXPECT_EQ(dialog->result(), QDialog::Accepted);
            // values() is called on the concrete type, so the pointer is cast back according to
            // the same flag that chose the dialog above.
            const QStringList values =
                c.reset ? static_cast<ResetPasswordDialog*>(dialog.get())->values()
                        : static_cast<PasswordDialog*>(dialog.get())->values();
            // " CODE " comes back as "CODE", while the current password " x " keeps its spaces,
            // because they may be part of it.
            EXPECT_EQ(values, (QStringList{c.reset ? c.first.trimmed() : c.first, c.next}));
        } else {
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(error->text(), c.error);
        }
    }
}

}  // namespace
}  // namespace quilp
