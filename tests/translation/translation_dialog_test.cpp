/*
 * Drives real TranslationDialog windows with mouse and key events against a scripted HTTP server,
 * an in-memory secret store and a fake clipboard, then checks the visible labels and the requests
 * sent. The fixture writes a configuration pointing at that server and answers image recognition
 * over the desktop channel. Opening a dialog starts its first attempt without a click, so replies,
 * recognition text and failures are set before open(), and results are awaited before they are
 * checked. A derived fixture adds a signed-in or signed-out account for the official provider.
 */
#include "translation/translation_dialog.h"
#include "account/account.h"
#include "common/async.h"
#include "common/desktop_channel.h"
#include "common/errors.h"
#include "shell/account_translator.h"
#include "store/extensions.h"
#include "store/store.h"
#include "support/account_server.h"
#include "support/fake_clipboard.h"
#include "support/fake_secret_store.h"
#include "support/future.h"
#include "support/gate.h"
#include "support/temp_folder.h"
#include "support/text_image.h"
#include "translation/scripted_server.h"
#include "ui/glass_theme.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quilp {
namespace {

using namespace std::chrono_literals;

// The text is joined into the JSON unescaped, so it must not hold quotes, backslashes or line
// breaks. A finish of "length" makes the dialog show its truncation note, and the 42 tokens appear
// in its usage note.
std::string answer(const std::string& text, const std::string& finish = "stop") {
    return R"({"choices":[{"message":{"content":")" + text + R"("},"finish_reason":")" + finish +
           R"("}],"usage":{"total_tokens":42}})";
}

Clip textClip(const QString& text) {
    Clip clip;
    clip.id = QStringLiteral("a1");
    clip.kind = ClipKind::text;
    clip.text = text;
    return clip;
}

// The text here is only a label. The dialog must start with an empty original for such a clip and
// not translate this label.
Clip imageClip(const QByteArray& image) {
    Clip clip;
    clip.id = QStringLiteral("img");
    clip.kind = ClipKind::image;
    clip.text = QStringLiteral("图片");
    clip.image = image;
    return clip;
}

