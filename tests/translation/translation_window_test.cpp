// The translation window mode of the entry, in process: what it makes of each request.
#include "translation/translation_window.h"
#include "common/desktop_channel.h"
#include "common/handoff.h"
#include "common/secret_store.h"
#include "shell/main.h"
#include "store/store.h"
#include "support/future.h"
#include "support/temp_folder.h"
#include "translation/translation_dialog.h"
#include "translation/translation_settings_dialog.h"
#include "ui/glass_theme.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace quilp {
namespace {

// Every test starts from a fresh database with one live and one deleted record, and from a plain
// window that the entry fills. A test writes its request with request() and hands the path to
// start(), then looks for the outcome among the children of window_: a TranslationDialog or the
// failure label.
class TranslationWindowTest : public ::testing::Test {
protected:
    TranslationWindowTest() {
        // The zero margins let the page take the full width of the window. The narrowest-window
        // test relies on this when it waits for the dialog to be exactly as wide as the window's
        // minimum.
        auto* layout = new QVBoxLayout(&window_);
        layout->setContentsMargins(0, 0, 0, 0);
        database_ = folder_.file(QStringLiteral("marrowby.sqlite"));
        auto store = test::wait(ClipStore::open(database_));
        textId_ = test::wait(store->save(std::nullopt, QStringLiteral("Good morning")));
        deletedId_ = test::wait(store->save(std::nullopt, QStringLiteral("gone soon")));
        test::wait(store->modify(deletedId_, true, std::nullopt));
        // The store is closed before any test runs, because the entry is given the same file by
        // its path in the request.
        test::wait(store->close());
    }

    // Takes raw bytes rather than a TranslationRequest so that malformed requests can be written
    // too. The folder is noted in folders_ for the destructor, in case the entry leaves it behind.
    QString request(const QByteArray& json) {
        const QString handoff = writeHandoffFolder(QStringLiteral("quilp-translation-"),
                                                   {{QStringLiteral("request.json"), json}});
        folders_ << handoff;
        return QDir(handoff).filePath(QStringLiteral("request.json"));
    }

    // The start-failure text, or none when the dialog came up.
    std::optional<QString> start(const QString& requestPath) {
        // Runs the entry to its end before looking, so the page it made is already in window_. The
        // failure label is told apart by its object name alone.
        test::run(runApplication({QStringLiteral("--translation-window"), requestPath}, &window_,
                                 &channel_));
        const auto* text = window_.findChild<QLabel*>(QStringLiteral("startFailureText"));
        return text != nullptr ? std::optional(text->text()) : std::nullopt;
    }

    ~TranslationWindowTest() override {
        for (const QString& folder : folders_) {
            QDir(folder).removeRecursively();
        }
    }

    // Members are destroyed in reverse order, so window_ with its dialog goes before the folder
    // that holds the database.
    test::TempFolder folder_;
    QString database_;
    QString textId_;
    QString deletedId_;
    QStringList folders_;
    QWidget window_;
    DesktopChannel channel_;
};

TEST_F(TranslationWindowTest, RecordRequestOpensTheDialogAndConsumesTheRequest) {
    const QString path =
        request(TranslationRequest{database_, textId_, std::nullopt, std::nullopt}.encode());
    EXPECT_EQ(start(path), std::nullopt);
    // The request and its hand-off folder are gone once read.
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(path).path()));
    EXPECT_EQ(window_.windowTitle(), QStringLiteral("Quilp · 翻译"));
    EXPECT_EQ(window_.size(), QSize(960, 620));
    EXPECT_TRUE(window_.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    const auto* dialog = window_.findChild<TranslationDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->original(), QStringLiteral("Good morning"));
    EXPECT_EQ(dialog->target(), QStringLiteral("zh-CN"));
}

// Made as narrow as it goes, the window shows the panes one above the other, everything still
// fits, and the title stands out above the rest.
TEST_F(TranslationWindowTest, AtItsNarrowestThePanesStackUnderALargerTitle) {
    ASSERT_EQ(
        start(request(TranslationRequest{database_, textId_, std::nullopt, std::nullopt}.encode())),
        std::nullopt);
    window_.show();
    window_.resize(window_.minimumSize());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    auto* dialog = window_.findChild<TranslationDialog*>();
    ASSERT_NE(dialog, nullptr);
    // The resize reaches the dialog through events, so its width is waited for. Events still
    // queued after that are then handled, so that the panes are in their final places before they
    // are measured.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->width() == window_.minimumWidth(); }));
    QCoreApplication::processEvents();
    const auto panes = dialog->findChildren<GlassPanel*>();
    ASSERT_EQ(panes.size(), 2);
    // bottom() is the last row inside a rectangle: a pane at 0 with height 100 ends at 99 and the
    // next may start at 100. The strict comparison allows touching panes but no overlap.
    EXPECT_LT(panes[0]->geometry().bottom(), panes[1]->geometry().top());
    EXPECT_LE(dialog->minimumSizeHint().width(), window_.minimumWidth());

    const auto* title = dialog->findChild<QLabel*>(QStringLiteral("translationTitle"));
    ASSERT_NE(title, nullptr);
    // QFontInfo gives the pixel size really in use, even for a font set in points, where
    // QFont::pixelSize() is -1. With a body of 14 px the title needs qRound(18.2), so 18 px or
    // more.
    const int body = QFontInfo(dialog->font()).pixelSize();
    EXPECT_GE(QFontInfo(title->font()).pixelSize(), qRound(body * 1.3)) << "body " << body << " px";
    const QString folder = qEnvironmentVariable("QUILP_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        window_.grab().save(folder + QStringLiteral("/translation-window-narrowest.png"));
    }
}

