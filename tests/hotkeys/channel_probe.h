#pragma once

#include "common/desktop_channel.h"
#include "common/errors.h"
#include "host/method_group.h"
#include "support/future.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace quilp::test {

// A channel whose calls go to one method group, as the host's dispatcher routes them.
struct ChannelProbe {
    DesktopChannel channel;
    std::vector<std::pair<QString, Value>> events;

    ChannelProbe() {
        QObject::connect(&channel, &DesktopChannel::eventReceived, &channel,
                         [this](const QString& name, const Value& argument) {
                             events.emplace_back(name, argument);
                         });
    }

    void route(host::MethodGroup& group) {
        channel.setMethodHandler(
            [&group](const QString& method, const Value& argument, MethodReply reply) {
                if (!group.handle(method, argument, reply)) {
                    reply.notImplemented();
                }
            });
    }

    // "ok" for success, else "code: message".
    QString outcome(const QString& method, const Value& argument = {}) {
        try {
            test::pump(channel.invoke(method, argument));
            return QStringLiteral("ok");
        } catch (const PlatformError& error) {
            return error.code() + QStringLiteral(": ") + error.message();
        }
    }

    Value answer(const QString& method, const Value& argument = {}) {
        return test::pump(channel.invoke(method, argument));
    }

    // Names of the events received so far, in order.
    QStringList eventNames() const {
        QStringList names;
        for (const auto& event : events) {
            names << event.first;
        }
        return names;
    }
};

}  // namespace quilp::test
