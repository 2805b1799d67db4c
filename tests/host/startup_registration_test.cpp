/*
 * Tests the startup methods by calling them over a DesktopChannel and checking both the answers
 * and the autostart entry on disk. The fixture puts a StartupRegistration behind a dispatcher on
 * that channel, with its folder and its executable inside a temporary folder. A test lets
 * startupSet write the entry or plants one by hand, then reads it back through the other methods.
 * The closing test stands apart: it checks how the default folder follows the environment.
 */
#include "host/startup_registration.h"
#include "host/host_dispatcher.h"
#include "host_test_support.h"
#include "support/private_profile.h"
#include "support/temp_folder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace quilp::host {
namespace {

using test::call;

class StartupRegistrationTest : public ::testing::Test {
protected:
    StartupRegistrationTest() {
        QDir().mkpath(temp_.file("new place"));
        test::writeFile(executable_, "#!/bin/sh\n");
        addRegistration(executable_);
    }

    // The dispatcher takes ownership, so registration_ only borrows the group. A test that wants
    // another executable clears the dispatcher first, then calls this again.
    void addRegistration(QString executable) {
        registration_ = new StartupRegistration("Quilp.integrationTest", folder(),
                                                [executable] { return executable; });
        dispatcher_.addGroup(std::unique_ptr<MethodGroup>(registration_));
        dispatcher_.attach(channel_);
    }

    QString folder() const { return temp_.file("config/autostart"); }
    QString entry() const { return QString::fromUtf8(test::readFile(registration_->entryPath())); }
    void writeEntry(const QString& text) {
        // The folder may not exist yet: a test can plant an entry before any startupSet call.
        QDir().mkpath(folder());
        test::writeFile(registration_->entryPath(), text.toUtf8());
    }
    Value info() { return call(channel_, "startupInfo").value; }
    bool enabled() { return call(channel_, "startupGet").value.toBool(); }
    test::Answer set(Value argument) { return call(channel_, "startupSet", std::move(argument)); }
    test::Answer repair() { return call(channel_, "startupRepair"); }

