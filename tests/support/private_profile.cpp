#include "support/private_profile.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace quilp::test {

namespace {

// "/Quilp.app.marrowby.singleInstance", the single-instance socket of a main process.
constexpr qsizetype kLongestSocketName = 34;

}  // namespace

ScopedEnvironment::~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) {
            qputenv(it->first.constData(), *it->second);
        } else {
            qunsetenv(it->first.constData());
        }
    }
}

void ScopedEnvironment::set(const char* name, const QString& value) {
    std::optional<QByteArray> previous;
    if (qEnvironmentVariableIsSet(name)) {
        previous = qgetenv(name);
    }
    saved_.emplace_back(QByteArray(name), std::move(previous));
    qputenv(name, value.toLocal8Bit());
}

// Short names: socket paths (the runtime folder plus a name) must stay under 108 bytes even when
// a test's profile lies inside the test program's own.
PrivateProfile::PrivateProfile() : root_(QDir::tempPath() + QStringLiteral("/qp-XXXXXX")) {
    EXPECT_TRUE(root_.isValid()) << root_.errorString().toStdString();
    for (const char* name : {"home", "appdata", "config", "data", "cache", "runtime", "tmp"}) {
        EXPECT_TRUE(QDir().mkpath(folder(name))) << name;
    }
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
        {"XDG_RUNTIME_DIR", runtime()},
        {"TMPDIR", temp()},
    };
}

QProcessEnvironment PrivateProfile::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : variables()) {
        environment.insert(QString::fromLatin1(name), value);
    }
    return environment;
}

void PrivateProfile::apply(ScopedEnvironment& scope) const {
    for (const auto& [name, value] : variables()) {
        scope.set(name, value);
    }
}

}  // namespace quilp::test
