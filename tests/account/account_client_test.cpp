/*
 * Drives AccountController through real requests to a scripted AccountServer and checks results,
 * session state and the exact traffic. A test sets a fault for a route, runs a controller task to
 * its end, then looks at the controller, the stored record and the server's request log. The
 * server and the secret store belong to the fixture and outlive single controllers, so a second
 * controller in the same test finds the session the first one stored. Faults and logged requests
 * also last until cleared, which makes the order of setup calls matter.
 */
#include "account/account.h"
#include "common/errors.h"
#include "support/account_server.h"
#include "support/future.h"
#include "support/loopback_server.h"
#include "support/memory_secret_store.h"
#include "support/temp_folder.h"
#include "translation/translation.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace quilp {
namespace {

using namespace std::chrono_literals;
using test::AccountServer;
using test::run;
using Fault = AccountServer::Fault;

// The name under which the controller keeps its session record in the secret store.
const QString kKey = QStringLiteral("Quilp.account.v1");
const std::string kEmail = "mei@example.com";
const std::string kPassword = "correct horse battery";

// The outcome of a task: empty text on success, else the MessageError text, or "<other>".
template <typename T>
QString outcome(QCoro::Task<T> task) {
    try {
        run(std::move(task));
        return {};
    } catch (const MessageError& error) {
        return error.message();
    } catch (...) {
        // Kept distinct from the empty text, so that an unexpected exception type cannot pass for
        // success.
        return QStringLiteral("<other>");
    }
}

// GoogleTest builds a new fixture for each test, so no session, fault or logged request carries
// over from one test to the next.
class AccountClientTest : public ::testing::Test {
public:
    AccountClientTest() { server_.addUser(kEmail, kPassword, "小梅", "user-42"); }

    // The controller is not initialized yet: the caller runs initialize(), which lets a test fill
    // the store or set a fault before the session is read.
    std::unique_ptr<AccountController> make(AccountLimits limits = {}) {
        return std::make_unique<AccountController>(secrets_, server_.baseUrl(), limits);
    }

    // Signs in through the real login route, then empties the request log so that a test counts
    // only its own requests. Faults on the login's routes must be set after this call. The check
    // is an EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<AccountController> signedIn(AccountLimits limits = {}) {
        auto account = make(limits);
        run(account->initialize());
        run(account->authenticate(QString::fromStdString(kEmail), QString::fromStdString(kPassword),
                                  {}, false));
        EXPECT_TRUE(account->signedIn());
        server_.clearRequests();
        return account;
    }

    // Needs a record in the store: a missing key would hand the parser an empty text, which is not
    // JSON.
    Json record() { return Json::parse(secrets_->values.value(kKey).toStdString()); }

    AccountServer server_;
    std::shared_ptr<test::MemorySecretStore> secrets_ = std::make_shared<test::MemorySecretStore>();
};

