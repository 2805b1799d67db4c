#include "host/host_test_support.h"
#include "host/x11_test_support.h"
#include "support/temp_folder.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

// Whole runs of the Quilp executable on the test display, each test in private user folders.
namespace quilp {
namespace {

using test::waitFor;

class QuilpProcesses : public ::testing::Test {
protected:
    QuilpProcesses() {
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(home_.file("data"));
        environment_.insert("HOME", home_.path());
        environment_.insert("XDG_CONFIG_HOME", home_.file("config"));
        environment_.insert("XDG_DATA_HOME", home_.file("data"));
        environment_.insert("XDG_CACHE_HOME", home_.file("cache"));
        environment_.insert("XDG_RUNTIME_DIR", runtime());
    }

    ~QuilpProcesses() override {
        for (auto& process : processes_) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                process->waitForFinished(5000);
            }
        }
        if (tray_.state() != QProcess::NotRunning) {
            tray_.terminate();
            tray_.waitForFinished(5000);
        }
    }

    // A hidden start stays hidden only where a tray can bring the window back.
    void startTray() {
        tray_.start(QStringLiteral("trayer"),
                    {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                     QStringLiteral("right"), QStringLiteral("--widthtype"),
                     QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24")});
        tray_.waitForStarted(5000);
        waitFor(
            [] {
                QProcess search;
                search.start("xdotool", {"search", "--class", "trayer"});
                search.waitForFinished(5000);
                return !search.readAllStandardOutput().trimmed().isEmpty();
            },
            5000);
    }

    QString runtime() const { return runtime_.path(); }

    QProcess& start(const QStringList& arguments) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment_);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(QUILP_EXECUTABLE), arguments);
        EXPECT_TRUE(process->waitForStarted());
        processes_.push_back(std::move(process));
        return *processes_.back();
    }

    // The process has taken its single-instance name.
    bool listening(const QString& name) {
        return waitFor([&] { return QFile::exists(QDir(runtime()).filePath(name)); }, 15000);
    }

    bool exitsWithZero(QProcess& process) {
        return waitFor([&] { return process.state() == QProcess::NotRunning; }, 15000) &&
               process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // The visible Quilp windows of a process.
    QStringList visibleWindows(const QProcess& process) {
        QProcess search;
        search.start("xdotool", {"search", "--all", "--onlyvisible", "--pid",
                                 QString::number(process.processId()), "--name", "^Quilp$"});
        search.waitForFinished();
        return QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }

    test::TempFolder home_;
    test::TempFolder runtime_;
    QProcess tray_;
    QProcessEnvironment environment_ = QProcessEnvironment::systemEnvironment();
    std::vector<std::unique_ptr<QProcess>> processes_;
};

TEST_F(QuilpProcesses, SecondLaunchShowsTheRunningWindowAndExits) {
    startTray();
    QProcess& first = start({"--conflict-held", "--hidden"});
    ASSERT_TRUE(listening("Quilp.integrationTest"));
    EXPECT_TRUE(visibleWindows(first).isEmpty());

    QProcess& second = start({"--conflict-held"});
    EXPECT_TRUE(exitsWithZero(second));
    EXPECT_TRUE(waitFor([&] { return visibleWindows(first).size() == 1; }, 10000));
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(QuilpProcesses, HiddenSecondLaunchLeavesTheRunningWindowAlone) {
    startTray();
    QProcess& first = start({"--conflict-held", "--hidden"});
    ASSERT_TRUE(listening("Quilp.integrationTest"));
    QProcess& second = start({"--hidden", "--conflict-held"});
    EXPECT_TRUE(exitsWithZero(second));
    // Nothing is on its way: give a wrongly sent request time to arrive anyway.
    EXPECT_FALSE(waitFor([&] { return !visibleWindows(first).isEmpty(); }, 1000));
}

TEST_F(QuilpProcesses, TestModeRunsBesideANormalMainProcess) {
    startTray();
    QProcess& normal = start({"--hidden"});
    ASSERT_TRUE(listening("Quilp.app.marrowby.singleInstance"));
    QProcess& test = start({"--hidden", "--conflict-held"});
    ASSERT_TRUE(listening("Quilp.integrationTest"));
    EXPECT_EQ(test.state(), QProcess::Running);

    QProcess& again = start({"--hidden"});
    EXPECT_TRUE(exitsWithZero(again));
    EXPECT_EQ(normal.state(), QProcess::Running);

    // Secondary windows never give way to the main process.
    QProcess& pin = start({"--pin-window", home_.file("request")});
    EXPECT_TRUE(waitFor([&] { return visibleWindows(pin).size() == 1; }, 15000));
    EXPECT_EQ(pin.state(), QProcess::Running);
}

// Without a tray nothing could bring a hidden window back, so the close button quits.
TEST_F(QuilpProcesses, WithoutATrayClosingTheMainWindowEndsTheProcess) {
    QProcess& quilp = start({"--conflict-held"});
    ASSERT_TRUE(waitFor([&] { return visibleWindows(quilp).size() == 1; }, 15000));
    test::requestClose(xcb_window_t(visibleWindows(quilp).first().toUInt()));
    EXPECT_TRUE(exitsWithZero(quilp));
}

TEST_F(QuilpProcesses, WithATrayClosingTheMainWindowHidesIt) {
    startTray();
    QProcess& quilp = start({"--conflict-held"});
    ASSERT_TRUE(waitFor([&] { return visibleWindows(quilp).size() == 1; }, 15000));
    test::requestClose(xcb_window_t(visibleWindows(quilp).first().toUInt()));
    EXPECT_TRUE(waitFor([&] { return visibleWindows(quilp).isEmpty(); }, 15000));
    EXPECT_EQ(quilp.state(), QProcess::Running);
}

}  // namespace
}  // namespace quilp
