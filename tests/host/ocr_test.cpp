/*
 * Checks text recognition at three levels: the text and image helpers called directly, the
 * ocrImage method with a counting stub behind it, and the same method with the real Tesseract
 * engine. A request travels from a DesktopChannel through a HostDispatcher to OcrMethods, which
 * relies on a TextRecognizer, and comes back as a value or as an error that call() turns into an
 * Answer. The Tesseract cases share one recognizer, while each gets its own channel.
 */
#include "host/host_dispatcher.h"
#include "host/ocr_methods.h"
#include "host/tesseract_recognizer.h"
#include "host/text_image_preparation.h"
#include "host_test_support.h"
#include "support/text_image.h"

#include <QElapsedTimer>
#include <QImage>

#include <gtest/gtest.h>

#include <atomic>

namespace quilp::host {
namespace {

using quilp::test::png;
using quilp::test::screenText;
using quilp::test::textImage;
using test::call;

// Replies with the number of bytes it was given, so a test can tell that the whole image arrived
// without needing a real one. The counter is mutable because recognize is const, and atomic so
// that it stays right whichever thread makes the call.
class CountingRecognizer : public TextRecognizer {
public:
    QString recognize(const QByteArray& bytes) const override {
        ++calls;
        return QString::number(bytes.size());
    }
    mutable std::atomic<int> calls{0};
};

class OcrChannel {
public:
    explicit OcrChannel(std::shared_ptr<const TextRecognizer> recognizer) {
        dispatcher_.addGroup(std::make_unique<OcrMethods>(std::move(recognizer)));
        dispatcher_.attach(channel);
    }
    // Declared before the dispatcher attached to it, so it is destroyed after it.
    DesktopChannel channel;

private:
    HostDispatcher dispatcher_;
};

TEST(OcrImage, RejectsWhatIsNoImageBeforeAnyWork) {
    auto recognizer = std::make_shared<CountingRecognizer>();
    OcrChannel ocr(recognizer);
    // One byte over the limit, the smallest size that must be refused; the largest accepted size
    // is checked at the end of the test.
    const QByteArray tooLong(OcrMethods::kMaxImageBytes + 1, 'x');
    // Null, empty and oversized bytes, a list of numbers and a string all get the same error: only
    // a byte array counts as an image.
    for (const Value& argument : {Value(), Value(QByteArray()), Value(tooLong),
                                  Value(Value::List{Value(137), Value(80)}), Value("a.png")}) {
        const test::Answer answer = call(ocr.channel, "ocrImage", argument);
        EXPECT_EQ(answer.code, "invalid_image");
        EXPECT_EQ(answer.message, "图片为空或超过 20 MB");
    }
    EXPECT_EQ(recognizer->calls, 0);

    // The limit itself is still accepted. The content need not be a picture, because the stub
    // never decodes it.
    const QByteArray largest(OcrMethods::kMaxImageBytes, 'x');
    EXPECT_EQ(call(ocr.channel, "ocrImage", largest).value, Value(QString::number(largest.size())));
    EXPECT_EQ(recognizer->calls, 1);
}

// A space goes only when both neighbours are Chinese characters or full-width punctuation; the
// ones around "manager" and "3" stay, and so does a line break.
TEST(OcrImage, CjkSpacesAreJoined) {
    EXPECT_EQ(TesseractRecognizer::joinCjk("剪 贴 板 manager 3 个"), "剪贴板 manager 3 个");
    EXPECT_EQ(TesseractRecognizer::joinCjk("你好 ， 世界"), "你好，世界");
    EXPECT_EQ(TesseractRecognizer::joinCjk("a b\n中 文"), "a b\n中文");
}

// Punctuation is widened only next to Chinese text. The bracket in "注意 (重要)" follows a space but
// touches 重, so it changes, while the dots in "v0.9.3" sit between digits and stay. Existing
// spaces are kept.
TEST(OcrImage, AsciiPunctuationBesideChineseIsWidened) {
    const std::pair<const char*, const char*> rows[] = {
        {"会议纪要: 下午三点", "会议纪要： 下午三点"},
        {"你好,世界!", "你好，世界！"},
        {"版本(新)", "版本（新）"},
        {"注意 (重要)", "注意 （重要）"},
        {"Note: 3 pm, (ok)", "Note: 3 pm, (ok)"},
        {"v0.9.3 已发布", "v0.9.3 已发布"},
    };
    for (const auto& [read, shown] : rows) {
        EXPECT_EQ(TesseractRecognizer::widenCjkPunctuation(read), shown) << read;
    }
}

// What a reader needs of the prepared image: dark text on white, lines of the comfortable height
// whatever the size on screen, and the lines counted.
TEST(TextImagePreparation, TextOfAnySizeAndColourComesOutDarkOnWhiteAtOneHeight) {
    for (const int size : {11, 16, 24, 48, 64}) {
        for (const bool dark : {false, true}) {
            const PreparedTextImage prepared =
                prepareTextImage(screenText({"剪贴板测试", "第二行文字"}, size, dark));
            SCOPED_TRACE(testing::Message() << size << " px, dark " << dark);
            EXPECT_EQ(prepared.lineCount, 2);
            EXPECT_NEAR(prepared.lineHeight, kComfortableLineHeight, 2);
            // The corner lies outside the text, so it shows the background, which must turn white
            // for light-on-dark input too.
            EXPECT_EQ(prepared.image.pixelColor(0, 0), QColor(Qt::white));
            QImage ink = prepared.image;
            // The lowest byte stands for the darkest ink; a limit of 64 out of 255 catches strokes
            // that scaling or inversion left grey.
            const int darkest =
                *std::min_element(ink.constBits(), ink.constBits() + ink.sizeInBytes());
            EXPECT_LT(darkest, 64);
        }
    }
}

// A fully transparent image and one filled with a single colour both lack contrast, so no line may
// be counted in either.
TEST(TextImagePreparation, NothingToReadHasNoLines) {
    QImage blank(300, 80, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    EXPECT_EQ(prepareTextImage(blank).lineCount, 0);
    blank.fill(QColor(0x33, 0x66, 0x99));
    EXPECT_EQ(prepareTextImage(blank).lineCount, 0);
}

class TesseractTest : public ::testing::Test {
protected:
    // Runs once before the first fixture is built, so recognizer_ is already set when each test's
    // ocr_ copies the pointer.
    static void SetUpTestSuite() { recognizer_ = std::make_shared<TesseractRecognizer>(); }
    static void TearDownTestSuite() { recognizer_.reset(); }
    static inline std::shared_ptr<TesseractRecognizer> recognizer_;
    OcrChannel ocr_{recognizer_};
};

TEST_F(TesseractTest, ReadsEnglishAndChineseLines) {
    EXPECT_EQ(call(ocr_.channel, "ocrImage", textImage("Clipboard history 2026", 40)).value,
              Value("Clipboard history 2026"));
    EXPECT_EQ(call(ocr_.channel, "ocrImage", textImage("本地剪贴板管理器")).value,
              Value("本地剪贴板管理器"));
}

// Lines far from the engine's comfortable height, light on dark, and two lines of both scripts.
TEST_F(TesseractTest, ReadsScreenTextAtEverySize) {
    // One rendered screen and the exact text expected back, with its lines joined by a line break.
    struct Row {
        QStringList lines;
        int size;
        bool dark;
        const char* read;
    };
    const Row rows[] = {
        {{"会议纪要：下午三点在二号会议室"}, 12, false, "会议纪要：下午三点在二号会议室"},
        {{"会议纪要：下午三点在二号会议室"}, 36, false, "会议纪要：下午三点在二号会议室"},
        {{"收藏的记录不会被自动清理"}, 48, false, "收藏的记录不会被自动清理"},
        {{"数据库已备份到外部硬盘"}, 64, true, "数据库已备份到外部硬盘"},
        {{"Search results for quarterly report"}, 56, true, "Search results for quarterly report"},
        {{"截图翻译功能需要网络连接", "Backup completed in 3 seconds"},
         40,
         false,
         "截图翻译功能需要网络连接\nBackup completed in 3 seconds"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(
            call(ocr_.channel, "ocrImage", png(screenText(row.lines, row.size, row.dark))).value,
            Value(row.read))
            << row.size << " px";
    }
}

// An image without text is a success with an empty string, not an error.
TEST_F(TesseractTest, BlankImageHasNoText) {
    QImage blank(400, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(call(ocr_.channel, "ocrImage", png(blank)).value, Value(""));
}

// A single byte passes the size check, so this failure comes from recognition and carries
// ocr_error rather than invalid_image.
TEST_F(TesseractTest, GarbageIsAnOcrError) {
    const test::Answer answer = call(ocr_.channel, "ocrImage", QByteArray("x"));
    EXPECT_EQ(answer.code, "ocr_error");
    EXPECT_EQ(answer.message, "无法识别截图文字，请检查 Windows 中英语言包");
}

// All three requests are sent before any reply is awaited, and the second is awaited first, so
// swapped replies would show. The failing one must throw from its own future and leave the other
// two intact.
TEST_F(TesseractTest, CallsInFlightEachGetTheirOwnReply) {
    QFuture<Value> english = ocr_.channel.invoke("ocrImage", textImage("first request"));
    QFuture<Value> chinese = ocr_.channel.invoke("ocrImage", textImage("第二个请求"));
    QFuture<Value> garbage = ocr_.channel.invoke("ocrImage", QByteArray("not an image"));
    EXPECT_EQ(test::pump(chinese), Value("第二个请求"));
    EXPECT_EQ(test::pump(english), Value("first request"));
    EXPECT_THROW(test::pump(garbage), PlatformError);
}

}  // namespace
}  // namespace quilp::host