// Separates three outcomes of a bad answer. Among these rows only the 503 clears online, since any
// other answer still shows a working service, and only the 401 ends the session. Answers that
// cannot be understood change neither.
TEST_F(AccountClientTest, EnvelopeRules) {
    struct Case {
        const char* name;
        std::string route;
        Fault fault;
        QString message;  // the service's words; "<other>" for a failure that is no MessageError
        bool onlineAfter;
        bool signedInAfter;
        int status;  // of the AccountApiException, 0 when none
        QString code;
    };
    // Missing and null differ for data but not for the error members. Without data the envelope
    // itself is refused; with data null the envelope passes and reading the profile fails, hence
    // the other message. A null code or message falls back to REQUEST_FAILED and the program's own
    // sentence, as an absent one does.
    const Case cases[] = {
        {"server error clears online", "/me", Fault::serverError(503),
         QStringLiteral("service under maintenance"), false, true, 503,
         QStringLiteral("UNAVAILABLE")},
        {"401 to an authenticated request signs out", "/me", Fault::unauthorized(),
         QStringLiteral("authentication required"), true, false, 401,
         QStringLiteral("UNAUTHORIZED")},
        {"400 keeps online", "/me", Fault{400, R"({"error":{"code":"BAD","message":"坏"}})"},
         QStringLiteral("坏"), true, true, 400, QStringLiteral("BAD")},
        {"error that is not an object", "/me", Fault::errorNotObject(),
         QStringLiteral("账号操作未完成"), true, true, 400, QStringLiteral("REQUEST_FAILED")},
        {"error members null", "/me", Fault{409, R"({"error":{"code":null,"message":null}})"},
         QStringLiteral("账号操作未完成"), true, true, 409, QStringLiteral("REQUEST_FAILED")},
        {"2xx without data",
         "/me",
         Fault::missingData(),
         QStringLiteral("账号服务响应缺少数据"),
         true,
         true,
         0,
         {}},
        {"data null is a result",
         "/me",
         Fault{200, R"({"data":null})"},
         QStringLiteral("账号服务返回了不兼容的资料"),
         true,
         true,
         0,
         {}},
        {"top level not an object",
         "/me",
         Fault{200, "[1]"},
         QStringLiteral("<other>"),
         true,
         true,
         0,
         {}},
        {"not UTF-8",
         "/me",
         Fault{200, "{\"data\":\"\xff\xfe\"}"},
         QStringLiteral("Invalid UTF-8 data"),
         true,
         true,
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto account = signedIn();
        ASSERT_TRUE(account->online());
        // Set only after signedIn(), because logging in also reads /me and would run into the
        // fault.
        server_.setFault(c.route, c.fault);
        // An AccountApiException must match in status and code as well as text. A plain
        // MessageError fits only the rows with status 0, so an error that loses its status fails
        // the row. Anything else fits only "<other>".
        try {
            run(account->refresh());
            ADD_FAILURE() << "succeeded";
        } catch (const AccountApiException& error) {
            EXPECT_EQ(error.serviceMessage(), c.message);
            EXPECT_EQ(error.status(), c.status);
            EXPECT_EQ(error.code(), c.code);
        } catch (const MessageError& error) {
            EXPECT_EQ(c.status, 0);
            EXPECT_EQ(error.message(), c.message);
        } catch (const std::exception&) {
            EXPECT_EQ(c.message, QStringLiteral("<other>"));
        }
        EXPECT_EQ(account->online(), c.onlineAfter);
        EXPECT_EQ(account->signedIn(), c.signedInAfter);
        // Signing out overwrites the record with an empty token and a zero expiry; the key stays
        // in the store.
        if (!c.signedInAfter) {
            EXPECT_EQ(record()["token"], "");
            EXPECT_EQ(record()["expiresAt"], 0);
        }
        // Otherwise the next row's login would meet this row's fault on /me.
        server_.clearFaults();
    }
}

TEST_F(AccountClientTest, MalformedJsonGivesTheDecodersDescription) {
    auto account = signedIn();
    server_.setFault("/me", Fault::malformed());
    // The decoder's wording is not pinned down: it only has to be there and to arrive as a
    // MessageError.
    const QString message = outcome(account->refresh());
    EXPECT_FALSE(message.isEmpty());
    EXPECT_NE(message, QStringLiteral("<other>"));
    EXPECT_TRUE(account->signedIn());
}

// The service words its errors in English: the user reads a Chinese sentence for each code we
// know, and for any other the service's text stays as a detail line under one.
TEST_F(AccountClientTest, ErrorCodesAreShownInChinese) {
    struct Case {
        int status;
        const char* code;  // nullptr: the answer names none
        const char* message;
        QString shown;
    };
    // A known code decides the sentence and hides the service's text. For an unknown one the
    // status decides: 502 with UPSTREAM gives the "temporarily unavailable" sentence, then a line
    // break and "bad gateway". REQUEST_FAILED without a message gets the sentence for its status
    // and no second line.
    const Case cases[] = {
        {401, "INVALID_CREDENTIALS", "wrong email or password",
         QStringLiteral("邮箱或密码不正确，请重新输入")},
        {401, "INVALID_PASSWORD", "current password is wrong",
         QStringLiteral("当前密码不正确，请重新输入")},
        {409, "EMAIL_TAKEN", "email already registered",
         QStringLiteral("该邮箱已注册，请直接登录或换一个邮箱")},
        {400, "INVALID_RESET_TOKEN", "reset token expired",
         QStringLiteral("恢复码无效或已过期，请重新获取")},
        {401, "UNAUTHORIZED", "token expired", QStringLiteral("登录已失效，请重新登录")},
        {429, "RATE_LIMITED", "slow down", QStringLiteral("操作过于频繁，请稍后重试")},
        {503, "UNAVAILABLE", "maintenance", QStringLiteral("账号服务暂时不可用，请稍后重试")},
        {400, "BAD_REQUEST", "malformed JSON",
         QStringLiteral("账号服务无法处理这次请求，请检查填写内容")},
        {404, "NOT_FOUND", "no such route", QStringLiteral("账号服务没有找到所请求的内容")},
        {409, "VERSION_CONFLICT", "stale version",
         QStringLiteral("偏好设置已在别处更新，请稍后重试")},
        {400, "IDEMPOTENCY_KEY_REQUIRED", "missing header",
         QStringLiteral("翻译请求缺少任务标识，请重试")},
        // Unknown codes: a sentence by the status, the service's words below it.
        {400, "TEXT_TOO_LONG", "text exceeds 5000 characters",
         QStringLiteral("账号服务未接受这次操作\ntext exceeds 5000 characters")},
        {429, "SLOW_DOWN", "try again in 30 s",
         QStringLiteral("操作过于频繁，请稍后重试\ntry again in 30 s")},
        {502, "UPSTREAM", "bad gateway",
         QStringLiteral("账号服务暂时不可用，请稍后重试\nbad gateway")},
        {403, nullptr, "forbidden", QStringLiteral("账号服务未接受这次操作\nforbidden")},
        // Nothing named: the program's own sentence alone.
        {400, nullptr, nullptr, QStringLiteral("账号操作未完成")},
        {500, "REQUEST_FAILED", nullptr, QStringLiteral("账号服务暂时不可用，请稍后重试")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code ? c.code : "no code");
        auto account = signedIn();  // a 401 ends the session it answers
        Json error = Json::object();
        // A nullptr leaves the member out entirely; members that are present but null are covered
        // by EnvelopeRules.
        if (c.code) {
            error["code"] = c.code;
        }
        if (c.message) {
            error["message"] = c.message;
        }
        server_.setFault("/me/preferences", Fault{c.status, Json{{"error", error}}.dump()});
        try {
            run(account->fetchPreferences());
            ADD_FAILURE() << "succeeded";
        } catch (const AccountApiException& failure) {
            // message() is what the user reads, while code() and serviceMessage() keep what the
            // service sent. A missing code reads as REQUEST_FAILED and a missing message as the
            // program's own sentence.
            EXPECT_EQ(failure.message(), c.shown);
            EXPECT_EQ(failure.code(), QString::fromLatin1(c.code ? c.code : "REQUEST_FAILED"));
            EXPECT_EQ(failure.serviceMessage(), c.message ? QString::fromLatin1(c.message)
                                                          : QStringLiteral("账号操作未完成"));
        } catch (const MessageError& other) {
            ADD_FAILURE() << other.message().toStdString();
        }
    }
}

TEST_F(AccountClientTest, UnauthenticatedRequestOf401KeepsTheSession) {
    auto account = signedIn();
    // The same 401 that ends the session on /me must not do so here: a login request does not
    // speak for the stored session, so its refusal says nothing about that session's token.
    server_.setFault("/auth/login", Fault::unauthorized());
    EXPECT_EQ(
        outcome(account->authenticate(QStringLiteral("x@y.cn"), QStringLiteral("p"), {}, false)),
        QStringLiteral("登录已失效，请重新登录"));
    EXPECT_TRUE(account->signedIn());
    EXPECT_NE(record()["token"], "");
}

TEST_F(AccountClientTest, RequestsCarryTheEnvelopeHeaders) {
    auto account = signedIn();
    run(account->fetchPreferences());
    const auto requests = server_.requestsTo("/me/preferences");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].headers.at("content-type"), "application/json; charset=utf-8");
    // rfind with position 0 tests for a prefix; the rest of the token is the server's choice and
    // is not compared.
    EXPECT_EQ(requests[0].headers.at("authorization").rfind("Bearer session-token-", 0), 0u);

    run(account->latestRelease(QStringLiteral("linux")));
    const auto releases = server_.requestsTo("/releases/latest");
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].query, "platform=linux");
    // The release query goes out without the token even though a session exists.
    EXPECT_EQ(releases[0].headers.count("authorization"), 0u);
}

