/*
 * Compares fast readers with slower references. JSON texts go through the fast reader and, when it
 * accepts them, through the exact one, with a recorder turning both event streams into lines that
 * must match. Base64 texts are decoded by the store's decoder and by Qt's, which must agree on
 * refusals as well as on bytes. The last test measures string lengths in raw JSON against
 * hand-counted values.
 */
#include "store/json_events.h"
#include "store/base64.h"

#include "common/errors.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <string>
#include <vector>

namespace quilp {
namespace {

// Every event as one line of text, to compare two readers.
class Recorder : public JsonEvents {
public:
    std::vector<std::string> lines;

    void null() override { lines.emplace_back("null"); }
    void boolean(bool value) override { lines.emplace_back(value ? "true" : "false"); }
    // The tag keeps the number's type in the comparison: a reader that reports 1 as unsigned gives
    // "uint 1", which does not match "int 1".
    void integer(std::int64_t value) override { lines.push_back("int " + std::to_string(value)); }
    void unsignedInteger(std::uint64_t value) override {
        lines.push_back("uint " + std::to_string(value));
    }
    void floating(double value) override { lines.push_back("float " + std::to_string(value)); }
    void string(std::string_view value) override {
        lines.push_back("string " + std::string(value));
    }
    void key(std::string_view name) override { lines.push_back("key " + std::string(name)); }
    void startObject() override { lines.emplace_back("{"); }
    void endObject() override { lines.emplace_back("}"); }
    void startArray() override { lines.emplace_back("["); }
    void endArray() override { lines.emplace_back("]"); }
};

// The fast reader either declines a text or gives exactly the events of the exact one, which
// must then accept the text too.
void expectSameReading(const QByteArray& text, bool fastShouldAccept) {
    Recorder fast;
    const bool accepted = readJsonFast(text, fast, true);
    EXPECT_EQ(accepted, fastShouldAccept) << text.left(80).toStdString();
    // A refusal ends the check. The exact reader is not consulted, because it may still accept
    // such a text, as it does one with a byte order mark.
    if (!accepted) {
        return;
    }
    Recorder exact;
    EXPECT_NO_THROW(readJsonExactly(text, exact)) << text.left(80).toStdString();
    EXPECT_EQ(fast.lines, exact.lines) << text.left(80).toStdString();
}

TEST(JsonEventsTest, FastReaderDeclinesWhatItWouldReadDifferently) {
    struct Case {
        QByteArray text;
        bool fast;
    };
    // The numbers sit on type limits: 18446744073709551615 is the largest 64-bit unsigned value
    // and the next one up no longer fits, while -9223372036854775808 is the smallest signed one.
    // Texts holding a NUL are given an explicit length, since a plain literal would be cut at the
    // NUL.
    const Case cases[] = {
        {R"({"a":[1,-2,3.5,true,false,null,"x"],"b":{}})", true},
        {R"([18446744073709551615,-9223372036854775808,18446744073709551616,-0,1e2])", true},
        {R"(["\u00e9\ud83d\ude00\n\"\\"])", true},
        {"[\"\xe4\xb8\xad\xe6\x96\x87\"]", true},
        // A byte order mark, which the exact reader skips.
        {"\xef\xbb\xbf[1]", false},
        // Whatever follows a NUL would never be read.
        {QByteArray("[1]\0[", 5), false},
        {QByteArray("[\"a\0\"]", 6), false},
        // A lone low surrogate decodes to bytes that are not UTF-8.
        {R"(["\udc00"])", false},
        {R"(["\ud800"])", false},
        {"[\"\xff\"]", false},
        {"{\"\xc0\xaf\":1}", false},
        {"[\"\xed\xa0\x80\"]", false},
        {"[\"\xf4\x90\x80\x80\"]", false},
        {"[\"\xe4\xb8\"]", false},
        {"[1] x", false},
        {"[1,]", false},
        {"", false},
        {"[1e400]", false},
    };
    for (const Case& item : cases) {
        expectSameReading(item.text, item.fast);
    }
}

TEST(JsonEventsTest, ExactReaderGivesItsLibrarysDescription) {
    Recorder events;
    try {
        // The text stops where the value should begin, so parsing has to fail. Without an
        // exception, FAIL ends the test; the prefix checked below shows that the library's own
        // message is passed on.
        readJsonExactly(R"({"app":)", events);
        FAIL() << "no error";
    } catch (const MessageError& error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("[json.exception")));
    }
}

