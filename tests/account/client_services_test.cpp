/*
 * Tests the services that run beside the account: local usage counters, the startup report and the
 * synchronization of preferences. They work on a real store in a temporary folder, with a fake
 * host that supplies the uptime, a clock moved by hand and a test account server that records
 * requests. The controllers are initialized before the services are built on them. The tests then
 * call the services directly and compare three things: the settings written to the store, the
 * requests that arrived and the state of the controllers.
 */
#include "account/client_services.h"
#include "account/account.h"
#include "account/account_hub.h"
#include "common/desktop_channel.h"
#include "common/errors.h"
#include "desktop/desktop.h"
#include "store/extensions.h"
#include "store/store.h"
#include "support/account_server.h"
#include "support/fake_facilities.h"
#include "support/fake_host.h"
#include "support/fake_window.h"
#include "support/future.h"
#include "support/manual_clock.h"
#include "support/memory_secret_store.h"
#include "support/temp_folder.h"

#include <QSysInfo>
#include <QTest>

#include <gtest/gtest.h>

namespace quilp {
namespace {

using test::AccountServer;
using test::run;
using test::wait;
using Fault = AccountServer::Fault;

const std::string kEmail = "mei@example.com";
const std::string kPassword = "correct horse battery";
// In milliseconds, the unit of both the clock and the host's uptime.
constexpr qint64 kHour = 3600000;

class ClientServicesTest : public ::testing::Test {
public:
    // The clock starts at the real time but moves only when a test advances it. The store is
    // opened in the initializer list because the extension controller declared after it is
    // constructed from it.
    ClientServicesTest()
        : clock_(std::make_shared<test::ManualClock>(QDateTime::currentMSecsSinceEpoch()))
        , store_(wait(ClipStore::open(folder_.file(QStringLiteral("marrowby.sqlite")), clock_)))
        , host_(channel_, [](bool) {})
        , account_(secrets_, server_.baseUrl())
        , extensions_(store_) {
        server_.addUser(kEmail, kPassword, "小梅", "user-42");
        desktop_ = std::make_unique<DesktopController>(
            store_, test::fakeFacilities(channel_, window_, tray_, clock_));
        run(desktop_->initialize());
        run(account_.initialize());
        run(extensions_.initialize());
        services_ = std::make_unique<ClientServices>(ClientServices::Parts{
            store_, &account_, desktop_.get(), &extensions_, &channel_, clock_});
    }

    // Also drops the requests made by signing in, so that the tests afterwards see just the
    // traffic of the service they call.
    void signIn() {
        run(account_.authenticate(QString::fromStdString(kEmail), QString::fromStdString(kPassword),
                                  {}, false));
        server_.clearRequests();
    }

    // No value means that the key was never written, which the tests distinguish from any stored
    // text.
    std::optional<QString> setting(const QString& key) { return wait(store_->setting(key)); }

    // Method and path of every request, in order.
    std::vector<std::string> trail() {
        std::vector<std::string> result;
        for (const auto& request : server_.requests()) {
            result.push_back(request.method + " " + request.path);
        }
        return result;
    }

    // Declared first and therefore destroyed last, so the folder of the database outlives the
    // members that use the store.
    test::TempFolder folder_;
    std::shared_ptr<test::ManualClock> clock_;
    std::shared_ptr<ClipStore> store_;
    DesktopChannel channel_;
    test::FakeWindow window_;
    test::FakeTray tray_;
    // Answers the calls made over the channel, among them the one for the system uptime that the
    // startup report depends on.
    test::FakeHost host_;
    AccountServer server_;
    std::shared_ptr<test::MemorySecretStore> secrets_ = std::make_shared<test::MemorySecretStore>();
    AccountController account_;
    ExtensionController extensions_;
    std::unique_ptr<DesktopController> desktop_;
    // Holds plain pointers to the controllers and the channel. As the last member it is destroyed
    // before them.
    std::unique_ptr<ClientServices> services_;
};

TEST_F(ClientServicesTest, UsageCountersKeepOrderAndSurvive) {
    EXPECT_TRUE(run(services_->localUsage()).isEmpty());
    run(services_->recordUsage(QStringLiteral("clipboard")));
    run(services_->recordUsage(QStringLiteral("notepad")));
    run(services_->recordUsage(QStringLiteral("clipboard")));
    EXPECT_EQ(setting(QStringLiteral("usage.counters.v1")),
              QStringLiteral(R"({"clipboard":2,"notepad":1})"));

    // Overlapping calls lose nothing.
    int finished = 0;
    // Each call reads the counters, adds one and writes them back. If two calls interleaved, both
    // could read the same number and one step would be lost, leaving fewer than five.
    for (int i = 0; i < 5; ++i) {
        runDetached([&]() -> QCoro::Task<> {
            co_await services_->recordUsage(QStringLiteral("screenshot"));
            ++finished;
        });
    }
    // Waits for all five calls, which also keeps the local counter alive for as long as they use
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 5; }, 30000));

    // A second instance on the same store has no memory of the calls above, so its numbers must
    // come from the database.
    ClientServices again(
        ClientServices::Parts{store_, &account_, desktop_.get(), &extensions_, &channel_, clock_});
    const UsageCounters counters = run(again.localUsage());
    const UsageCounters expected{{QStringLiteral("clipboard"), 2},
                                 {QStringLiteral("notepad"), 1},
                                 {QStringLiteral("screenshot"), 5}};
    EXPECT_EQ(counters, expected);
}