TEST_F(AccountClientTest, LocalRefusalsSendNothing) {
    auto account = make();
    run(account->initialize());
    EXPECT_EQ(outcome(account->refresh()), QStringLiteral("请先登录账号"));
    EXPECT_EQ(outcome(account->fetchPreferences()), QStringLiteral("请先登录账号"));
    // initialize() with an empty store sends nothing either, so the log must be empty over the
    // whole test so far.
    EXPECT_TRUE(server_.requests().empty());

    AccountController unconfigured(secrets_, QString());
    EXPECT_EQ(outcome(unconfigured.latestRelease(QStringLiteral("linux"))),
              QStringLiteral("账号服务未配置"));
}

TEST_F(AccountClientTest, SlowServerHitsTheTimeLimit) {
    // Called only to leave a session in the store. The login runs under the default limits, so the
    // short limit below cannot make the setup fail.
    signedIn();
    AccountLimits limits;
    limits.timeLimit = 400ms;
    auto account = make(limits);  // the stored session, with a short limit
    run(account->initialize());
    ASSERT_TRUE(account->signedIn());
    server_.setFault("/me", Fault::slowAnswer());
    EXPECT_EQ(outcome(account->refresh()), QStringLiteral("请求超时；如果是翻译任务，可稍后重试"));
    // A timeout counts as being offline but does not end the session.
    EXPECT_FALSE(account->online());
    EXPECT_TRUE(account->signedIn());
}

