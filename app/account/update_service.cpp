/*
 * Looks up the latest Linux release through the account service and hands its installation to a
 * shell script. The release's address and digest must pass checkManifest before a download starts;
 * installLinux then fetches the package, compares its SHA-256 digest, tests that the program's
 * folder can be written and starts the script from a temporary folder. The script gets this
 * process's id and runs on its own, and quit() is awaited last. A failure before that point is
 * thrown to the caller and quit() is not called.
 */
#include "account/update_service.h"

#include "account/account.h"
#include "common/errors.h"
#include "common/http_request.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUrl>

#include <unistd.h>

namespace quilp {

namespace {

const QString kManifestRefused = QStringLiteral("更新清单未通过安全检查");
const QString kDownloadFailed = QStringLiteral("更新包下载失败");
const QString kSizeOdd = QStringLiteral("更新包大小异常");
const QString kDigestMismatch = QStringLiteral("更新包校验失败，请稍后重试");
const QString kWriteTest = QStringLiteral(".quilp-update-write-test");

// Writes and flushes a file, or fails with the file-system error.
void writeDurably(const QString& path, const QByteArray& bytes, QFile::Permissions permissions) {
    QFile file(path);
    // flush hands Qt's buffer to the system and fsync waits until the system has written it out; a
    // short write counts as a failure too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush() || fsync(file.handle()) != 0) {
        throw FileSystemError(file.errorString(), path);
    }
    file.setPermissions(permissions);
}

}  // namespace

UpdateService::UpdateService(AccountController* account, Options options)
    : account_(account), options_(std::move(options)) {}

QCoro::Task<UpdateService::Options> UpdateService::configuredOptions(ClipStore& store) {
    Options options;
    const std::optional<QString> host = co_await store.setting(kUpdateHostSetting);
    // A value of only blanks counts as not set: updateHost stays empty, and checkManifest then
    // refuses the release.
    if (host && !host->trimmed().isEmpty()) {
        options.updateHost = host->trimmed();
    }
    co_return options;
}

QCoro::Task<std::optional<AppRelease>> UpdateService::check() {
    const QString platform = QStringLiteral("linux");
    const std::optional<Json> data = co_await account_->latestRelease(platform);
    if (!data) {
        co_return std::nullopt;
    }
    co_return AppRelease::fromJson(*data);
}

