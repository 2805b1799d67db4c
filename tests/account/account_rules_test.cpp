/*
 * Checks the input rules around accounts and updates: which service addresses and task keys are
 * acceptable, how a profile object turns into quota figures, and which update manifests may be
 * used. Refusals are mostly tested by catching MessageError and comparing its text, so the wording
 * is part of the contract. The update tests follow the flow from JSON to AppRelease and from the
 * stored host setting through configuredOptions to checkManifest, which takes the host as an
 * argument. Apart from the test that opens a temporary store, the cases work on values in memory.
 */
#include "account/account_profile.h"
#include "account/account_uri.h"
#include "account/update_service.h"
#include "common/errors.h"
#include "store/store.h"
#include "support/future.h"
#include "support/temp_folder.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace quilp {
namespace {

// Compared in full against the thrown message, so a change to the wording in the account code has
// to be repeated here.
const QString kNeedsHttps =
    QStringLiteral("账号服务需使用 HTTPS；本机测试可用 http://127.0.0.1:4180");
const QString kBadPath = QStringLiteral("服务地址只能填写网站根地址或以 /api/v1 结尾的 API 地址");

// A null error marks an address that must be accepted. Otherwise error points at the exact message
// and expected is not read.
struct UriCase {
    const char* input;
    const char* expected;  // normalised URL, or empty when it fails
    const QString* error;
};

TEST(AccountUri, NormalisesOrRefusesBaseUrls) {
    const UriCase cases[] = {
        {"https://account.example.com", "https://account.example.com/api/v1", nullptr},
        {"https://account.example.com/", "https://account.example.com/api/v1", nullptr},
        {"  https://account.example.com/api/v1  ", "https://account.example.com/api/v1", nullptr},
        {"https://account.example.com/api/v1/", "https://account.example.com/api/v1", nullptr},
        {"https://account.example.com/api/v1///", "https://account.example.com/api/v1", nullptr},
        {"https://account.example.com:8443/api/v1", "https://account.example.com:8443/api/v1",
         nullptr},
        {"http://127.0.0.1:4180", "http://127.0.0.1:4180/api/v1", nullptr},
        {"http://localhost:4180/api/v1", "http://localhost:4180/api/v1", nullptr},
        {"http://[::1]:4180/", "http://[::1]:4180/api/v1", nullptr},
        {"https://account.example.com/api", "", &kBadPath},
        {"https://account.example.com/api/v2", "", &kBadPath},
        {"https://account.example.com/other/api/v1", "", &kBadPath},
        {"http://account.example.com", "", &kNeedsHttps},
        {"http://127.0.0.2:4180", "", &kNeedsHttps},
        {"ftp://account.example.com", "", &kNeedsHttps},
        {"https://user:pw@account.example.com", "", &kNeedsHttps},
        {"https://account.example.com/?a=1", "", &kNeedsHttps},
        {"https://account.example.com/#top", "", &kNeedsHttps},
        {"not a url", "", &kNeedsHttps},
        {"", "", &kNeedsHttps},
        {"https://", "", &kNeedsHttps},
    };
    for (const UriCase& c : cases) {
        SCOPED_TRACE(c.input);
        if (c.error == nullptr) {
            EXPECT_EQ(accountUri(QString::fromUtf8(c.input)).toString(),
                      QString::fromUtf8(c.expected));
        } else {
            try {
                accountUri(QString::fromUtf8(c.input));
                // Reached when nothing was thrown. ADD_FAILURE records the miss without leaving
                // the loop, so the remaining rows still run.
                ADD_FAILURE() << "accepted";
            } catch (const MessageError& error) {
                EXPECT_EQ(error.message(), *c.error);
            }
        }
    }
}

TEST(AccountUri, TaskKeysAreRandomVersionFourUuids) {
    // The literal 4 is the UUID version, and [89ab] holds the two fixed variant bits. Hex digits
    // must be lower case.
    static const QRegularExpression shape(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString key = newTaskKey();
        ASSERT_EQ(key.size(), 36);
        // Index 14 follows 8 digits, a dash, 4 digits and a dash: 8 + 1 + 4 + 1 = 14.
        EXPECT_EQ(key.at(14), QLatin1Char('4'));
        EXPECT_TRUE(shape.match(key).hasMatch()) << key.toStdString();
        seen.insert(key);
    }
    // A set drops duplicates, so 200 entries means no key was repeated.
    EXPECT_EQ(seen.size(), 200);
}

// A valid profile with awkward values built in: a fractional and a null quota number, reservations
// that exceed the request limit, and a features entry that is not an object. Other tests copy it
// and break one part.
Json profileJson() {
    return Json::parse(R"({"user":{"id":"u1","email":"a@b.cn","name":"小明"},
        "quota":{"period":"2026-12","token_limit":1000,"token_used":300.9,"token_reserved":null,
                 "request_limit":10,"request_used":8,"request_reserved":5},
        "features":[1,{"feature_key":"other"},{"feature_key":"translation.platform","can_use":true}],
        "installations":[]})");
}

