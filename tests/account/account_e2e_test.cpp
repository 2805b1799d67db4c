#include "account/account.h"
#include "common/secret_store.h"
#include "store/backup.h"
#include "store/store.h"
#include "support/account_server.h"
#include "support/future.h"
#include "support/quilp_process.h"
#include "support/screenshots.h"
#include "support/sqlite_probe.h"
#include "support/temp_folder.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

// Runs inside a private D-Bus session with an unlocked gnome-keyring (see CMakeLists.txt): the
// real Quilp binary and this test share that secret service.
namespace quilp {
namespace {

using test::AccountServer;
using test::run;
using test::wait;
using Json = AccountServer::Json;

const QString kKey = QStringLiteral("Quilp.account.v1");
const std::string kEmail = "mei@example.com";
const std::string kPassword = "correct horse battery";
constexpr qint64 kBootA = 1'700'000'000'000;

// The real binary with private folders, in test mode, output captured, a boot time fed in.
class QuilpRun {
public:
    explicit QuilpRun(const QString& home) : home_(home) {}
    ~QuilpRun() { stop(); }

    void start(qint64 bootTime) {
        // The session bus is with_secret_service.sh's, checked before Quilp may use it.
        const std::string problem = test::sandboxProblem();
        ASSERT_TRUE(problem.empty()) << "the account test refuses to start Quilp: " << problem;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home_);
        env.insert(QStringLiteral("APPDATA"), home_ + QStringLiteral("/appdata"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_ + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home_ + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home_ + QStringLiteral("/cache"));
        env.insert(QStringLiteral("QUILP_TEST_BOOT_TIME_MS"), QString::number(bootTime));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(test::QuilpProcess::executable(), {QStringLiteral("--conflict-held")});
        ASSERT_TRUE(process_.waitForStarted(10000));
        ASSERT_TRUE(
            test::waitUntil([] { return !test::visibleWindows(QStringLiteral("Quilp")).isEmpty(); },
                            std::chrono::seconds(60)));
    }

    void stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(10000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
        output_ += process_.readAll();
    }

    const QByteArray& output() const { return output_; }

private:
    QString home_;
    QProcess process_;
    QByteArray output_;
};

class AccountE2eTest : public ::testing::Test {
public:
    AccountE2eTest() {
        if (qEnvironmentVariable("QUILP_TEST_KEYRING") != QLatin1String("yes")) {
            ADD_FAILURE() << "run through tests/support/with_secret_service.sh --keyring";
        }
        server_.addUser(kEmail, kPassword, "小梅", "user-42");
        QDir().mkpath(folder());
        store_ = wait(ClipStore::open(database()));
        wait(store_->setSetting(AccountController::kEndpointSetting, server_.baseUrl()));
        wait(store_->close());
        store_.reset();
        // Nothing of an earlier test stays in the shared keyring.
        run(secrets_.write(kKey, QString()));
    }

    QString folder() const { return home_.file(QStringLiteral("appdata/Quilp")); }
    QString database() const { return folder() + QStringLiteral("/marrowby.sqlite"); }
    QString endpoint() const { return server_.baseUrl() + QStringLiteral("/api/v1"); }

    std::optional<QString> setting(const QString& key) {
        const QStringList values =
            test::SqliteProbe(database())
                .column(QStringLiteral("SELECT value FROM settings WHERE key = '%1'").arg(key));
        return values.isEmpty() ? std::nullopt : std::optional<QString>(values.first());
    }

    Json record() {
        const std::optional<QString> text = run(secrets_.read(kKey));
        return text && !text->isEmpty() ? Json::parse(text->toStdString()) : Json();
    }

    std::string storedToken() {
        const Json stored = record();
        return stored.is_object() && stored.contains("token") && stored["token"].is_string()
                   ? stored["token"].get<std::string>()
                   : std::string();
    }

