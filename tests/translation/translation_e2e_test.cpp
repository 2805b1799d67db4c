// The real Quilp binary in translation-window mode under the test's X display with a window
// manager and compositor, against a chat-completions server on loopback, with the token in a real
// secret service (run through with_secret_service.sh --keyring).
#include "account/extensions.h"
#include "common/handoff.h"
#include "common/secret_store.h"
#include "store/backup.h"
#include "store/store.h"
#include "support/future.h"
#include "support/quilp_process.h"
#include "support/temp_folder.h"
#include "translation/scripted_server.h"
#include "translation/translation_config.h"
#include "translation/translation_window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace quilp {
namespace {

using namespace std::chrono_literals;

const QString kToken = QStringLiteral("sk-e2e-Secret-7f3a91");

class TranslationE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || qgetenv("QUILP_TEST_KEYRING") != "yes") {
            GTEST_SKIP() << "needs an X display and with_secret_service.sh --keyring";
        }
        // A window manager and a compositor, as users have them.
        for (const QString& program : {QStringLiteral("openbox"), QStringLiteral("picom")}) {
            auto* process = new QProcess;
            process->start(program, {});
            helpers_.push_back(process);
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

    void startWindow(const QString& requestPath) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("APPDATA"), folder_.file(QStringLiteral("appdata")));
        quilp_.setProcessEnvironment(environment);
        quilp_.start(test::QuilpProcess::executable(),
                     {QStringLiteral("--translation-window"), requestPath});
        ASSERT_TRUE(quilp_.waitForStarted(10000));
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

}  // namespace
}  // namespace quilp