    // temp_ stays first: the initializer of executable_ calls it, and being destroyed last it
    // outlives the dispatcher and its group.
    test::TempFolder temp_;
    QString executable_ = temp_.file("new place/Quilp");
    DesktopChannel channel_;
    HostDispatcher dispatcher_;
    StartupRegistration* registration_ = nullptr;
};

Value expectedInfo(bool registered, bool enabled, bool blocked, bool pathMatches, bool exists,
                   bool showOnLogin, const QString& target) {
    // The whole map is compared, so a missing or an extra key fails as a wrong value does.
    return ValueMap{{"registered", registered}, {"enabled", enabled},
                    {"blocked", blocked},       {"pathMatches", pathMatches},
                    {"targetExists", exists},   {"showOnLogin", showOnLogin},
                    {"target", target}};
}

TEST_F(StartupRegistrationTest, NoEntry) {
    EXPECT_EQ(info(), expectedInfo(false, false, false, false, false, true, ""));
    EXPECT_FALSE(enabled());
    EXPECT_EQ(repair().value, Value(false));
    EXPECT_FALSE(set(ValueMap{{"enabled", false}}).failed());
    EXPECT_FALSE(QFile::exists(registration_->entryPath()));
}

TEST_F(StartupRegistrationTest, EnabledHiddenAndShownEntries) {
    EXPECT_FALSE(set(ValueMap{{"enabled", true}}).failed());
    // The line breaks on both sides pin the whole line, so a further argument after --hidden would
    // fail.
    EXPECT_TRUE(entry().contains("\nExec=\"" + executable_ + "\" --hidden\n"))
        << entry().toStdString();
    EXPECT_EQ(info(), expectedInfo(true, true, false, true, true, false, executable_));
    EXPECT_TRUE(enabled());

    EXPECT_FALSE(set(ValueMap{{"enabled", true}, {"showOnLogin", true}}).failed());
    EXPECT_TRUE(entry().contains("\nExec=\"" + executable_ + "\"\n")) << entry().toStdString();
    EXPECT_EQ(info(), expectedInfo(true, true, false, true, true, true, executable_));
    EXPECT_EQ(repair().value, Value(false));

    EXPECT_FALSE(set(ValueMap{{"enabled", false}, {"showOnLogin", true}}).failed());
    EXPECT_FALSE(QFile::exists(registration_->entryPath()));
    EXPECT_FALSE(enabled());
}

TEST_F(StartupRegistrationTest, SwitchedOffEntryIsBlockedUntilSetAgain) {
    for (const QString mark : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        writeEntry("[Desktop Entry]\nType=Application\nExec=\"" + executable_ + "\" --hidden\n" +
                   mark + "\n");
        EXPECT_FALSE(enabled()) << mark.toStdString();
        EXPECT_EQ(info(), expectedInfo(true, false, true, true, true, false, executable_));
        // The path still matches, so repair has nothing to do and the user's mark stays; the
        // explicit startupSet below drops it.
        EXPECT_EQ(repair().value, Value(false));
        EXPECT_TRUE(entry().contains(mark));

        EXPECT_FALSE(set(ValueMap{{"enabled", true}}).failed());
        EXPECT_FALSE(entry().contains(mark));
        EXPECT_TRUE(enabled()) << mark.toStdString();
    }
}

TEST_F(StartupRegistrationTest, MovedProgramIsRepairedOnceKeepingItsHiddenStart) {
    // --HIDDEN counts despite its capitals, hence showOnLogin is false. The repair swaps in the
    // current path, writes the flag as --hidden, drops --verbose and keeps Hidden=true, so a
    // blocked entry stays blocked.
    writeEntry("[Desktop Entry]\nExec=\"/old place/Quilp\" --HIDDEN --verbose\nHidden=true\n");
    EXPECT_EQ(info(), expectedInfo(true, false, true, false, false, false, "/old place/Quilp"));
    EXPECT_EQ(repair().value, Value(true));
    EXPECT_EQ(entry(), "[Desktop Entry]\nExec=\"" + executable_ + "\" --hidden\nHidden=true\n");
    EXPECT_EQ(repair().value, Value(false));

    // An unquoted path is understood too. With no --hidden and no mark, the repaired entry is
    // enabled and shown.
    writeEntry("[Desktop Entry]\nExec=/old/Quilp\n");
    EXPECT_EQ(repair().value, Value(true));
    EXPECT_EQ(info(), expectedInfo(true, true, false, true, true, true, executable_));
}

TEST_F(StartupRegistrationTest, AnotherProgramsEntryIsNeverRewritten) {
    // Quilpish begins with Quilp, so a comparison of only the start of the file name would take
    // this entry for ours.
    const QString other = "[Desktop Entry]\nExec=\"/usr/bin/Quilpish\" --hidden\n";
    writeEntry(other);
    EXPECT_EQ(repair().value, Value(false));
    EXPECT_EQ(entry(), other);
    EXPECT_FALSE(info()["pathMatches"].toBool());
}

TEST_F(StartupRegistrationTest, PathsWithSpecialCharactersRoundTrip) {
    // Quotes, the dollar sign and the backtick need escaping inside a quoted Exec argument, and a
    // percent sign starts a field code there. The path must come back from the entry exactly as it
    // went in, or pathMatches would be false.
    const QString odd = temp_.file("a \"b\" $c `d` 100%/Quilp");
    QDir().mkpath(QFileInfo(odd).path());
    test::writeFile(odd, "");
    dispatcher_.clear();
    addRegistration(odd);
    EXPECT_FALSE(set(ValueMap{{"enabled", true}}).failed());
    EXPECT_EQ(info(), expectedInfo(true, true, false, true, true, false, odd));
    EXPECT_EQ(repair().value, Value(false));
}

TEST_F(StartupRegistrationTest, ArgumentsWithoutAnEnabledFlagAreRejected) {
    // The number 1 does not pass for true: enabled has to be a boolean.
    for (const Value& argument : {Value(), Value(true), Value(ValueMap{{"showOnLogin", true}}),
                                  Value(ValueMap{{"enabled", 1}})}) {
        const test::Answer answer = set(argument);
        EXPECT_EQ(answer.code, "invalid_args");
        EXPECT_EQ(answer.message, "Missing enabled flag");
    }
    EXPECT_FALSE(QFile::exists(registration_->entryPath()));
}

TEST_F(StartupRegistrationTest, ReportsWhatItCannotDo) {
    // The autostart folder is a file: nothing can be written there.
    test::writeFile(temp_.file("config"), "");
    const test::Answer write = set(ValueMap{{"enabled", true}});
    EXPECT_EQ(write.code, "startup_error");
    EXPECT_EQ(write.message, "Cannot update current-user startup setting");
    QFile::remove(temp_.file("config"));

    // The entry cannot be read as a file.
    QDir().mkpath(registration_->entryPath());
    const test::Answer read = repair();
    EXPECT_EQ(read.code, "startup_error");
    EXPECT_EQ(read.message, "Cannot read startup setting");
    // Where startupRepair fails, startupInfo still answers and reports no entry.
    EXPECT_EQ(info()["registered"], Value(false));
    EXPECT_EQ(info()["blocked"], Value(false));
}

TEST_F(StartupRegistrationTest, EveryMethodNeedsTheExecutable) {
    dispatcher_.clear();
    // An empty path stands for a program that could not be located. The argument below is valid
    // for startupSet, so its error comes from the path and not from the argument check.
    addRegistration(QString());
    for (const char* method : {"startupGet", "startupInfo", "startupSet", "startupRepair"}) {
        const test::Answer answer = call(channel_, method, ValueMap{{"enabled", true}});
        EXPECT_EQ(answer.code, "startup_error") << method;
        EXPECT_EQ(answer.message, "Unable to locate executable") << method;
    }
}

// The autostart folder follows XDG_CONFIG_HOME, and ~/.config without it. The variables are put
// back as they were on every way out of the test (the guard's destructor), so that no later test
// writes to the user's folder.
TEST(StartupRegistrationFolder, FollowsXdgConfigHomeElseHomeConfig) {
    test::TempFolder config;
    test::TempFolder home;
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    {
        test::ScopedEnvironment environment;
        environment.set("XDG_CONFIG_HOME", config.path());
        EXPECT_EQ(StartupRegistration::defaultFolder(), config.file("autostart"));
        environment.set("HOME", home.path());
        environment.unset("XDG_CONFIG_HOME");
        // The fallback to HOME is reached only once this variable is gone.
        ASSERT_FALSE(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"));
        EXPECT_EQ(StartupRegistration::defaultFolder(), home.file(".config/autostart"));
    }
    EXPECT_EQ(qgetenv("XDG_CONFIG_HOME"), before);
}

}  // namespace
}  // namespace quilp::host