TEST_F(AccountClientTest, OversizedBodyIsStoppedWhileItArrives) {
    auto account = signedIn();
    server_.setFault("/me", Fault::oversizedAnswer());
    EXPECT_EQ(outcome(account->refresh()), QStringLiteral("账号服务响应过大"));
    // The client may refuse on the announced length before the first block is written. }, 30000));
    EXPECT_LT(server_.oversizedBytesSent(), server_.oversizedTotal() / 2);
}

TEST_F(AccountClientTest, UnreachableServiceClearsOnline) {
    auto account = signedIn();
    // Stopped only after the login, so the controller goes from a working connection to none.
    server_.stop();
    EXPECT_EQ(outcome(account->refresh()), QStringLiteral("无法连接账号服务，本地剪切板仍可使用"));
    EXPECT_FALSE(account->online());
}

TEST_F(AccountClientTest, UntrustedCertificateIsATlsFailure) {
    // Declared before the server and therefore removed after it, as the server's certificate and
    // key files lie in this folder.
    const test::TempFolder folder;
    const test::TestCertificates certificates = test::TestCertificates::make(folder.path());
    AccountServer tls(certificates.leafCertFile, certificates.leafKeyFile);
    AccountController account(secrets_, tls.baseUrl());
    run(account.initialize());
    EXPECT_EQ(outcome(account.latestRelease(QStringLiteral("linux"))),
              QStringLiteral("账号服务证书校验失败，请检查 HTTPS 配置"));

    // Server and request stay the same and only the extra CA is added, so the failure above can
    // come only from the missing trust.
    AccountLimits trusted;
    trusted.extraCaCertificates = {certificates.ca};
    AccountController withCa(secrets_, tls.baseUrl(), trusted);
    run(withCa.initialize());
    EXPECT_EQ(outcome(withCa.latestRelease(QStringLiteral("linux"))), QString());
}

TEST_F(AccountClientTest, DisposeAbortsRequestsInFlight) {
    auto account = signedIn();
    server_.setFault("/me", Fault::slowAnswer());
    // Stands for a task that has not ended; success clears it and a failure replaces it, so the
    // three states can be told apart.
    QString message = QStringLiteral("<running>");
    // Run detached because run() would hold the test until the answer came, leaving no moment to
    // call dispose(). The coroutine writes to a local by reference, so the test waits for it to
    // end further down.
    runDetached([&]() -> QCoro::Task<> {
        try {
            co_await account->refresh();
            message.clear();
        } catch (const MessageError& error) {
            message = error.message();
        }
    });
    // Waits until the server has logged the request, so that dispose() meets one that is really in
    // flight.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server_.requestsTo("/me").empty(); }, 30000));
    // Attached just before dispose(), so it counts only signals from that point on: neither the
    // disposal nor the aborted request may announce a change.
    QSignalSpy changes(account.get(), &AccountController::changed);
    account->dispose();
    ASSERT_TRUE(QTest::qWaitFor([&] { return message != QStringLiteral("<running>"); }, 30000));
    EXPECT_EQ(message, QStringLiteral("登录状态或服务地址已变更，请重新操作"));
    EXPECT_EQ(changes.count(), 0);
}

// One stored record and what initialize() must make of it. The record is built by a function
// because the server's address is known only once it runs.
struct StoredCase {
    const char* name;
    std::function<QString(const QString& endpoint)> record;  // empty: nothing stored
    bool signedIn;
    std::optional<QString> notice;
    // Whether initialize() replaces the stored text with a signed-out record.
    bool rewritten;
};