TEST_F(ClientServicesTest, MalformedCountersFailUntilReplaced) {
    // Three kinds of damage: JSON that is not an object, a counter that is not a number, and text
    // that is not JSON.
    for (const char* broken : {"[1,2]", "{\"a\":\"x\"}", "not json"}) {
        SCOPED_TRACE(broken);
        wait(store_->setSetting(QStringLiteral("usage.counters.v1"), QString::fromUtf8(broken)));
        EXPECT_THROW(run(services_->localUsage()), MessageError);
        // Recording fails as well, instead of quietly starting again from zero.
        EXPECT_THROW(run(services_->recordUsage(QStringLiteral("clipboard"))), MessageError);
    }
    // The fraction is cut off before counting: 2.9 becomes 2, and one more use makes 3. Rounding
    // would have given 4.
    wait(store_->setSetting(QStringLiteral("usage.counters.v1"), QStringLiteral(R"({"a":2.9})")));
    run(services_->recordUsage(QStringLiteral("a")));
    EXPECT_EQ(setting(QStringLiteral("usage.counters.v1")), QStringLiteral(R"({"a":3})"));
}

TEST_F(ClientServicesTest, StartupReportOncePerBootAndUser) {
    // Five minutes of uptime. Together with the clock this places the boot five minutes before
    // now.
    host_.uptime = Value(qint64(5 * 60000));
    run(services_->reportStartup());
    auto reports = server_.requestsTo("/telemetry/startup");
    ASSERT_EQ(reports.size(), 1u);
    const Json first = reports[0].json();
    std::vector<std::string> members;
    for (const auto& item : first.items()) {
        members.push_back(item.key());
    }
    // Compares the names and their order, so a member added to or removed from the report has to
    // be changed here too.
    EXPECT_EQ(members, (std::vector<std::string>{"device_id", "boot_id", "os", "arch", "os_version",
                                                 "app_version"}));
    EXPECT_EQ(first["os"], "linux");
    EXPECT_EQ(first["app_version"], "0.9.3+19");
    EXPECT_EQ(first["arch"].get<std::string>().rfind("linux_", 0), 0u);
    EXPECT_LE(first["os_version"].get<std::string>().size(), 400u);
    // Nobody is signed in yet, so the report must carry no credentials.
    EXPECT_EQ(reports[0].headers.count("authorization"), 0u);
    EXPECT_EQ(setting(QStringLiteral("telemetry.bootId")),
              QString::fromStdString(first["boot_id"]));
    // The signed-out report gets an entry of its own in the list of those already reported for
    // this boot.
    EXPECT_EQ(setting(QStringLiteral("telemetry.reportedUsers")), QStringLiteral(R"([""])"));

    // clockAdvance is added to the clock, whereas uptime replaces the host's value, so a row must
    // give the full uptime and not the difference.
    struct Step {
        const char* name;
        qint64 clockAdvance;
        qint64 uptime;
        bool reported;
        bool newBoot;
    };
    // Take the boot time as clock minus uptime. In the first row both grow by an hour, so it does
    // not move. In the second only the uptime grows, which puts the boot 90 seconds earlier, still
    // within the tolerance. In the third the clock gains an hour and the uptime drops to one
    // minute: the boot time jumps by about two hours and counts as a new boot. In the last both
    // grow by a minute.
    const Step steps[] = {
        {"restart in the same boot", kHour, 5 * 60000 + kHour, false, false},
        {"boot time measured 90 s off", 0, 5 * 60000 + kHour + 90000, false, false},
        {"reboot", kHour, 60000, true, true},
        {"restart after the reboot", 60000, 120000, false, false},
    };
    std::string bootId = first["boot_id"];
    const std::string deviceId = first["device_id"];
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        server_.clearRequests();
        clock_->advance(step.clockAdvance);
        host_.uptime = Value(step.uptime);
        run(services_->reportStartup());
        reports = server_.requestsTo("/telemetry/startup");
        ASSERT_EQ(reports.size(), step.reported ? 1u : 0u);
        if (step.reported) {
            const Json body = reports[0].json();
            // The device keeps its identifier across boots; only the boot identifier changes.
            EXPECT_EQ(body["device_id"], deviceId);
            EXPECT_EQ(body["boot_id"] != bootId, step.newBoot);
            // Later steps, and the report after signing in, are compared with the latest boot.
            bootId = body["boot_id"];
        }
    }

    // Signing in reports the same boot once more, authenticated; signing in again does not.
    signIn();
    run(services_->reportStartup());
    reports = server_.requestsTo("/telemetry/startup");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].json()["boot_id"], bootId);
    EXPECT_EQ(reports[0].headers.at("authorization").rfind("Bearer ", 0), 0u);
    EXPECT_EQ(setting(QStringLiteral("telemetry.reportedUsers")),
              QStringLiteral(R"(["","user-42"])"));
    // Signing out does not clear the list of reported users, so the same account coming back in
    // this boot sends nothing.
    run(account_.signOut());
    signIn();
    run(services_->reportStartup());
    EXPECT_TRUE(server_.requestsTo("/telemetry/startup").empty());

    // An expired session (a 401) signs the user out: nobody is reported twice in the boot.
    server_.setFault(
        "/me", Fault{401, R"({"error":{"code":"UNAUTHORIZED","message":"x"}})", false, false, 1});
    // The error reaches the caller, and the controller has signed the user out by the time it
    // does.
    EXPECT_THROW(run(account_.refresh()), AccountApiException);
    ASSERT_FALSE(account_.signedIn());
    run(services_->reportStartup());
    signIn();
    run(services_->reportStartup());
    EXPECT_TRUE(server_.requestsTo("/telemetry/startup").empty());
}

