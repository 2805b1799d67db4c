#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace quilp {

class AccountController;
class RequestDialog;

// "个人中心": sign in or register, the signed-in user's data and translation quota, password
// change and reset, sign-out. Redraws on every change of the account controller; closes itself
// (deleteLater) by its back action.
class AccountPage : public QWidget {
    Q_OBJECT
public:
    explicit AccountPage(AccountController* account, QWidget* parent = nullptr);
    ~AccountPage() override;

    bool busy() const { return busy_; }
    bool registering() const { return registering_; }
    const std::optional<QString>& message() const { return message_; }
    bool messageIsError() const { return messageIsError_; }

    // Runs one operation with the page's busy flag and message handling; ignored while busy.
    void perform(std::function<QCoro::Task<QString>()> operation);
    void login();
    void refresh();
    void signOut();
    void editPassword();
    void resetPassword();
    void openPasswordDialog(RequestDialog* dialog,
                            QCoro::Task<> (AccountController::*call)(QString, QString),
                            const QString& done);
    void toggleMode();
    // Leaves the page unless an operation runs.
    void back();

Q_SIGNALS:
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void changed();
    void render();
    void finish(const QString& text, bool error);
    QCoro::Task<QString> authenticate();

    QPointer<AccountController> account_;
    bool registering_ = false;
    bool busy_ = false;
    std::optional<QString> message_;
    bool messageIsError_ = false;

    QPushButton* backButton_;
    QWidget* content_;
    QLabel* notice_;
    QProgressBar* progress_;
    QLabel* messageLabel_;
    QWidget* loginCard_;
    QLabel* loginTitle_;
    QLineEdit* email_;
    QLineEdit* password_;
    QLineEdit* name_;
    QLineEdit* confirm_;
    QWidget* nameRow_;
    QWidget* confirmRow_;
    QPushButton* primary_;
    QPushButton* switchMode_;
    QPushButton* resetButton_;
    QWidget* accountCard_;
    QLabel* userName_;
    QLabel* userEmail_;
    QLabel* offline_;
    QWidget* quotaCard_;
    QLabel* quota_;
    QLabel* quotaStatus_;
    QWidget* syncCard_;
    QWidget* noProfileCard_;
    QPointer<QMessageBox> alert_;
};

}  // namespace quilp