    // Signs in with a controller of this process on the same secret service: the record the
    // binary will find is the one a sign-in writes.
    QString signInHere() {
        AccountController account(std::make_shared<KeychainSecretStore>(), server_.baseUrl());
        run(account.initialize());
        run(account.authenticate(QString::fromStdString(kEmail), QString::fromStdString(kPassword),
                                 {}, false));
        EXPECT_TRUE(account.profile().has_value());
        return QString::fromStdString(record()["token"]);
    }

    std::vector<Json> reports() {
        std::vector<Json> result;
        for (const auto& request : server_.requestsTo("/telemetry/startup")) {
            Json body = request.json();
            body["signed"] = request.headers.count("authorization") != 0;
            result.push_back(body);
        }
        return result;
    }

    // Waits until the binary has run a full capture after its start sequence: a clip copied now
    // is in the database (the capture tick comes a second after the start).
    void waitForSettledStart(const QString& text) {
        ASSERT_EQ(
            QProcess::execute(
                QStringLiteral("sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("printf %s \"$1\" | xclip -selection clipboard >/dev/null 2>&1"),
                 QStringLiteral("sh"), text}),
            0);
        ASSERT_TRUE(test::waitUntil(
            [&] {
                try {
                    return test::SqliteProbe(database())
                               .integer(
                                   QStringLiteral("SELECT COUNT(*) FROM clips WHERE text = '%1'")
                                       .arg(text)) == 1;
                } catch (const std::exception&) {
                    return false;
                }
            },
            std::chrono::seconds(30)));
    }

    test::TempFolder home_;
    AccountServer server_;
    KeychainSecretStore secrets_;
    std::shared_ptr<ClipStore> store_;
};

TEST_F(AccountE2eTest, StartupReportOncePerBootAndUser) {
    QuilpRun quilp(home_.path());
    // Boot A: the first report fails, the restart repeats it, the third start sends nothing.
    server_.setFault("/telemetry/startup", AccountServer::Fault{503, "{}", false, false, 1});
    quilp.start(kBootA);
    ASSERT_TRUE(test::waitUntil([&] { return reports().size() == 1; }));
    waitForSettledStart(QStringLiteral("first start"));
    quilp.stop();
    EXPECT_FALSE(setting(QStringLiteral("telemetry.reportedBoot")).has_value());

    quilp.start(kBootA + 30000);  // the same boot measured 30 s apart
    ASSERT_TRUE(test::waitUntil([&] { return reports().size() == 2; }));
    waitForSettledStart(QStringLiteral("second start"));
    quilp.stop();
    EXPECT_EQ(setting(QStringLiteral("telemetry.reportedBoot")),
              setting(QStringLiteral("telemetry.bootId")));

    quilp.start(kBootA);
    waitForSettledStart(QStringLiteral("third start"));
    quilp.stop();
    EXPECT_EQ(reports().size(), 2u);

    // A reboot: one new report with a new boot id, the same device.
    quilp.start(kBootA + 3'600'000);
    ASSERT_TRUE(test::waitUntil([&] { return reports().size() == 3; }));
    waitForSettledStart(QStringLiteral("after reboot"));
    quilp.stop();
    const std::vector<Json> sent = reports();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0]["boot_id"], sent[1]["boot_id"]);
    EXPECT_NE(sent[1]["boot_id"], sent[2]["boot_id"]);
    EXPECT_EQ(sent[0]["device_id"], sent[2]["device_id"]);
    for (const Json& report : sent) {
        EXPECT_FALSE(report["signed"]);
        EXPECT_EQ(report["os"], "linux");
        EXPECT_EQ(report["app_version"], "0.9.3+19");
    }

    // Signing in within that boot sends one more report, authenticated, after the preferences.
    signInHere();
    server_.clearRequests();
    quilp.start(kBootA + 3'600'000);
    ASSERT_TRUE(test::waitUntil([&] { return reports().size() == 1; }));
    waitForSettledStart(QStringLiteral("signed in"));
    quilp.stop();
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_TRUE(reports()[0]["signed"]);
    EXPECT_EQ(reports()[0]["boot_id"], sent[2]["boot_id"]);
    std::vector<std::string> trail;
    for (const auto& request : server_.requests()) {
        trail.push_back(request.method + " " + request.path);
    }
    const auto pull = std::find(trail.begin(), trail.end(), "GET /me/preferences");
    const auto push = std::find(trail.begin(), trail.end(), "PUT /me/preferences");
    ASSERT_NE(pull, trail.end());
    EXPECT_NE(push, trail.end());  // the empty account took this device's preferences
    EXPECT_LT(pull, push);
    EXPECT_TRUE(setting(QStringLiteral("telemetry.reportedUsers"))
                    .value_or(QString())
                    .contains(QStringLiteral("\"user-42\"")));
}