TEST_F(AccountClientTest, InitializeReadsTheStoredSession) {
    // One hour ahead, in milliseconds; the expired row uses 1000, one second after the epoch.
    const qint64 future = QDateTime::currentMSecsSinceEpoch() + 3600000;
    const auto recordWith = [](const QString& endpoint, const QString& token, qint64 expires,
                               int schema = 2) {
        Json object;
        object["schema"] = schema;
        object["endpoint"] = endpoint.toStdString();
        object["token"] = token.toStdString();
        object["expiresAt"] = expires;
        object["profile"] = nullptr;
        return QString::fromStdString(object.dump());
    };
    // Only a record that parses but has an old schema or a foreign endpoint is overwritten, and
    // the user is told. An expired one ends signed out without a notice and stays as it is. Text
    // that cannot be read, or a member of the wrong type, gives a notice and is also left in
    // place. Each bad row is otherwise valid: the schema 1 record has the right endpoint and an
    // hour to live.
    const StoredCase cases[] = {
        {"nothing stored", nullptr, false, std::nullopt, false},
        {"current session",
         [&](const QString& e) { return recordWith(e, QStringLiteral("t"), future); }, true,
         std::nullopt, false},
        {"schema 1 replaced",
         [&](const QString& e) { return recordWith(e, QStringLiteral("t"), future, 1); }, false,
         QStringLiteral("账号接口已升级，请用邮箱重新登录；本地记录不受影响"), true},
        {"another service signs out",
         [&](const QString&) {
             return recordWith(QStringLiteral("https://other.example.com/api/v1"),
                               QStringLiteral("t"), future);
         },
         false, QStringLiteral("账号服务已更新，请重新登录"), true},
        {"expired starts signed out",
         [&](const QString& e) { return recordWith(e, QStringLiteral("t"), 1000); }, false,
         std::nullopt, false},
        {"malformed record", [](const QString&) { return QStringLiteral("{not json"); }, false,
         QStringLiteral("无法读取登录信息，本地剪切板仍可使用"), false},
        {"wrong member type",
         [](const QString& e) {
             return QStringLiteral(R"({"schema":2,"endpoint":"%1","token":5,"expiresAt":1})")
                 .arg(e);
         },
         false, QStringLiteral("无法读取登录信息，本地剪切板仍可使用"), false},
    };
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share the fixture's store, so the previous record has to go first.
        secrets_->values.clear();
        auto account = make();
        // The controller is given the bare base URL but stores and compares the endpoint with this
        // suffix; without it each record would look like another service's.
        const QString endpoint = server_.baseUrl() + QStringLiteral("/api/v1");
        if (c.record) {
            // Stored after the controller was built, which works because the session is read in
            // initialize() and not in the constructor.
            secrets_->values.insert(kKey, c.record(endpoint));
        }
        const QString before = secrets_->values.value(kKey);
        QSignalSpy changes(account.get(), &AccountController::changed);
        run(account->initialize());
        // Required of each row, failures included: a bad record must not keep the controller from
        // becoming ready or from announcing it.
        EXPECT_TRUE(account->ready());
        EXPECT_GE(changes.count(), 1);
        EXPECT_EQ(account->signedIn(), c.signedIn);
        EXPECT_EQ(account->notice(), c.notice);
        EXPECT_EQ(secrets_->values.value(kKey) != before, c.rewritten);
        if (c.rewritten) {
            const Json stored = record();
            EXPECT_EQ(stored["schema"], 2);
            EXPECT_EQ(stored["token"], "");
            EXPECT_EQ(stored["expiresAt"], 0);
            // Sorted by name, "endpoint" would come first, so this checks that the record keeps
            // the order in which its members are written.
            EXPECT_EQ(stored.begin().key(), "schema");
        }
    }
}

TEST_F(AccountClientTest, LoopbackSessionKeepsItsOwnService) {
    const QString local = server_.baseUrl() + QStringLiteral("/api/v1");
    Json object;
    object["schema"] = 2;
    object["endpoint"] = local.toStdString();
    object["token"] = "t";
    object["expiresAt"] = QDateTime::currentMSecsSinceEpoch() + 3600000;
    object["profile"] = nullptr;
    secrets_->values.insert(kKey, QString::fromStdString(object.dump()));
    // The configured service differs from the stored endpoint, which signs out in the test above.
    // A stored loopback endpoint is the exception: it wins over the configured address, and no
    // notice is given.
    AccountController account(secrets_, QStringLiteral("https://account.example.com"));
    run(account.initialize());
    EXPECT_TRUE(account.signedIn());
    EXPECT_EQ(account.endpoint(), local);
    EXPECT_FALSE(account.notice().has_value());
}

TEST_F(AccountClientTest, UnreadableStoreStartsSignedOut) {
    // A store that fails to read is treated like a malformed record: ready, signed out and with
    // the same notice.
    secrets_->failReads = true;
    auto account = make();
    run(account->initialize());
    EXPECT_TRUE(account->ready());
    EXPECT_FALSE(account->signedIn());
    EXPECT_EQ(account->notice(), QStringLiteral("无法读取登录信息，本地剪切板仍可使用"));
}

