/*
 * Drives a host window through its channel, as the application does: a call goes from the channel
 * through the dispatcher to a method group, and events come back on the same channel into a list.
 * The desktop's measurements and the uptime clock are replaced by fixed values, so the expected
 * replies can be worked out by hand. Replies and events need a running event loop, which is why
 * the tests pump or wait before they look. The later tests put several instances on one socket
 * path within a single process, and send from a second thread where the sender waits for an
 * answer.
 */
#include "host/host_window.h"
#include "host/desktop_geometry.h"
#include "host/single_instance.h"
#include "host/window_methods.h"
#include "host_test_support.h"
#include "support/temp_folder.h"

#include <QApplication>
#include <QFile>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <future>

namespace quilp::host {
namespace {

using test::call;

// Answers with whatever the test last stored in its fields, so a test can change the screen
// between two calls. The points and widgets passed in are ignored. An empty cursor stands for a
// desktop that cannot tell where the pointer is.
class FakeGeometry : public DesktopGeometry {
public:
    std::optional<QPoint> cursorPosition() const override { return cursor; }
    double scaleAt(QPoint) const override { return cursorScale; }
    QRect workAreaNear(const QWidget&) const override { return workArea; }
    double scaleOf(const QWidget&) const override { return windowScale; }

    std::optional<QPoint> cursor;
    double cursorScale = 1.0;
    QRect workArea;
    double windowScale = 1.0;
};

// A group that answers one name, to show that the dispatcher takes groups added later.
class EchoGroup : public MethodGroup {
public:
    bool handle(const QString& method, const Value& argument, const MethodReply& reply) override {
        // Returning false without touching the reply leaves the call open for another group; a
        // group that returns true has taken charge of answering.
        if (method != QLatin1String("echo")) {
            return false;
        }
        reply.success(argument);
        return true;
    }
};

// geometry_ is declared before window_, so it is destroyed after the window and the method group
// that was built on it.
class HostWindowTest : public ::testing::Test {
protected:
    HostWindowTest() {
        // The fixed uptime is above 4,294,967,295, the largest unsigned 32-bit number, so a count
        // squeezed into 32 bits anywhere on the way would come back changed.
        window_.dispatcher().addGroup(std::make_unique<WindowMethods>(
            window_, geometry_, [] { return std::int64_t(5'000'000'000); }));
        QObject::connect(&window_.channel(), &DesktopChannel::eventReceived, &window_,
                         [this](const QString& name, const Value&) { events_ << name; });
    }

    // Looks at everything received since the test began, so an event that came before this call
    // counts too and returns true at once.
    bool eventArrives(const QString& name) {
        return test::waitFor([&] { return events_.contains(name); });
    }

    FakeGeometry geometry_;
    HostWindow window_;
    QStringList events_;
};

TEST_F(HostWindowTest, HoldsTheApplicationsContent) {
    EXPECT_EQ(window_.windowTitle(), "Quilp");
    EXPECT_EQ(window_.size(), QSize(1280, 720));
    ASSERT_NE(window_.content()->layout(), nullptr);
    EXPECT_EQ(window_.content()->window(), &window_);
}

TEST_F(HostWindowTest, UnknownAndMiscasedNamesAreNotImplemented) {
    // Names must match exactly, including case. "echo" is in the list because no group answers it
    // yet; the same name succeeds below once its group has been added to the running dispatcher.
    for (const char* method :
         {"", "noSuchMethod", "SystemUptimeMillis", "showwindow", "HIDEWINDOW", "echo"}) {
        const test::Answer answer = call(window_.channel(), method);
        EXPECT_EQ(answer.code, "not_implemented") << method;
    }
    window_.dispatcher().addGroup(std::make_unique<EchoGroup>());
    EXPECT_EQ(call(window_.channel(), "echo", 7).value, Value(7));
}

TEST_F(HostWindowTest, RepliesNeverArriveDuringTheCall) {
    // The future must still be open when invoke returns, even though the clock answers
    // immediately: callers may rely on having their continuation in place before any reply. The
    // second pump reads the finished future again to check that the number kept its 64-bit kind.
    QFuture<Value> reply = window_.channel().invoke("systemUptimeMillis");
    EXPECT_FALSE(reply.isFinished());
    EXPECT_EQ(test::pump(reply), Value(std::int64_t(5'000'000'000)));
    EXPECT_EQ(test::pump(reply).kind(), Value::Kind::Int64);
}

// The kernel's own count of time since boot, in milliseconds (it shows hundredths of a second).
std::int64_t kernelUptimeMillis() {
    QFile file(QStringLiteral("/proc/uptime"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds two numbers separated by a space, and the first is the uptime. For "12345.67
    // 54321.00" the parts are 12345 and 67, giving 12345 * 1000 + 67 * 10 = 12345670 milliseconds.
    const QByteArray seconds = file.readAll().split(' ').value(0);
    const QList<QByteArray> parts = seconds.split('.');
    EXPECT_EQ(parts.size(), 2) << seconds.toStdString();
    return parts.value(0).toLongLong() * 1000 + parts.value(1).toLongLong() * 10;
}

// Not the wall clock, not the process's age: the same boot-based count the kernel reports.
TEST_F(HostWindowTest, SystemUptimeComesFromTheBootClock) {
    // The reading is bracketed by two kernel readings. If the true uptime is 5009 ms at the end,
    // the kernel shows 5.00 s, so after is 5000 and uptime may be up to 5009; hence the allowance
    // of 10.
    const std::int64_t before = kernelUptimeMillis();
    const std::int64_t uptime = WindowMethods::systemUptime();
    const std::int64_t after = kernelUptimeMillis();
    EXPECT_GE(uptime, before);
    EXPECT_LT(uptime, after + 10);  // the kernel's figure is cut to hundredths
    EXPECT_GE(WindowMethods::systemUptime(), uptime);
}

TEST_F(HostWindowTest, CursorPositionIsInLogicalUnits) {
    // With no known cursor the reply is a successful null, not an error.
    EXPECT_EQ(call(window_.channel(), "cursorPosition").value, Value());
    // Position is divided by the scale at the cursor: 1500 / 1.5 = 1000 and 900 / 1.5 = 600. The
    // scale is sent along, so the receiver can get back to device pixels.
    geometry_.cursor = QPoint(1500, 900);
    geometry_.cursorScale = 1.5;
    EXPECT_EQ(call(window_.channel(), "cursorPosition").value,
              Value(ValueMap{{"x", 1000.0}, {"y", 600.0}, {"scale", 1.5}}));
}

TEST_F(HostWindowTest, QuickBoundsAreTheBottomStripOfTheWorkArea) {
    struct Case {
        QRect workArea;
        double scale;
        ValueMap expected;
    };
    // The strip is 350 logical units high and ends at the bottom of the work area: 1040 - 350 =
    // 690. An area only 300 high is used whole, starting at its own top of 100. At scale 1.5 the
    // area is converted first: 300 / 1.5 = 200, 2880 / 1.5 = 1920, 1560 / 1.5 = 1040, and again
    // 1040 - 350 = 690.
    const Case cases[] = {
        {QRect(0, 0, 1920, 1040),
         1.0,
         {{"x", 0.0}, {"y", 690.0}, {"width", 1920.0}, {"height", 350.0}}},
        {QRect(0, 100, 1920, 300),
         1.0,
         {{"x", 0.0}, {"y", 100.0}, {"width", 1920.0}, {"height", 300.0}}},
        {QRect(300, 0, 2880, 1560),
         1.5,
         {{"x", 200.0}, {"y", 690.0}, {"width", 1920.0}, {"height", 350.0}}},
    };
    for (const Case& c : cases) {
        geometry_.workArea = c.workArea;
        geometry_.windowScale = c.scale;
        EXPECT_EQ(call(window_.channel(), "quickBounds").value, Value(c.expected));
    }
}

TEST_F(HostWindowTest, ShowAndHideTheWindow) {
    EXPECT_EQ(call(window_.channel(), "showWindow").value, Value());
    EXPECT_TRUE(window_.isVisible());
    // A minimised window still counts as visible in Qt, so the check after this call has to ask
    // for both conditions.
    window_.showMinimized();
    call(window_.channel(), "showWindow");
    EXPECT_TRUE(window_.visibleAndNotMinimized());
    EXPECT_EQ(call(window_.channel(), "hideWindow").value, Value());
    EXPECT_FALSE(window_.isVisible());
}

TEST_F(HostWindowTest, CloseMinimiseAndBlurAreReportedOnlyAfterSetCloseHandling) {
    QWidget other;
    window_.show();
    window_.showMinimized();
    window_.showNormal();
    // Gives any event queued by the steps above the chance to arrive, so that the empty list means
    // none was sent.
    QCoreApplication::processEvents();
    EXPECT_TRUE(events_.isEmpty());

    // The argument plays no part: a string switches the reporting on just as a call without one
    // does.
    EXPECT_EQ(call(window_.channel(), "setCloseHandling", "ignored").value, Value());
    EXPECT_TRUE(window_.closeHandling());
    window_.showMinimized();
    EXPECT_TRUE(eventArrives("minimize"));

    // A window can only lose the focus it has, so the test waits until this one is active before
    // the other takes over.
    window_.showNormal();
    window_.activateWindow();
    ASSERT_TRUE(test::waitFor([&] { return window_.isActiveWindow(); }));
    other.show();
    other.activateWindow();
    EXPECT_TRUE(eventArrives("blur"));
}

TEST_F(HostWindowTest, TheApplicationsOwnCloseAlwaysCloses) {
    window_.enableCloseHandling();
    window_.show();
    // Close handling applies to a close asked for by the user. A call to close() from within the
    // program must get through even while handling is on, and without a "close" event.
    EXPECT_TRUE(window_.close());
    EXPECT_FALSE(window_.isVisible());
    QCoreApplication::processEvents();
    EXPECT_FALSE(events_.contains("close"));
}

TEST_F(HostWindowTest, SecondLaunchShowsAWindowStillTitledQuilp) {
    test::TempFolder folder;
    SingleInstance first(folder.file("instance"));
    ASSERT_EQ(first.claim(true), SingleInstance::Claim::First);
    QObject::connect(&first, &SingleInstance::showRequested, &window_,
                     &HostWindow::showForSecondLaunch);

    // claim(false) finds the running instance but does not ask it to show itself. The count of one
    // further down therefore belongs to the second launch alone.
    SingleInstance quiet(folder.file("instance"));
    EXPECT_EQ(quiet.claim(false), SingleInstance::Claim::AlreadyRunning);
    SingleInstance second(folder.file("instance"));
    EXPECT_EQ(second.claim(true), SingleInstance::Claim::AlreadyRunning);
    EXPECT_TRUE(eventArrives("show"));
    EXPECT_TRUE(window_.isVisible());
    EXPECT_EQ(events_.count("show"), 1);

    // A retitled window does not answer.
    int requests = 0;
    // Qt runs directly connected slots in the order they were connected, and the window was
    // connected first. Once requests reaches 1, the window has already had its turn, and the
    // missing "show" is a decision and not a delay.
    QObject::connect(&first, &SingleInstance::showRequested, [&] { ++requests; });
    window_.hide();
    window_.setWindowTitle("Quilp - 翻译");
    SingleInstance third(folder.file("instance"));
    EXPECT_EQ(third.claim(true), SingleInstance::Claim::AlreadyRunning);
    ASSERT_TRUE(test::waitFor([&] { return requests == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(events_.count("show"), 1);
    EXPECT_FALSE(window_.isVisible());
}

TEST(SingleInstance, StaleSocketIsTakenOver) {
    test::TempFolder folder;
    // A plain file left at the path must not keep the instance from starting: nobody is listening
    // there, so the claim replaces it and comes out as First.
    test::writeFile(folder.file("instance"), "");
    SingleInstance instance(folder.file("instance"));
    EXPECT_EQ(instance.claim(true), SingleInstance::Claim::First);
    // The socket must be closed to everyone but its owner, so no permission bit of the group or of
    // others may remain.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(folder.file("instance")) & others, QFile::Permissions());
}

// Delivers from another thread: the instance answers on this thread's event loop.
bool deliverFromElsewhere(const QString& path, const QString& word) {
    // Calling get() straight away would stop this thread's event loop, and with it the instance
    // that has to acknowledge the word. The future is therefore polled with a zero wait while the
    // loop runs. Path and word are captured by copy for the other thread.
    auto delivered =
        std::async(std::launch::async, [path, word] { return SingleInstance(path).deliver(word); });
    test::waitFor(
        [&] { return delivered.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return delivered.get();
}

// A connected socket of this thread; it ends when the instance drops it.
std::unique_ptr<QLocalSocket> connectTo(const QString& path) {
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(path);
    test::waitFor([&] { return socket->state() == QLocalSocket::ConnectedState; });
    return socket;
}

// Waits until the other end has closed the connection; false means that it was still up when the
// time ran out.
bool dropped(QLocalSocket& socket) {
    return test::waitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; });
}

TEST(SingleInstance, CommandsOfLaterLaunchesAreAcknowledged) {
    test::TempFolder folder;
    SingleInstance instance(folder.file("instance"));
    ASSERT_EQ(instance.claim(false), SingleInstance::Claim::First);
    QStringList words;
    int shows = 0;
    QObject::connect(&instance, &SingleInstance::commandReceived,
                     [&](const QString& word) { words.append(word); });
    QObject::connect(&instance, &SingleInstance::showRequested, [&] { ++shows; });

    // "quick" is passed on as a command, while "show" raises showRequested and is not reported as
    // a command as well. Delivering to a path where no instance listens returns false.
    EXPECT_TRUE(deliverFromElsewhere(folder.file("instance"), QStringLiteral("quick")));
    EXPECT_TRUE(deliverFromElsewhere(folder.file("instance"), QStringLiteral("show")));
    EXPECT_EQ(words, QStringList{QStringLiteral("quick")});
    EXPECT_EQ(shows, 1);
    EXPECT_FALSE(deliverFromElsewhere(folder.file("nobody"), QStringLiteral("quick")));
}

// Whoever can reach the socket is this user, but a broken or hostile program of theirs must not
// grow the instance or act on it.
TEST(SingleInstance, AnUnfitPeerIsDroppedAndOthersAreStillServed) {
    test::TempFolder folder;
    const QString path = folder.file("instance");
    SingleInstance instance(path);
    ASSERT_EQ(instance.claim(false), SingleInstance::Claim::First);
    QStringList words;
    QObject::connect(&instance, &SingleInstance::commandReceived,
                     [&](const QString& word) { words.append(word); });

    const auto flood = connectTo(path);
    // 1 << 20 is 1,048,576 bytes with no newline among them, so the instance never sees a complete
    // line and must give up on the peer by length.
    flood->write(QByteArray(1 << 20, 'x'));
    EXPECT_TRUE(dropped(*flood)) << "a line without end";
    const auto stranger = connectTo(path);
    stranger->write("format\n");
    EXPECT_TRUE(dropped(*stranger)) << "a word the instance does not know";

    std::vector<std::unique_ptr<QLocalSocket>> idle;
    // Fills every place. The next connection must be the one to go, while the last one admitted
    // stays connected.
    for (int i = 0; i < SingleInstance::kMaxConnections; ++i) {
        idle.push_back(connectTo(path));
    }
    const auto oneTooMany = connectTo(path);
    EXPECT_TRUE(dropped(*oneTooMany)) << "connections beyond the limit";
    EXPECT_EQ(idle.back()->state(), QLocalSocket::ConnectedState);
    idle.clear();
    // The instance learns of the closed sockets through its event loop. Without this wait the
    // delivery below could arrive while the places still count as taken.
    ASSERT_TRUE(test::waitFor([&] { return instance.connections() == 0; }));

    EXPECT_TRUE(deliverFromElsewhere(path, QStringLiteral("toggle")));
    EXPECT_EQ(words, QStringList{QStringLiteral("toggle")});
}

}  // namespace
}  // namespace quilp::host
