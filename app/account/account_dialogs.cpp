#include "account/account_dialogs.h"

#include "ui/glass_theme.h"

#include "common/async.h"
#include "common/errors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quilp {

namespace {

constexpr int kDialogWidth = 420;

QLineEdit* hiddenField(const QString& label, const QString& name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(label);
    field->setEchoMode(QLineEdit::Password);
    // The hints ask input methods not to store, predict or capitalise what is typed, which the
    // password echo mode alone does not say.
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                               Qt::ImhNoAutoUppercase);
    field->setAccessibleName(label);
    return field;
}

QLabel* errorLine(QWidget* parent) {
    auto* error = new QLabel(parent);
    error->setObjectName(QStringLiteral("dialogError"));
    error->setWordWrap(true);
    // palette() gives a copy to change, so it has to be set back on the label.
    QPalette palette = error->palette();
    palette.setColor(QPalette::WindowText, glass::kError);
    error->setPalette(palette);
    // Hidden until showError() gives it a text; a hidden widget takes no room in the layout.
    error->hide();
    return error;
}

void showError(QLabel* error, const QString& text) {
    error->setText(text);
    error->show();
}

// Lays out fields, notes and the two buttons of a password dialog.
void buildDialog(QDialog* dialog, const QString& title, const QList<QWidget*>& rows, QLabel* error,
                 const QString& acceptText, const std::function<void()>& submit) {
    dialog->setWindowTitle(title);
    dialog->setFixedWidth(kDialogWidth);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(10);
    auto* heading = new QLabel(title, dialog);
    heading->setProperty("glassRole", QStringLiteral("title"));
    layout->addWidget(heading);
    // Rows appear in list order, always followed by the error line and the buttons.
    for (QWidget* row : rows) {
        layout->addWidget(row);
    }
    layout->addWidget(error);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("取消"), dialog);
    cancel->setObjectName(QStringLiteral("dialogCancel"));
    auto* accept = new QPushButton(acceptText, dialog);
    accept->setObjectName(QStringLiteral("dialogAccept"));
    accept->setProperty("glassRole", QStringLiteral("primary"));
    // Lets Enter in a field press this button.
    accept->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(accept);
    layout->addLayout(buttons);
    // Cancel closes the dialog directly, while accept only calls submit, so the checks there
    // decide whether it closes.
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(accept, &QPushButton::clicked, dialog, submit);
}

QLabel* note(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, glass::kMutedText);
    label->setPalette(palette);
    return label;
}

}  // namespace

bool passwordLengthOk(const QString& password) {
    // Counts Unicode code points, not the UTF-16 units of QString::size(). Six emoji outside the
    // basic plane are 12 units but count as 6 and are refused. Both limits, 12 and 128, are
    // allowed.
    const qsizetype length = password.toUcs4().size();
    return length >= 12 && length <= 128;
}

RequestDialog::RequestDialog(QWidget* parent) : QDialog(parent), error_(errorLine(this)) {}

void RequestDialog::finish(QStringList values) {
    values_ = std::move(values);
    if (!request_) {
        accept();
        return;
    }
    if (sending_) {
        return;
    }
    sending_ = true;
    error_->hide();
    setEnabled(false);
    runDetached([self = QPointer<RequestDialog>(this), request = request_,
                 values = values_]() -> QCoro::Task<> {
        QString failure;
        try {
            // Named: g++ 12 destroys temporaries inside an awaited call twice.
            const QString first = values.at(0);
            const QString second = values.at(1);
            co_await request(first, second);
        } catch (const MessageError& error) {
            failure = error.message();
        } catch (...) {
            failure = QStringLiteral("操作未完成，请检查连接或系统安全存储权限");
        }
        if (!self) {
            co_return;
        }
        self->sending_ = false;
        self->setEnabled(true);
        if (failure.isEmpty()) {
            self->accept();
        } else {
            showError(self->error_, failure);
        }
    });
}

PasswordDialog::PasswordDialog(QWidget* parent)
    : RequestDialog(parent)
    , current_(hiddenField(QStringLiteral("原密码"), QStringLiteral("currentPassword"), this))
    , next_(hiddenField(QStringLiteral("新密码"), QStringLiteral("newPassword"), this))
    , confirm_(hiddenField(QStringLiteral("确认新密码"), QStringLiteral("confirmPassword"), this)) {
    setObjectName(QStringLiteral("passwordDialog"));
    buildDialog(this, QStringLiteral("修改密码"),
                {current_, next_, confirm_,
                 note(QStringLiteral("成功后会退出所有设备，需要重新登录。"), this)},
                error_, QStringLiteral("更新密码"), [this] { submit(); });
}

void PasswordDialog::submit() {
    if (current_->text().isEmpty() || !passwordLengthOk(next_->text())) {
        showError(error_, QStringLiteral("请填写原密码，新密码应为 12–128 个字符"));
        return;
    }
    if (confirm_->text() != next_->text()) {
        showError(error_, QStringLiteral("两次新密码不一致"));
        return;
    }
    finish({current_->text(), next_->text()});
}

ResetPasswordDialog::ResetPasswordDialog(QWidget* parent)
    : RequestDialog(parent)
    , code_(new QLineEdit(this))
    , next_(hiddenField(QStringLiteral("新密码"), QStringLiteral("newPassword"), this))
    , confirm_(hiddenField(QStringLiteral("确认新密码"), QStringLiteral("confirmPassword"), this)) {
    setObjectName(QStringLiteral("resetPasswordDialog"));
    code_->setObjectName(QStringLiteral("recoveryCode"));
    code_->setPlaceholderText(QStringLiteral("一次性恢复码"));
    code_->setAccessibleName(QStringLiteral("一次性恢复码"));
    buildDialog(
        this, QStringLiteral("使用恢复码重置密码"),
        {note(QStringLiteral("恢复码需联系管理员人工核验后获取。"), this), code_, next_, confirm_},
        error_, QStringLiteral("重置密码"), [this] { submit(); });
}

void ResetPasswordDialog::submit() {
    if (code_->text().trimmed().isEmpty() || !passwordLengthOk(next_->text())) {
        showError(error_, QStringLiteral("请填写恢复码和 12–128 个字符的新密码"));
        return;
    }
    if (confirm_->text() != next_->text()) {
        showError(error_, QStringLiteral("两次新密码不一致"));
        return;
    }
    finish({code_->text().trimmed(), next_->text()});
}

}  // namespace quilp