TEST_F(TranslationWindowTest, ScreenshotRequestCarriesItsTextEvenForADeletedRecord) {
    // The text travels in the request, so the dialog can show it although the record is deleted.
    // The same id without a text ends on the failure page, as the first of the bad requests shows.
    const QString path = request(TranslationRequest{
        database_, deletedId_, QStringLiteral("截图里的文字"), QStringLiteral("screenshot")}
                                     .encode());
    EXPECT_EQ(start(path), std::nullopt);
    EXPECT_EQ(window_.windowTitle(), QStringLiteral("Quilp · 截图翻译"));
    const auto* dialog = window_.findChild<TranslationDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->original(), QStringLiteral("截图里的文字"));
    EXPECT_EQ(dialog->target(), QStringLiteral("en"));
}

TEST_F(TranslationWindowTest, BadRequestsEndOnTheStartFailurePage) {
    const QString missingDatabase = folder_.file(QStringLiteral("elsewhere/marrowby.sqlite"));
    struct Case {
        const char* name;
        QByteArray json;
        // Looked for in the whole failure text. A null string is contained in any text, so cases
        // that give QString() check only the common first line and the absence of a dialog.
        QString contains;
    };
    const Case cases[] = {
        {"deleted record",
         TranslationRequest{database_, deletedId_, std::nullopt, std::nullopt}.encode(),
         QStringLiteral("翻译内容已过期或被删除")},
        {"unknown record",
         TranslationRequest{database_, QString(64, u'0'), std::nullopt, std::nullopt}.encode(),
         QStringLiteral("翻译内容已过期或被删除")},
        {"not JSON", "{\"database\":", QString()},
        {"not an object", "[]", QStringLiteral("翻译请求格式无效")},
        {"no id", R"({"database":"/tmp/x.sqlite"})", QStringLiteral("翻译请求格式无效")},
        {"id not a string", R"({"database":"/tmp/x.sqlite","id":7})",
         QStringLiteral("翻译请求格式无效")},
        {"missing database",
         TranslationRequest{missingDatabase, textId_, std::nullopt, std::nullopt}.encode(),
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QString> failure = start(request(c.json));
        ASSERT_TRUE(failure.has_value());
        EXPECT_TRUE(failure->startsWith(QStringLiteral("Quilp 启动失败，请检查本地存储权限。\n")));
        EXPECT_TRUE(failure->contains(c.contains)) << failure->toStdString();
        EXPECT_EQ(window_.findChild<TranslationDialog*>(), nullptr);
    }
    // A request never makes a database appear.
    EXPECT_FALSE(QFileInfo::exists(missingDatabase));
    // An unreadable request file is a failure too.
    EXPECT_TRUE(start(folder_.file(QStringLiteral("no-such-request.json"))).has_value());
}

// This binary runs on a private bus without any secret service: the dialogs say so, and a secret
// typed in is written nowhere.
TEST(SettingsWithoutSecretService, DialogsShowTheirFailureTexts) {
    const auto secrets = std::make_shared<KeychainSecretStore>();
    TranslationSettingsDialog model(std::make_shared<TranslationSettings>(secrets));
    model.show();
    // The limit of 30 seconds replaces qWaitFor's default of 5. The wait ends as soon as loading()
    // turns false, so a quick failure costs no extra time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.loading(); }, 30000));
    EXPECT_EQ(model.error(), QStringLiteral("无法读取系统安全存储，请检查应用权限后重试"));
    EXPECT_FALSE(model.findChild<QPushButton*>(QStringLiteral("saveButton"))->isEnabled());

    BaiduTranslationSettingsDialog baidu(std::make_shared<BaiduTranslationSettings>(secrets));
    baidu.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !baidu.loading(); }, 30000));
    EXPECT_EQ(baidu.error(), QStringLiteral("无法读取系统安全存储"));
    const QString secret = QStringLiteral("never-on-disk-5c1d");
    baidu.findChild<QLineEdit*>(QStringLiteral("appIdInput"))->setText(QStringLiteral("id"));
    baidu.findChild<QLineEdit*>(QStringLiteral("secretInput"))->setText(secret);
    // Run to its end, so the error read next comes from this save and not from the failed load
    // before it.
    test::run(baidu.save());
    EXPECT_EQ(baidu.error(), QStringLiteral("凭据未保存，请检查系统安全存储"));

    const QString home = qEnvironmentVariable("HOME");
    ASSERT_FALSE(home.isEmpty());
    // Hidden is needed for dot files and for entering dot folders such as .config. Each file is
    // then searched as raw bytes, so binary files count too.
    QDirIterator files(home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        EXPECT_EQ(test::readFile(path).indexOf(secret.toUtf8()), -1) << path.toStdString();
    }
}

}  // namespace
}  // namespace quilp
