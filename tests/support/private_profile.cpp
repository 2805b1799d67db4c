#include "support/private_profile.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <ranges>

namespace quilp::test {

ScopedEnvironment::~ScopedEnvironment() {
    for (const auto& [name, value] : std::views::reverse(saved_)) {
        if (value) {
            qputenv(name.constData(), *value);
        } else {
            qunsetenv(name.constData());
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

PrivateProfile::PrivateProfile()
    : root_(QDir::tempPath() + QStringLiteral("/quilp-profile-XXXXXX")) {
    EXPECT_TRUE(root_.isValid()) << root_.errorString().toStdString();
    for (const char* name : {"home", "appdata", "config", "data", "cache", "runtime", "tmp"}) {
        EXPECT_TRUE(QDir().mkpath(folder(name))) << name;
    }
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
