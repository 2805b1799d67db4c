#pragma once

#include "method_group.h"

#include <functional>

namespace quilp::host {

// Login startup through an XDG autostart entry `<autostart folder>/<value name>.desktop`: its Exec
// key is the command run at sign-in; Hidden=true or X-GNOME-Autostart-enabled=false is the user's
// switch to turn it off. Methods startupGet, startupInfo, startupSet, startupRepair; every call
// reads the entry afresh.
class StartupRegistration : public MethodGroup {
public:
    // The path of the running executable, empty when it cannot be found.
    using ExecutableSource = std::function<QString()>;

    static inline const QString kProgramFileName = QStringLiteral("Quilp");

    StartupRegistration(QString valueName, QString autostartFolder, ExecutableSource executable);

    bool handle(const QString& method, const Value& argument, const MethodReply& reply) override;

    // The user's autostart folder: $XDG_CONFIG_HOME/autostart (~/.config/autostart by default).
    static QString defaultFolder();

    QString entryPath() const;
    // The command the entry runs for this executable.
    static QString command(const QString& executable, bool hidden);

private:
    struct Facts;
    Facts readFacts(const QString& executable) const;
    void info(const Facts& facts, const MethodReply& reply) const;
    void set(const Value& argument, const QString& executable, const MethodReply& reply) const;
    void repair(const Facts& facts, const MethodReply& reply) const;

    QString valueName_;
    QString folder_;
    ExecutableSource executable_;
};

}  // namespace quilp::host