// With no account service configured nothing is sent, not even the anonymous start report.
TEST_F(ClientServicesTest, NoServiceConfiguredSendsNothing) {
    EXPECT_EQ(run(accountEndpoint(*store_)), QString());
    // Built from what the store holds as the service address and not from the test server's URL,
    // so the test server would show any request that went out by mistake.
    AccountController unconfigured(secrets_, run(accountEndpoint(*store_)));
    run(unconfigured.initialize());
    EXPECT_FALSE(unconfigured.configured());
    ClientServices services(ClientServices::Parts{store_, &unconfigured, desktop_.get(),
                                                  &extensions_, &channel_, clock_});
    host_.uptime = Value(qint64(5 * 60000));
    run(services.reportStartup());
    // Skipping the report must not mark the boot as reported.
    EXPECT_FALSE(setting(QStringLiteral("telemetry.reportedBoot")).has_value());
    // Caught by hand because the text of the error is checked as well as its type.
    try {
        run(unconfigured.authenticate(QString::fromStdString(kEmail),
                                      QString::fromStdString(kPassword), {}, false));
        ADD_FAILURE() << "signed in";
    } catch (const MessageError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("账号服务未配置"));
    }
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ClientServicesTest, FailedReportIsRepeated) {
    // The fault answers a single request, so the second attempt gets through.
    server_.setFault("/telemetry/startup", Fault{503, R"({"error":{}})", false, false, 1});
    EXPECT_THROW(run(services_->reportStartup()), AccountApiException);
    // The boot is marked as reported only after the server has accepted the report. Marking it
    // earlier would lose the report for the rest of the boot.
    EXPECT_FALSE(setting(QStringLiteral("telemetry.reportedBoot")).has_value());
    run(services_->reportStartup());
    EXPECT_EQ(server_.requestsTo("/telemetry/startup").size(), 2u);
    EXPECT_EQ(setting(QStringLiteral("telemetry.reportedBoot")),
              setting(QStringLiteral("telemetry.bootId")));
    run(services_->reportStartup());
    // Still two requests: the refused one and the repeated one. The third call sent nothing.
    EXPECT_EQ(server_.requestsTo("/telemetry/startup").size(), 2u);
}

// Without a usable uptime the boot cannot be identified. A refused call and a negative value are
// treated alike: no exception, no request, and no boot identifier stored.
TEST_F(ClientServicesTest, NoUptimeNoReport) {
    host_.refuse.insert(QStringLiteral("systemUptimeMillis"),
                        {QStringLiteral("unavailable"), QStringLiteral("no")});
    run(services_->reportStartup());
    host_.refuse.clear();
    host_.uptime = Value(qint64(-5));
    run(services_->reportStartup());
    EXPECT_TRUE(server_.requests().empty());
    EXPECT_FALSE(setting(QStringLiteral("telemetry.bootId")).has_value());
}

