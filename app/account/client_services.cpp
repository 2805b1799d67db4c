/*
 * Moves retention days, translation source and desktop preferences between this machine and the
 * account service, sends a startup report once per boot and user, and keeps named usage counts as
 * a JSON object in the store. A pull that finds no data on the service turns into a push. The
 * startup report rests on a boot id derived from clock and uptime; the id and the list of reported
 * users live in store settings, so they survive a restart of the program. The QPointer parts can
 * become null during a co_await, so the coroutines test them again before use. Separate locks
 * serialise startup reports and counter updates.
 */
#include "account/client_services.h"

#include "account/account.h"
#include "common/desktop_channel.h"
#include "common/errors.h"
#include "desktop/desktop.h"
#include "store/extensions.h"
#include "store/store.h"

#include <QCoroFuture>
#include <QSysInfo>

#include <cmath>
#include <cstdlib>

namespace quilp {

namespace {

// Created when first needed and kept from then on; the two boot settings below are replaced
// together whenever a new boot is detected.
const QString kDeviceId = QStringLiteral("telemetry.deviceId");
const QString kBootEpoch = QStringLiteral("telemetry.bootEpoch");
const QString kBootId = QStringLiteral("telemetry.bootId");
// The users (an empty id: nobody signed in) already reported in the boot kReportedBoot names,
// as a JSON array.
const QString kReportedUsers = QStringLiteral("telemetry.reportedUsers");

// Anything but an array reads as an empty list and elements that are not strings are skipped, so
// damaged content leads to a repeated report rather than a failure.
QStringList reportedUsers(const std::optional<QString>& stored) {
    QStringList users;
    try {
        const Json list = decodeJson(stored.value_or(QStringLiteral("[]")).toUtf8());
        for (const Json& user : list.is_array() ? list : Json::array()) {
            if (user.is_string()) {
                users << fromJsonText(user.get<std::string>());
            }
        }
    } catch (const std::exception&) {
        // An unreadable list reports again.
    }
    return users;
}
// Names the boot that the reported-users list belongs to; the list counts only while this equals
// the current boot id.
const QString kReportedBoot = QStringLiteral("telemetry.reportedBoot");
const QString kCounters = QStringLiteral("usage.counters.v1");

// Milliseconds by which two estimates of the boot time may differ and still mean the same boot.
constexpr qint64 kSameBootWindow = 120000;
constexpr qsizetype kMaxOsVersion = 100;

// Shortens two of Qt's names and passes other names through unchanged, so x86_64 is reported as
// linux_x64 and arm64 as linux_arm64.
QString architectureName() {
    const QString cpu = QSysInfo::currentCpuArchitecture();
    if (cpu == QLatin1String("x86_64")) {
        return QStringLiteral("x64");
    }
    if (cpu == QLatin1String("i386")) {
        return QStringLiteral("x86");
    }
    return cpu;
}

}  // namespace

ClientServices::ClientServices(Parts parts) : parts_(std::move(parts)) {}

Json ClientServices::startupReport(const QString& deviceId, const QString& bootId) {
    Json report;
    report["device_id"] = toJsonText(deviceId);
    report["boot_id"] = toJsonText(bootId);
    report["os"] = "linux";
    report["arch"] = toJsonText(QStringLiteral("linux_") + architectureName());
    report["os_version"] = toJsonText(QSysInfo::prettyProductName().left(kMaxOsVersion));
    report["app_version"] = toJsonText(kAppVersion);
    return report;
}

// A caller that already knows the service's version passes it and saves the extra fetch, as
// pullPreferences does. Otherwise the version is fetched first, and a missing or null one leaves
// base at 0. Does nothing when nobody is signed in.
QCoro::Task<> ClientServices::pushPreferences(std::optional<qint64> version) {
    const QPointer<AccountController> account = parts_.account;
    if (!account || !account->signedIn()) {
        co_return;
    }
    qint64 base = 0;
    if (version) {
        base = *version;
    } else {
        const Json document = co_await account->fetchPreferences();
        if (document.is_object() && document.contains("version") &&
            !document.at("version").is_null()) {
            base = document.at("version").get<qint64>();
        }
    }
    Json data;
    data["retention_days"] = co_await parts_.store->retentionDays();
    // The awaits above may have outlasted the owner of these objects, and the rest of the push
    // needs all three.
    if (!account || !parts_.extensions || !parts_.desktop) {
        co_return;
    }
    // The translation window, a process of its own, may have chosen another provider since this
    // process read it: the database holds the current one.
    co_await parts_.extensions->initialize();
    if (!account || !parts_.extensions || !parts_.desktop) {
        co_return;
    }
    data["translation_source"] = toJsonText(parts_.extensions->translationSource());
    data["desktop"] = toJsonText(parts_.desktop->preferences().encode());
    co_await account->savePreferences(base, std::move(data));
}

// Applies the service's data to the local settings one after another; a member that is absent or
// of another type leaves its local setting alone. Settings already applied stay applied when a
// later step fails.
QCoro::Task<> ClientServices::pullPreferences() {
    const QPointer<AccountController> account = parts_.account;
    if (!account || !account->signedIn()) {
        co_return;
    }
    const Json document = co_await account->fetchPreferences();
    if (!document.is_object()) {
        throw MessageError(QStringLiteral("账号服务返回了不兼容的资料"));
    }
    const Json data = document.contains("data") ? document.at("data") : Json();
    if (!data.is_null() && !data.is_object()) {
        throw MessageError(QStringLiteral("账号服务返回了不兼容的资料"));
    }
    // An account without stored data receives this machine's settings instead. The document's
    // version goes along as the base, 0 if it has none, so pushPreferences need not fetch again.
    if (data.is_null() || data.empty()) {
        qint64 version = 0;
        if (document.contains("version") && !document.at("version").is_null()) {
            version = document.at("version").get<qint64>();
        }
        co_await pushPreferences(version);
        co_return;
    }
    if (data.contains("retention_days") && data.at("retention_days").is_number_integer()) {
        const qint64 days = data.at("retention_days").get<qint64>();
        // The store takes an int, so the 64-bit number is limited to that range first: 3000000000
        // becomes 2147483647 instead of wrapping to a negative number.
        co_await parts_.store->setRetentionDays(static_cast<int>(std::clamp<qint64>(
            days, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
    }
    if (data.contains("translation_source") && data.at("translation_source").is_string()) {
        const QString source = fromJsonText(data.at("translation_source").get<std::string>());
        if (!parts_.extensions) {
            co_return;
        }
        co_await parts_.extensions->setTranslationSource(source);
    }
    if (data.contains("desktop") && data.at("desktop").is_string() && parts_.desktop) {
        const DesktopPreferences preferences =
            DesktopPreferences::decode(fromJsonText(data.at("desktop").get<std::string>()));
        co_await parts_.desktop->savePreferences(preferences);
    }
}

// Gives nothing when the channel is gone, the call fails with a PlatformError or the answer is not
// a non-negative integer. reportStartup then ends before it touches a setting.
QCoro::Task<std::optional<qint64>> ClientServices::systemUptime() {
    if (!parts_.channel) {
        co_return std::nullopt;
    }
    try {
        const Value answer = co_await parts_.channel->invoke(QStringLiteral("systemUptimeMillis"));
        if (answer.isInteger() && answer.toInt() >= 0) {
            co_return answer.toInt();
        }
    } catch (const PlatformError&) {
    }
    co_return std::nullopt;
}

QCoro::Task<> ClientServices::reportStartup() {
    // Two reports started together (at start and after the first sign-in check) must not both
    // see the boot as unreported.
    const AsyncLock::Guard guard = co_await reportLock_.acquire();
    const std::optional<qint64> uptime = co_await systemUptime();
    if (!uptime) {
        co_return;
    }
    ClipStore& store = *parts_.store;
    // Now minus uptime stays nearly constant during a boot: clock 5000000 with uptime 1000000 and,
    // later, clock 5600000 with uptime 1600000 both give 4000000. The window absorbs small clock
    // corrections: a difference of 119999 is still the same boot, 120000 is a new one.
    const qint64 bootEpoch = parts_.clock->nowMillis() - *uptime;
    const std::optional<QString> storedEpoch = co_await store.setting(kBootEpoch);
    bool epochOk = false;
    // A missing or unreadable stored epoch leaves epochOk false, which counts as a new boot.
    const qint64 previous = storedEpoch ? storedEpoch->toLongLong(&epochOk) : 0;
    const bool sameBoot = epochOk && std::llabs(previous - bootEpoch) < kSameBootWindow;

    std::optional<QString> bootId = co_await store.setting(kBootId);
    // A new boot gets a fresh id and an empty list of users. The epoch is written only here, so
    // later estimates in the same boot are compared with the first one.
    if (!sameBoot || !bootId || bootId->isEmpty()) {
        bootId = AccountController::newTaskKey();
        co_await store.setSetting(kBootEpoch, QString::number(bootEpoch));
        co_await store.setSetting(kBootId, *bootId);
        co_await store.setSetting(kReportedUsers, QStringLiteral("[]"));
    }
    std::optional<QString> deviceId = co_await store.setting(kDeviceId);
    if (!deviceId || deviceId->isEmpty()) {
        deviceId = AccountController::newTaskKey();
        co_await store.setSetting(kDeviceId, *deviceId);
    }
    // Without a configured service nothing is sent at all.
    if (!parts_.account || !parts_.account->configured()) {
        co_return;
    }
    const AccountController& account = *parts_.account;
    // Read once, so the id looked up in the list and the id recorded after sending are the same.
    const QString userId = account.profile() ? account.profile()->id() : QString();
    const std::optional<QString> reportedBoot = co_await store.setting(kReportedBoot);
    // Once per boot and user: signing out (also by an expired session) and in again within the
    // boot reports nobody twice.
    QStringList reported;
    if (reportedBoot == bootId) {
        const std::optional<QString> stored = co_await store.setting(kReportedUsers);
        reported = reportedUsers(stored);
    }
    if (reported.contains(userId)) {
        co_return;
    }
    const Json report = startupReport(*deviceId, *bootId);
    if (!parts_.account) {
        co_return;
    }
    // The user is recorded only after this call returns; when it throws, the list stays as it was
    // and a later call sends the report again.
    co_await parts_.account->reportStartup(report);
    reported << userId;
    Json users = Json::array();
    for (const QString& user : std::as_const(reported)) {
        users.push_back(toJsonText(user));
    }
    // The list is written before the boot id that makes it count. If the program stops between the
    // two in a new boot, the old id remains, the list is ignored and the report is repeated.
    co_await store.setSetting(kReportedUsers, QString::fromUtf8(encodeJson(users)));
    co_await store.setSetting(kReportedBoot, *bootId);
}

// A missing setting gives an empty list, while stored text that is not an object of numbers fails.
// Takes no lock itself, so recordUsage can await it while holding lock_.
QCoro::Task<UsageCounters> ClientServices::localUsage() {
    const std::optional<QString> text = co_await parts_.store->setting(kCounters);
    UsageCounters counters;
    if (!text) {
        co_return counters;
    }
    const Json object = decodeJson(text->toUtf8());
    if (!object.is_object()) {
        throw MessageError(QStringLiteral("使用统计格式无效"));
    }
    for (const auto& [name, value] : object.items()) {
        if (!value.is_number()) {
            throw MessageError(QStringLiteral("使用统计格式无效"));
        }
        // Fractions are cut towards zero: 2.9 counts as 2.
        const qint64 count = value.is_number_integer()
                                 ? value.get<qint64>()
                                 : static_cast<qint64>(std::trunc(value.get<double>()));
        counters.append({fromJsonText(name), count});
    }
    co_return counters;
}

// Reads, changes and writes the whole set under the lock; without it, two calls that both read 4
// would both write 5 and lose one use. If localUsage throws, the stored text is left untouched.
QCoro::Task<> ClientServices::recordUsage(QString name, qint64 count) {
    const AsyncLock::Guard guard = co_await lock_.acquire();
    UsageCounters counters = co_await localUsage();
    bool found = false;
    for (auto& [counter, number] : counters) {
        if (counter == name) {
            number += count;
            found = true;
        }
    }
    if (!found) {
        counters.append({name, count});
    }
    Json object = Json::object();
    for (const auto& [counter, count] : counters) {
        object[toJsonText(counter)] = count;
    }
    co_await parts_.store->setSetting(kCounters, QString::fromUtf8(encodeJson(object)));
}

}  // namespace quilp