void UpdateService::checkManifest(const AppRelease& release, const QString& updateHost) {
    static const QRegularExpression digest(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    const QUrl url(release.url, QUrl::StrictMode);
    // Without the test for an empty updateHost, an address that has no host would compare equal to
    // it. Host names are compared without regard to case.
    const bool safe =
        url.isValid() && url.scheme() == QLatin1String("https") && !updateHost.isEmpty() &&
        url.host().compare(updateHost, Qt::CaseInsensitive) == 0 && url.userInfo().isEmpty() &&
        !url.hasQuery() && !url.hasFragment() && digest.match(release.sha256).hasMatch();
    if (!safe) {
        throw MessageError(kManifestRefused);
    }
}

// The script path comes first because /bin/sh takes its first argument as the file to run; the
// rest reach the script as name and value pairs. As separate list elements, paths with spaces need
// no quoting.
QStringList UpdateService::installerArguments(const QString& script, qint64 pid, const QString& zip,
                                              const QString& target, const QString& executable) {
    return {script,
            QStringLiteral("-WaitPid"),
            QString::number(pid),
            QStringLiteral("-Zip"),
            zip,
            QStringLiteral("-Target"),
            target,
            QStringLiteral("-Exe"),
            executable};
}

bool UpdateService::managedBySystem(const QString& executablePath) {
    // Cleaning resolves ".." first, so "/usr/local/../bin/quilp" becomes "/usr/bin/quilp" and
    // counts as managed. The closing slash in the prefixes keeps a folder such as "/usrdata" from
    // matching.
    const QString path = QDir::cleanPath(executablePath);
    const auto under = [&path](const char* folder) {
        return path.startsWith(QLatin1String(folder));
    };
    return (under("/usr/") && !under("/usr/local/")) || under("/snap/") || under("/app/");
}

QCoro::Task<> UpdateService::installLinux(AppRelease release, std::function<QCoro::Task<>()> quit) {
    const QString running = options_.executablePath.isEmpty()
                                ? QCoreApplication::applicationFilePath()
                                : options_.executablePath;
    // Both refusals come before a folder is made or a connection opened.
    if (managedBySystem(running)) {
        throw MessageError(kManagedBySystem);
    }
    checkManifest(release, options_.updateHost);

    HttpClientOptions clientOptions;
    clientOptions.connectTimeout = options_.connectTimeout;
    clientOptions.extraCaCertificates = options_.extraCaCertificates;
    HttpClient client(clientOptions);

    // Kept so that client.close() runs on success and on failure alike; it is thrown again after
    // that, ahead of quit().
    std::exception_ptr failure;
    try {
        const QString base =
            options_.temporaryFolder.isEmpty() ? QDir::tempPath() : options_.temporaryFolder;
        QTemporaryDir folder(QDir(base).filePath(QStringLiteral("quilp-update-XXXXXX")));
        if (!folder.isValid()) {
            throw FileSystemError(folder.errorString(), base);
        }
        // The script still needs this folder after the object goes out of scope, when
        // QTemporaryDir would otherwise delete it.
        folder.setAutoRemove(false);
        const QString package = folder.filePath(QStringLiteral("update.zip"));

        HttpRequest request;
        // Parsed in the same strict mode as in checkManifest, so the address fetched is the one
        // that was checked.
        request.url = QUrl(release.url, QUrl::StrictMode);
        request.maxBodyBytes = options_.maxPackageBytes;
        // The download has no overall limit beyond the connection time-out.
        request.timeLimit = std::chrono::hours(24);
        // The body of any other status is not wanted, since such a response ends in
        // kDownloadFailed below.
        request.wantBody = [](int status) {
            return status == 200;
        };
        HttpResponse response;
        try {
            response = co_await client.send(std::move(request));
        } catch (const HttpError& error) {
            // Exceeding maxBodyBytes gets its own message; other transport errors pass through
            // unchanged.
            if (error.kind() == HttpFailure::BodyTooLarge) {
                throw MessageError(kSizeOdd);
            }
            throw;
        }
        if (response.status != 200) {
            throw MessageError(kDownloadFailed);
        }
        // toHex gives lower-case digits while the manifest may use either case, hence toLower
        // below: "AB12" and "ab12" are the same digits. The comparison comes before the package is
        // written to disk.
        const QString actual = QString::fromLatin1(
            QCryptographicHash::hash(response.body, QCryptographicHash::Sha256).toHex());
        if (actual != release.sha256.toLower()) {
            throw MessageError(kDigestMismatch);
        }
        writeDurably(package, response.body, QFile::ReadOwner | QFile::WriteOwner);
        // The package may be as large as maxPackageBytes and is on disk now, so the copy in memory
        // is dropped early.
        response.body.clear();

        const QString& executable = running;
        const QString target = QFileInfo(executable).absolutePath();
        // Tries the program's folder while the program still runs: missing write permission fails
        // here, where the caller can report it, and not in the script after the program has quit.
        const QString probe = QDir(target).filePath(kWriteTest);
        writeDurably(probe, QByteArrayLiteral("ok"), QFile::ReadOwner | QFile::WriteOwner);
        if (!QFile::remove(probe)) {
            throw FileSystemError(QStringLiteral("cannot remove the write test file"), probe);
        }

        // The ":/" path names a Qt resource, which /bin/sh cannot open, so the script is copied
        // out to the temporary folder.
        QFile scriptSource(QStringLiteral(":/assets/install.sh"));
        if (!scriptSource.open(QIODevice::ReadOnly)) {
            throw FileSystemError(scriptSource.errorString(), scriptSource.fileName());
        }
        const QString script = folder.filePath(QStringLiteral("install.sh"));
        writeDurably(script, scriptSource.readAll(),
                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        const qint64 pid =
            options_.processId != 0 ? options_.processId : QCoreApplication::applicationPid();
        // Detached, so the script survives the end of this process. A true result says only that
        // /bin/sh started, not that the installation succeeded.
        if (!QProcess::startDetached(QStringLiteral("/bin/sh"),
                                     installerArguments(script, pid, package, target, executable),
                                     folder.path())) {
            throw FileSystemError(QStringLiteral("cannot start /bin/sh"), script);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    client.close();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_await quit();
}

}  // namespace quilp
