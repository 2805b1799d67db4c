#pragma once

#include "common/desktop_channel.h"
#include "common/value.h"
#include "shell/window_facility.h"

#include <QMap>
#include <QStringList>

#include <functional>

namespace quilp::test {

// Plays the host's side of the desktop channel: answers the window, hotkey, hint and startup
// methods, records every call, and can refuse chosen methods.
class FakeHost {
public:
    struct Refusal {
        QString code;
        QString message;
    };

    FakeHost(DesktopChannel& channel, std::function<void(bool)> setVisible)
        : setVisible_(std::move(setVisible)) {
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
    Value startupInfo = Value(ValueMap{{QStringLiteral("registered"), Value(false)},
                                       {QStringLiteral("enabled"), Value(false)},
                                       {QStringLiteral("blocked"), Value(false)},
                                       {QStringLiteral("pathMatches"), Value(false)},
                                       {QStringLiteral("targetExists"), Value(false)},
                                       {QStringLiteral("showOnLogin"), Value(false)},
                                       {QStringLiteral("target"), Value(QString())}});
    Value clipboardRevision = Value(static_cast<qint64>(1));
    bool blockStartup = false;  // the system switches the entry off

    int count(const QString& method) const { return calls.count(method); }

private:
    void answer(const QString& method, const Value& argument, const MethodReply& reply) {
        calls << method;
        lastArgument.insert(method, argument);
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
        } else if (method == QLatin1String("startupInfo")) {
            reply.success(startupInfo);
            return;
        } else if (method == QLatin1String("startupRepair")) {
            reply.success(Value(false));
            return;
        } else if (method == QLatin1String("clipboardRevision")) {
            reply.success(clipboardRevision);
            return;
        } else if (method == QLatin1String("startupSet")) {
            ValueMap info = startupInfo.toMap();
            const bool enabled = argument[QStringLiteral("enabled")].toBool();
            info.insert(QStringLiteral("registered"), Value(enabled));
            info.insert(QStringLiteral("enabled"), Value(enabled && !blockStartup));
            info.insert(QStringLiteral("blocked"), Value(blockStartup));
            info.insert(QStringLiteral("showOnLogin"),
                        Value(argument[QStringLiteral("showOnLogin")].toBool()));
            startupInfo = Value(std::move(info));
        } else if (!knownNullMethods().contains(method)) {
            reply.notImplemented();
            return;
        }
        reply.success();
    }

    static QStringList knownNullMethods() {
        return {QStringLiteral("setHotkeys"),       QStringLiteral("setHint"),
                QStringLiteral("setCloseHandling"), QStringLiteral("startScreenshot"),
                QStringLiteral("showWindow"),       QStringLiteral("hideWindow"),
                QStringLiteral("startupSet")};
    }

    std::function<void(bool)> setVisible_;
};

}  // namespace quilp::test
