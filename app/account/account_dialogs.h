#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;

namespace quilp {

// Asks for the current and a new password; values() holds them, untrimmed, once accepted.
class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit PasswordDialog(QWidget* parent = nullptr);
    const QStringList& values() const { return values_; }
    void submit();

private:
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