TEST_F(AccountClientTest, RegisterLogInAndProfile) {
    auto account = make();
    run(account->initialize());
    // The last argument asks for a registration, which also leaves the new user signed in.
    run(account->authenticate(QStringLiteral("new@example.com"), QStringLiteral("a long password!"),
                              QStringLiteral("新人"), true));
    EXPECT_TRUE(account->signedIn());
    ASSERT_TRUE(account->profile().has_value());
    EXPECT_EQ(account->profile()->name(), QStringLiteral("新人"));
    const Json stored = record();
    EXPECT_EQ(stored["schema"], 2);
    EXPECT_EQ(stored["endpoint"],
              QString(server_.baseUrl() + QStringLiteral("/api/v1")).toStdString());
    EXPECT_TRUE(stored["profile"].is_object());
    const auto registered = server_.requestsTo("/auth/register");
    ASSERT_EQ(registered.size(), 1u);
    // Compared as text, which fixes the order of the members and sends the name as plain UTF-8
    // without escapes.
    EXPECT_EQ(registered[0].body,
              R"({"email":"new@example.com","password":"a long password!","name":"新人"})");

    // A second registration of the same address fails before any login.
    server_.clearRequests();
    EXPECT_EQ(outcome(account->authenticate(QStringLiteral("new@example.com"),
                                            QStringLiteral("a long password!"),
                                            QStringLiteral("新人"), true)),
              QStringLiteral("该邮箱已注册，请直接登录或换一个邮箱"));
    // The log was emptied before this second attempt, as the login that followed the first
    // registration would otherwise be counted.
    EXPECT_TRUE(server_.requestsTo("/auth/login").empty());
}

TEST_F(AccountClientTest, LoginFailures) {
    auto account = make();
    run(account->initialize());
    EXPECT_EQ(outcome(account->authenticate(QString::fromStdString(kEmail), QStringLiteral("wrong"),
                                            {}, false)),
              QStringLiteral("邮箱或密码不正确，请重新输入"));
    EXPECT_FALSE(account->signedIn());

    // The server now hands out sessions that ended one second ago. The login itself succeeds, but
    // the controller must refuse a session that is already over.
    server_.setSessionLifetime(-1000);
    EXPECT_EQ(outcome(account->authenticate(QString::fromStdString(kEmail),
                                            QString::fromStdString(kPassword), {}, false)),
              QStringLiteral("登录响应无效"));
    EXPECT_FALSE(account->signedIn());

    // Back to one hour, so that the lost write below is the only thing wrong with the next login.
    server_.setSessionLifetime(3600000);
    // The store drops the record without keeping it. The login must notice this and fail, or the
    // user would seem signed in until the next start.
    secrets_->dropWrites = true;
    EXPECT_EQ(outcome(account->authenticate(QString::fromStdString(kEmail),
                                            QString::fromStdString(kPassword), {}, false)),
              QStringLiteral("系统未保存登录信息，请检查安全存储权限"));
    EXPECT_FALSE(account->signedIn());
}

TEST_F(AccountClientTest, LoginWithoutProfileStaysSignedInWithNotice) {
    auto account = make();
    run(account->initialize());
    // Login takes two steps, the session and then the profile. Only the second fails here, so the
    // session is kept and the gap is reported as a notice instead of an exception.
    server_.setFault("/me", Fault::serverError(502));
    run(account->authenticate(QString::fromStdString(kEmail), QString::fromStdString(kPassword), {},
                              false));
    EXPECT_TRUE(account->signedIn());
    EXPECT_FALSE(account->profile().has_value());
    EXPECT_EQ(account->notice(), QStringLiteral("已登录，账号资料暂时无法读取；可在个人中心重试"));
}

TEST_F(AccountClientTest, SignOutMessages) {
    auto account = signedIn();
    EXPECT_EQ(run(account->signOut()), QStringLiteral("已退出登录，本地记录保留"));
    EXPECT_EQ(server_.requestsTo("/auth/logout").size(), 1u);
    EXPECT_FALSE(account->signedIn());

    // The new controller is built and signed in before the old one is destroyed. signedIn() also
    // empties the request log.
    account = signedIn();
    // The service's failure changes only the message: the local session is cleared all the same.
    server_.setFault("/auth/logout", Fault::serverError(500));
    EXPECT_EQ(run(account->signOut()),
              QStringLiteral("已清除本机登录，服务端会话可能在到期后才失效"));
    EXPECT_FALSE(account->signedIn());
    EXPECT_EQ(record()["token"], "");

    server_.clearRequests();
    // Already signed out, so no request is made. The logout fault is still set, and a request
    // would have brought back the other message.
    EXPECT_EQ(run(account->signOut()), QStringLiteral("已退出登录，本地记录保留"));
    EXPECT_TRUE(server_.requests().empty());
}