// Remaining tokens are 1000 - 300 - 0 = 700, with the null reservation counting as zero. Requests
// come to 10 - 8 - 5 = -3 and are clamped to 0. The bare 1 in features is dropped, which leaves
// two entries, and feature() finds the translation.platform one.
TEST(AccountProfile, ReadsQuotaAndFeatures) {
    const AccountProfile profile(profileJson());
    EXPECT_EQ(profile.id(), QStringLiteral("u1"));
    EXPECT_EQ(profile.name(), QStringLiteral("小明"));
    EXPECT_EQ(profile.email(), QStringLiteral("a@b.cn"));
    EXPECT_EQ(profile.quotaNumber("token_used"), 300);    // truncated
    EXPECT_EQ(profile.quotaNumber("token_reserved"), 0);  // null
    EXPECT_EQ(profile.quotaNumber("missing"), 0);
    EXPECT_EQ(profile.remainingTokens(), 700);
    EXPECT_EQ(profile.remainingRequests(), 0);  // never below zero
    EXPECT_EQ(profile.features().size(), 2u);
    ASSERT_TRUE(profile.feature().has_value());
    EXPECT_EQ(profile.feature()->at("can_use"), true);
}

// Each of the eight paths is replaced in turn by null, a number and a boolean, giving 24 objects.
// None of these is a valid type for an object, string or array member, so the constructor must
// refuse with the same message.
TEST(AccountProfile, RefusesIncompatibleObjects) {
    const char* breakers[] = {
        "/user",  "/user/id",      "/user/email", "/user/name",
        "/quota", "/quota/period", "/features",   "/installations",
    };
    for (const char* pointer : breakers) {
        SCOPED_TRACE(pointer);
        for (const Json& replacement : {Json(), Json(5), Json(true)}) {
            Json object = profileJson();
            // The JSON pointer reaches nested members such as /quota/period through one
            // assignment. The object is rebuilt for each replacement so that exactly one member is
            // wrong.
            object[Json::json_pointer(pointer)] = replacement;
            try {
                AccountProfile profile(object);
                ADD_FAILURE() << "accepted " << replacement.dump();
            } catch (const MessageError& error) {
                EXPECT_EQ(error.message(), QStringLiteral("账号服务返回了不兼容的资料"));
            }
        }
    }
    EXPECT_THROW(AccountProfile(Json::array()), MessageError);
}

TEST(AccountProfile, NoTranslationFeature) {
    Json object = profileJson();
    // The list is present and well formed but lacks the translation entry. That is a valid profile
    // with an empty optional, not an error.
    object["features"] = Json::array({Json{{"feature_key", "x"}}});
    EXPECT_FALSE(AccountProfile(object).feature().has_value());
}

// Fills in what the manifest tests need and leaves notes at its default. Callers vary the URL and
// digest, the two values under test.
AppRelease release(const QString& url, const QString& digest) {
    AppRelease result;
    result.version = QStringLiteral("0.9.4");
    result.url = url;
    result.sha256 = digest;
    result.build = 20;
    return result;
}

