#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>

class QTimer;
class QWidget;

namespace quilp {

class AccountController;
class ClientServices;
class ClipStore;
class DesktopChannel;
class DesktopController;
class ExtensionController;
class SecretStore;

// The base URL the account controller starts with: the settings override, else the default.
QCoro::Task<QString> accountEndpoint(ClipStore& store);

// The main process's account side of the library page: the account controller and the client
// services it owns, the synchronisation after a sign-in, the startup report and usage counting.
// Failures of this bookkeeping are dropped.
class AccountHub : public QObject {
    Q_OBJECT
public:
    AccountHub(std::shared_ptr<ClipStore> store, DesktopController* desktop,
               ExtensionController* extensions, DesktopChannel* channel,
               std::shared_ptr<SecretStore> secrets, QObject* parent = nullptr);
    ~AccountHub() override;

    AccountController& account() const { return *account_; }
    ClientServices& services() const { return *services_; }

    // Reads the base URL setting and initialises the account controller.
    QCoro::Task<> initializeAccount();
    // Marks the page's service start as finished, whatever its outcome.
    void setInitialized();
    QCoro::Task<> waitInitialized();
    // After the desktop controller is ready: the startup report, then the first account check.
    void start();

    void accountChanged();
    QCoro::Task<> syncAccount(QString userId);
    // Counts one use. Uses wait a moment in memory and are written together: a burst of copies
    // costs one write, not one per copy.
    void recordUsage(const QString& name);
    // Writes the waiting uses now (before the process ends).
    QCoro::Task<> flushUsage();
    // A new account page on this controller.
    QWidget* createPage(QWidget* parent = nullptr) const;

Q_SIGNALS:
    void initialized();

private:
    std::shared_ptr<ClipStore> store_;
    AccountController* account_;
    std::shared_ptr<ClientServices> services_;
    bool initialized_ = false;
    bool servicesReady_ = false;
    bool syncing_ = false;
    std::optional<QString> syncedUser_;
    QList<QPair<QString, qint64>> pendingUsage_;  // in order of first use
    QTimer* usageTimer_;
};

}  // namespace quilp
