/*
 * Sends images over a channel to the text-recognition methods and checks the replies. A counting
 * recognizer shows which arguments are turned away before recognition starts; the real engine then
 * reads drawn text, a blank picture and plain garbage.
 */
#include "host/host_dispatcher.h"
#include "host/ocr_methods.h"
#include "host/tesseract_recognizer.h"
#include "host_test_support.h"
#include "support/text_image.h"

#include <QElapsedTimer>
#include <QImage>

#include <gtest/gtest.h>

#include <atomic>

namespace quilp::host {
namespace {

using quilp::test::png;
using quilp::test::textImage;
using test::call;

// Replies with the number of bytes it was given, which proves that the whole image came through.
// The counter is mutable because recognize is const, and atomic so that it may be called from
// another thread.
class CountingRecognizer : public TextRecognizer {
public:
    QString recognize(const QByteArray& bytes) const override {
        ++calls;
        return QString::number(bytes.size());
    }
    mutable std::atomic<int> calls{0};
};

// channel is declared before dispatcher_, so it still exists when the dispatcher attached to it is
// destroyed.
class OcrChannel {
public:
    explicit OcrChannel(std::shared_ptr<const TextRecognizer> recognizer) {
        dispatcher_.addGroup(std::make_unique<OcrMethods>(std::move(recognizer)));
        dispatcher_.attach(channel);
    }
    DesktopChannel channel;

private:
    HostDispatcher dispatcher_;
};

TEST(OcrImage, RejectsWhatIsNoImageBeforeAnyWork) {
    auto recognizer = std::make_shared<CountingRecognizer>();
    OcrChannel ocr(recognizer);
    // One byte over the limit is refused and exactly the limit is accepted, so the bound is
    // inclusive. A list of numbers and a file name are refused with the same error as an empty
    // image.
    const QByteArray tooLong(OcrMethods::kMaxImageBytes + 1, 'x');
    for (const Value& argument : {Value(), Value(QByteArray()), Value(tooLong),
                                  Value(Value::List{Value(137), Value(80)}), Value("a.png")}) {
        const test::Answer answer = call(ocr.channel, "ocrImage", argument);
        EXPECT_EQ(answer.code, "invalid_image");
        EXPECT_EQ(answer.message, "图片为空或超过 20 MB");
    }
    EXPECT_EQ(recognizer->calls, 0);

    const QByteArray largest(OcrMethods::kMaxImageBytes, 'x');
    EXPECT_EQ(call(ocr.channel, "ocrImage", largest).value, Value(QString::number(largest.size())));
    EXPECT_EQ(recognizer->calls, 1);
}

TEST(OcrImage, CjkSpacesAreJoined) {
    // Spaces go only where both neighbours are Chinese characters or full-width punctuation. Those
    // next to Latin letters or digits stay, as in "板 manager 3 个", and so do line breaks.
    EXPECT_EQ(TesseractRecognizer::joinCjk("剪 贴 板 manager 3 个"), "剪贴板 manager 3 个");
    EXPECT_EQ(TesseractRecognizer::joinCjk("你好 ， 世界"), "你好，世界");
    EXPECT_EQ(TesseractRecognizer::joinCjk("a b\n中 文"), "a b\n中文");
}

// One engine serves the whole suite. It is created before the first fixture, so ocr_ can take it
// in its initializer, and each test still gets a channel of its own.
class TesseractTest : public ::testing::Test {
protected:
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

TEST_F(TesseractTest, BlankImageHasNoText) {
    QImage blank(400, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(call(ocr_.channel, "ocrImage", png(blank)).value, Value(""));
}

TEST_F(TesseractTest, GarbageIsAnOcrError) {
    // One byte passes the size check and fails only in the engine, hence ocr_error and not
    // invalid_image.
    const test::Answer answer = call(ocr_.channel, "ocrImage", QByteArray("x"));
    EXPECT_EQ(answer.code, "ocr_error");
    EXPECT_EQ(answer.message, "无法识别截图文字，请检查 Windows 中英语言包");
}

TEST_F(TesseractTest, CallsInFlightEachGetTheirOwnReply) {
    // The replies are awaited in a different order from the calls, and one call fails, so a reply
    // handed to the wrong caller would show.
    QFuture<Value> english = ocr_.channel.invoke("ocrImage", textImage("first request"));
    QFuture<Value> chinese = ocr_.channel.invoke("ocrImage", textImage("第二个请求"));
    QFuture<Value> garbage = ocr_.channel.invoke("ocrImage", QByteArray("not an image"));
    EXPECT_EQ(test::pump(chinese), Value("第二个请求"));
    EXPECT_EQ(test::pump(english), Value("first request"));
    EXPECT_THROW(test::pump(garbage), PlatformError);
}

}  // namespace
}  // namespace quilp::host
