#pragma once

#include "common/async.h"
#include "common/clock.h"
#include "common/json.h"
#include "common/version.h"

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace quilp {

class AccountController;
class ClipStore;
class DesktopChannel;
class DesktopController;
class ExtensionController;

// Usage counters kept in order of first use.
using UsageCounters = QList<QPair<QString, qint64>>;

// Three small services between the local store and the account: preference synchronisation,
// the startup report once per boot and user, and the local usage counters.
class ClientServices {
public:
    // The services may outlive the page that owns these parts: work that finds one gone ends.
    struct Parts {
        std::shared_ptr<ClipStore> store;
        QPointer<AccountController> account;
        QPointer<DesktopController> desktop;
        QPointer<ExtensionController> extensions;
        QPointer<DesktopChannel> channel;
        std::shared_ptr<const Clock> clock = Clock::system();
    };

    explicit ClientServices(Parts parts);

    QCoro::Task<> pushPreferences(std::optional<qint64> version = std::nullopt);
    QCoro::Task<> pullPreferences();
    QCoro::Task<> reportStartup();
    // Adds count uses to the named counter.
    QCoro::Task<> recordUsage(QString name, qint64 count = 1);
    QCoro::Task<UsageCounters> localUsage();

    // The report body for this device and boot.
    static Json startupReport(const QString& deviceId, const QString& bootId);

private:
    QCoro::Task<std::optional<qint64>> systemUptime();

    Parts parts_;
    AsyncLock lock_;
    AsyncLock reportLock_;
};

}  // namespace quilp
