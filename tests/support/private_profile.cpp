/*
 * Gives a test throwaway user folders and checks that the process runs in a private session.
 * variables() is the single table of redirected names: apply() writes it into this process through
 * a ScopedEnvironment, while environment() lays it over a copy meant for a child. The profile must
 * outlive the scope it was applied to, or the variables would name folders already removed.
 */
#include "support/private_profile.h"

#include <QDir>
#include <QFile>

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace quilp::test {

namespace {

// "/Quilp.app.marrowby.singleInstance", the single-instance socket of a main process.
constexpr qsizetype kLongestSocketName = 34;

// True when the folder lies inside a temporary folder and not inside the account's own home.
bool temporaryFolder(const QString& path) {
    // Asks the account database instead of HOME, because HOME may itself be redirected.
    const passwd* account = ::getpwuid(::getuid());
    const QString home = account != nullptr
                             ? QDir(QString::fromLocal8Bit(account->pw_dir)).canonicalPath()
                             : QString();
    const QString folder = QDir(path).canonicalPath();
    const auto inside = [&](const QString& root) {
        // The added slash keeps "/tmpfoo" from counting as inside "/tmp". Without the empty check,
        // an unresolved root would become "/" and match every absolute path.
        return !root.isEmpty() && (folder == root || folder.startsWith(root + QLatin1Char('/')));
    };
    // Tested before the temporary roots, so a temporary folder placed below the real home is still
    // refused. A path that does not exist has an empty canonical form and is refused too.
    if (folder.isEmpty() || inside(home)) {
        return false;
    }
    return inside(QDir(QStringLiteral("/tmp")).canonicalPath()) ||
           inside(QDir(QDir::tempPath()).canonicalPath());
}

}  // namespace

std::string sandboxProblem() {
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus.isEmpty() || qgetenv("QUILP_PRIVATE_BUS") != bus) {
        return "not on a private session bus: run it through scripts/test (QUILP_PRIVATE_BUS "
               "names the run's own bus), never on the desktop's own";
    }
    for (const char* name : {"HOME", "XDG_RUNTIME_DIR"}) {
        if (!temporaryFolder(qEnvironmentVariable(name))) {
            return std::string(name) +
                   " is not a private temporary folder: run it through "
                   "scripts/test";
        }
    }
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "APPDATA"}) {
        // An unset XDG folder falls back to a place below HOME, which has passed by now, so just
        // the set ones are tested.
        if (qEnvironmentVariableIsSet(name) && !temporaryFolder(qEnvironmentVariable(name))) {
            return std::string(name) +
                   " is not a private temporary folder: run it through "
                   "scripts/test";
        }
    }
    return {};
}

ScopedEnvironment::~ScopedEnvironment() {
    // Going backwards matters when a name was set twice: with "a" replaced by "b" and then "c",
    // the undo writes "b" and then "a". Forwards, it would end on "b".
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) {
            qputenv(it->first.constData(), *it->second);
        } else {
            qunsetenv(it->first.constData());
        }
    }
}

// Must run before the change it guards. A variable that was set but empty is kept as an empty
// value, distinct from one that was absent.
void ScopedEnvironment::save(const char* name) {
    std::optional<QByteArray> previous;
    if (qEnvironmentVariableIsSet(name)) {
        previous = qgetenv(name);
    }
    saved_.emplace_back(QByteArray(name), std::move(previous));
}

void ScopedEnvironment::set(const char* name, const QString& value) {
    save(name);
    qputenv(name, value.toLocal8Bit());
}

void ScopedEnvironment::unset(const char* name) {
    save(name);
    qunsetenv(name);
}

// Short names: socket paths (the runtime folder plus a name) must stay under 108 bytes even when
// a test's profile lies inside the test program's own.
PrivateProfile::PrivateProfile() : root_(QDir::tempPath() + QStringLiteral("/qp-XXXXXX")) {
    EXPECT_TRUE(root_.isValid()) << root_.errorString().toStdString();
    for (const char* name :
         {"home", "appdata", "config", "data", "cache", "state", "runtime", "tmp"}) {
        EXPECT_TRUE(QDir().mkpath(folder(name))) << name;
    }
    // A limit of 108 bytes less the terminating null leaves 107, so the runtime path may take 107
    // - 34 = 73. A path such as /tmp/qp-AbCdEf/runtime takes 22.
    EXPECT_LE(runtime().toLocal8Bit().size() + kLongestSocketName, 107)
        << "no room for socket names in " << runtime().toStdString();
    // The runtime folder holds sockets: only its owner may enter it, as the system's own.
    EXPECT_TRUE(QFile::setPermissions(
        runtime(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

QString PrivateProfile::folder(const char* name) const {
    return root_.path() + QLatin1Char('/') + QLatin1String(name);
}

std::vector<std::pair<const char*, QString>> PrivateProfile::variables() const {
    return {
        {"HOME", home()},
        {"APPDATA", appData()},
        {"XDG_CONFIG_HOME", configHome()},
        {"XDG_DATA_HOME", dataHome()},
        {"XDG_CACHE_HOME", cacheHome()},
        {"XDG_STATE_HOME", folder("state")},
        {"XDG_RUNTIME_DIR", runtime()},
        {"TMPDIR", temp()},
    };
}

QProcessEnvironment PrivateProfile::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : variables()) {
        environment.insert(QString::fromLatin1(name), value);
    }
    // The caller's session bus only when it is the run's own.
    if (!sandboxProblem().empty()) {
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    }
    return environment;
}

void PrivateProfile::apply(ScopedEnvironment& scope) const {
    for (const auto& [name, value] : variables()) {
        scope.set(name, value);
    }
}

}  // namespace quilp::test
