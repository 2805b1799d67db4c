/*
 * Checks how the translation configurations are encoded, decoded, validated and kept in the
 * protected store. The first group works on plain values; the settings tests push the same values
 * through TranslationSettings and BaiduTranslationSettings into a FakeSecretStore whose flags make
 * writes vanish or calls fail. Refusals are compared by their exact user-facing text, taken from
 * the MessageError, so a changed wording fails here. Decoding applies fewer rules than validate()
 * does, and the need for a token is asked for separately through an argument of validate().
 */
#include "translation/translation_config.h"
#include "common/errors.h"
#include "support/fake_secret_store.h"
#include "support/future.h"

#include <gtest/gtest.h>

namespace quilp {
namespace {

// Other exception types pass through and fail the calling test. When nothing is thrown the result
// is a marker that starts with '<', so a comparison with an expected message fails and shows why.
QString messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const MessageError& error) {
        return error.message();
    }
    return QStringLiteral("<no MessageError>");
}

// Replaces the endpoint alone. The token stays empty as in the defaults, so no token rule gets in
// the way of an endpoint check.
TranslationConfig withEndpoint(const QString& endpoint) {
    TranslationConfig config = TranslationConfig::defaults();
    config.endpoint = endpoint;
    return config;
}

// The configuration a first start offers is one the settings accept, over https to the first
// vendor host (the hosts given, or the built-in ones).
TEST(TranslationConfigTest, DefaultsAreAcceptedAndGoToTheFirstVendorHost) {
    const TranslationConfig config = TranslationConfig::defaults();
    EXPECT_NO_THROW(config.validate());
    EXPECT_TRUE(config.token.isEmpty()) << "no token until the user gives one";
    EXPECT_TRUE(endpointOrigin(config.endpoint).startsWith(QStringLiteral("https://")));
    // A save runs the checks and a load decodes what was stored, so equality afterwards covers
    // both directions for the defaults.
    auto store = std::make_shared<test::FakeSecretStore>();
    TranslationSettings settings(store);
    test::run(settings.save(config));
    EXPECT_EQ(test::run(settings.load()), config);

    TranslationHosts hosts;
    hosts.vendorHosts = {QStringLiteral("llm.example"), QStringLiteral("b.example")};
    const TranslationConfig elsewhere = TranslationConfig::defaults(hosts);
    EXPECT_EQ(endpointOrigin(elsewhere.endpoint), QStringLiteral("https://llm.example"));
    EXPECT_NO_THROW(elsewhere.validate());
}

// Every configuration comes back as it was written. A text stored by an earlier run is read as
// it was meant and written back unchanged, so saving an untouched configuration changes nothing
// in the protected store.
TEST(TranslationConfigTest, EncodedConfigurationsComeBackAsTheyWere) {
    TranslationConfig withToken = TranslationConfig::defaults();
    // Characters outside ASCII, a space, a quote and a backslash together: the quote and the
    // backslash need escaping in JSON, so an encoder that only joins strings would fail the round
    // trip.
    withToken.token = QStringLiteral("sk-一二三 \" \\");
    withToken.vision = false;
    TranslationConfig local = withEndpoint(QStringLiteral("http://127.0.0.1:8080/v1"));
    local.model = QStringLiteral("qwen2.5:7b");
    // 128 is the lowest limit that decoding accepts; 127 would throw instead of coming back.
    local.maxTokens = 128;
    for (const TranslationConfig& config : {TranslationConfig::defaults(), withToken, local}) {
        SCOPED_TRACE(config.endpoint.toStdString());
        EXPECT_EQ(TranslationConfig::decode(config.encode()), config);
    }
    // The second secret holds a space and quotes, which have to survive the same escaping.
    for (const BaiduTranslationConfig& baidu :
         {BaiduTranslationConfig{QStringLiteral("id"), QStringLiteral("密钥")},
          BaiduTranslationConfig{QStringLiteral("20240101000000001"), QStringLiteral("k \"q\"")}}) {
        EXPECT_EQ(BaiduTranslationConfig::decode(baidu.encode()), baidu);
    }

    // Member order and the lack of spaces are part of the check, because the encoded text is later
    // compared with this one as a whole. Moving a member or adding one to the encoder makes that
    // comparison fail.
    const QString stored =
        QStringLiteral(R"({"endpoint":"https://api.example.com/v1/chat/completions",)"
                       R"("model":"m-1","token":"sk-1","maxTokens":4096,"vision":false})");
    const TranslationConfig read = TranslationConfig::decode(stored);
    EXPECT_EQ(read.endpoint, QStringLiteral("https://api.example.com/v1/chat/completions"));
    EXPECT_EQ(read.model, QStringLiteral("m-1"));
    EXPECT_EQ(read.token, QStringLiteral("sk-1"));
    EXPECT_EQ(read.maxTokens, 4096);
    EXPECT_FALSE(read.vision);
    EXPECT_EQ(read.encode(), stored);
    const QString storedBaidu = QStringLiteral(R"({"appId":"id","secretKey":"密钥"})");
    EXPECT_EQ(BaiduTranslationConfig::decode(storedBaidu).encode(), storedBaidu);
}