TEST_F(AccountE2eTest, SessionSurvivesRestartAndNeverLeaks) {
    const QString token = signInHere();
    ASSERT_FALSE(token.isEmpty());
    QuilpRun quilp(home_.path());
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        server_.clearRequests();
        quilp.start(kBootA);
        // The restored session synchronises with its token.
        ASSERT_TRUE(
            test::waitUntil([&] { return !server_.requestsTo("/me/preferences").empty(); }));
        EXPECT_EQ(server_.requestsTo("/me/preferences")[0].headers.at("authorization"),
                  "Bearer " + token.toStdString());
        waitForSettledStart(QStringLiteral("restart %1").arg(start));
        quilp.stop();
        EXPECT_EQ(QString::fromStdString(record()["token"]), token);
    }

    // The session string is nowhere but in the secret service.
    const QByteArray secret = token.toUtf8();
    for (const QString& name : QDir(folder()).entryList(QDir::Files)) {
        EXPECT_FALSE(test::readFile(folder() + QLatin1Char('/') + name).contains(secret))
            << name.toStdString();
    }
    store_ = wait(ClipStore::open(database()));
    EXPECT_FALSE(wait(ClipBackup(store_).exportBackup()).contains(secret));
    wait(store_->close());
    EXPECT_FALSE(quilp.output().contains(secret));
    quilp.start(kBootA);
    const QString titles = test::runTool(
        QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral(
             "for w in $(xdotool search --name '.*'); do xdotool getwindowname $w; done")});
    EXPECT_FALSE(titles.isEmpty());
    EXPECT_FALSE(titles.contains(token));
    quilp.stop();
}

TEST_F(AccountE2eTest, StoredRecordsTheBinaryReplaces) {
    struct Case {
        const char* name;
        Json record;
        bool signedIn;
        int schemaAfter;
    };
    const qint64 future = QDateTime::currentMSecsSinceEpoch() + 3'600'000;
    const Case cases[] = {
        {"schema 1 is replaced", Json{{"schema", 1}, {"token", "old-token"}, {"expiresAt", future}},
         false, 2},
        {"another service signs out",
         Json{{"schema", 2},
              {"endpoint", "https://other.example.com/api/v1"},
              {"token", "t-other"},
              {"expiresAt", future},
              {"profile", nullptr}},
         false, 2},
        {"expired starts signed out",
         Json{{"schema", 2},
              {"endpoint", endpoint().toStdString()},
              {"token", "t-expired"},
              {"expiresAt", 1000},
              {"profile", nullptr}},
         false, 2},
    };
    QuilpRun quilp(home_.path());
    qint64 boot = kBootA;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(secrets_.write(kKey, QString::fromStdString(c.record.dump())));
        server_.clearRequests();
        // A new boot each time: its report comes once the binary has read (and rewritten) the
        // record.
        boot += 3'600'000;
        quilp.start(boot);
        ASSERT_TRUE(test::waitUntil([&] { return reports().size() == 1; }));
        waitForSettledStart(QString::fromLatin1(c.name));
        quilp.stop();
        const Json after = record();
        EXPECT_EQ(after["schema"], c.schemaAfter);
        if (c.record["expiresAt"] != 1000) {
            EXPECT_EQ(after["token"], "");  // rewritten signed out
            EXPECT_EQ(after["endpoint"], endpoint().toStdString());
        }
        for (const auto& request : server_.requests()) {
            EXPECT_EQ(request.headers.count("authorization"), 0u) << request.path;
        }
    }
}

