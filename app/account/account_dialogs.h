#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QStringList>

#include <functional>

class QLabel;
class QLineEdit;

namespace quilp {

// A dialog that asks for two values and, with a request, sends them itself: it closes only when
// the request succeeded, and a refusal's message is shown in it with the fields still filled.
// Without a request it closes with the values at once. values() holds them once accepted.
class RequestDialog : public QDialog {
    Q_OBJECT
public:
    using Request = std::function<QCoro::Task<>(QString first, QString second)>;

    const QStringList& values() const { return values_; }
    void setRequest(Request request) { request_ = std::move(request); }
    bool sending() const { return sending_; }

protected:
    explicit RequestDialog(QWidget* parent);
    // The values passed their checks: sends them, or closes with them.
    void finish(QStringList values);
    QLabel* error_;

private:
    Request request_;
    bool sending_ = false;
    QStringList values_;
};

// Asks for the current and a new password (values untrimmed).
class PasswordDialog : public RequestDialog {
    Q_OBJECT
public:
    explicit PasswordDialog(QWidget* parent = nullptr);
    void submit();

private:
    QLineEdit* current_;
    QLineEdit* next_;
    QLineEdit* confirm_;
};

// Asks for a one-time recovery code and a new password (the code trimmed).
class ResetPasswordDialog : public RequestDialog {
    Q_OBJECT
public:
    explicit ResetPasswordDialog(QWidget* parent = nullptr);
    void submit();

private:
    QLineEdit* code_;
    QLineEdit* next_;
    QLineEdit* confirm_;
};

// Password length in characters, as the account rules count it.
bool passwordLengthOk(const QString& password);

}  // namespace quilp
