#include "account/account_page.h"

#include "account/account.h"
#include "account/account_dialogs.h"
#include "common/async.h"
#include "common/errors.h"
#include "ui/glass_dialog.h"
#include "ui/glass_theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quilp {

namespace {

constexpr int kMaxContentWidth = 840;
// Stands in for failures that carry no text meant for the user, that is, everything other than a
// MessageError.
const QString kFallback = QStringLiteral("操作未完成，请检查连接或系统安全存储权限");

// The font grown by the factor, whether it was set in points or in pixels.
QFont scaled(QFont font, qreal factor, bool bold) {
    // pointSizeF() is -1 for a font sized in pixels, so that case scales the pixel size instead.
    // Pixel sizes are whole numbers: 14 pixels grown by 1.15 give 16.1, which is rounded to 16.
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * factor);
    } else {
        font.setPixelSize(qRound(font.pixelSize() * factor));
    }
    font.setBold(bold);
    return font;
}

QLabel* textLabel(const QString& text, QWidget* parent, bool muted = false) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    if (muted) {
        // The palette is copied, changed and set back, so only this label takes the muted colour.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, glass::kMutedText);
        label->setPalette(palette);
    }
    return label;
}

// Returns the frame and hands its layout out through body, which must not be null; the caller adds
// the rows there. The heading is named after the card, "quotaCard" giving "quotaCardTitle", and an
// empty title leaves it out.
QFrame* card(const QString& name, const QString& title, QWidget* parent, QVBoxLayout** body) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setProperty("glassRole", QStringLiteral("card"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(20, 16, 20, 18);
    layout->setSpacing(10);
    if (!title.isEmpty()) {
        auto* heading = new QLabel(title, frame);
        heading->setObjectName(name + QStringLiteral("Title"));
        heading->setFont(scaled(heading->font(), 1.15, true));
        layout->addWidget(heading);
    }
    *body = layout;
    return frame;
}

QPushButton* button(const QString& text, const QString& name, QWidget* parent,
                    bool primary = false) {
    auto* result = new QPushButton(text, parent);
    result->setObjectName(name);
    if (primary) {
        result->setProperty("glassRole", QStringLiteral("primary"));
    }
    return result;
}

// A labelled input with an optional hint line under it.
QWidget* field(const QString& label, QLineEdit* edit, const QString& hint, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(textLabel(label, row));
    // The input arrives without a parent; from here on the row owns it.
    edit->setParent(row);
    // The visible label is a separate widget with no link to the input, so assistive tools get its
    // text this way.
    edit->setAccessibleName(label);
    layout->addWidget(edit);
    if (!hint.isEmpty()) {
        layout->addWidget(textLabel(hint, row, true));
    }
    return row;
}

// The result has no parent yet and must be passed to field(), which gives it an owner. The hints
// ask input methods not to remember, predict or capitalise what is typed.
QLineEdit* hiddenEdit(const QString& name) {
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setEchoMode(QLineEdit::Password);
    edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                              Qt::ImhNoAutoUppercase);
    return edit;
}

QString quotaStatusText(const AccountProfile& profile) {
    const std::optional<Json> feature = profile.feature();
    if (!feature) {
        return QStringLiteral("账号翻译状态待刷新");
    }
    // can_use is asked first, so an entry that is usable and still has the status "planned" reads
    // as open. Only the JSON value true counts; the string "true" does not match.
    if (feature->contains("can_use") && feature->at("can_use") == true) {
        return QStringLiteral("账号翻译入口已开放");
    }
    if (feature->contains("status") && feature->at("status") == "planned") {
        return QStringLiteral("账号翻译尚未开放");
    }
    return QStringLiteral("账号翻译当前不可用");
}

}  // namespace