TEST(JsonEventsTest, DeepNestingNeedsNoStack) {
    // A reader that called itself for each level would need 200,000 nested calls here. The
    // brackets give one event each, hence 400,000 lines.
    const qsizetype depth = 200'000;
    Recorder events;
    EXPECT_TRUE(readJsonFast(QByteArray(depth, '[') + QByteArray(depth, ']'), events, true));
    EXPECT_EQ(events.lines.size(), static_cast<std::size_t>(2 * depth));
}

TEST(JsonEventsTest, FuzzFindingsReadTheSameWay) {
    for (const char* folder : {"/fuzz/import_backup/corpus", "/fuzz/import_backup/regressions"}) {
        const QDir dir(test::sourceDir() + QString::fromLatin1(folder));
        for (const QString& name : dir.entryList(QDir::Files)) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray text = file.readAll();
            Recorder fast;
            // Files the fast reader declines are passed over, since there is no reading to
            // compare. Accepted ones are read again by both readers.
            if (readJsonFast(text, fast, true)) {
                expectSameReading(text, true);
            }
        }
    }
}

// Qt's decoder is the reference: the fast one must agree on what it accepts and what it gives.
TEST(Base64Test, AgreesWithQtOnEveryForm) {
    // A refusal becomes nullopt, which keeps it apart from the empty result of decoding an empty
    // text.
    const auto qtDecode = [](const QByteArray& text) -> std::optional<QByteArray> {
        auto decoded =
            QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? std::optional(decoded.decoded) : std::nullopt;
    };
    // Hand-picked forms: full, missing, surplus and misplaced padding, whitespace, the URL
    // alphabet's - and _, and data after the padding.
    std::vector<QByteArray> texts = {"",     "QQ==", "QUI=", "QUJD", "QR==",  "QQ",       "QUI",
                                     "Q",    "QQ=",  "Q===", "====", "QQ=A",  "QU=I",     "QUJD\n",
                                     "QU D", "QUJ-", "QUJ_", "Q+/a", "QUJD=", "QUJDQQ==A"};
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator random(11);
    const QByteArray alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=*");
    for (int i = 0; i < 20'000; ++i) {
        // Lengths run from 0 to 39, which covers all three padding cases; the loop below fills
        // every byte.
        QByteArray bytes(random.bounded(40), Qt::Uninitialized);
        for (char& c : bytes) {
            c = static_cast<char>(random.bounded(256));
        }
        texts.push_back(bytes.toBase64());
        QByteArray noisy = bytes.toBase64();
        // Zero bytes encode to an empty text, which has no character to replace. Otherwise one
        // position gets a random character, perhaps = in the middle or *, which is not Base64 at
        // all.
        if (!noisy.isEmpty()) {
            noisy[random.bounded(noisy.size())] = alphabet[random.bounded(alphabet.size())];
        }
        texts.push_back(noisy);
    }
    for (const QByteArray& text : texts) {
        EXPECT_EQ(decodeBase64(std::string_view(text.constData(), text.size())), qtDecode(text))
            << text.toStdString();
    }
}

}  // namespace
}  // namespace quilp

namespace quilp {
namespace {

// The decoded length of the longest string, from the raw text: escapes count as the bytes
// they stand for, keys count too.
TEST(JsonStringLengthTest, LongestStringIsMeasuredAsDecoded) {
    const struct {
        const char* json;
        std::int64_t longest;
    } cases[] = {
        {R"(["abc"])", 3},
        {R"({"abcd":"x"})", 4},
        {R"(["a\"b", "\\"])", 3},
        {R"(["\n\t\/"])", 3},
        {R"(["\u0041\u00e9\u4e2d"])", 6},
        {R"(["\ud83d\ude00"])", 4},
        {R"(["\ud83d"])", 3},
        {"[\"\xe4\xb8\xad\xe6\x96\x87\"]", 6},
        {R"([1, true, null, "", "ab"])", 2},
        {R"(["unterminated)", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const QByteArray json(c.json);
        // The two checks pin the exact length. For "abc", nothing is longer than 3 but something
        // is longer than 2.
        EXPECT_FALSE(hasStringLongerThan(json, c.longest));
        EXPECT_TRUE(hasStringLongerThan(json, c.longest - 1));
    }
}

}  // namespace
}  // namespace quilp