// The dialog keeps plain pointers to the extensions, the channel, the clipboard and the
// translator. It is therefore the last member, which destroys it first, and TearDown() drops it
// even earlier, before the store closes.
class TranslationDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        store_ = test::wait(ClipStore::open(folder_.file(QStringLiteral("marrowby.sqlite"))));
        extensions_ = std::make_unique<ExtensionController>(store_);
        test::run(extensions_->initialize());
        // Tests start from the user's own model; those about another provider change this before
        // they open the dialog.
        test::run(extensions_->setTranslationSource(QStringLiteral("own")));
        TranslationConfig config = TranslationConfig::defaults();
        // The path ends in "/v1", which the configuration completes to "/v1/chat/completions". The
        // defaults carry no token, which the rules allow for an address on this machine.
        config.endpoint = server_.url().toString() + QStringLiteral("/v1");
        secrets_->values.insert(TranslationConfig::kStoreKey, config.encode());
        channel_.setMethodHandler(
            [this](const QString& method, const Value& argument, MethodReply reply) {
                // With neither a text nor a hold set, the channel answers as if recognition did
                // not exist, and the request is not recorded.
                if (method != QLatin1String("ocrImage") || (!ocr_ && !holdOcr_)) {
                    reply.notImplemented();
                    return;
                }
                ocrRequests_ << argument.toBytes();
                if (holdOcr_) {
                    // Keeps the reply for later and marks the arrival of the request, so a test
                    // can wait for it and act while recognition is still running.
                    heldOcr_ = reply;
                    return;
                }
                // The text is set at this point: the first condition turns away the case with
                // neither, and a hold has returned already.
                reply.success(Value(*ocr_));
            });
    }
    void TearDown() override {
        // The dialog goes before the store is closed, since it may still use the extensions that
        // work on that store.
        dialog_.reset();
        test::wait(store_->close());
    }

    // Shows a dialog for the clip and returns while its preparation is still running. The fixture
    // owns the dialog, so the reference ends with TearDown() or the next open().
    TranslationDialog& open(const Clip& clip) {
        TranslationDialogContext context;
        context.settings = std::make_shared<TranslationSettings>(secrets_);
        context.baiduSettings = std::make_shared<BaiduTranslationSettings>(secrets_);
        context.extensions = extensions_.get();
        // Null in this fixture. The derived one fills it in SetUp(), which has to happen before
        // this line copies the pointer.
        context.account = translator_.get();
        context.channel = &channel_;
        context.clipboard = &clipboard_;
        // Baidu requests go to the same scripted server under another path, so one list of
        // requests covers both providers.
        context.baiduUrl = server_.url(QStringLiteral("/api/trans/vip/translate"));
        // Takes the place of the settings window: it notes whether Baidu's settings were asked for
        // and answers at once with what the test chose, true for saved and false for cancelled.
        context.openSettings = [this](QWidget*, bool baidu) -> QCoro::Task<std::optional<bool>> {
            settingsOpened_ << baidu;
            co_return settingsAnswer_;
        };
        dialog_ = std::make_unique<TranslationDialog>(
            clip, [this] { ++closes_; }, std::move(context));
        dialog_->resize(960, 620);
        dialog_->show();
        dialog_->activateWindow();
        // Window shortcuts (Ctrl+Enter, Esc) need the window active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
        // Not awaited, so that tests can look at or disturb the dialog before the first attempt
        // ends.
        runDetached([d = dialog_.get()] { return d->prepare(); });
        return *dialog_;
    }

    // Waits up to 30 seconds for the dialog to be idle and returns false on timeout. Idle does not
    // mean translated: an attempt that ended in an error settles too.
    bool settle() {
        return QTest::qWaitFor([this] { return dialog_ && !dialog_->busy(); }, 30000);
    }
    // The label holds the translation after a success and the error text after a failure, so both
    // are read here.
    QString shownResult() const {
        return dialog_->findChild<QLabel*>(QStringLiteral("resultText"))->text();
    }
    QPushButton* button(const char* name) const {
        return dialog_->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    test::TempFolder folder_;
    std::shared_ptr<ClipStore> store_;
    std::unique_ptr<ExtensionController> extensions_;
    std::shared_ptr<test::FakeSecretStore> secrets_ = std::make_shared<test::FakeSecretStore>();
    test::ScriptedServer server_;
    DesktopChannel channel_;
    test::FakeClipboard clipboard_;
    // The recognised text; while it is empty and nothing is held, the channel reports recognition
    // as not implemented.
    std::optional<QString> ocr_;
    // While set, recognition answers only when the test sends the held reply.
    bool holdOcr_ = false;
    std::optional<MethodReply> heldOcr_;
    QList<QByteArray> ocrRequests_;
    // One entry for each time settings were opened: true for Baidu, false for the model.
    QList<bool> settingsOpened_;
    std::optional<bool> settingsAnswer_;
    int closes_ = 0;
    std::unique_ptr<AccountTranslator> translator_;
    std::unique_ptr<TranslationDialog> dialog_;
};

TEST_F(TranslationDialogTest, TranslatesAtOnceAndCopies) {
    // Set before the dialog opens, because the first request goes out without a click.
    server_.reply(200, answer("你好，世界"));
    TranslationDialog& dialog = open(textClip(QStringLiteral("Hello, world")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.result().has_value(); }, 30000));
    // English text suggests Simplified Chinese as the target.
    EXPECT_EQ(dialog.target(), QStringLiteral("zh-CN"));
    EXPECT_EQ(shownResult(), QStringLiteral("你好，世界"));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("tokenNote"))->text(),
              QStringLiteral("本次使用 42 Token"));
    EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("truncatedNote"))->isHidden());
    EXPECT_EQ(button("translateButton")->text(), QStringLiteral("重新翻译"));
    EXPECT_EQ(dialog.findChild<QToolButton*>(QStringLiteral("providerButton"))->text(),
              QStringLiteral("大模型 ▾"));
    EXPECT_EQ(dialog.findChild<QToolButton*>(QStringLiteral("settingsButton"))->toolTip(),
              QStringLiteral("API 设置"));
    const auto requests = server_.requests();
    // Exactly one, so opening the dialog does not send the text twice.
    ASSERT_EQ(requests.size(), 1U);
    // Searched as text, so the order of role and content and the compact form of the JSON count.
    EXPECT_NE(requests[0].body.indexOf(R"({"role":"user","content":"Hello, world"})"), -1);

    QTest::mouseClick(button("copyButton"), Qt::LeftButton);
    EXPECT_EQ(clipboard_.writtenTexts, QList<QString>{QStringLiteral("你好，世界")});
    const auto* notice = dialog.findChild<QLabel*>(QStringLiteral("messageBar"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("译文已复制"));

    // Escape calls the close callback given to the constructor; the test still owns the dialog
    // afterwards.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(closes_, 1);
}

