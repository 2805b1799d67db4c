#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quilp::test {

// Sets variables of this process's environment and puts every earlier value (or its absence)
// back when destroyed, in reverse order.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment();

    void set(const char* name, const QString& value);
    void unset(const char* name);

private:
    void save(const char* name);

    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved_;
};

// Why this process is not inside a private session of the suite, "" when it is: the session bus
// must be one that scripts/test (or tests/support/with_secret_service.sh) started, named by
// QUILP_PRIVATE_BUS, and the user folders (HOME, XDG_*) temporary ones, none inside the account's
// own home. Tests that reach the session bus or start Quilp refuse to run outside.
std::string sandboxProblem();

// Private user folders for one test: HOME, APPDATA, the XDG config, data and cache folders, an
// owner-only runtime folder (which holds the single-instance socket) and TMPDIR. Every folder
// exists and is removed with the profile.
class PrivateProfile {
public:
    PrivateProfile();

    QString root() const { return root_.path(); }
    QString home() const { return folder("home"); }
    QString appData() const { return folder("appdata"); }
    QString configHome() const { return folder("config"); }
    QString dataHome() const { return folder("data"); }
    QString cacheHome() const { return folder("cache"); }
    QString runtime() const { return folder("runtime"); }
    QString temp() const { return folder("tmp"); }

    // Where Quilp keeps its pointer file and, unless moved, its database.
    QString stableFolder() const { return appData() + QStringLiteral("/Quilp"); }
    QString database() const { return stableFolder() + QStringLiteral("/marrowby.sqlite"); }
    QString autostartFolder() const { return configHome() + QStringLiteral("/autostart"); }

    // Variable name and private value, for every variable the profile replaces.
    std::vector<std::pair<const char*, QString>> variables() const;
    // This process's environment with the private values.
    QProcessEnvironment environment() const;
    // Makes this process use the private folders until `scope` ends.
    void apply(ScopedEnvironment& scope) const;

private:
    QString folder(const char* name) const;

    QTemporaryDir root_;
};

}  // namespace quilp::test
