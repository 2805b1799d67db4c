/*
 * Checks the Baidu translation client, from its signature to the text a user reads, against a
 * scripted HTTP server on loopback. translateThrough builds a client for one call and hands its
 * task to outcome, which runs it to the end and folds a translation or a thrown error into one
 * string. A test scripts the server's answer first and calls afterwards; the recorded requests
 * then show what was sent, or that nothing was.
 */
#include "common/errors.h"
#include "support/future.h"
#include "support/gate.h"
#include "translation/baidu_translation.h"
#include "translation/scripted_server.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace quilp {
namespace {

using namespace std::chrono_literals;

const BaiduTranslationConfig kCredentials{QStringLiteral("2015063000000001"),
                                          QStringLiteral("12345678")};

Clip textClip(const QString& text, const QString& kind = ClipKind::text) {
    Clip clip;
    clip.id = QStringLiteral("c1");
    clip.kind = kind;
    clip.text = text;
    return clip;
}

// The "OK:" prefix keeps a translation apart from an error with the same words. A raw HttpError
// becomes a fixed word that matches no expected message, so one that escapes untranslated fails an
// exact comparison.
QString outcome(QCoro::Task<TranslationResult> task) {
    try {
        const TranslationResult result = test::run(std::move(task));
        EXPECT_FALSE(result.totalTokens.has_value());
        EXPECT_FALSE(result.truncated);
        return QStringLiteral("OK:") + result.translation;
    } catch (const MessageError& error) {
        return error.message();
    } catch (const HttpError&) {
        return QStringLiteral("HttpError");
    }
}

// The test servers speak plain http on loopback; the product URL is https on Baidu's host.
QString translateThrough(test::ScriptedServer& server, const Clip& clip,
                         const QString& source = QStringLiteral("auto"),
                         const QString& target = QStringLiteral("zh-CN"),
                         BaiduTranslationClientOptions options = {}) {
    BaiduTranslationClient client(server.url(QStringLiteral("/api/trans/vip/translate")), options);
    return outcome(client.translate(kCredentials, clip, source, target));
}

TEST(BaiduTranslationTest, SignsLikeTheServiceExpects) {
    // A fixed known answer: the hash covers app id, text, salt and key, joined in that order
    // without separators.
    EXPECT_EQ(
        BaiduTranslationClient::sign(QStringLiteral("2015063000000001"), QStringLiteral("apple"),
                                     QStringLiteral("1435660288"), QStringLiteral("12345678")),
        QStringLiteral("f89f9594663708c1605f3d736d01d2d4"));
    // The signature covers the raw text while the q field carries it percent-encoded: a space
    // becomes %20 rather than +, and & becomes %26, as it would otherwise end the field.
    EXPECT_EQ(
        BaiduTranslationClient::formBody(kCredentials, QStringLiteral("a b&c=你"),
                                         QStringLiteral("auto"), QStringLiteral("zh"),
                                         QStringLiteral("17")),
        QByteArray("q=a%20b%26c%3D%E4%BD%A0&from=auto&to=zh&appid=2015063000000001&salt=17&sign=") +
            BaiduTranslationClient::sign(kCredentials.appId, QStringLiteral("a b&c=你"),
                                         QStringLiteral("17"), kCredentials.secretKey)
                .toLatin1());
    // The other tests talk to loopback addresses, so this check alone notices a changed product
    // URL.
    EXPECT_EQ(TranslationHosts().baiduTranslateUrl().toString(),
              QStringLiteral("https://fanyi-api.baidu.com/api/trans/vip/translate"));
}

TEST(BaiduTranslationTest, SendsTheTrimmedTextAsASignedForm) {
    test::ScriptedServer server;
    server.reply(200, R"({"from":"en","to":"zh","trans_result":[{"src":"hello","dst":"你好"}]})");
    // The white space around hello is gone from the q field and from the signed text alike, and
    // zh-CN goes out as zh.
    EXPECT_EQ(translateThrough(server, textClip(QStringLiteral("  hello \n")), QStringLiteral("en"),
                               QStringLiteral("zh-CN")),
              QStringLiteral("OK:你好"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].path, "/api/trans/vip/translate");
    EXPECT_EQ(requests[0].header("content-type"), QByteArray("application/x-www-form-urlencoded"));
    const QList<QByteArray> fields = requests[0].body.split('&');
    ASSERT_EQ(fields.size(), 6);
    EXPECT_EQ(fields[0], "q=hello");
    EXPECT_EQ(fields[1], "from=en");
    EXPECT_EQ(fields[2], "to=zh");
    EXPECT_EQ(fields[3], "appid=2015063000000001");
    ASSERT_TRUE(fields[4].startsWith("salt="));
    const QByteArray salt = fields[4].mid(5);
    bool digits = false;
    // toLongLong gives 0 for text that is no number, so such a salt fails here and again at the
    // flag. The call has to come before digits is read.
    EXPECT_GT(salt.toLongLong(&digits), qint64{1'600'000'000'000'000});
    EXPECT_TRUE(digits);
    // The salt is not known beforehand, so the expected signature is computed from the one
    // received. The key takes part in the hash but has no field of its own.
    EXPECT_EQ(fields[5], "sign=" + QCryptographicHash::hash(
                                       QByteArray("2015063000000001hello" + salt + "12345678"),
                                       QCryptographicHash::Md5)
                                       .toHex());
}

TEST(BaiduTranslationTest, ChecksBeforeSending) {
    test::ScriptedServer server;
    // A usable answer stands ready, so a request that slips past the checks would return OK:x
    // instead of the message.
    server.reply(200, R"({"trans_result":[{"dst":"x"}]})");
    const QString languages = QStringLiteral("百度翻译当前支持中文和英文");
    struct Case {
        const char* name;
        Clip clip;
        QString source;
        QString target;
        QString message;
    };
    // Each row breaks one rule and keeps the rest valid. auto is accepted as a source but not as a
    // target, zh-TW is not folded into zh, and 2001 characters of three UTF-8 bytes make 6003,
    // just over the 6000 allowed.
    const Case cases[] = {
        {"image", textClip(QStringLiteral("图片"), ClipKind::image), QStringLiteral("auto"),
         QStringLiteral("zh-CN"), QStringLiteral("百度文本翻译不支持图片，请先使用截图识字")},
        {"source ja", textClip(QStringLiteral("a")), QStringLiteral("ja"), QStringLiteral("zh-CN"),
         languages},
        {"target zh-TW", textClip(QStringLiteral("a")), QStringLiteral("auto"),
         QStringLiteral("zh-TW"), languages},
        {"target auto", textClip(QStringLiteral("a")), QStringLiteral("en"), QStringLiteral("auto"),
         languages},
        {"blank", textClip(QStringLiteral(" \n ")), QStringLiteral("auto"), QStringLiteral("en"),
         QStringLiteral("没有可翻译的文字")},
        {"2001 CJK characters", textClip(QString(2001, u'字')), QStringLiteral("auto"),
         QStringLiteral("en"), QStringLiteral("百度翻译单次最多 6000 字节，请拆分较长内容")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(translateThrough(server, c.clip, c.source, c.target), c.message);
    }
    BaiduTranslationClient invalid(server.url());
    EXPECT_EQ(outcome(invalid.translate({QStringLiteral("a b"), QStringLiteral("k")},
                                        textClip(QStringLiteral("a")), QStringLiteral("auto"),
                                        QStringLiteral("en"))),
              QStringLiteral("百度翻译凭据格式无效"));
    // Has to stand before the next call, which is the first one meant to reach the server.
    EXPECT_TRUE(server.requests().empty());
    // 2000 characters are exactly 6000 bytes, so the limit itself is allowed. It counts the text
    // before encoding: percent-encoded, the same text takes 18000.
    EXPECT_EQ(translateThrough(server, textClip(QString(2000, u'字')), QStringLiteral("auto"),
                               QStringLiteral("en")),
              QStringLiteral("OK:x"));
}

TEST(BaiduTranslationTest, EveryAnswerHasItsMessage) {
    test::ScriptedServer server;
    struct Case {
        int status;
        std::string body;
        QString message;
    };
    // The status decides before the body: 3 MiB with a 500 is not called too large, and a 201
    // fails despite its translation. error_code counts as a number or a string, outranks a
    // translation beside it, and means no error when null. Entries without a string dst are
    // skipped, which leaves a and d joined by a line break. The last row exceeds 1 MiB only by its
    // JSON wrapping.
    const Case cases[] = {
        {500, std::string(3 << 20, 'x'), QStringLiteral("百度翻译请求失败（HTTP 500）")},
        {201, R"({"trans_result":[{"dst":"x"}]})", QStringLiteral("百度翻译请求失败（HTTP 201）")},
        {200, "[]", QStringLiteral("百度翻译返回格式无效")},
        {200, "<html>busy</html>", QStringLiteral("翻译服务返回了无法识别的内容，请稍后重试\n")},
        {200, R"({"error_code":"54001"})",
         QStringLiteral("百度翻译签名错误，请检查 APP ID 和密钥")},
        {200, R"({"error_code":54003})", QStringLiteral("百度翻译请求过于频繁，请稍后重试")},
        {200, R"({"error_code":"54003"})", QStringLiteral("百度翻译请求过于频繁，请稍后重试")},
        {200, R"({"error_code":58002,"trans_result":[{"dst":"x"}]})",
         QStringLiteral("百度翻译服务未开通或已停用")},
        {200, R"({"error_code":52003})", QStringLiteral("百度翻译未完成（错误码 52003）")},
        {200, R"({"error_code":"90107"})", QStringLiteral("百度翻译未完成（错误码 90107）")},
        {200,
         R"({"error_code":null,"trans_result":[{"dst":"a"},{"src":"b"},{"dst":3},"c",{"dst":"d"}]})",
         QStringLiteral("OK:a\nd")},
        {200, R"({"trans_result":[]})", QStringLiteral("百度翻译没有返回译文")},
        {200, R"({"trans_result":[{"dst":"  "}]})", QStringLiteral("百度翻译没有返回译文")},
        {200, R"({"trans_result":"x"})", QStringLiteral("百度翻译没有返回译文")},
        {200, std::string(R"({"trans_result":[{"dst":")") + std::string((1 << 20), 'x') + "\"}]}",
         QStringLiteral("百度翻译响应过大")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body.substr(0, 80));
        server.reply(c.status, c.body);
        const QString shown = translateThrough(server, textClip(QStringLiteral("hello")));
        // A trailing line break in the expected text marks a row where only the first line is
        // fixed; what follows just has to exist.
        if (c.message.endsWith(QLatin1Char('\n'))) {
            // A sentence, then the parser's own words as a detail line.
            EXPECT_TRUE(shown.startsWith(c.message)) << shown.toStdString();
            EXPECT_GT(shown.size(), c.message.size());
        } else {
            EXPECT_EQ(shown, c.message);
        }
    }
    // A decoder fault shows the decoder's own description.
    server.reply(200, "{not json");
    // The wording is left open here: it must not be a translation, not a sentence starting with
    // 百度翻译, and not empty.
    const QString decoderText = translateThrough(server, textClip(QStringLiteral("hello")));
    EXPECT_FALSE(decoderText.startsWith(QStringLiteral("OK:")));
    EXPECT_FALSE(decoderText.startsWith(QStringLiteral("百度翻译")));
    EXPECT_FALSE(decoderText.isEmpty());
}

TEST(BaiduTranslationTest, TransportFailures) {
    const QUrl closed(QStringLiteral("http://127.0.0.1:%1/api/trans/vip/translate")
                          .arg(test::closedLoopbackPort()));
    BaiduTranslationClient refused(closed);
    EXPECT_EQ(outcome(refused.translate(kCredentials, textClip(QStringLiteral("a")),
                                        QStringLiteral("auto"), QStringLiteral("en"))),
              QStringLiteral("无法连接百度翻译，请检查网络"));

    test::ScriptedServer slow;
    auto gate = std::make_shared<test::Gate>();
    slow.replyAfter(gate, R"({"trans_result":[{"dst":"x"}]})");
    // Locals are destroyed in reverse order, so the opener goes before the server, on an early
    // exit as well.
    const test::GateOpener opener(gate);
    BaiduTranslationClientOptions quick;
    // The answer waits on a gate this test does not open during the call, so the time limit is
    // what ends it; 300 ms keeps the test short.
    quick.timeLimit = 300ms;
    EXPECT_EQ(translateThrough(slow, textClip(QStringLiteral("a")), QStringLiteral("auto"),
                               QStringLiteral("en"), quick),
              QStringLiteral("百度翻译超时，请重试"));

    BaiduTranslationClient cancelled(slow.url());
    cancelled.close();
    EXPECT_EQ(outcome(cancelled.translate(kCredentials, textClip(QStringLiteral("a")),
                                          QStringLiteral("auto"), QStringLiteral("en"))),
              QStringLiteral("翻译请求已取消"));
}

}  // namespace
}  // namespace quilp