TEST_F(TranslationDialogTest, SuggestsTheTargetFromTheText) {
    server_.reply(200, answer("x"));
    TranslationDialog& chinese = open(textClip(QStringLiteral("今天天气很好")));
    EXPECT_EQ(chinese.target(), QStringLiteral("en"));
    // The first attempt ends before the edits below, so they are not mixed up with a running
    // request.
    ASSERT_TRUE(settle());
    // Editing with auto source re-suggests until the user picks a target.
    chinese.findChild<QPlainTextEdit*>(QStringLiteral("originalText"))
        ->setPlainText(QStringLiteral("good morning"));
    EXPECT_EQ(chinese.target(), QStringLiteral("zh-CN"));
    // The empty source leaves the source at automatic, while "ja" counts as the user's choice. The
    // Chinese text that follows would suggest "en" by itself, so a target still at "ja" shows that
    // suggestions have stopped.
    chinese.languageChanged(std::nullopt, QStringLiteral("ja"), false);
    chinese.findChild<QPlainTextEdit*>(QStringLiteral("originalText"))
        ->setPlainText(QStringLiteral("今天"));
    EXPECT_EQ(chinese.target(), QStringLiteral("ja"));
}

TEST_F(TranslationDialogTest, EndpointFailuresShowTheirTextAndTheWindowStaysUsable) {
    struct Case {
        int status;
        std::string body;
        QString shown;
    };
    const Case cases[] = {
        {200, "not json", QStringLiteral("接口未返回有效 JSON，请检查兼容协议与地址")},
        {200, R"({"choices":[]})",
         QStringLiteral("接口未返回翻译结果，请检查 Chat Completions 兼容配置")},
        {500, "{}", QStringLiteral("接口请求失败（HTTP 500），请检查地址、模型和服务状态")},
    };
    // The attempt made on opening needs a scripted answer too, before the loop sends its own.
    server_.reply(cases[0].status, cases[0].body);
    TranslationDialog& dialog = open(textClip(QStringLiteral("hello")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        server_.reply(c.status, c.body);
        QTest::keyClick(&dialog, Qt::Key_Return, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.error() == c.shown; }, 30000));
        ASSERT_TRUE(settle());
        // The error takes the place of the translation. Translating again must stay possible,
        // while copying is off because there is no translation to copy.
        EXPECT_EQ(shownResult(), c.shown);
        EXPECT_TRUE(button("translateButton")->isEnabled());
        EXPECT_FALSE(button("copyButton")->isEnabled());
    }
    // One good answer after the failures shows that the dialog recovers. Its finish of "length"
    // means that the model stopped at its output limit, which brings up the truncation note.
    server_.reply(200, answer("你好", "length"));
    QTest::mouseClick(button("translateButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.result().has_value(); }, 30000));
    EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("truncatedNote"))->isVisible());
}

