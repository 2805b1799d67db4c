#pragma once

#include "common/app_release.h"

#include <QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace quilp {

class AccountController;
class ClipStore;

// Finds the latest Linux release and installs it: download from the update host, digest check,
// then "install.sh" run by /bin/sh after this program has quit.
class UpdateService {
public:
    // The maker's web domain, the only host packages are taken from. No update host is
    // published yet, so none is assumed: until the setting names one, every manifest is refused
    // and nothing is downloaded.
    static inline const QString kUpdateHostSetting = QStringLiteral("update.host");

    struct Options {
        QString updateHost;
        qint64 maxPackageBytes = qint64{300} * 1024 * 1024;
        std::chrono::milliseconds connectTimeout{15000};
        QList<QSslCertificate> extraCaCertificates;
        QString executablePath;   // empty: the running executable
        qint64 processId = 0;     // 0: this process
        QString temporaryFolder;  // empty: the system's temporary folder
    };

    UpdateService(AccountController* account, Options options);
    // Options with the update host of the setting (none while it is not set).
    static QCoro::Task<Options> configuredOptions(ClipStore& store);

    QCoro::Task<std::optional<AppRelease>> check();
    // On success the installer runs detached and quit() ends the program.
    QCoro::Task<> installLinux(AppRelease release, std::function<QCoro::Task<>()> quit);

    // Refuses a manifest whose package is not https on exactly the update host, carries user
    // information, a query or a fragment, or whose digest is not 64 hexadecimal digits.
    static void checkManifest(const AppRelease& release, const QString& updateHost);
    // A program the system's package manager installed (under /usr, a snap or a flatpak) is
    // updated by that package manager; replacing its files would fight it.
    static bool managedBySystem(const QString& executablePath);
    static inline const QString& kManagedBySystem = kUpdatesManagedBySystem;

    // The folder the installer works in, its script and the arguments /bin/sh gets.
    static QStringList installerArguments(const QString& script, qint64 pid, const QString& zip,
                                          const QString& target, const QString& executable);

private:
    AccountController* account_;
    Options options_;
};

}  // namespace quilp
