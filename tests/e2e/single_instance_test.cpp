#include "host/x11_test_support.h"
#include "support/quilp_process.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <vector>

// Whole runs of the Quilp executable on the test display, each test in private user folders.
namespace quilp {
namespace {

using test::QuilpDesktop;
using test::QuilpProcess;
using test::waitUntil;

class QuilpProcesses : public ::testing::Test {
protected:
    // The process has taken its single-instance name.
    bool listening(bool testMode) {
        return waitUntil(
            [&] { return QFile::exists(test::instanceSocket(desktop_.profile(), testMode)); });
    }

    QuilpDesktop desktop_;
};

TEST_F(QuilpProcesses, SecondLaunchShowsTheRunningWindowAndExits) {
    ASSERT_TRUE(desktop_.startTray());
    QuilpProcess& first = desktop_.start({"--conflict-held", "--hidden"});
    ASSERT_TRUE(listening(true));
    EXPECT_TRUE(first.windows().isEmpty());

    EXPECT_EQ(desktop_.runToEnd({"--conflict-held"}), 0);
    EXPECT_TRUE(first.waitForWindows(1));
    EXPECT_TRUE(first.running());
}

TEST_F(QuilpProcesses, HiddenSecondLaunchLeavesTheRunningWindowAlone) {
    ASSERT_TRUE(desktop_.startTray());
    QuilpProcess& first = desktop_.start({"--conflict-held", "--hidden"});
    ASSERT_TRUE(listening(true));
    EXPECT_EQ(desktop_.runToEnd({"--hidden", "--conflict-held"}), 0);
    // Nothing is on its way: give a wrongly sent request time to arrive anyway.
    EXPECT_FALSE(waitUntil([&] { return !first.windows().isEmpty(); }, std::chrono::seconds(1)));
}

TEST_F(QuilpProcesses, TestModeRunsBesideANormalMainProcess) {
    ASSERT_TRUE(desktop_.startTray());
    QuilpProcess& normal = desktop_.start({"--hidden"});
    ASSERT_TRUE(listening(false));
    QuilpProcess& test = desktop_.start({"--hidden", "--conflict-held"});
    ASSERT_TRUE(listening(true));
    EXPECT_TRUE(test.running());

    EXPECT_EQ(desktop_.runToEnd({"--hidden"}), 0);
    EXPECT_TRUE(normal.running());

    // Secondary windows never give way to the main process.
    QuilpProcess& pin =
        desktop_.start({"--pin-window", desktop_.profile().temp() + QStringLiteral("/request")});
    EXPECT_TRUE(pin.waitForWindows(1));
    EXPECT_TRUE(pin.running());
}

// Without a tray nothing could bring a hidden window back, so the close button quits.
TEST_F(QuilpProcesses, WithoutATrayClosingTheMainWindowEndsTheProcess) {
    QuilpProcess& quilp = desktop_.start({"--conflict-held"});
    ASSERT_TRUE(quilp.waitForWindows(1));
    EXPECT_TRUE(test::closeUntilGone([&] { return quilp.windows(); }));
    EXPECT_EQ(quilp.waitForExit(), 0);
}

TEST_F(QuilpProcesses, WithATrayClosingTheMainWindowHidesIt) {
    ASSERT_TRUE(desktop_.startTray());
    QuilpProcess& quilp = desktop_.start({"--conflict-held"});
    ASSERT_TRUE(quilp.waitForWindows(1));
    EXPECT_TRUE(test::closeUntilGone([&] { return quilp.windows(); }));
    EXPECT_TRUE(quilp.running());
}

struct Answer {
    int code = -1;
    QString out;
    QString err;
};

// The executable run to its end in the profile's folders, with the given environment changes.
Answer run(const QuilpDesktop& desktop, const QStringList& arguments,
           const QStringList& unset = {}) {
    if (const std::string problem = test::sandboxProblem(); !problem.empty()) {
        ADD_FAILURE() << "the test refuses to start Quilp: " << problem;
        return {};
    }
    QProcessEnvironment environment = desktop.profile().environment();
    for (const QString& name : unset) {
        environment.remove(name);
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QuilpProcess::executable(), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

// What the command line answers by itself needs no desktop at all.
TEST_F(QuilpProcesses, TheCommandLineAnswersWithoutADisplay) {
    const QStringList noDesktop{QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                                QStringLiteral("QT_QPA_PLATFORM")};
    struct Case {
        QStringList arguments;
        int code;
        QString out;  // the start of standard output
        QString err;  // the start of standard error
    };
    const std::vector<Case> cases{
        {{"--help"}, 0, QStringLiteral("用法：quilp"), {}},
        {{"-h"}, 0, QStringLiteral("用法：quilp"), {}},
        {{"--version"}, 0, QStringLiteral("Quilp 0."), {}},
        {{"--bogus"}, 2, {}, QStringLiteral("未知的选项：--bogus")},
        {{"--quick", "--toggle"}, 2, {}, QStringLiteral("一次只能给出一个命令")},
        {{"--recognize"}, 2, {}, QStringLiteral("--recognize 需要一个图片文件")},
        {{}, 1, {}, QStringLiteral("Quilp needs a graphical desktop (DISPLAY is not set)\n")},
        {{"--hidden"}, 1, {}, QStringLiteral("Quilp needs a graphical desktop")},
        // A command with nobody to receive it says so.
        {{"--toggle"}, 1, {}, QStringLiteral("Quilp 没有在运行")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const Answer answer = run(desktop_, c.arguments, noDesktop);
        EXPECT_EQ(answer.code, c.code) << answer.err.toStdString();
        EXPECT_TRUE(answer.out.startsWith(c.out)) << answer.out.toStdString();
        EXPECT_TRUE(answer.err.startsWith(c.err)) << answer.err.toStdString();
        EXPECT_FALSE(answer.err.contains(QStringLiteral("qt.qpa"))) << answer.err.toStdString();
    }
    // An unknown option also shows how to do it right.
    EXPECT_TRUE(run(desktop_, {QStringLiteral("--bogus")}, noDesktop)
                    .err.contains(QStringLiteral("--screenshot-translate")));
}

// Commands from the command line reach the running instance and act as its tray and hotkeys do.
TEST_F(QuilpProcesses, RemoteCommandsActOnTheRunningInstance) {
    ASSERT_TRUE(desktop_.startTray());
    QuilpProcess& quilp = desktop_.start({"--hidden"});
    ASSERT_TRUE(listening(false));
    const QString database = desktop_.profile().database();
    const QString paused = QStringLiteral("SELECT value FROM settings WHERE key = 'paused'");

    EXPECT_EQ(run(desktop_, {QStringLiteral("--show")}).code, 0);
    EXPECT_TRUE(quilp.waitForWindows(1));
    EXPECT_EQ(run(desktop_, {QStringLiteral("--hide")}).code, 0);
    EXPECT_TRUE(waitUntil([&] { return quilp.windows().isEmpty(); }));

    EXPECT_EQ(run(desktop_, {QStringLiteral("--pause")}).code, 0);
    EXPECT_TRUE(test::waitForRow(database, paused, QStringLiteral("true")));
    EXPECT_EQ(run(desktop_, {QStringLiteral("--resume")}).code, 0);
    EXPECT_TRUE(test::waitForRow(database, paused, QStringLiteral("false")));

    EXPECT_EQ(run(desktop_, {QStringLiteral("--quit")}).code, 0);
    EXPECT_EQ(quilp.waitForExit(), 0);
    EXPECT_EQ(run(desktop_, {QStringLiteral("--show")}).code, 1);
}

}  // namespace
}  // namespace quilp