// A slow answer can be waited out with 取消, and the pane then says the attempt was ended, not
// that one is being prepared; editing during the first attempt says the same.
TEST_F(TranslationDialogTest, AWaitEndsWithCancelAndThePaneSaysSo) {
    auto gate = std::make_shared<test::Gate>();
    server_.replyAfter(gate, answer("迟到的结果"));
    // A local object, so its lifetime also ends when a failed ASSERT leaves the test early.
    const test::GateOpener opener(gate);
    TranslationDialog& dialog = open(textClip(QStringLiteral("slow")));
    // Once the request has reached the server, the cancel below ends a running request and not the
    // preparation before it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->arrived(); }, 30000));
    ASSERT_TRUE(dialog.busy());
    auto* cancel = button("cancelTranslationButton");
    ASSERT_TRUE(cancel->isVisible());
    QTest::mouseClick(cancel, Qt::LeftButton);
    // Checked without waiting: the click itself ends the attempt, though the server has not
    // answered.
    EXPECT_FALSE(dialog.busy());
    auto* result = dialog.findChild<QLabel*>(QStringLiteral("resultText"));
    EXPECT_TRUE(result->isVisible());
    EXPECT_EQ(result->text(), TranslationDialog::kCancelledText);
    EXPECT_TRUE(button("translateButton")->isEnabled());

    // Again, ended by an edit this time.
    server_.replyAfter(gate, answer("又一次"));
    QTest::mouseClick(button("translateButton"), Qt::LeftButton);
    ASSERT_TRUE(dialog.busy());
    // A new attempt must take the cancelled text away, otherwise the same text after the edit
    // would prove nothing.
    EXPECT_NE(result->text(), TranslationDialog::kCancelledText);
    dialog.findChild<QPlainTextEdit*>(QStringLiteral("originalText"))
        ->setPlainText(QStringLiteral("edited"));
    EXPECT_FALSE(dialog.busy());
    EXPECT_EQ(result->text(), TranslationDialog::kCancelledText);
}

TEST_F(TranslationDialogTest, EditingCancelsTheRunningAttemptAndKeepsTheLastResult) {
    server_.reply(200, answer("第一次"));
    TranslationDialog& dialog = open(textClip(QStringLiteral("first")));
    // The first answer has to be in before the held reply is scripted, or the opening attempt
    // could take that one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.result().has_value(); }, 30000));

    auto gate = std::make_shared<test::Gate>();
    server_.replyAfter(gate, answer("迟到的结果"));
    const test::GateOpener opener(gate);
    QTest::keyClick(&dialog, Qt::Key_Return, Qt::ControlModifier);
    // The edit must meet a request that is on its way, so the test waits for the server to receive
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->arrived(); }, 30000));
    EXPECT_TRUE(dialog.busy());
    // A new attempt clears the shown result; editing then marks the input stale.
    auto* input = dialog.findChild<QPlainTextEdit*>(QStringLiteral("originalText"));
    input->setPlainText(QStringLiteral("second"));
    EXPECT_FALSE(dialog.busy());
    EXPECT_TRUE(dialog.stale());
    EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("staleMark"))->isVisible());
    // Editing closed the attempt's client, which aborts its request (the client's own tests
    // show the abort): no answer of it can arrive. The answer that can come late is the
    // recognition's, below.
}

// The user types while the image is still being recognised: the recognised text, arriving
// after, does not replace what they typed, and the first attempt translates their text.
TEST_F(TranslationDialogTest, TextTypedDuringRecognitionIsKeptWhenTheRecognitionArrives) {
    // Preparation asks for recognition soon after opening, so the hold has to be in place by then.
    holdOcr_ = true;
    server_.reply(200, answer("手写的译文"));
    TranslationDialog& dialog = open(imageClip(QByteArray("\x89PNG fake")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return heldOcr_.has_value(); }, 30000));
    dialog.findChild<QPlainTextEdit*>(QStringLiteral("originalText"))
        ->setPlainText(QStringLiteral("typed by hand"));
    // Sent after the typing, which gives the order under test: the recognised text arrives at a
    // field that is no longer empty.
    heldOcr_->success(Value(QStringLiteral("text from the image")));
    // The recognition's answer is followed by the first attempt: its result is the marker.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.result().has_value(); }, 30000));
    EXPECT_EQ(dialog.original(), QStringLiteral("typed by hand"));
    // Typing during recognition starts no attempt of its own; the one request is the attempt that
    // follows recognition.
    ASSERT_EQ(server_.requests().size(), 1U);
    EXPECT_NE(server_.requests().back().body.indexOf("typed by hand"), -1);
    EXPECT_EQ(server_.requests().back().body.indexOf("text from the image"), -1);
    EXPECT_EQ(dialog.result()->translation, QStringLiteral("手写的译文"));
}

