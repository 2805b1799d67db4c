/*
 * Exercises the calls, replies and events of DesktopChannel, which travel through the Qt event
 * loop and not as direct calls. invoke() returns a future at once; the handler runs later, and its
 * answer takes another trip through the loop. The tests therefore check that nothing has happened
 * yet, pump events, and then look at the result. A reply that can no longer arrive has to end its
 * call with an error.
 */
#include "common/desktop_channel.h"
#include "common/errors.h"
#include "support/future.h"

#include <QCoroFuture>
#include <QTimer>

#include <gtest/gtest.h>

namespace quilp {
namespace {

Value answer(QFuture<Value> future) {
    return test::pump(std::move(future));
}

// Turns a failed call into a value whose code can be compared. A call that succeeds gives the code
// "none", so the comparison in the test fails and reports it.
PlatformError failure(QFuture<Value> future) {
    try {
        answer(std::move(future));
    } catch (const PlatformError& error) {
        return error;
    }
    return PlatformError(QStringLiteral("none"), QStringLiteral("answered"));
}

TEST(DesktopChannelTest, RepliesArriveLaterThroughTheEventLoop) {
    DesktopChannel channel;
    bool handled = false;
    channel.setMethodHandler([&](const QString& method, const Value& argument, MethodReply reply) {
        handled = true;
        if (method == QStringLiteral("echo")) {
            reply.success(argument);
            reply.success(Value(99));  // a second answer is ignored
        } else if (method == QStringLiteral("fail")) {
            reply.error(QStringLiteral("invalid_args"), QStringLiteral("Missing hint settings"));
        } else {
            reply.notImplemented();
        }
    });
    QFuture<Value> echo = channel.invoke(QStringLiteral("echo"), Value(QStringLiteral("文")));
    EXPECT_FALSE(handled);
    EXPECT_FALSE(echo.isFinished());
    EXPECT_EQ(answer(echo), Value(QStringLiteral("文")));

    const PlatformError error = failure(channel.invoke(QStringLiteral("fail")));
    EXPECT_EQ(error.code(), QStringLiteral("invalid_args"));
    EXPECT_EQ(error.message(), QStringLiteral("Missing hint settings"));
    // Method names are case-sensitive: "Echo" is not "echo" and falls through to notImplemented().
    EXPECT_EQ(failure(channel.invoke(QStringLiteral("Echo"))).code(),
              DesktopChannel::kNotImplementedCode);
}

TEST(DesktopChannelTest, DeferredAndDroppedReplies) {
    DesktopChannel channel;
    std::optional<MethodReply> kept;
    channel.setMethodHandler([&](const QString& method, const Value&, MethodReply reply) {
        if (method == QStringLiteral("later")) {
            // The copy keeps the reply open after the handler returns; the timer answers it 10 ms
            // later, while answer() is still pumping events.
            kept = reply;
            QTimer::singleShot(10, [&] { kept->success(Value(true)); });
        }
        // any other method: the reply is dropped unanswered
    });
    EXPECT_EQ(answer(channel.invoke(QStringLiteral("later"))), Value(true));
    // The handler lets go of the reply without using it, and that alone finishes the future with
    // an error. Otherwise the caller would wait forever.
    EXPECT_EQ(failure(channel.invoke(QStringLiteral("dropped"))).code(),
              QStringLiteral("no_reply"));
}

// An answer still on its way when the channel goes (a window torn down) ends the call as a
// failure: a caller never resumes without a result.
TEST(DesktopChannelTest, AnAnswerTheGoneChannelCouldNotDeliverFailsTheCall) {
    QFuture<Value> call;
    {
        DesktopChannel channel;
        std::optional<MethodReply> kept;
        channel.setMethodHandler(
            [&](const QString&, const Value&, MethodReply reply) { kept = reply; });
        call = channel.invoke(QStringLiteral("ask"));
        // Delivers the question, so the handler runs and fills kept. The answer given next is only
        // queued, as no more events are processed before the channel is destroyed.
        QCoreApplication::processEvents();
        ASSERT_TRUE(kept.has_value());
        kept->success(Value(true));
        kept.reset();
        EXPECT_FALSE(call.isFinished());
    }
    EXPECT_EQ(failure(call).code(), QStringLiteral("no_reply"));
}

TEST(DesktopChannelTest, EventsAreQueued) {
    DesktopChannel channel;
    QStringList names;
    QObject::connect(&channel, &DesktopChannel::eventReceived,
                     [&](const QString& name, const Value&) { names.append(name); });
    channel.sendEvent(QStringLiteral("quick"));
    channel.sendEvent(QStringLiteral("hintAction"), Value(QStringLiteral("copy")));
    // Sending alone reaches no listener; one pass of the event loop then delivers both events in
    // the order sent.
    EXPECT_TRUE(names.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(names, (QStringList{"quick", "hintAction"}));
}

}  // namespace
}  // namespace quilp
