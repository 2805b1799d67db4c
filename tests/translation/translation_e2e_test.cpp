// The real Quilp binary in translation-window mode under the test's X display with a window
// manager and compositor, against a chat-completions server on loopback, with the token in a real
// secret service (run through with_secret_service.sh --keyring).
#include "account/account.h"
#include "common/handoff.h"
#include "common/secret_store.h"
#include "store/backup.h"
#include "store/extensions.h"
#include "store/store.h"
#include "support/account_server.h"
#include "support/future.h"
#include "support/quilp_process.h"
#include "support/screenshots.h"
#include "support/temp_folder.h"
#include "support/text_image.h"
#include "translation/scripted_server.h"
#include "translation/translation_config.h"
#include "translation/translation_window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>

#include <gtest/gtest.h>

namespace quilp {
namespace {

using namespace std::chrono_literals;
using test::AccountServer;

const QString kToken = QStringLiteral("sk-e2e-Secret-7f3a91");

// The root window names the window manager's check window; a stale name outlives its manager.
bool windowManagerRunning() {
    const QString property =
        test::runTool(QStringLiteral("xprop"),
                      {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    const qsizetype at = property.indexOf(QStringLiteral("# "));
    return at >= 0 && test::windowGeometry(property.mid(at + 2).trimmed()).has_value();
}

class TranslationE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string problem = test::sandboxProblem();
        ASSERT_TRUE(problem.empty()) << "the translation test refuses to start Quilp: " << problem;
        ASSERT_EQ(qgetenv("QUILP_TEST_KEYRING"), "yes")
            << "run through tests/support/with_secret_service.sh --keyring, as scripts/test does";
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the display of scripts/test";
        // A window manager and a compositor, as users have them, unless the suite runs them.
        // Windows mapped while the window manager starts up can stay unmanaged and unseen, so
        // the test goes on once it manages the screen.
        if (!windowManagerRunning()) {
            for (const QString& program : {QStringLiteral("openbox"), QStringLiteral("picom")}) {
                auto* process = new QProcess;
                process->start(program, {});
                helpers_.push_back(process);
            }
            ASSERT_TRUE(test::waitUntil(windowManagerRunning));
        }
        QDir(folder_.path()).mkpath(QStringLiteral("appdata/Quilp"));
        database_ = folder_.file(QStringLiteral("appdata/Quilp/marrowby.sqlite"));
        auto store = test::wait(ClipStore::open(database_));
        id_ = test::wait(store->save(std::nullopt, QStringLiteral("Good morning, translator")));
        ExtensionController extensions(store);
        test::run(extensions.initialize());
        test::run(extensions.setTranslationSource(QStringLiteral("own")));
        test::wait(store->close());

        TranslationConfig config = TranslationConfig::defaults();
        config.endpoint = server_.url().toString() + QStringLiteral("/v1");
        config.token = kToken;
        TranslationSettings settings(std::make_shared<KeychainSecretStore>());
        test::run(settings.save(config));
    }
    void TearDown() override {
        closeDetachedWindows(QStringLiteral("Quilp · 截图翻译"));
        closeDetachedWindows(QStringLiteral("Quilp · 翻译"));
        if (quilp_.state() != QProcess::NotRunning) {
            quilp_.kill();
            quilp_.waitForFinished(10000);
        }
        for (QProcess* helper : helpers_) {
            helper->kill();
            helper->waitForFinished(10000);
            delete helper;
        }
    }

    void startQuilp(const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("APPDATA"), folder_.file(QStringLiteral("appdata")));
        quilp_.setProcessEnvironment(environment);
        quilp_.start(test::QuilpProcess::executable(), arguments);
        ASSERT_TRUE(quilp_.waitForStarted(10000));
    }
    void startWindow(const QString& requestPath) {
        startQuilp({QStringLiteral("--translation-window"), requestPath});
    }
    // Windows that the translation window processes started by the main process left open.
    void closeDetachedWindows(const QString& title) {
        for (const QString& window : test::visibleWindows(title)) {
            test::runTool(QStringLiteral("xdotool"), {QStringLiteral("windowkill"), window});
        }
    }