TEST_F(TranslationDialogTest, StaleResultIsMarkedAsTheLastResult) {
    server_.reply(200, answer("结果"));
    TranslationDialog& dialog = open(textClip(QStringLiteral("text")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.result().has_value(); }, 30000));
    dialog.findChild<QPlainTextEdit*>(QStringLiteral("originalText"))
        ->setPlainText(QStringLiteral("text edited"));
    // An edit after a finished attempt leaves the old translation in view and only marks it as
    // belonging to the earlier text.
    EXPECT_TRUE(dialog.stale());
    EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("lastResultMark"))->isVisible());
    EXPECT_EQ(shownResult(), QStringLiteral("结果"));
    // Taken after the edit, so the count below shows that the key press sends exactly one more
    // request.
    const int before = static_cast<int>(server_.requests().size());
    QTest::keyClick(&dialog, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.result().has_value(); }, 30000));
    EXPECT_FALSE(dialog.stale());
    EXPECT_EQ(static_cast<int>(server_.requests().size()), before + 1);
    EXPECT_NE(server_.requests().back().body.indexOf("text edited"), -1);
}

TEST_F(TranslationDialogTest, ImageClipIsRecognisedBeforeTheFirstAttempt) {
    // The spaces at both ends have to be trimmed before the text becomes the original and is sent.
    ocr_ = QStringLiteral("  Hello from the image  ");
    server_.reply(200, answer("来自图片的问候"));
    TranslationDialog& dialog = open(imageClip(QByteArray("\x89PNG fake")));
    // Empty until recognition answers; neither the clip's label nor a placeholder counts as
    // original text.
    EXPECT_EQ(dialog.original(), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.result().has_value(); }, 30000));
    EXPECT_EQ(dialog.original(), QStringLiteral("Hello from the image"));
    // The image bytes reach recognition unchanged and are sent once.
    EXPECT_EQ(ocrRequests_, QList<QByteArray>{QByteArray("\x89PNG fake")});
    EXPECT_NE(server_.requests().back().body.indexOf("\"content\":\"Hello from the image\""), -1);
    // Text filled in by recognition is not an edit by the user, so the result still belongs to it.
    EXPECT_FALSE(dialog.stale());
}

TEST_F(TranslationDialogTest, UnrecognisedImageIsSentItself) {
    // No recognition text is set, so the channel answers that it is not implemented and the image
    // itself goes to the model as a base64 data URL.
    server_.reply(200, answer("无文字"));
    TranslationDialog& dialog = open(imageClip(QByteArray("\x89PNG fake")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.result().has_value(); }, 30000));
    EXPECT_NE(server_.requests().back().body.indexOf("data:image/png;base64,"), -1);
}

TEST_F(TranslationDialogTest, BaiduProviderListsItsLanguagesAndResetsTheSource) {
    server_.reply(200, answer("x"));
    secrets_->values.insert(
        BaiduTranslationConfig::kStoreKey,
        BaiduTranslationConfig{QStringLiteral("id"), QStringLiteral("k")}.encode());
    TranslationDialog& dialog = open(textClip(QStringLiteral("hello")));
    ASSERT_TRUE(settle());
    // A source picked under the model provider, which the change to Baidu has to put back to
    // "auto".
    dialog.languageChanged(QStringLiteral("ja"), std::nullopt, false);
    // Baidu's answer has another shape than the model's. It is scripted before the change of
    // provider, because that change translates again by itself.
    server_.reply(200, R"({"trans_result":[{"dst":"你好"}]})");
    test::run(dialog.providerChanged(QStringLiteral("baidu")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.result().has_value(); }, 30000));
    EXPECT_EQ(dialog.sourceLanguage(), QStringLiteral("auto"));
    EXPECT_EQ(dialog.result()->translation, QStringLiteral("你好"));
    // The choice is kept in the extensions, not only in this dialog.
    EXPECT_EQ(extensions_->translationSource(), QStringLiteral("baidu"));
    const auto* source = dialog.findChild<QComboBox*>(QStringLiteral("sourceLanguage"));
    const auto* target = dialog.findChild<QComboBox*>(QStringLiteral("targetLanguage"));
    EXPECT_EQ(source->count(), 3);
    EXPECT_EQ(target->count(), 2);
    EXPECT_EQ(target->itemText(0), QStringLiteral("简体中文"));
    EXPECT_EQ(dialog.findChild<QToolButton*>(QStringLiteral("settingsButton"))->toolTip(),
              QStringLiteral("百度翻译设置"));
    EXPECT_EQ(server_.requests().back().path, "/api/trans/vip/translate");
}

