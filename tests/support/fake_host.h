#pragma once

#include "common/desktop_channel.h"
#include "common/value.h"
#include "desktop/window_facility.h"
#include "host/host_dispatcher.h"
#include "host/startup_registration.h"
#include "support/temp_folder.h"

#include <QFile>
#include <QMap>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

namespace quilp::test {

// Plays the host's side of the desktop channel: answers the window, hotkey and hint methods,
// records every call, and can refuse chosen methods. The login-startup methods, whose answers the
// app and the host must agree on, go to the host's real dispatcher and registration, over an
// autostart folder of the fake's own.
class FakeHost {
public:
    struct Refusal {
        QString code;
        QString message;
    };

    FakeHost(DesktopChannel& channel, std::function<void(bool)> setVisible)
        : setVisible_(std::move(setVisible)) {
        QFile executable(folder_.file(QStringLiteral("Quilp")));
        EXPECT_TRUE(executable.open(QIODevice::WriteOnly));
        startup_ = new host::StartupRegistration(QStringLiteral("Quilp.integrationTest"),
                                                 folder_.file(QStringLiteral("autostart")),
                                                 [path = executable.fileName()] { return path; });
        dispatcher_.addGroup(std::unique_ptr<host::MethodGroup>(startup_));
        channel.setMethodHandler([this](const QString& method, const Value& argument,
                                        MethodReply reply) { answer(method, argument, reply); });
    }

    QStringList calls;
    QMap<QString, Value> lastArgument;
    QMap<QString, Refusal> refuse;                    // method -> error it answers with
    std::function<bool(const Value&)> refuseHotkeys;  // per setHotkeys argument
    Value quickBounds = Value(ValueMap{{QStringLiteral("x"), Value(0.0)},
                                       {QStringLiteral("y"), Value(730.0)},
                                       {QStringLiteral("width"), Value(1920.0)},
                                       {QStringLiteral("height"), Value(350.0)}});
    Value uptime = Value(static_cast<qint64>(3'600'000));
    Value clipboardRevision = Value(static_cast<qint64>(1));
    bool blockStartup = false;  // the system switches every entry written off again
    // Told of each call as it arrives, before it is answered.
    std::function<void(const QString& method)> onCall;

    // The autostart entry the host's registration reads and writes.
    QString startupEntry() const { return startup_->entryPath(); }

    int count(const QString& method) const { return calls.count(method); }

private:
    void answer(const QString& method, const Value& argument, const MethodReply& reply) {
        calls << method;
        lastArgument.insert(method, argument);
        if (onCall) {
            onCall(method);
        }
        if (refuse.contains(method)) {
            reply.error(refuse[method].code, refuse[method].message);
            return;
        }
        if (method == QLatin1String("setHotkeys") && refuseHotkeys && refuseHotkeys(argument)) {
            reply.error(QStringLiteral("hotkey_conflict"),
                        QStringLiteral("快捷键已被其他程序占用，请更换组合"));
            return;
        }
        if (method == QLatin1String("showWindow")) {
            setVisible_(true);
        } else if (method == QLatin1String("hideWindow")) {
            setVisible_(false);
        } else if (method == QLatin1String("quickBounds")) {
            reply.success(quickBounds);
            return;
        } else if (method == QLatin1String("systemUptimeMillis")) {
            reply.success(uptime);
            return;
        } else if (method.startsWith(QLatin1String("startup"))) {
            dispatcher_.dispatch(method, argument, reply);
            if (method == QLatin1String("startupSet") && blockStartup &&
                QFile::exists(startupEntry())) {
                QFile entry(startupEntry());
                EXPECT_TRUE(entry.open(QIODevice::Append));
                entry.write("Hidden=true\n");
            }
            return;
        } else if (method == QLatin1String("clipboardRevision")) {
            reply.success(clipboardRevision);
            return;
        } else if (!knownNullMethods().contains(method)) {
            reply.notImplemented();
            return;
        }
        reply.success();
    }

    static QStringList knownNullMethods() {
        return {QStringLiteral("setHotkeys"),       QStringLiteral("setHint"),
                QStringLiteral("setCloseHandling"), QStringLiteral("startScreenshot"),
                QStringLiteral("showWindow"),       QStringLiteral("hideWindow")};
    }

    std::function<void(bool)> setVisible_;
    TempFolder folder_;
    host::HostDispatcher dispatcher_;
    host::StartupRegistration* startup_ = nullptr;  // owned by the dispatcher
};

}  // namespace quilp::test