    test::TempFolder folder_;
    QString database_;
    QString id_;
    test::ScriptedServer server_;
    QProcess quilp_;
    std::vector<QProcess*> helpers_;
};

TEST_F(TranslationE2eTest, RecordTranslatesThroughTheLocalServerAndTheTokenStaysSecret) {
    server_.reply(
        200, R"({"choices":[{"message":{"content":"早上好，译者"}}],"usage":{"total_tokens":9}})");
    const QString folder = writeHandoffFolder(
        QStringLiteral("quilp-translation-"),
        {{QStringLiteral("request.json"),
          TranslationRequest{database_, id_, std::nullopt, std::nullopt}.encode()}});
    const QString request = QDir(folder).filePath(QStringLiteral("request.json"));
    // Owner-only: nobody else may read or plant a request.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(folder).permissions() & others, QFileDevice::Permissions());
    EXPECT_TRUE(QFileInfo(folder).permissions().testFlag(QFileDevice::WriteOwner));
    startWindow(request);

    ASSERT_TRUE(test::waitUntil([&] { return !server_.requests().empty(); }, 60s))
        << quilp_.readAllStandardError().toStdString();
    const test::ReceivedRequest sent = server_.requests().front();
    EXPECT_EQ(sent.header("authorization"), QByteArray("Bearer ") + kToken.toUtf8());
    EXPECT_NE(sent.body.indexOf(R"("content":"Good morning, translator")"), -1);
    ASSERT_TRUE(test::waitUntil(
        [] { return !test::visibleWindows(QStringLiteral("Quilp · 翻译")).isEmpty(); }, 30s));
    EXPECT_FALSE(QFileInfo::exists(request));
    EXPECT_TRUE(QDir(folder).isEmpty());

    const QString window = test::visibleWindows(QStringLiteral("Quilp · 翻译")).value(0).trimmed();
    test::runTool(QStringLiteral("xdotool"),
                  {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    // "复制译文" sits 171 px from the right and 33 px from the bottom of the 960 × 620 window;
    // pressing it before the answer arrived does nothing, so press until the clipboard holds it.
    const auto clipboard = [] {
        return test::runTool(
            QStringLiteral("xclip"),
            {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    };
    EXPECT_TRUE(test::waitUntil(
        [&] {
            test::runTool(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                           QStringLiteral("789"), QStringLiteral("587"), QStringLiteral("click"),
                           QStringLiteral("1")});
            return clipboard() == QStringLiteral("早上好，译者");
        },
        30s));
    const QString shots = qEnvironmentVariable("QUILP_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        test::runTool(QStringLiteral("import"),
                      {QStringLiteral("-window"), QStringLiteral("root"),
                       QDir(shots).filePath(QStringLiteral("translation-window.png"))});
    }

    // Esc closes the window, and the process ends with 0.
    test::runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(quilp_.waitForFinished(30000));
    EXPECT_EQ(quilp_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quilp_.exitCode(), 0);

    // The token is nowhere but in the secret service.
    const QByteArray token = kToken.toUtf8();
    EXPECT_EQ(quilp_.readAllStandardOutput().indexOf(token), -1);
    EXPECT_EQ(quilp_.readAllStandardError().indexOf(token), -1);
    QFile database(database_);
    ASSERT_TRUE(database.open(QIODevice::ReadOnly));
    EXPECT_EQ(database.readAll().indexOf(token), -1);
    auto store = test::wait(ClipStore::open(database_));
    const QByteArray backup = test::wait(ClipBackup(store).exportBackup());
    EXPECT_NE(backup.indexOf("Good morning, translator"), -1);
    EXPECT_EQ(backup.indexOf(token), -1);
    test::wait(store->close());
    EXPECT_TRUE(
        test::visibleWindows(QStringLiteral(".*") + kToken + QStringLiteral(".*")).isEmpty());
}

// The main process's screenshot-and-translate: a region of the screen showing English text
// becomes an image record, Tesseract reads it, and a translation window titled "Quilp · 截图翻译"
// translates exactly that text through the model server.
TEST_F(TranslationE2eTest, ScreenshotOfEnglishTextOpensTheScreenshotTranslation) {
    {
        auto store = test::wait(ClipStore::open(database_));
        test::wait(
            store->setSetting(QStringLiteral("extensions.v1"),
                              QStringLiteral(R"({"translationSource":"own",)"
                                             R"("translation":{"installed":true,"enabled":true},)"
                                             R"("screenshot":{"installed":true,"enabled":true},)"
                                             R"("notepad":{"installed":true,"enabled":true}})")));
        test::wait(store->close());
    }
    server_.reply(200, R"({"choices":[{"message":{"content":"剪贴板历史 2026"}}]})");

    // What the user photographs: one line of body text on white, in a window of another program.
    const QString sentence = QStringLiteral("Clipboard history 2026");
    QLabel sample(sentence);
    sample.setWindowTitle(QStringLiteral("sample text"));
    sample.setStyleSheet(QStringLiteral("background: white; color: black; padding: 30px;"));
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(40);
    sample.setFont(font);
    // Away from the main window, which opens at the top left.
    sample.move(1300, 700);
    sample.show();
    ASSERT_TRUE(test::waitUntil(
        [&] { return !test::visibleWindows(QStringLiteral("sample text")).isEmpty(); }));
    std::optional<QRect> textArea;
    ASSERT_TRUE(test::waitUntil([&] {
        textArea =
            test::windowGeometry(test::visibleWindows(QStringLiteral("sample text")).value(0));
        return textArea && textArea->width() > 300;
    }));

    // The colour of the screen just inside the sample's white paper.
    const QPoint paper = textArea->topLeft() + QPoint(6, 6);
    const auto paperPixel = [&] {
        const QString pixel = test::runTool(
            QStringLiteral("import"),
            {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
             QStringLiteral("1x1+%1+%2").arg(paper.x()).arg(paper.y()), QStringLiteral("-depth"),
             QStringLiteral("8"), QStringLiteral("txt:-")});
        return pixel.contains(u'#') ? pixel : QString();
    };
    // A mapped window is painted a moment later (later still on a busy machine): the picture
    // Quilp freezes must show the text.
    ASSERT_TRUE(test::waitUntil([&] { return paperPixel().contains(QStringLiteral("#FFFFFF")); }));

    startQuilp({QStringLiteral("--conflict-held")});
    ASSERT_TRUE(test::waitForWindow(QStringLiteral("Quilp"), quilp_.processId()));
    // The selector covers the screen with a veil over a frozen picture of it; it takes the drag
    // once it is painted, so wait until the white around the text is veiled. The hotkeys are
    // registered a moment after the main window shows: press until the selector opens.
    const auto veiled = [&] {
        const QString pixel = paperPixel();
        return !pixel.isEmpty() && !pixel.contains(QStringLiteral("#FFFFFF"));
    };
    ASSERT_TRUE(test::waitUntil(
        [&] {
            test::pressKeys(QStringLiteral("ctrl+shift+e"));
            return test::waitUntil(veiled, 5s);
        },
        60s));

    const QRect region = textArea->adjusted(4, 4, -4, -4);
    test::runTool(
        QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(region.left()), QString::number(region.top()),
         QStringLiteral("mousedown"), QStringLiteral("1")});
    test::runTool(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QString::number(region.center().x()),
                   QString::number(region.center().y())});
    test::runTool(
        QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(region.right()),
         QString::number(region.bottom()), QStringLiteral("mouseup"), QStringLiteral("1")});