AccountPage::AccountPage(AccountController* account, QWidget* parent)
    : QWidget(parent), account_(account) {
    setObjectName(QStringLiteral("accountPage"));
    setFocusPolicy(Qt::StrongFocus);
    // Fields on the white cards need an edge to be seen.
    setStyleSheet(
        QStringLiteral(
            "QLineEdit { border: 1px solid %1; border-radius: 10px; padding: 6px 10px; }"
            "QLineEdit:focus { border-color: %2; }"
            "QLabel#accountNotice { background: %3; border-radius: 10px; padding: 8px 12px; }")
            .arg(glass::withOpacity(glass::kSeed, 22).name(QColor::HexArgb), glass::kSeed.name(),
                 glass::withOpacity(glass::kSeed, 10).name(QColor::HexArgb)));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* titleBar = new QWidget(this);
    titleBar->setProperty("glassRole", QStringLiteral("titleBar"));
    auto* titleLayout = new QHBoxLayout(titleBar);
    titleLayout->setContentsMargins(16, 10, 16, 10);
    backButton_ = button(QStringLiteral("返回"), QStringLiteral("accountBack"), titleBar);
    auto* title = new QLabel(QStringLiteral("个人中心"), titleBar);
    title->setObjectName(QStringLiteral("accountTitle"));
    title->setProperty("glassRole", QStringLiteral("title"));
    titleLayout->addWidget(backButton_);
    titleLayout->addWidget(title);
    titleLayout->addStretch();
    outer->addWidget(titleBar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAttribute(Qt::WA_TranslucentBackground);
    scroll->viewport()->setAutoFillBackground(false);
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(16, 16, 16, 16);
    content_ = new QWidget(holder);
    content_->setObjectName(QStringLiteral("accountContent"));
    content_->setMaximumWidth(kMaxContentWidth);
    holderLayout->addStretch();
    holderLayout->addWidget(content_, 1);
    holderLayout->addStretch();
    scroll->setWidget(holder);
    outer->addWidget(scroll, 1);

    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(
        textLabel(QStringLiteral(
                      "不登录也可使用本地剪切板、记事本、备份和自定义翻译。登录后可使用账号服务。"),
                  content_, true));
    notice_ = textLabel(QString(), content_);
    notice_->setObjectName(QStringLiteral("accountNotice"));
    column->addWidget(notice_);
    progress_ = new QProgressBar(content_);
    progress_->setObjectName(QStringLiteral("accountProgress"));
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(6);
    column->addWidget(progress_);
    messageLabel_ = textLabel(QString(), content_);
    messageLabel_->setObjectName(QStringLiteral("accountMessage"));
    column->addWidget(messageLabel_);

    QVBoxLayout* body = nullptr;
    loginCard_ = card(QStringLiteral("loginCard"), QString(), content_, &body);
    loginTitle_ = new QLabel(loginCard_);
    loginTitle_->setObjectName(QStringLiteral("loginTitle"));
    loginTitle_->setFont(scaled(loginTitle_->font(), 1.15, true));
    body->addWidget(loginTitle_);
    email_ = new QLineEdit;
    email_->setObjectName(QStringLiteral("accountEmail"));
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    body->addWidget(field(QStringLiteral("邮箱"), email_, QString(), loginCard_));
    // Registration asks in the order people fill such forms: email, name, password, confirmation.
    name_ = new QLineEdit;
    name_->setObjectName(QStringLiteral("accountName"));
    nameRow_ = field(QStringLiteral("称呼"), name_, QString(), loginCard_);
    body->addWidget(nameRow_);
    password_ = hiddenEdit(QStringLiteral("accountPassword"));
    body->addWidget(field(QStringLiteral("密码"), password_, QStringLiteral("注册时至少 12 个字符"),
                          loginCard_));
    confirm_ = hiddenEdit(QStringLiteral("accountConfirm"));
    confirmRow_ = field(QStringLiteral("确认密码"), confirm_, QString(), loginCard_);
    body->addWidget(confirmRow_);
    auto* loginButtons = new QHBoxLayout;
    primary_ = button(QString(), QStringLiteral("accountPrimary"), loginCard_, true);
    switchMode_ = button(QString(), QStringLiteral("accountSwitchMode"), loginCard_);
    resetButton_ =
        button(QStringLiteral("使用恢复码重置密码"), QStringLiteral("accountReset"), loginCard_);
    loginButtons->addWidget(primary_);
    loginButtons->addWidget(switchMode_);
    loginButtons->addWidget(resetButton_);
    loginButtons->addStretch();
    body->addLayout(loginButtons);
    column->addWidget(loginCard_);

    accountCard_ = card(QStringLiteral("accountCard"), QStringLiteral("我的账号"), content_, &body);
    userName_ = new QLabel(accountCard_);
    userName_->setObjectName(QStringLiteral("accountUserName"));
    userName_->setFont(scaled(userName_->font(), 1.6, true));
    body->addWidget(userName_);
    userEmail_ = textLabel(QString(), accountCard_, true);
    userEmail_->setObjectName(QStringLiteral("accountUserEmail"));
    body->addWidget(userEmail_);
    offline_ = textLabel(QStringLiteral("当前显示上次账号信息，联网刷新后以服务端为准。"),
                         accountCard_, true);
    offline_->setObjectName(QStringLiteral("accountOffline"));
    body->addWidget(offline_);
    auto* accountButtons = new QHBoxLayout;
    auto* editPasswordButton =
        button(QStringLiteral("修改密码"), QStringLiteral("accountEditPassword"), accountCard_);
    auto* refreshButton =
        button(QStringLiteral("刷新账号"), QStringLiteral("accountRefresh"), accountCard_);
    auto* signOutButton =
        button(QStringLiteral("退出登录"), QStringLiteral("accountSignOut"), accountCard_);
    accountButtons->addWidget(editPasswordButton);
    accountButtons->addWidget(refreshButton);
    accountButtons->addWidget(signOutButton);
    accountButtons->addStretch();
    body->addLayout(accountButtons);
    column->addWidget(accountCard_);

    quotaCard_ = card(QStringLiteral("quotaCard"), QStringLiteral("翻译使用情况"), content_, &body);
    quota_ = textLabel(QString(), quotaCard_);
    quota_->setObjectName(QStringLiteral("accountQuota"));
    quota_->setFont(scaled(quota_->font(), 1.15, true));
    quotaStatus_ = textLabel(QString(), quotaCard_, true);
    quotaStatus_->setObjectName(QStringLiteral("accountQuotaStatus"));
    body->addWidget(quota_);
    body->addWidget(quotaStatus_);
    column->addWidget(quotaCard_);

    syncCard_ = card(QStringLiteral("syncCard"), QStringLiteral("同步状态"), content_, &body);
    // What is synchronised while signed in, and what never leaves the machine.
    auto* syncText = textLabel(QStringLiteral("保存期限、翻译来源和快捷键随账号同步；剪贴板记录和"
                                              "笔记只保存在本机，不会上传。"),
                               syncCard_, true);
    syncText->setObjectName(QStringLiteral("accountSyncText"));
    body->addWidget(syncText);
    column->addWidget(syncCard_);

    noProfileCard_ =
        card(QStringLiteral("noProfileCard"), QStringLiteral("账号已登录"), content_, &body);
    body->addWidget(
        textLabel(QStringLiteral("资料暂时未读取到；本地功能仍可使用。"), noProfileCard_, true));
    auto* retryButtons = new QHBoxLayout;
    auto* retry =
        button(QStringLiteral("重试读取资料"), QStringLiteral("accountRetry"), noProfileCard_);
    auto* retrySignOut =
        button(QStringLiteral("退出登录"), QStringLiteral("accountRetrySignOut"), noProfileCard_);
    retryButtons->addWidget(retry);
    retryButtons->addWidget(retrySignOut);
    retryButtons->addStretch();
    body->addLayout(retryButtons);
    column->addWidget(noProfileCard_);

    QFrame* common =
        card(QStringLiteral("commonCard"), QStringLiteral("常用功能"), content_, &body);
    body->addWidget(
        textLabel(QStringLiteral("剪切板、收藏、备份和可选模块可在功能中心管理。"), common, true));
    column->addWidget(common);
    column->addStretch();

    connect(backButton_, &QPushButton::clicked, this, &AccountPage::back);
    connect(primary_, &QPushButton::clicked, this, &AccountPage::login);
    connect(email_, &QLineEdit::returnPressed, primary_, &QPushButton::click);
    connect(password_, &QLineEdit::returnPressed, primary_, &QPushButton::click);
    connect(confirm_, &QLineEdit::returnPressed, primary_, &QPushButton::click);
    connect(switchMode_, &QPushButton::clicked, this, &AccountPage::toggleMode);
    connect(resetButton_, &QPushButton::clicked, this, &AccountPage::resetPassword);
    connect(editPasswordButton, &QPushButton::clicked, this, &AccountPage::editPassword);
    connect(refreshButton, &QPushButton::clicked, this, &AccountPage::refresh);
    connect(retry, &QPushButton::clicked, this, &AccountPage::refresh);
    connect(signOutButton, &QPushButton::clicked, this, &AccountPage::signOut);
    connect(retrySignOut, &QPushButton::clicked, this, &AccountPage::signOut);
    if (account_) {
        connect(account_, &AccountController::changed, this, &AccountPage::changed);
    }
    render();
    if (account_ && account_->signedIn()) {
        refresh();
    }
}

AccountPage::~AccountPage() {
    // The box deletes itself when closed, and the QPointer then reads as null, so only a box still
    // open gets here.
    if (alert_) {
        alert_->deleteLater();
    }
}

void AccountPage::changed() {
    render();
}

// Works out the whole view afresh each time instead of applying single changes, so it can be
// called at any moment and repeated calls give the same result. A missing controller counts as
// signed out.
void AccountPage::render() {
    const bool signedIn = account_ && account_->signedIn();
    const std::optional<AccountProfile> profile =
        account_ ? account_->profile() : std::optional<AccountProfile>();
    // The missing configuration takes precedence over the controller's own notice. Without a
    // controller there is no notice at all.
    const std::optional<QString> notice =
        !account_                 ? std::nullopt
        : !account_->configured() ? std::optional<QString>(AccountController::kUnconfigured)
                                  : account_->notice();

    notice_->setVisible(notice.has_value());
    notice_->setText(notice.value_or(QString()));
    progress_->setVisible(busy_);
    messageLabel_->setVisible(message_.has_value());
    messageLabel_->setText(message_.value_or(QString()));
    QPalette palette = messageLabel_->palette();
    palette.setColor(QPalette::WindowText, messageIsError_ ? glass::kError : glass::kText);
    messageLabel_->setPalette(palette);

    if (signedIn) {
        // Whoever signs out next signs in again: the form starts as sign-in, not registration.
        registering_ = false;
    }
    loginCard_->setVisible(!signedIn);
    loginTitle_->setText(registering_ ? QStringLiteral("创建账号") : QStringLiteral("登录账号"));
    nameRow_->setVisible(registering_);
    confirmRow_->setVisible(registering_);
    primary_->setText(registering_ ? QStringLiteral("注册并登录") : QStringLiteral("登录"));
    // All three conditions are needed; the button stays disabled until the controller is both
    // configured and ready. Each changed signal leads back here and tests them again.
    primary_->setEnabled(account_ && account_->configured() && account_->ready());
    switchMode_->setText(registering_ ? QStringLiteral("已有账号，去登录")
                                      : QStringLiteral("没有账号，去注册"));
    resetButton_->setVisible(!registering_);

    // Exactly one of three views results: the sign-in card when signed out, the account, quota and
    // sync cards with a profile, or the card with the retry button when signed in without one.
    const bool withProfile = signedIn && profile.has_value();
    accountCard_->setVisible(withProfile);
    quotaCard_->setVisible(withProfile);
    syncCard_->setVisible(withProfile);
    noProfileCard_->setVisible(signedIn && !profile.has_value());
    // The profile may be read only inside this branch, since the optional is empty in the other
    // two views.
    if (withProfile) {
        userName_->setText(profile->name());
        userEmail_->setText(profile->email());
        offline_->setVisible(!account_->online());
        // With 1200 tokens and 30 requests left this reads "本月剩余 1200 Token · 30 次请求". The numbers
        // come without group separators.
        quota_->setText(QStringLiteral("本月剩余 %1 Token · %2 次请求")
                            .arg(profile->remainingTokens())
                            .arg(profile->remainingRequests()));
        quotaStatus_->setText(quotaStatusText(*profile));
    }
    // Disabling the content blocks every field and button inside it. The back button sits in the
    // title bar, outside the content, and so needs its own line.
    content_->setEnabled(!busy_);
    backButton_->setEnabled(!busy_);
}

// Takes a function and not a running task, so a call that is turned away never starts its request.
// The text the operation returns becomes the success message; an operation reports a failure by
// throwing.
void AccountPage::perform(std::function<QCoro::Task<QString>()> operation) {
    if (busy_) {
        return;
    }
    // Set before the task starts, so a second click or key press finds the page busy. The render()
    // below disables the form for the same span.
    busy_ = true;
    message_.reset();
    messageIsError_ = false;
    render();
    // The operation is kept by the detached task, never as a temporary inside a co_await.
    runDetached(
        [self = QPointer<AccountPage>(this), operation = std::move(operation)]() -> QCoro::Task<> {
            QString text;
            bool error = false;
            try {
                text = co_await operation();
            } catch (const MessageError& failure) {
                text = failure.message();
                error = true;
            } catch (...) {
                text = kFallback;
                error = true;
            }
            // back() refuses to leave while busy, but a parent can still destroy the page during
            // the operation. The outcome is then dropped.
            if (self) {
                self->finish(text, error);
            }
        });
}

void AccountPage::finish(const QString& text, bool error) {
    busy_ = false;
    message_ = text;
    messageIsError_ = error;
    render();
    if (error && isVisible()) {
        // The theme's box, as every other notice: sized to the sentence, Enter closes it.
        alert_ = makeGlassBox(this, QStringLiteral("操作未完成"), text);
        alert_->setObjectName(QStringLiteral("accountAlert"));
        QPushButton* ok = addPrimaryButton(alert_, QStringLiteral("知道了"));
        alert_->setAttribute(Qt::WA_DeleteOnClose);
        openFocused(alert_, ok);
    }
}

QCoro::Task<QString> AccountPage::authenticate() {
    static const QRegularExpression emailRule(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
    QPointer<AccountPage> self(this);
    // The fields are copied before the co_await, because the page may be gone after it. Email and
    // name are trimmed; the password is taken as typed, since blanks can belong to it.
    const QString email = email_->text().trimmed();
    const QString password = password_->text();
    const QString name = name_->text().trimmed();
    // Copied as well because render() sets registering_ to false as soon as the user is signed in.
    // Read after the request, the member could turn the message for a registration into the one
    // for a sign-in.
    const bool registering = registering_;
    if (!emailRule.match(email).hasMatch()) {
        throw MessageError(QStringLiteral("请填写有效邮箱地址"));
    }
    if (password.isEmpty() || (registering && !passwordLengthOk(password))) {
        throw MessageError(QStringLiteral("注册密码长度应为 12–128 个字符"));
    }
    if (registering && confirm_->text() != password) {
        throw MessageError(QStringLiteral("两次密码不一致"));
    }
    if (registering && name.isEmpty()) {
        throw MessageError(QStringLiteral("请填写称呼"));
    }
    if (!account_) {
        throw MessageError(QStringLiteral("账号服务未连接，本地功能仍可使用"));
    }
    co_await account_->authenticate(email, password, name, registering);
    // Reached only after a success. A refusal leaves by exception and skips this, so the entries
    // stay in the form and can be corrected.
    if (self) {
        password_->clear();
        confirm_->clear();
    }
    const QString done = registering ? QStringLiteral("注册成功") : QStringLiteral("登录成功");
    co_return done;
}

void AccountPage::login() {
    perform([this] { return authenticate(); });
}

void AccountPage::refresh() {
    // Captures the controller and not the page, so nothing of the page is touched if it disappears
    // during the request. The QPointer turns null if the controller is deleted first.
    perform([account = account_]() -> QCoro::Task<QString> {
        if (account) {
            co_await account->refresh();
        }
        co_return QStringLiteral("账号信息已更新");
    });
}

void AccountPage::signOut() {
    perform([account = account_]() -> QCoro::Task<QString> {
        if (!account) {
            co_return QStringLiteral("已退出登录，本地记录保留");
        }
        // The controller supplies the text shown after a sign-out; the fixed text above serves a
        // page without a controller.
        co_return co_await account->signOut();
    });
}

void AccountPage::editPassword() {
    // A refusal (a wrong current password) is shown in the dialog, and the session stays.
    openPasswordDialog(new PasswordDialog(this), &AccountController::changePassword,
                       QStringLiteral("密码已更新，所有设备已退出，请重新登录"));
}

void AccountPage::resetPassword() {
    // A refusal (a wrong or used code) is shown in the dialog with everything still typed.
    openPasswordDialog(new ResetPasswordDialog(this), &AccountController::resetPassword,
                       QStringLiteral("密码已重置，请重新登录"));
}

// The dialog stays open while the service answers the call with its two fields.
void AccountPage::openPasswordDialog(RequestDialog* dialog,
                                     QCoro::Task<> (AccountController::*call)(QString, QString),
                                     const QString& done) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setRequest([account = account_, call](QString first, QString second) -> QCoro::Task<> {
        if (!account) {
            throw MessageError(kFallback);
        }
        co_await (account.data()->*call)(first, second);
    });
    connect(dialog, &QDialog::accepted, this, [this, done] { finish(done, false); });
    dialog->open();
}

void AccountPage::toggleMode() {
    registering_ = !registering_;
    // The old message belongs to the mode being left. The typed email and password are kept, so
    // switching loses no input.
    message_.reset();
    messageIsError_ = false;
    render();
}

void AccountPage::back() {
    // The disabled button does not cover Escape, which calls this directly, so the busy check is
    // repeated here.
    if (busy_) {
        return;
    }
    // Receivers of closed() still find a live page. The deletion waits for the event loop, so the
    // key or click handler that led here can return into an existing object.
    Q_EMIT closed();
    deleteLater();
}

void AccountPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        back();
        return;
    }
    // Other keys go to the base class, which lets them travel on to the parent widget.
    QWidget::keyPressEvent(event);
}

}  // namespace quilp