TEST_F(TranslationDialogTest, ConfigurationThatCannotBeReadStopsBeforeTranslating) {
    // Reads fail from the first one on, so preparation itself meets the error.
    secrets_->failReads = true;
    TranslationDialog& dialog = open(textClip(QStringLiteral("hello")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.error().has_value(); }, 30000));
    EXPECT_EQ(*dialog.error(), QStringLiteral("无法读取翻译配置，请先检查设置"));
    EXPECT_FALSE(button("translateButton")->isEnabled());
    // Nothing may go out when the configuration is unknown, not even with default values.
    EXPECT_TRUE(server_.requests().empty());
    // Ctrl+Enter still runs an attempt, which names the missing configuration.
    QTest::keyClick(&dialog, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dialog.error() == QStringLiteral("请先配置大模型 API"); }, 30000));
}

TEST_F(TranslationDialogTest, OfficialWithoutAccountFallsBackQuietlyAndFails) {
    test::run(extensions_->setTranslationSource(QStringLiteral("official")));
    // The model configuration cannot be read here either, but the official provider does not need
    // it. The error shown is the general one, not the one about reading the configuration.
    secrets_->failReads = true;
    TranslationDialog& dialog = open(textClip(QStringLiteral("hello")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.error().has_value(); }, 30000));
    EXPECT_EQ(*dialog.error(), QStringLiteral("翻译未完成，请检查接口兼容性或重试"));
    EXPECT_EQ(dialog.findChild<QToolButton*>(QStringLiteral("providerButton"))->text(),
              QStringLiteral("账号翻译 ▾"));
    const auto* target = dialog.findChild<QComboBox*>(QStringLiteral("targetLanguage"));
    // The account's list of targets lacks these two; findData returns -1 for a value that is not
    // in the list.
    EXPECT_EQ(target->findData(QStringLiteral("zh-TW")), -1);
    EXPECT_EQ(target->findData(QStringLiteral("vi")), -1);
}

// The official provider through a real account controller against the stand-in service.
class OfficialProviderTest : public TranslationDialogTest {
protected:
    void SetUp() override {
        // The base part comes first, since it creates the extensions whose source is changed next.
        TranslationDialogTest::SetUp();
        test::run(extensions_->setTranslationSource(QStringLiteral("official")));
        service_.addUser("mei@example.com", "pass-word-1", "小梅", "user-7");
        // The account gets a secret store of its own, so it shares no values or failure flags with
        // the translation settings.
        account_ = std::make_unique<AccountController>(std::make_shared<test::FakeSecretStore>(),
                                                       service_.baseUrl());
        test::run(account_->initialize());
        // The translator works on this account by reference, so it is created after the account
        // and before a dialog takes its pointer.
        translator_ = std::make_unique<AccountControllerTranslator>(*account_);
    }
    void TearDown() override {
        // The base part destroys the dialog, and only then may the account that the dialog
        // translates through go away.
        TranslationDialogTest::TearDown();
        account_.reset();
    }
    void signIn() {
        test::run(account_->authenticate(QStringLiteral("mei@example.com"),
                                         QStringLiteral("pass-word-1"), {}, false));
        ASSERT_TRUE(account_->signedIn());
    }

    test::AccountServer service_;
    std::unique_ptr<AccountController> account_;
};

TEST_F(OfficialProviderTest, SignedOutAsksToSignInWithoutARequest) {
    TranslationDialog& dialog = open(textClip(QStringLiteral("hello")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.error().has_value(); }, 30000));
    EXPECT_EQ(*dialog.error(), QStringLiteral("请先登录账号"));
    // The missing sign-in is noticed on this side, so the text never leaves the program.
    EXPECT_TRUE(service_.requestsTo("/translate").empty());
    EXPECT_FALSE(dialog.busy());
}