    ASSERT_TRUE(test::waitUntil(
        [] { return !test::visibleWindows(QStringLiteral("Quilp · 截图翻译")).isEmpty(); }, 60s))
        << "no screenshot translation window";
    ASSERT_TRUE(test::waitUntil([&] { return !server_.requests().empty(); }, 60s));
    // The original pane held the recognised text: that is what went to the model.
    const QByteArray content = QByteArray(R"("content":")") + sentence.toUtf8() + '"';
    EXPECT_NE(server_.requests().front().body.indexOf(content), -1)
        << server_.requests().front().body.toStdString();
    EXPECT_EQ(test::databaseRows(database_,
                                 QStringLiteral("SELECT COUNT(*) FROM clips WHERE kind = 'image'")),
              QStringList{QStringLiteral("1")});
    const QString shots = qEnvironmentVariable("QUILP_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        test::runTool(QStringLiteral("import"),
                      {QStringLiteral("-window"), QStringLiteral("root"),
                       QDir(shots).filePath(QStringLiteral("screenshot-translation.png"))});
    }
}

// The window as a user sees it, wide and at its narrowest, with a text and an image record, and
// each provider's settings dialog opened from its gear; pictures kept when QUILP_SCREENSHOTS is
// set (scripts/screenshots/take).
TEST_F(TranslationE2eTest, WindowShapesAndSettingsDialogs) {
    server_.reply(200, R"({"choices":[{"message":{"content":"剪贴板历史记录，随时可以找回。"}}],)"
                       R"("usage":{"total_tokens":21}})");
    QString imageId;
    {
        auto store = test::wait(ClipStore::open(database_));
        imageId = test::wait(
            store->save(test::textImage(QStringLiteral("Clipboard history 2026")), std::nullopt));
        test::wait(store->close());
    }
    const struct {
        const char* name;
        QString id;
        QString source;
        QString dialog;
        QString sent;  // what the model server must receive; empty: nothing is sent
    } cases[] = {
        {"text", id_, QStringLiteral("own"), QStringLiteral("大模型 API 设置"),
         QStringLiteral("Good morning, translator")},
        {"image", imageId, QStringLiteral("own"), QStringLiteral("大模型 API 设置"),
         QStringLiteral("Clipboard history 2026")},
        {"baidu", id_, QStringLiteral("baidu"), QStringLiteral("百度翻译设置"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto store = test::wait(ClipStore::open(database_));
            ExtensionController extensions(store);
            test::run(extensions.initialize());
            test::run(extensions.setTranslationSource(c.source));
            test::wait(store->close());
        }
        const size_t before = server_.requests().size();
        const QString folder = writeHandoffFolder(
            QStringLiteral("quilp-translation-"),
            {{QStringLiteral("request.json"),
              TranslationRequest{database_, c.id, std::nullopt, std::nullopt}.encode()}});
        startWindow(QDir(folder).filePath(QStringLiteral("request.json")));
        ASSERT_TRUE(test::waitForWindow(QStringLiteral("Quilp · 翻译"), quilp_.processId(), 60s));
        const QString window =
            test::visibleWindows(QStringLiteral("Quilp · 翻译"), quilp_.processId()).value(0);
        if (!c.sent.isEmpty()) {
            ASSERT_TRUE(test::waitUntil([&] { return server_.requests().size() > before; }, 60s));
            const QByteArray content = QByteArray(R"("content":")") + c.sent.toUtf8() + '"';
            EXPECT_NE(server_.requests().back().body.indexOf(content), -1)
                << server_.requests().back().body.toStdString();
        }
        test::keepSettledScreenshot(
            QStringLiteral("translation-%1-wide").arg(QLatin1String(c.name)));

        // The narrowest the window goes.
        test::runTool(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), window,
                                                  QStringLiteral("660"), QStringLiteral("460")});
        ASSERT_TRUE(test::waitUntil([&] {
            const std::optional<QRect> shape = test::windowGeometry(window);
            return shape && shape->width() == 660 && shape->height() == 460;
        }));
        test::keepSettledScreenshot(
            QStringLiteral("translation-%1-narrow").arg(QLatin1String(c.name)));

        // The gear at the title row's right end opens the provider's settings.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                test::runTool(QStringLiteral("xdotool"),
                              {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                               QStringLiteral("628"), QStringLiteral("30"), QStringLiteral("click"),
                               QStringLiteral("1")});
                return test::waitForWindow(c.dialog, quilp_.processId(), 5s);
            },
            60s));
        test::keepSettledScreenshot(
            QStringLiteral("translation-%1-settings").arg(QLatin1String(c.name)));
        const QString dialog = test::visibleWindows(c.dialog, quilp_.processId()).value(0);
        test::runTool(QStringLiteral("xdotool"),
                      {QStringLiteral("windowactivate"), QStringLiteral("--sync"), dialog});
        test::pressKeys(QStringLiteral("Escape"));
        ASSERT_TRUE(test::waitUntil(
            [&] { return test::visibleWindows(c.dialog, quilp_.processId()).isEmpty(); }));
        test::runTool(QStringLiteral("xdotool"),
                      {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        test::pressKeys(QStringLiteral("Escape"));
        ASSERT_TRUE(quilp_.waitForFinished(30000));
        EXPECT_EQ(quilp_.exitCode(), 0);
    }
}