// The service answers a wrong current password with 401: a refusal of that request, not an
// expired session.
TEST_F(AccountClientTest, AWrongCurrentPasswordKeepsTheSession) {
    auto account = signedIn();
    // The generation rises when a session ends, as the next test shows, so an equal value
    // afterwards means the session was never dropped and restored in between.
    const quint64 before = account->generation();
    EXPECT_EQ(outcome(account->changePassword(QStringLiteral("not my password"),
                                              QStringLiteral("an even longer one"))),
              QStringLiteral("当前密码不正确，请重新输入"));
    EXPECT_TRUE(account->signedIn());
    EXPECT_EQ(account->generation(), before);
    EXPECT_NE(record()["token"], "");
    EXPECT_EQ(server_.passwordOf(kEmail), kPassword);
    // The session still works.
    run(account->refresh());
    EXPECT_TRUE(account->signedIn());
}

TEST_F(AccountClientTest, PasswordChangeAndResetClearTheSession) {
    auto account = signedIn();
    const quint64 before = account->generation();
    // A successful change ends the local session too, so the user has to log in again with the new
    // password.
    run(account->changePassword(QString::fromStdString(kPassword),
                                QStringLiteral("an even longer one")));
    EXPECT_FALSE(account->signedIn());
    EXPECT_GT(account->generation(), before);
    EXPECT_EQ(server_.passwordOf(kEmail), "an even longer one");
    // Index 0 is this test's own request, since signedIn() emptied the log.
    EXPECT_EQ(
        server_.requestsTo("/auth/password")[0].body,
        R"({"current_password":"correct horse battery","new_password":"an even longer one"})");

    // Signs in again so that the reset starts with a live session. Only then does the missing
    // authorization header below show that the reset leaves the token out on purpose.
    run(account->authenticate(QString::fromStdString(kEmail), QStringLiteral("an even longer one"),
                              {}, false));
    run(account->resetPassword(QStringLiteral("RESET-CODE-1"),
                               QStringLiteral("reset password 12")));
    EXPECT_FALSE(account->signedIn());
    const auto reset = server_.requestsTo("/auth/reset-password");
    ASSERT_EQ(reset.size(), 1u);
    EXPECT_EQ(reset[0].headers.count("authorization"), 0u);
    EXPECT_EQ(outcome(account->resetPassword(QStringLiteral("bad"), QStringLiteral("x"))),
              QStringLiteral("恢复码无效或已过期，请重新获取"));
}

// The image is set even when the bytes are empty, so the "missing" row tests an empty picture and
// not an absent one.
Clip imageClip(QByteArray bytes) {
    Clip clip;
    clip.kind = ClipKind::image;
    clip.text = QStringLiteral("图片");
    clip.image = std::move(bytes);
    return clip;
}