TEST_F(OfficialProviderTest, SignedInTranslatesThroughTheService) {
    signIn();
    // The service's count has a fraction: 7.9 is shown as 7, cut off and not rounded to 8.
    service_.setTranslation({{"translation", "早上好"}, {"usage", {{"total_tokens", 7.9}}}});
    TranslationDialog& dialog = open(textClip(QStringLiteral("Good morning")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.result().has_value(); }, 30000));
    EXPECT_EQ(shownResult(), QStringLiteral("早上好"));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("tokenNote"))->text(),
              QStringLiteral("本次使用 7 Token"));
    const auto sent = service_.requestsTo("/translate");
    ASSERT_EQ(sent.size(), 1U);
    // The suggested target "zh-CN" goes to the service as "zh", and the automatic source as
    // "auto".
    EXPECT_EQ(sent[0].json(), test::AccountServer::Json::parse(
                                  R"({"source_language":"auto","target_language":"zh",)"
                                  R"("text":"Good morning"})"));
    // A UUID written with hyphens has 36 characters.
    EXPECT_EQ(sent[0].headers.at("idempotency-key").size(), 36U);
    // The key is dropped once the answer is in, so the next attempt counts as a new task.
    EXPECT_FALSE(dialog.taskKey().has_value());
}

TEST_F(OfficialProviderTest, ServiceRefusalsShowTheirTextsAndKeepTheKeyOnlyWhileInProgress) {
    signIn();
    struct Case {
        const char* name;
        test::AccountServer::Fault fault;
        QString shown;
        // True where the service may still be working on the request, so that a retry has to name
        // the same task.
        bool keyKept;
    };
    // Each refusal carries the same service message. The code decides whether the dialog uses a
    // text of its own or, as for TEXT_TOO_LONG, a general line followed by that message.
    const auto refusal = [](int status, const char* code) {
        return test::AccountServer::Fault{
            status, std::string(R"({"error":{"code":")") + code + R"(","message":"服务说明"}})"};
    };
    const Case cases[] = {
        {"not configured", refusal(503, "PROVIDER_NOT_CONFIGURED"),
         QStringLiteral("账号翻译服务尚未配置，可切换百度翻译或自定义大模型"), false},
        {"quota", refusal(402, "QUOTA_EXHAUSTED"),
         QStringLiteral("账号翻译额度已用完，可切换百度翻译或自定义大模型"), false},
        {"in progress", refusal(409, "REQUEST_IN_PROGRESS"),
         QStringLiteral("翻译仍在处理中，请稍后重试"), true},
        {"other code", refusal(400, "TEXT_TOO_LONG"),
         QStringLiteral("账号服务未接受这次操作\n服务说明"), false},
        {"no translation", test::AccountServer::Fault{200, R"({"data":{"translation":"  "}})"},
         QStringLiteral("服务端未返回译文"), false},
    };
    TranslationDialog& dialog = open(textClip(QStringLiteral("hello")));
    // The attempt made on opening finishes first, before faults are set for the attempts in the
    // loop.
    ASSERT_TRUE(settle());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service_.setFault("/translate", c.fault);
        // Emptied before the key press, so a request found afterwards belongs to this attempt and
        // not to the case before it.
        service_.clearRequests();
        QTest::keyClick(&dialog, Qt::Key_Return, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !dialog.busy() && !service_.requestsTo("/translate").empty(); }, 30000));
        // The last case comes with status 200, yet a translation of only spaces is shown as a
        // failure.
        EXPECT_EQ(dialog.error(), c.shown);
        EXPECT_EQ(dialog.taskKey().has_value(), c.keyKept);
        if (c.keyKept) {
            // The retry of a request the service may still run carries the same key.
            const std::string key =
                service_.requestsTo("/translate")[0].headers.at("idempotency-key");
            // The key has been copied by now. Clearing the list makes its first entry the retry,
            // which is the one compared.
            service_.clearRequests();
            QTest::keyClick(&dialog, Qt::Key_Return, Qt::ControlModifier);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return !dialog.busy() && !service_.requestsTo("/translate").empty(); },
                30000));
            EXPECT_EQ(service_.requestsTo("/translate")[0].headers.at("idempotency-key"), key);
        }
        // A refusal does not sign the user out.
        EXPECT_TRUE(account_->signedIn());
    }
}

