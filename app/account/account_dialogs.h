#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QStringList>

#include <functional>

class QLabel;
class QLineEdit;

namespace quilp {

// Asks for the current and a new password; values() holds them, untrimmed, once accepted.
// With a request, the dialog sends the values itself and closes only when it succeeded; a
// refusal's message is shown in the dialog.
class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    using Request = std::function<QCoro::Task<>(QString current, QString next)>;

    explicit PasswordDialog(QWidget* parent = nullptr);
    const QStringList& values() const { return values_; }
    void setRequest(Request request) { request_ = std::move(request); }
    bool sending() const { return sending_; }
    void submit();

private:
    void send();

    Request request_;
    bool sending_ = false;
    QLineEdit* current_;
    QLineEdit* next_;
    QLineEdit* confirm_;
    QLabel* error_;
    QStringList values_;
};

// Asks for a one-time recovery code and a new password; values() holds the trimmed code and the
// password once accepted.
class ResetPasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit ResetPasswordDialog(QWidget* parent = nullptr);
    const QStringList& values() const { return values_; }
    void submit();

private:
    QLineEdit* code_;
    QLineEdit* next_;
    QLineEdit* confirm_;
    QLabel* error_;
    QStringList values_;
};

// Password length in characters, as the account rules count it.
bool passwordLengthOk(const QString& password);

}  // namespace quilp