TEST_F(AccountClientTest, TranslateChecksImagesBeforeSending) {
    auto account = signedIn();
    // Exactly 1 MiB, 1048576 bytes of filler in which only the first two bytes are those of a PNG.
    // It is accepted, so the check looks at the start of the data and does not decode the picture.
    QByteArray png(1024 * 1024, 'x');
    png[0] = char(0x89);
    png[1] = 0x50;
    QByteArray jpeg("\xFF\xD8\xFF\xE0", 4);
    struct Case {
        const char* name;
        Clip clip;
        QString error;
        const char* mime;
    };
    // 1048577 bytes with the same valid start, so only the size can be the reason for the refusal.
    QByteArray tooLarge = png + 'x';
    // The eight-byte PNG begins like the accepted one and is still refused, so a PNG also needs a
    // minimum length. For the JPEG four bytes are enough.
    const Case cases[] = {
        {"missing", imageClip({}), QStringLiteral("图片数据不可用"), nullptr},
        {"one byte over 1 MiB", imageClip(tooLarge), QStringLiteral("图片超过 1 MB，请缩小后重试"),
         nullptr},
        {"gif", imageClip(QByteArray("GIF89a....")),
         QStringLiteral("账号翻译只支持 PNG 或 JPEG 图片"), nullptr},
        {"short png header", imageClip(png.left(8)),
         QStringLiteral("账号翻译只支持 PNG 或 JPEG 图片"), nullptr},
        {"exactly 1 MiB png", imageClip(png), QString(), "image/png"},
        {"jpeg", imageClip(jpeg), QString(), "image/jpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.clearRequests();
        EXPECT_EQ(outcome(account->translate(c.clip, QStringLiteral("auto"),
                                             QStringLiteral("zh-CN"), std::nullopt, nullptr)),
                  c.error);
        const auto sent = server_.requestsTo("/translate");
        // A null mime type marks a row that must be refused locally, before any request is made.
        if (c.mime == nullptr) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        const Json body = sent[0].json();
        EXPECT_EQ(body["source_language"], "auto");
        // The region is dropped from the language tag: "zh-CN" goes out as "zh", while "auto"
        // passes unchanged.
        EXPECT_EQ(body["target_language"], "zh");
        EXPECT_EQ(body["image"]["mime_type"], c.mime);
        // Decoding the Base64 must give back the clip's bytes exactly, so the picture is sent as
        // it is, not encoded anew.
        EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(body["image"]["data_base64"])),
                  *c.clip.image);
        // Sorted by name, "image" would come first, so this checks the order in which the members
        // are sent.
        EXPECT_EQ(body.begin().key(), "source_language");
    }
}

TEST_F(AccountClientTest, TranslateText) {
    auto account = signedIn();
    Clip clip;
    clip.kind = ClipKind::text;
    clip.text = QStringLiteral(" Hello ");
    // The fraction is cut off, not rounded: 12.8 tokens are reported as 12. The spaces around the
    // translation must survive.
    server_.setTranslation(Json{{"translation", " 你好 "}, {"usage", {{"total_tokens", 12.8}}}});
    const TranslationResult result = run(account->translate(
        clip, QStringLiteral("zh-CN"), QStringLiteral("en"), QStringLiteral("task-1"), nullptr));
    EXPECT_EQ(result.translation, QStringLiteral(" 你好 "));
    EXPECT_EQ(result.totalTokens, 12);
    EXPECT_FALSE(result.truncated);
    const auto sent = server_.requestsTo("/translate");
    ASSERT_EQ(sent.size(), 1u);
    // The caller's task id becomes the idempotency key unchanged.
    EXPECT_EQ(sent[0].headers.at("idempotency-key"), "task-1");
    EXPECT_EQ(sent[0].body, R"({"source_language":"zh","target_language":"en","text":" Hello "})");
    // The quota shown elsewhere follows: a profile refresh starts in the background.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !server_.requestsTo("/me").empty(); }, 30000));

    // A translation of nothing but spaces counts as none, although spaces around real text are
    // kept.
    server_.setTranslation(Json{{"translation", "  "}});
    EXPECT_EQ(outcome(account->translate(clip, QStringLiteral("auto"), QStringLiteral("en"),
                                         std::nullopt, nullptr)),
              QStringLiteral("服务端未返回译文"));
    // back() picks the latest request, as the one with "task-1" is still in the log. No id was
    // given this time, so the controller makes its own: 36 characters, the length of a UUID with
    // its four hyphens.
    const auto generated = server_.requestsTo("/translate").back().headers.at("idempotency-key");
    EXPECT_EQ(generated.size(), 36u);
    server_.setFeature(std::nullopt);
    server_.setFault("/translate",
                     Fault{402, R"({"error":{"code":"QUOTA_EXHAUSTED","message":"额度已用完"}})"});
    // Caught by hand because outcome() returns only the text and this check is about the code;
    // another exception type would escape and fail the test.
    try {
        run(account->translate(clip, QStringLiteral("auto"), QStringLiteral("en"), std::nullopt,
                               nullptr));
        ADD_FAILURE();
    } catch (const AccountApiException& error) {
        EXPECT_EQ(error.code(), QStringLiteral("QUOTA_EXHAUSTED"));
    }
}

TEST_F(AccountClientTest, LatestReleaseOnlyWhenAnObject) {
    auto account = make();
    run(account->initialize());
    // With no release set on the server the call succeeds and returns nothing, so "no release" is
    // not an error. Neither call here needs a login.
    EXPECT_FALSE(run(account->latestRelease(QStringLiteral("linux"))).has_value());
    server_.setRelease("linux", Json{{"version", "0.9.4"}});
    const std::optional<Json> release = run(account->latestRelease(QStringLiteral("linux")));
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ((*release)["version"], "0.9.4");
}

}  // namespace
}  // namespace quilp