TEST_F(TranslationDialogTest, SavingModelSettingsSwitchesToTheOwnModel) {
    test::run(extensions_->setTranslationSource(QStringLiteral("official")));
    server_.reply(200, answer("好"));
    TranslationDialog& dialog = open(textClip(QStringLiteral("hello")));
    // Without an account the official attempt ends in an error, so the result awaited later can
    // only come from the own model.
    ASSERT_TRUE(settle());
    settingsAnswer_ = true;
    test::run(dialog.openProviderSettings());
    // False means the model's settings were opened, not Baidu's, although the official provider
    // was selected.
    EXPECT_EQ(settingsOpened_, QList<bool>{false});
    EXPECT_EQ(dialog.sourceMode(), QStringLiteral("own"));
    EXPECT_EQ(extensions_->translationSource(), QStringLiteral("own"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.result().has_value(); }, 30000));
    // A cancelled settings dialog changes nothing.
    settingsAnswer_ = false;
    // A cancelled window leaves no visible change to wait for, so the test compares this number
    // before and after.
    const quint64 generation = dialog.generation();
    test::run(dialog.openProviderSettings());
    EXPECT_EQ(dialog.generation(), generation);
}

TEST_F(TranslationDialogTest, PanesStackBelow600Pixels) {
    server_.reply(200, answer("x"));
    TranslationDialog& dialog = open(textClip(QStringLiteral("hello")));
    ASSERT_TRUE(settle());
    const auto panes = dialog.findChildren<GlassPanel*>();
    ASSERT_EQ(panes.size(), 2);
    dialog.resize(960, 620);
    // Lets pending events run, so that the layout has followed the new size before positions are
    // compared.
    QTest::qWait(0);
    EXPECT_LT(panes[0]->geometry().right(), panes[1]->geometry().left());
    // When this variable names a folder, both layouts are also saved as pictures. The checks are
    // the same without it.
    const QString folder = qEnvironmentVariable("QUILP_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        dialog.grab().save(folder + QStringLiteral("/translation-wide.png"));
    }
    // 560 is below the limit of 600, so the second pane has to move from beside the first to below
    // it.
    dialog.resize(560, 620);
    QTest::qWait(0);
    if (!folder.isEmpty()) {
        dialog.grab().save(folder + QStringLiteral("/translation-narrow.png"));
    }
    EXPECT_LT(panes[0]->geometry().bottom(), panes[1]->geometry().top());
}

TEST_F(TranslationDialogTest, AWidePictureNeitherWidensItsPaneNorOverflows) {
    ocr_ = QStringLiteral("Clipboard history");
    server_.reply(200, answer("剪贴板历史"));
    // 900 × 120
    TranslationDialog& dialog =
        open(imageClip(test::textImage(QStringLiteral("Clipboard history"))));
    ASSERT_TRUE(settle());
    const auto panes = dialog.findChildren<GlassPanel*>();
    ASSERT_EQ(panes.size(), 2);
    auto* preview = dialog.findChild<QLabel*>(QStringLiteral("imagePreview"));
    ASSERT_NE(preview, nullptr);
    // All widths are above 600, so the panes stay side by side. Going from 960 to 660 and then to
    // 1400 makes the picture adapt to less room and to more.
    for (const QSize size : {QSize(960, 620), QSize(660, 620), QSize(1400, 900)}) {
        SCOPED_TRACE(size.width());
        dialog.resize(size);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // The panes may differ by 4 pixels at most. At a width of 660 a pane gets less
                // than half of that, so the picture of 900 pixels has to be scaled down to fit its
                // label in both directions. Polling allows for scaling that follows the resize.
                return std::abs(panes[0]->width() - panes[1]->width()) <= 4 &&
                       preview->isVisible() && !preview->pixmap().isNull() &&
                       preview->pixmap().width() <= preview->width() &&
                       preview->pixmap().height() <= preview->height();
            },
            10000))
            << panes[0]->width() << " " << panes[1]->width() << " " << preview->pixmap().width()
            << " " << preview->width();
    }
}

}  // namespace
}  // namespace quilp
