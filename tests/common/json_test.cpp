/*
 * Pins the exact bytes of encoded JSON and the rule that malformed input surfaces as a
 * MessageError, whose text userMessage may show in place of the fallback.
 */
#include "common/json.h"
#include "common/errors.h"

#include <gtest/gtest.h>

namespace quilp {
namespace {

TEST(JsonTest, EncodesCompactInInsertionOrderWithRawUnicode) {
    Json object = Json::object();
    object["path"] = "/数据/a.sqlite";
    object["bookmark"] = "b";
    object["n"] = 3;
    EXPECT_EQ(encodeJson(object), QByteArray(R"({"path":"/数据/a.sqlite","bookmark":"b","n":3})"));
}

TEST(JsonTest, DecoderFaultsBecomeMessageErrors) {
    // In order: an unclosed object, no input, a byte that UTF-8 never uses, and text after a
    // complete value.
    for (const QByteArray& bad :
         {QByteArray("{"), QByteArray(""), QByteArray("\"\xff\""), QByteArray("{\"a\":1} x")}) {
        try {
            decodeJson(bad);
            ADD_FAILURE() << "accepted " << bad.toStdString();
        } catch (const MessageError& error) {
            EXPECT_FALSE(error.message().isEmpty());
        }
    }
}

TEST(JsonTest, StrictUtf8) {
    EXPECT_EQ(decodeUtf8(QByteArray("你好")), QStringLiteral("你好"));
    // 0xC3 opens a two-byte sequence that is cut off here; it must throw, not become a replacement
    // character.
    EXPECT_THROW(decodeUtf8(QByteArray("a\xc3")), MessageError);
}

TEST(ErrorsTest, UserMessageShowsOnlyMessageErrors) {
    const QString fallback = QStringLiteral("复制失败，请重试");
    EXPECT_EQ(userMessage(MessageError(QStringLiteral("记录已过期或被删除")), fallback),
              QStringLiteral("记录已过期或被删除"));
    EXPECT_EQ(userMessage(std::runtime_error("disk I/O error"), fallback), fallback);
    EXPECT_EQ(userMessage(std::make_exception_ptr(AccountApiException(
                              QStringLiteral("登录已过期"), 401, QStringLiteral("unauthorized"))),
                          fallback),
              QStringLiteral("登录已过期"));
}

}  // namespace
}  // namespace quilp
