#include "account/account_hub.h"

#include "account/account.h"
#include "account/account_page.h"
#include "account/client_services.h"
#include "common/async.h"
#include "common/desktop_channel.h"
#include "desktop/desktop.h"
#include "store/extensions.h"
#include "store/store.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>

namespace quilp {

namespace {

constexpr std::chrono::milliseconds kUsageWriteDelay{3000};

}  // namespace

QCoro::Task<QString> accountEndpoint(ClipStore& store) {
    const std::optional<QString> configured =
        co_await store.setting(AccountController::kEndpointSetting);
    // A setting made of blanks counts as unset; blanks around a real value are cut.
    co_return configured && !configured->trimmed().isEmpty() ? configured->trimmed()
                                                             : AccountController::kDefaultEndpoint;
}

AccountHub::AccountHub(std::shared_ptr<ClipStore> store, DesktopController* desktop,
                       ExtensionController* extensions, DesktopChannel* channel,
                       std::shared_ptr<SecretStore> secrets, QObject* parent)
    : QObject(parent)
    , store_(std::move(store))
    , account_(new AccountController(std::move(secrets), AccountController::kDefaultEndpoint, {},
                                     Clock::system(), this)) {
    services_ = std::make_shared<ClientServices>(
        ClientServices::Parts{store_, account_, desktop, extensions, channel, Clock::system()});
    connect(account_, &AccountController::changed, this, &AccountHub::accountChanged);
    usageTimer_ = new QTimer(this);
    usageTimer_->setSingleShot(true);
    usageTimer_->setInterval(kUsageWriteDelay);
    connect(usageTimer_, &QTimer::timeout, this,
            [this] { runDetached([this] { return flushUsage(); }); });
}

AccountHub::~AccountHub() {
    // Runs while the hub is still whole; the controller is a child object and is deleted only
    // after the hub's members.
    account_->dispose();
}

QCoro::Task<> AccountHub::initializeAccount() {
    QPointer<AccountHub> self(this);
    QString endpoint = AccountController::kDefaultEndpoint;
    try {
        endpoint = co_await accountEndpoint(*store_);
    } catch (...) {
        // The default service stays.
    }
    // The hub can be destroyed while the store answers, so members are off limits until this
    // check.
    if (!self) {
        co_return;
    }
    account_->setEndpoint(endpoint);
    co_await account_->initialize();
}

void AccountHub::setInitialized() {
    // Set before the signal, so a later waitInitialized() returns at once instead of waiting for a
    // signal already sent.
    initialized_ = true;
    Q_EMIT initialized();
}

QCoro::Task<> AccountHub::waitInitialized() {
    if (!initialized_) {
        co_await qCoro(this, &AccountHub::initialized);
    }
}

void AccountHub::start() {
    servicesReady_ = true;
    runDetached([services = services_]() -> QCoro::Task<> { co_await services->reportStartup(); });
    // A sign-in that came before servicesReady_ was set started no sync, so it is caught up here.
    accountChanged();
}

void AccountHub::accountChanged() {
    const QString userId = account_->profile() ? account_->profile()->id() : QString();
    if (userId.isEmpty()) {
        syncedUser_.reset();
        return;
    }
    // An unset syncedUser_ differs from every id. Once "u1" is synced, further changes for "u1" do
    // nothing; a sign-out resets the value, so "u1" syncs again at the next sign-in.
    if (servicesReady_ && syncedUser_ != userId && !syncing_) {
        runDetached([this, userId] { return syncAccount(userId); });
    }
}

QCoro::Task<> AccountHub::syncAccount(QString userId) {
    QPointer<AccountHub> self(this);
    syncing_ = true;
    try {
        const std::shared_ptr<ClientServices> services = services_;
        co_await services->pullPreferences();
        if (self) {
            co_await services->reportStartup();
        }
        if (self) {
            syncedUser_ = userId;
        }
    } catch (...) {
        // Background bookkeeping: a failure is dropped, the next change tries again.
    }
    if (self) {
        syncing_ = false;
    }
}

void AccountHub::recordUsage(const QString& name) {
    auto counter = std::find_if(pendingUsage_.begin(), pendingUsage_.end(),
                                [&](const auto& entry) { return entry.first == name; });
    if (counter == pendingUsage_.end()) {
        pendingUsage_.append({name, 1});
    } else {
        ++counter->second;
    }
    if (!usageTimer_->isActive()) {
        usageTimer_->start();
    }
}

QCoro::Task<> AccountHub::flushUsage() {
    usageTimer_->stop();
    const QList<QPair<QString, qint64>> pending = std::exchange(pendingUsage_, {});
    const std::shared_ptr<ClientServices> services = services_;
    for (const auto& [name, count] : pending) {
        try {
            co_await services->recordUsage(name, count);
        } catch (...) {
            // Bookkeeping: a count that cannot be written is dropped.
        }
    }
}

QWidget* AccountHub::createPage(QWidget* parent) const {
    return new AccountPage(account_, parent);
}

}  // namespace quilp