// The "official" provider on the real binary: the account service is the stand-in, the session
// lives in the secret service, and the translation window is the one the main window's translate
// button starts.
class OfficialTranslationE2eTest : public TranslationE2eTest {
protected:
    void SetUp() override {
        TranslationE2eTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        account_.addUser("mei@example.com", "correct horse battery", "小梅", "user-42");
        account_.setTranslation(AccountServer::Json{{"translation", "早上好，译者（账号翻译）"},
                                                    {"usage", {{"total_tokens", 17}}}});
        auto store = test::wait(ClipStore::open(database_));
        test::wait(store->setSetting(AccountController::kEndpointSetting, account_.baseUrl()));
        ExtensionController extensions(store);
        test::run(extensions.initialize());
        test::run(extensions.setTranslationSource(QStringLiteral("official")));
        test::wait(store->close());
        // Nothing of an earlier test stays in the shared secret service.
        test::run(KeychainSecretStore().write(QStringLiteral("Quilp.account.v1"), QString()));
    }

    // A session made by signing in here, stored through the secret service the binary reads.
    void signIn() {
        AccountController account(std::make_shared<KeychainSecretStore>(), account_.baseUrl());
        test::run(account.initialize());
        test::run(account.authenticate(QStringLiteral("mei@example.com"),
                                       QStringLiteral("correct horse battery"), {}, false));
        ASSERT_TRUE(account.signedIn());
        token_ = sessionToken();
    }
    std::string sessionToken() {
        const std::optional<QString> text =
            test::run(KeychainSecretStore().read(QStringLiteral("Quilp.account.v1")));
        const auto record =
            AccountServer::Json::parse(text.value_or(QStringLiteral("{}")).toStdString());
        return record.value("token", std::string());
    }