TEST(UpdateManifest, TheUpdateHostComesOnlyFromTheSetting) {
    test::TempFolder folder;
    auto store = test::wait(ClipStore::open(folder.file(QStringLiteral("marrowby.sqlite"))));
    // Nothing configured: no host is assumed, and a well-formed manifest is refused.
    const UpdateService::Options none = test::run(UpdateService::configuredOptions(*store));
    EXPECT_TRUE(none.updateHost.isEmpty());
    // The digest is 64 hex characters long, the length of a SHA-256 value, so the refusal below
    // can only come from the missing host.
    const AppRelease good =
        release(QStringLiteral("https://quilp.app/q.zip"), QString(64, QLatin1Char('a')));
    EXPECT_THROW(UpdateService::checkManifest(good, none.updateHost), MessageError);

    // The padding spaces show that the configured host is trimmed before it is compared.
    test::wait(store->setSetting(UpdateService::kUpdateHostSetting, QStringLiteral(" quilp.app ")));
    const UpdateService::Options set = test::run(UpdateService::configuredOptions(*store));
    EXPECT_EQ(set.updateHost, QStringLiteral("quilp.app"));
    EXPECT_NO_THROW(UpdateService::checkManifest(good, set.updateHost));
    test::wait(store->close());
}

// The host must equal the configured one apart from letter case. A subdomain, a longer name ending
// in quilp.app and a name merely starting with it are all refused, as are user info, a query and a
// fragment. Digests must have exactly 64 hex digits in either case: 63, 65 and a final g fail.
TEST(UpdateManifest, AcceptsOnlyHttpsPackagesOnTheUpdateHost) {
    const QString good(64, QLatin1Char('a'));
    const QString upper = QString(63, QLatin1Char('A')) + QLatin1Char('F');
    struct Case {
        QString url;
        QString digest;
        bool accepted;
    };
    const Case cases[] = {
        {QStringLiteral("https://quilp.app/releases/q.zip"), good, true},
        {QStringLiteral("https://QUILP.app/releases/q.zip"), upper, true},
        {QStringLiteral("https://downloads.quilp.app/q.zip"), good, false},
        {QStringLiteral("https://quilp.app.evil.com/q.zip"), good, false},
        {QStringLiteral("https://evilquilp.app/q.zip"), good, false},
        {QStringLiteral("http://quilp.app/q.zip"), good, false},
        {QStringLiteral("https://me@quilp.app/q.zip"), good, false},
        {QStringLiteral("https://quilp.app/q.zip?x=1"), good, false},
        {QStringLiteral("https://quilp.app/q.zip#x"), good, false},
        {QStringLiteral("ftp://quilp.app/q.zip"), good, false},
        {QStringLiteral("not a url"), good, false},
        {QStringLiteral("https://quilp.app/q.zip"), good.left(63), false},
        {QStringLiteral("https://quilp.app/q.zip"), good + QLatin1Char('a'), false},
        {QStringLiteral("https://quilp.app/q.zip"), good.left(63) + QLatin1Char('g'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.url + QLatin1Char(' ') + c.digest).toStdString());
        if (c.accepted) {
            EXPECT_NO_THROW(UpdateService::checkManifest(release(c.url, c.digest),
                                                         QStringLiteral("quilp.app")));
        } else {
            try {
                UpdateService::checkManifest(release(c.url, c.digest), QStringLiteral("quilp.app"));
                ADD_FAILURE() << "accepted";
            } catch (const MessageError& error) {
                EXPECT_EQ(error.message(), QStringLiteral("更新清单未通过安全检查"));
            }
        }
    }
}

TEST(UpdateManifest, ReleaseNeedsAllFiveMembers) {
    // The two-character digest parses here because fromJson checks presence and type, while the
    // digest format is left to checkManifest. A build of 20.7 is truncated to 20.
    const Json full = Json::parse(
        R"({"version":"0.9.4","url":"https://quilp.app/q.zip","sha256":"ab","notes":"n","build":20.7})");
    const AppRelease parsed = AppRelease::fromJson(full);
    EXPECT_EQ(parsed.build, 20);
    EXPECT_EQ(parsed.version, QStringLiteral("0.9.4"));
    for (const char* member : {"version", "url", "sha256", "notes", "build"}) {
        SCOPED_TRACE(member);
        Json missing = full;
        missing.erase(member);
        EXPECT_ANY_THROW(AppRelease::fromJson(missing));
        Json wrong = full;
        // The wrong type depends on the member: build expects a number and gets a string, the
        // others expect strings and get a number. Wrapping member in std::string compares
        // characters instead of pointers.
        wrong[member] = std::string(member) == "build" ? Json("20") : Json(1);
        EXPECT_ANY_THROW(AppRelease::fromJson(wrong));
    }
}

}  // namespace
}  // namespace quilp