TEST_F(ClientServicesTest, EmptyAccountReceivesThisDevicesPreferences) {
    run(services_->pullPreferences());
    EXPECT_TRUE(server_.requests().empty());  // signed out: nothing

    signIn();
    // The account has a document with a version but no content, which makes the pull send this
    // device's preferences instead of applying any.
    server_.setPreferences(kEmail, Json{{"version", 3}, {"data", nullptr}});
    wait(store_->setRetentionDays(30));
    run(services_->pullPreferences());
    EXPECT_EQ(trail(), (std::vector<std::string>{"GET /me/preferences", "PUT /me/preferences"}));
    const Json sent = server_.requestsTo("/me/preferences").back().json();
    // The write carries the version that was just read. The server then raises it by one, from 3
    // to 4.
    EXPECT_EQ(sent["version"], 3);
    std::vector<std::string> members;
    for (const auto& item : sent["data"].items()) {
        members.push_back(item.key());
    }
    // The names and their order are fixed here, so a new preference has to be added to this list.
    EXPECT_EQ(members,
              (std::vector<std::string>{"retention_days", "translation_source", "desktop"}));
    EXPECT_EQ(sent["data"]["retention_days"], 30);
    EXPECT_EQ(sent["data"]["translation_source"], "official");
    // The desktop preferences travel as one encoded string and not as a nested object.
    EXPECT_EQ(QString::fromStdString(sent["data"]["desktop"]), desktop_->preferences().encode());
    EXPECT_EQ(server_.preferences(kEmail)["version"], 4);

    // A push without a version reads the document first.
    server_.clearRequests();
    run(services_->pushPreferences());
    EXPECT_EQ(trail(), (std::vector<std::string>{"GET /me/preferences", "PUT /me/preferences"}));
    EXPECT_EQ(server_.requestsTo("/me/preferences").back().json()["version"], 4);

    // The translation window (a process of its own) chose another provider in the database:
    // the push sends that one, not the one this process read at its start.
    ExtensionController otherProcess(wait(ClipStore::open(store_->databasePath(), clock_)));
    run(otherProcess.initialize());
    run(otherProcess.setTranslationSource(QStringLiteral("baidu")));
    run(services_->pushPreferences());
    EXPECT_EQ(server_.requestsTo("/me/preferences").back().json()["data"]["translation_source"],
              "baidu");
}

TEST_F(ClientServicesTest, PullAppliesInOrderAndStopsAtAFailure) {
    signIn();
    DesktopPreferences remote;
    remote.closeToTray = false;
    remote.hintModifier = QStringLiteral("Alt");
    server_.setPreferences(kEmail, Json{{"version", 7},
                                        {"data",
                                         {{"retention_days", 365},
                                          {"translation_source", "baidu"},
                                          {"desktop", remote.encode().toStdString()}}}});
    run(services_->pullPreferences());
    EXPECT_EQ(wait(store_->retentionDays()), 365);
    EXPECT_EQ(extensions_.translationSource(), QStringLiteral("baidu"));
    EXPECT_FALSE(desktop_->preferences().closeToTray);
    EXPECT_EQ(desktop_->preferences().hintModifier, QStringLiteral("Alt"));
    // A pull that applies preferences must not send them back: one read and no write.
    EXPECT_EQ(trail(), (std::vector<std::string>{"GET /me/preferences"}));

    // Wrong types are skipped; an unknown provider fails after the retention was applied.
    server_.setPreferences(
        kEmail,
        Json{{"version", 8},
             {"data", {{"retention_days", 7}, {"translation_source", "nobody"}, {"desktop", 5}}}});
    // The text of the error is compared too, so the exception is caught here instead of being only
    // expected.
    try {
        run(services_->pullPreferences());
        ADD_FAILURE();
    } catch (const MessageError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("请选择有效的翻译来源"));
    }
    // What was applied before the failure is kept and not rolled back: the retention is now 7,
    // while the provider is still the one from the first pull.
    EXPECT_EQ(wait(store_->retentionDays()), 7);
    EXPECT_EQ(extensions_.translationSource(), QStringLiteral("baidu"));

    server_.setPreferences(
        kEmail,
        Json{{"version", 9},
             {"data", {{"retention_days", "30"}, {"translation_source", "own"}, {"desktop", 1}}}});
    // A number given as text, "30", is a wrong type and is skipped, so the retention stays at 7.
    // Skipping does not end the pull: the provider that follows is still applied, and the desktop
    // value of the wrong type raises no error.
    run(services_->pullPreferences());
    EXPECT_EQ(wait(store_->retentionDays()), 7);
    EXPECT_EQ(extensions_.translationSource(), QStringLiteral("own"));
}

}  // namespace
}  // namespace quilp