// A missing or null token reads as empty and a missing or null limit as 8192. Vision is on for the
// JSON value true alone: the string "true" and the number 1 both read as false.
TEST(TranslationConfigTest, DecodesLenientlyWhereAllowed) {
    struct Case {
        const char* json;
        QString token;
        int maxTokens;
        bool vision;
    };
    const Case cases[] = {
        {R"({"endpoint":"http://localhost:1","model":"m"})", {}, 8192, false},
        {R"({"endpoint":"http://localhost:1","model":"m","token":null,"maxTokens":null,"vision":true})",
         {},
         8192,
         true},
        {R"({"endpoint":"http://localhost:1","model":"m","token":"t","maxTokens":128,"vision":"true"})",
         QStringLiteral("t"), 128, false},
        {R"({"endpoint":"http://localhost:1","model":"m","vision":1})", {}, 8192, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const TranslationConfig config = TranslationConfig::decode(QString::fromUtf8(c.json));
        EXPECT_EQ(config.token, c.token);
        EXPECT_EQ(config.maxTokens, c.maxTokens);
        EXPECT_EQ(config.vision, c.vision);
    }
}

TEST(TranslationConfigTest, DecodeFailures) {
    // Wrong member types pass through as other failures; JSON and validation faults are messages.
    for (const char* json : {R"({"model":"m"})", R"({"endpoint":1,"model":"m"})",
                             R"({"endpoint":"http://h","model":null})",
                             R"({"endpoint":"http://h","model":"m","token":5})",
                             R"({"endpoint":"http://h","model":"m","maxTokens":"8192"})", "[]"}) {
        SCOPED_TRACE(json);
        // This check would also accept a MessageError, so the next one tells the two kinds of
        // failure apart.
        EXPECT_ANY_THROW(TranslationConfig::decode(QString::fromUtf8(json)));
        // Sorts the outcome into types: a MessageError becomes a logic_error, everything else a
        // runtime_error, and only the latter passes. If decode throws nothing, the check fails as
        // well.
        EXPECT_THROW(
            try {
                TranslationConfig::decode(QString::fromUtf8(json));
            } catch (const MessageError&) {
                // An exception thrown inside a handler leaves the whole try statement, so the
                // catch-all beside it cannot turn this one into the accepted type.
                throw std::logic_error("was a MessageError");
            } catch (...) { throw std::runtime_error("other"); },
            std::runtime_error);
    }
    // The wording for broken JSON is left open. That it does not begin with '<' shows that a
    // MessageError came, not the marker of messageOf.
    EXPECT_FALSE(
        messageOf([] { TranslationConfig::decode(QStringLiteral("{")); }).startsWith(u'<'));
    // Decoding checks the range itself: 100 lies below 128, so the text is refused before any
    // caller sees a configuration.
    EXPECT_EQ(messageOf([] {
                  TranslationConfig::decode(
                      QStringLiteral(R"({"endpoint":"http://h","model":"m","maxTokens":100})"));
              }),
              QStringLiteral("最大输出 Token 请设置为 128–65536"));
}

TEST(TranslationConfigTest, NormalisesTheEndpoint) {
    struct Case {
        const char* endpoint;
        const char* uri;
    };
    // Outer spaces and trailing slashes go first. Then an empty path gets "/v1/chat/completions",
    // a path ending in "/v1" gets "/chat/completions", and another path such as "/v2" stays. So
    // "/v1///" becomes "/v1" and then "/v1/chat/completions". A query stays behind the completed
    // path, and the scheme comes out in lower case.
    const Case cases[] = {
        {"http://localhost:11434", "http://localhost:11434/v1/chat/completions"},
        {"  http://localhost:11434/  ", "http://localhost:11434/v1/chat/completions"},
        {"https://api.example.com/v1", "https://api.example.com/v1/chat/completions"},
        {"https://api.example.com/v1///", "https://api.example.com/v1/chat/completions"},
        {"https://api.example.com/v2", "https://api.example.com/v2"},
        {"https://api.example.com/openai/v1/chat/completions/",
         "https://api.example.com/openai/v1/chat/completions"},
        {"https://api.example.com/v1?api-version=3",
         "https://api.example.com/v1/chat/completions?api-version=3"},
        {"HTTP://[::1]:8080/v1", "http://[::1]:8080/v1/chat/completions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint);
        EXPECT_EQ(withEndpoint(QString::fromUtf8(c.endpoint)).uri().toString(),
                  QString::fromUtf8(c.uri));
    }
    // One message serves different faults: nothing given, no scheme, another scheme, no host, a
    // user and password, a fragment, and a space in the host.
    for (const char* bad : {"", "api.example.com/v1", "ftp://h/v1", "http://", "http://u:p@h/v1",
                            "https://h/v1#frag", "http://exa mple.com/"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(messageOf([&] { (void)withEndpoint(QString::fromUtf8(bad)).uri(); }),
                  QStringLiteral("请输入有效的 HTTP / HTTPS 接口地址"));
    }
}

TEST(TranslationConfigTest, LocalEndpoints) {
    for (const char* local : {"http://localhost:11434", "http://127.0.0.1/v1", "http://[::1]:1/"}) {
        EXPECT_TRUE(withEndpoint(QString::fromUtf8(local)).isLocal()) << local;
    }
    for (const char* remote :
         {"http://192.168.1.5:11434", "https://api.minimaxi.com/v1", "http://localhost.example/"}) {
        EXPECT_FALSE(withEndpoint(QString::fromUtf8(remote)).isLocal()) << remote;
    }
}

TEST(TranslationConfigTest, ValidatesInOrder) {
    struct Case {
        const char* name;
        TranslationConfig config;
        // With true, a blank token is refused unless the endpoint is local. The other rules apply
        // with either value.
        bool requireToken;
        QString message;  // empty: valid
    };
    // Starts from an empty configuration instead of the defaults, so each row names every value
    // that the checks look at.
    auto config = [](const char* endpoint, const char* model, int maxTokens, const char* token) {
        TranslationConfig c;
        c.endpoint = QString::fromUtf8(endpoint);
        c.model = QString::fromUtf8(model);
        c.maxTokens = maxTokens;
        c.token = QString::fromUtf8(token);
        return c;
    };
    const QString badUrl = QStringLiteral("请输入有效的 HTTP / HTTPS 接口地址");
    const QString noModel = QStringLiteral("请填写模型名称");
    const QString range = QStringLiteral("最大输出 Token 请设置为 128–65536");
    const QString needToken = QStringLiteral("请先在设置中填写 API Token");
    const QString lineBreak = QStringLiteral("Token 不能包含换行");
    const QString plainHttp = QStringLiteral(
        "API Token 不能通过未加密的 http 发送到本机以外的地址，请使用 https:// 接口地址");
    // The first row breaks several rules at once and must report the address. "sk\n" over http to
    // a remote host breaks two token rules, and the line break is the one reported. Both ends of
    // the range are allowed: 127 and 65537 fail, 128 and 65536 pass. A token of one space counts
    // as blank, while spaces around "sk" are accepted.
    const Case cases[] = {
        {"bad url wins", config("x", "", 1, "a\n"), true, badUrl},
        {"blank model", config("http://h", "  ", 1, ""), false, noModel},
        {"too few tokens", config("http://h", "m", 127, ""), false, range},
        {"too many tokens", config("http://h", "m", 65537, ""), false, range},
        {"lower bound", config("http://h", "m", 128, ""), false, {}},
        {"upper bound", config("http://h", "m", 65536, ""), false, {}},
        {"token only when required", config("https://h", "m", 8192, " "), false, {}},
        {"remote needs token", config("https://h", "m", 8192, " "), true, needToken},
        {"LAN needs token", config("http://192.168.1.5:11434", "m", 8192, ""), true, needToken},
        {"local needs none", config("http://localhost:11434", "m", 8192, ""), true, {}},
        {"trailing line feed", config("http://h", "m", 8192, "sk\n"), false, lineBreak},
        {"carriage return", config("http://localhost", "m", 8192, "s\rk"), true, lineBreak},
        {"spaces are fine", config("https://h", "m", 8192, "  sk  "), true, {}},
        // A token never crosses the network in the clear.
        {"token over plain http", config("http://h", "m", 8192, "sk"), false, plainHttp},
        {"token over http to the LAN", config("http://192.168.1.5:1/v1", "m", 8192, "sk"), true,
         plainHttp},
        {"token over http to this machine",
         config("http://127.0.0.1:8080", "m", 8192, "sk"),
         true,
         {}},
        {"http without a token", config("http://h", "m", 8192, ""), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty message selects the valid branch, since messageOf never returns an empty text
        // for a call that throws nothing.
        if (c.message.isEmpty()) {
            EXPECT_NO_THROW(c.config.validate(c.requireToken));
        } else {
            EXPECT_EQ(messageOf([&] { c.config.validate(c.requireToken); }), c.message);
        }
    }
}

// Stored before the rule: it still loads, so the user can change it, but is not sent or saved.
TEST(TranslationConfigTest, AStoredTokenForPlainHttpLoadsButIsRefused) {
    const TranslationConfig stored = TranslationConfig::decode(QStringLiteral(
        R"({"endpoint":"http://10.0.0.2:8000/v1","model":"m","token":"sk","maxTokens":8192})"));
    EXPECT_EQ(stored.token, QStringLiteral("sk"));
    // The address is well formed and 8192 is in range, so it is the token over plain http to
    // another machine that gets refused.
    EXPECT_THROW(stored.validate(true), MessageError);
}

TEST(TranslationConfigTest, ValidatesBaiduCredentials) {
    const QString blank = QStringLiteral("请填写百度翻译 APP ID 和密钥");
    const QString invalid = QStringLiteral("百度翻译凭据格式无效");
    struct Case {
        const char* appId;
        const char* secretKey;
        QString message;
    };
    // Blank is decided after trimming and has its own message. An APP ID may hold no white space
    // anywhere, not even in front, while a key is refused for line breaks but may end in a space,
    // as "k " shows.
    const Case cases[] = {
        {"", "k", blank},       {"id", " ", blank},     {"i d", "k", invalid},
        {"id\t", "k", invalid}, {"id", "k\n", invalid}, {"id", "k\r", invalid},
        {"id", "k ", {}},       {" id", "k", invalid},  {"2015063000000001", "12345678", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.appId) + "|" + c.secretKey);
        const BaiduTranslationConfig config{QString::fromUtf8(c.appId),
                                            QString::fromUtf8(c.secretKey)};
        if (c.message.isEmpty()) {
            EXPECT_NO_THROW(config.validate());
        } else {
            EXPECT_EQ(messageOf([&] { config.validate(); }), c.message);
        }
    }
    // Missing and null members both read as empty, and decoding does not throw for it, although
    // validate() would refuse the same value as blank.
    EXPECT_EQ(BaiduTranslationConfig::decode(QStringLiteral(R"({"appId":null})")),
              BaiduTranslationConfig{});
}

TEST(TranslationConfigTest, EndpointOrigins) {
    struct Case {
        const char* endpoint;
        const char* origin;
    };
    // The path goes and outer spaces are trimmed. A port is dropped when it is the default of its
    // scheme, 443 for https and 80 for http, and kept otherwise. Text without an http or https
    // scheme or without a host gives an empty string, not an exception.
    const Case cases[] = {
        {"https://api.minimaxi.com/v1/chat/completions", "https://api.minimaxi.com"},
        {" https://api.minimaxi.com:443/v2 ", "https://api.minimaxi.com"},
        {"http://localhost:11434/v1", "http://localhost:11434"},
        {"http://localhost:80", "http://localhost"},
        {"http://[::1]:8080/", "http://[::1]:8080"},
        {"localhost:11434", ""},
        {"https://", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(endpointOrigin(QString::fromUtf8(c.endpoint)), QString::fromUtf8(c.origin))
            << c.endpoint;
    }
}

TEST(TranslationSettingsTest, LoadsDefaultsAndSavesVerified) {
    auto store = std::make_shared<test::FakeSecretStore>();
    TranslationSettings settings(store);
    BaiduTranslationSettings baidu(store);
    // An empty store is not an error: the model settings answer with the defaults and the Baidu
    // settings with empty credentials.
    EXPECT_EQ(test::run(settings.load()), TranslationConfig::defaults());
    EXPECT_EQ(test::run(baidu.load()), BaiduTranslationConfig{});

    TranslationConfig config = withEndpoint(QStringLiteral("https://api.example.com/v1"));
    config.token = QStringLiteral("sk-secret");
    test::run(settings.save(config));
    // Read from the store directly, so that the stored text is checked as well as the value a load
    // makes from it.
    EXPECT_EQ(store->values.value(TranslationConfig::kStoreKey), config.encode());
    EXPECT_EQ(test::run(settings.load()), config);
    // The space at the end belongs to the key and must not be trimmed on the way in or out.
    const BaiduTranslationConfig credentials{QStringLiteral("id"), QStringLiteral("key ")};
    test::run(baidu.save(credentials));
    EXPECT_EQ(test::run(baidu.load()), credentials);
}

TEST(TranslationSettingsTest, InvalidValuesAreNeverWritten) {
    auto store = std::make_shared<test::FakeSecretStore>();
    TranslationSettings settings(store);
    BaiduTranslationSettings baidu(store);
    TranslationConfig config = TranslationConfig::defaults();
    config.model = QString();
    EXPECT_EQ(messageOf([&] { test::run(settings.save(config)); }),
              QStringLiteral("请填写模型名称"));
    EXPECT_EQ(messageOf([&] {
                  test::run(baidu.save({QStringLiteral("a b"), QStringLiteral("k")}));
              }),
              QStringLiteral("百度翻译凭据格式无效"));
    // No write after two refusals shows that validation comes before the store is touched. It has
    // to be checked ahead of the save below, which is meant to succeed.
    EXPECT_EQ(store->writes, 0);
    // A remote endpoint without a token is stored: the token is needed only to translate.
    EXPECT_NO_THROW(test::run(settings.save(TranslationConfig::defaults())));
}

TEST(TranslationSettingsTest, ReadBackMismatchAndStoreFailures) {
    auto store = std::make_shared<test::FakeSecretStore>();
    TranslationSettings settings(store);
    BaiduTranslationSettings baidu(store);
    // The store takes the write but keeps nothing. A save therefore has to read the value back and
    // compare, or the loss would pass as success.
    store->dropWrites = true;
    EXPECT_EQ(messageOf([&] { test::run(settings.save(TranslationConfig::defaults())); }),
              QStringLiteral("系统未保存配置，请检查安全存储权限"));
    EXPECT_EQ(messageOf([&] {
                  test::run(baidu.save({QStringLiteral("id"), QStringLiteral("k")}));
              }),
              QStringLiteral("百度翻译凭据未保存，请检查系统安全存储"));
    // Cleared first, so that the next failure comes from the write itself. The store's own error
    // type then reaches the caller instead of the read-back message.
    store->dropWrites = false;
    store->failWrites = true;
    EXPECT_THROW(test::run(settings.save(TranslationConfig::defaults())), SecretStoreError);
    store->failReads = true;
    EXPECT_THROW(test::run(settings.load()), SecretStoreError);
    EXPECT_THROW(test::run(baidu.load()), SecretStoreError);
    store->failReads = false;
    // Put into the store directly, because save() would refuse a limit of 100. The load must
    // report it and not quietly fall back to the defaults.
    store->values.insert(TranslationConfig::kStoreKey,
                         QStringLiteral(R"({"endpoint":"http://h","model":"m","maxTokens":100})"));
    EXPECT_THROW(test::run(settings.load()), MessageError);
    // The same settings object loads again after the failure: 128 is in range, so the earlier
    // error has left nothing behind.
    store->values.insert(TranslationConfig::kStoreKey,
                         QStringLiteral(R"({"endpoint":"http://h","model":"m","maxTokens":128})"));
    EXPECT_EQ(test::run(settings.load()).maxTokens, 128);
}

}  // namespace
}  // namespace quilp