    // The main window with the record as its first card, then its translate button pressed until
    // the translation window shows.
    QString openFromTheCard() {
        // The display's clipboard may hold an earlier test's text, which Quilp records at start:
        // offering the record's own text keeps it the first card.
        test::copyToClipboard("Good morning, translator");
        startQuilp({QStringLiteral("--conflict-held")});
        EXPECT_TRUE(test::waitForWindow(QStringLiteral("Quilp"), quilp_.processId()));
        std::optional<QRect> window;
        EXPECT_TRUE(
            test::waitUntil([&] { return (window = test::quilpWindow(false)).has_value(); }));
        if (!window) {
            return {};
        }
        // The first text card's "译", read off the card's layout (from the client area's top-left
        // corner; without a tray a status line sits above the cards).
        const QPoint button = window->topLeft() + QPoint(305, 331);
        const bool shown = test::waitUntil(
            [&] {
                test::click(button, 1);
                return test::waitForWindow(kTitle, std::nullopt, 5s);
            },
            90s);
        EXPECT_TRUE(shown) << "no translation window";
        return test::visibleWindows(kTitle).value(0).trimmed();
    }

    // The result pane's text, selected and copied the way a user does.
    QString resultText(const QString& window, const QString& expected) {
        QString text;
        test::waitUntil(
            [&] {
                test::runTool(QStringLiteral("xdotool"),
                              {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
                test::runTool(QStringLiteral("xdotool"),
                              {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                               QStringLiteral("700"), QStringLiteral("300"),
                               QStringLiteral("click"), QStringLiteral("1")});
                test::pressKeys(QStringLiteral("ctrl+a"));
                test::pressKeys(QStringLiteral("ctrl+c"));
                text = test::clipboardText();
                return text == expected;
            },
            60s);
        return text;
    }

    const QString kTitle = QStringLiteral("Quilp · 翻译");
    AccountServer account_;
    std::string token_;
};

TEST_F(OfficialTranslationE2eTest, SignedInTranslatesThroughTheAccountService) {
    signIn();
    ASSERT_FALSE(token_.empty());
    const QString window = openFromTheCard();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return !account_.requestsTo("/translate").empty(); }, 60s));
    const AccountServer::Request sent = account_.requestsTo("/translate").front();
    EXPECT_EQ(sent.headers.at("authorization"), "Bearer " + token_);
    EXPECT_EQ(sent.json()["text"], "Good morning, translator");
    EXPECT_EQ(sent.headers.count("idempotency-key"), 1u);
    EXPECT_TRUE(server_.requests().empty());  // the own model server is not asked
    EXPECT_EQ(resultText(window, QStringLiteral("早上好，译者（账号翻译）")),
              QStringLiteral("早上好，译者（账号翻译）"));
    test::keepSettledScreenshot(QStringLiteral("translation-official"));
    EXPECT_EQ(QByteArray(quilp_.readAllStandardError()).indexOf(QByteArray::fromStdString(token_)),
              -1);
}

TEST_F(OfficialTranslationE2eTest, SignedOutAsksToSignInAndSendsNothing) {
    const QString window = openFromTheCard();
    ASSERT_FALSE(window.isEmpty());
    EXPECT_EQ(resultText(window, QStringLiteral("请先登录账号")), QStringLiteral("请先登录账号"));
    test::keepSettledScreenshot(QStringLiteral("translation-official-signed-out"));
    EXPECT_TRUE(account_.requestsTo("/translate").empty());
    EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace quilp