// The account page on the normal window, at places read off its layout (from the top-left corner
// of the window's client area, which keeps its start size): a changed layout makes the test fail,
// never pass by chance, since the stand-in must then see the sign-in and the sign-out.
const QPoint kAccountAction(813, 29);
const QPoint kEmailField(549, 209);
const QPoint kPasswordField(549, 279);
// On the signed-in page with the line of its last outcome ("登录成功", "账号信息已更新") shown.
const QPoint kRefreshButton(296, 294);
const QPoint kSignOutButton(401, 294);
// How far that line moves what is below it.
constexpr int kMessageLine = 35;

// Keys through xdotool, a little apart, as a user types them.
void keys(const QStringList& names) {
    test::runTool(
        QStringLiteral("xdotool"),
        QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40")} +
            names);
}
void typeText(const QString& text) {
    test::runTool(QStringLiteral("xdotool"),
                  {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

// The main window in front with the keyboard, and where its client area is.
std::optional<QRect> activeMainWindow() {
    const QString id = test::visibleWindows(QStringLiteral("Quilp")).value(0);
    if (id.isEmpty()) {
        return std::nullopt;
    }
    test::runTool(QStringLiteral("xdotool"),
                  {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
    if (!test::waitUntil([] { return test::focusedWindowTitle() == QLatin1String("Quilp"); })) {
        return std::nullopt;
    }
    return test::quilpWindow(false);
}

TEST_F(AccountE2eTest, AccountPageSignsInShowsTheQuotaAndSignsOut) {
    struct Way {
        const char* name;
        std::function<void(const QRect&)> open;
    };
    const Way ways[] = {
        {"from the normal window's title bar",
         [](const QRect& window) {
             test::click(window.topLeft() + kAccountAction, 1);
         }},
        // Ctrl+, opens the settings; the arrows reach the account category, Space chooses it, and
        // its first button is "个人中心".
        {"from the settings page",
         [](const QRect&) {
             keys({QStringLiteral("ctrl+comma"), QStringLiteral("Down"), QStringLiteral("Down"),
                   QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
                   QStringLiteral("space"), QStringLiteral("Tab"), QStringLiteral("space")});
         }},
    };
    // Signed out as a sign-out leaves it, so the page shows no notice above the form.
    run(secrets_.write(kKey, QString::fromStdString(Json{
                                 {"schema", 2},
                                 {"endpoint", endpoint().toStdString()},
                                 {"token", ""},
                                 {"expiresAt", 0},
                                 {"profile", nullptr}}.dump())));
    QuilpRun quilp(home_.path());
    qint64 boot = kBootA;
    bool first = true;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        server_.clearRequests();
        quilp.start(boot);
        std::optional<QRect> window;
        ASSERT_TRUE(test::waitUntil([&] { return (window = activeMainWindow()).has_value(); }));
        // Opened, then signed in through the form; both again while the page is not there yet
        // (keys pressed while the window still builds a page can be lost). A refused attempt
        // shows its alert, which is closed, and its line above the form, which moves the form.
        int shift = 0;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                way.open(*window);
                test::click(window->topLeft() + kEmailField + QPoint(0, shift), 1);
                keys({QStringLiteral("ctrl+a")});
                typeText(QString::fromStdString(kEmail));
                test::click(window->topLeft() + kPasswordField + QPoint(0, shift), 1);
                keys({QStringLiteral("ctrl+a")});
                typeText(QString::fromStdString(kPassword));
                keys({QStringLiteral("Return")});
                if (test::waitUntil([&] { return !server_.requestsTo("/auth/login").empty(); },
                                    std::chrono::seconds(5))) {
                    return true;
                }
                const QString alert = test::visibleWindows(QStringLiteral("操作未完成")).value(0);
                if (!alert.isEmpty()) {
                    test::runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"),
                                                              QStringLiteral("--sync"), alert});
                    keys({QStringLiteral("Return")});
                    test::waitUntil([] {
                        return test::visibleWindows(QStringLiteral("操作未完成")).isEmpty();
                    });
                    shift = kMessageLine;
                }
                return false;
            },
            std::chrono::seconds(90)));
        if (first) {
            test::keepSettledScreenshot(QStringLiteral("account-signing-in"));
        }
        // The session goes to the secret service, and the page reads the profile and quota.
        ASSERT_TRUE(test::waitUntil([&] { return !storedToken().empty(); }));
        const std::string token = storedToken();
        ASSERT_TRUE(test::waitUntil([&] { return !server_.requestsTo("/me").empty(); }));
        EXPECT_EQ(server_.requestsTo("/me").back().headers.at("authorization"), "Bearer " + token);
        test::keepSettledScreenshot(QStringLiteral("account-signed-in-%1").arg(first ? 1 : 2));

        if (first) {
            // The same session after a restart of the program, once the record holds the profile
            // too (a record without one restarts signed in but with nobody to synchronise).
            ASSERT_TRUE(test::waitUntil([&] {
                const Json stored = record();
                return stored.is_object() && stored.contains("profile") &&
                       stored["profile"].is_object();
            }));
            quilp.stop();
            server_.clearRequests();
            quilp.start(boot);
            ASSERT_TRUE(
                test::waitUntil([&] { return !server_.requestsTo("/me/preferences").empty(); }));
            EXPECT_EQ(server_.requestsTo("/me/preferences")[0].headers.at("authorization"),
                      "Bearer " + token);
            ASSERT_TRUE(test::waitUntil([&] { return (window = activeMainWindow()).has_value(); }));
            way.open(*window);
            ASSERT_TRUE(test::waitUntil([&] { return !server_.requestsTo("/me").empty(); }));
            // Each state of the quota card, read again by "刷新账号".
            const struct {
                const char* name;
                std::optional<Json> feature;
            } states[] = {
                {"open", Json{{"feature_key", "translation.platform"},
                              {"can_use", true},
                              {"status", "active"}}},
                {"planned", Json{{"feature_key", "translation.platform"},
                                 {"can_use", false},
                                 {"status", "planned"}}},
                {"unavailable", Json{{"feature_key", "translation.platform"},
                                     {"can_use", false},
                                     {"status", "suspended"}}},
                {"unknown", std::nullopt},
            };
            for (const auto& state : states) {
                server_.setFeature(state.feature);
                const size_t before = server_.requestsTo("/me").size();
                ASSERT_TRUE(test::waitUntil([&] {
                    test::click(window->topLeft() + kRefreshButton, 1);
                    return test::waitUntil(
                        [&] { return server_.requestsTo("/me").size() > before; },
                        std::chrono::seconds(5));
                }));
                test::keepSettledScreenshot(
                    QStringLiteral("account-quota-%1").arg(QLatin1String(state.name)));
            }
        }

        // "退出登录": the service ends the session and the record is written signed out.
        ASSERT_TRUE(test::waitUntil([&] {
            test::click(window->topLeft() + kSignOutButton, 1);
            return test::waitUntil([&] { return !server_.requestsTo("/auth/logout").empty(); },
                                   std::chrono::seconds(5));
        }));
        ASSERT_TRUE(test::waitUntil([&] { return storedToken().empty(); }));
        EXPECT_EQ(server_.requestsTo("/auth/logout")[0].headers.at("authorization"),
                  "Bearer " + token);
        test::keepSettledScreenshot(QStringLiteral("account-signed-out-%1").arg(first ? 1 : 2));
        quilp.stop();
        EXPECT_FALSE(quilp.output().contains(QByteArray::fromStdString(token)));
        first = false;
        boot += 3'600'000;
    }
}

}  // namespace
}  // namespace quilp
