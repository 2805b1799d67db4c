/*
 * Works the two settings dialogs, for a model API and for Baidu, through their own widgets and
 * checks the error shown, whether the dialog stays open and what was stored. Loading and saving
 * are asynchronous, so a test waits for loading to end before it touches a field, and for a save
 * to finish before it looks. The fake secret store's flags make reads fail, writes fail or writes
 * vanish, and tests switch them while a dialog is open.
 */
#include "common/async.h"
#include "support/fake_secret_store.h"
#include "support/future.h"
#include "translation/translation_settings_dialog.h"
#include "ui/glass_theme.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quilp {
namespace {

// Widgets are found by object name and type. A renamed one yields null, and the callers use the
// result without a check.
template <typename T>
T* child(QWidget& parent, const char* name) {
    return parent.findChild<T*>(QString::fromLatin1(name));
}

// Saves what the widget looks like when QUILP_SCREENSHOT_DIR names a folder, for looking at.
void keepScreenshot(QWidget& widget, const QString& name) {
    const QString folder = qEnvironmentVariable("QUILP_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        widget.grab().save(folder + QLatin1Char('/') + name);
    }
}

// isVisible is also false once the dialog itself is closed, so an empty answer means no error on
// screen, not that the label holds no text.
QString errorShown(QWidget& dialog) {
    auto* line = child<QLabel>(dialog, "errorLine");
    return line->isVisible() ? line->text() : QString();
}

void type(QLineEdit* input, const QString& text) {
    // Typed as a user would, so textEdited fires for each keystroke.
    for (const QChar c : text) {
        // The line edit inserts the event's text at its cursor, so the unknown key code does not
        // matter. setText would not do here, as it does not emit textEdited.
        QTest::sendKeyEvent(QTest::Click, input, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The token is not empty, so that clearing it can be seen. The value goes straight into
        // the store's map, which leaves the write counter at zero.
        TranslationConfig config = TranslationConfig::defaults();
        config.token = QStringLiteral("sk-vendor");
        secrets_->values.insert(TranslationConfig::kStoreKey, config.encode());
    }
    // Returns when loading has ended, whether it succeeded or not, so the test of an unreadable
    // store can use it too.
    std::unique_ptr<TranslationSettingsDialog> openModel() {
        auto dialog = std::make_unique<TranslationSettingsDialog>(
            std::make_shared<TranslationSettings>(secrets_));
        dialog->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->loading(); }, 10000));
        return dialog;
    }
    std::shared_ptr<test::FakeSecretStore> secrets_ = std::make_shared<test::FakeSecretStore>();
};

TEST_F(SettingsDialogTest, LoadsTheStoredConfiguration) {
    auto dialog = openModel();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("大模型 API 设置"));
    EXPECT_EQ(dialog->width(), 620);
    EXPECT_EQ(child<QLineEdit>(*dialog, "endpointInput")->text(),
              TranslationConfig::defaults().endpoint);
    EXPECT_EQ(child<QLineEdit>(*dialog, "tokenInput")->text(), QStringLiteral("sk-vendor"));
    EXPECT_EQ(child<QLineEdit>(*dialog, "tokenInput")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(child<QLineEdit>(*dialog, "maxTokensInput")->text(), QStringLiteral("8192"));
    EXPECT_TRUE(child<QCheckBox>(*dialog, "visionSwitch")->isChecked());
    EXPECT_TRUE(child<QPushButton>(*dialog, "saveButton")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(*dialog, "reloadButton")->isVisible());
    keepScreenshot(*dialog, QStringLiteral("model-settings.png"));
    auto* eye = child<QToolButton>(*dialog, "tokenEye");
    EXPECT_EQ(eye->toolTip(), QStringLiteral("显示 Token"));
    QTest::mouseClick(eye, Qt::LeftButton);
    EXPECT_EQ(child<QLineEdit>(*dialog, "tokenInput")->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(eye->toolTip(), QStringLiteral("隐藏 Token"));
}

TEST_F(SettingsDialogTest, ChangingTheOriginClearsTheToken) {
    auto dialog = openModel();
    auto* endpoint = child<QLineEdit>(*dialog, "endpointInput");
    auto* token = child<QLineEdit>(*dialog, "tokenInput");
    // Only the path changes: the token stays.
    endpoint->setCursorPosition(endpoint->text().size());
    type(endpoint, QStringLiteral("/x"));
    EXPECT_EQ(token->text(), QStringLiteral("sk-vendor"));
    EXPECT_EQ(errorShown(*dialog), QString());
    // Typing a new host: the first keystroke that changes the origin clears the token, and an
    // input that is no URL at all keeps the recorded origin.
    endpoint->clear();
    type(endpoint, QStringLiteral("http:/"));
    EXPECT_EQ(token->text(), QStringLiteral("sk-vendor"));
    type(endpoint, QStringLiteral("/l"));
    EXPECT_EQ(token->text(), QString());
    EXPECT_EQ(errorShown(*dialog), QStringLiteral("服务地址已变更，请重新填写对应平台的 Token"));
    type(endpoint, QStringLiteral("ocalhost:11434"));
    // Filled in only after host and port are complete, because further characters there make
    // another origin and would clear it again.
    token->setText(QStringLiteral("local"));
    type(endpoint, QStringLiteral("/v1"));
    EXPECT_EQ(token->text(), QStringLiteral("local"));
    // Back to the vendor's defaults: another origin again.
    QTest::mouseClick(child<QPushButton>(*dialog, "defaultsButton"), Qt::LeftButton);
    EXPECT_EQ(token->text(), QString());
    EXPECT_EQ(endpoint->text(), TranslationConfig::defaults().endpoint);
    // The origin is the default one by now, so a second press does not change it and must leave
    // the token alone.
    token->setText(QStringLiteral("again"));
    QTest::mouseClick(child<QPushButton>(*dialog, "defaultsButton"), Qt::LeftButton);
    EXPECT_EQ(token->text(), QStringLiteral("again"));
}

// However short the window, a failure stands whole inside it, not below the scrolled form.
TEST_F(SettingsDialogTest, AFailureIsReadWholeInAShortWindow) {
    auto dialog = openModel();
    dialog->resize(dialog->width(), 260);
    child<QLineEdit>(*dialog, "maxTokensInput")->clear();
    test::run(dialog->save());
    auto* line = child<QLabel>(*dialog, "errorLine");
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->isVisible(); }));
    // Lets pending layout work finish; the sizes below could otherwise be those from before the
    // line appeared.
    QCoreApplication::processEvents();
    const QRect shown(line->mapTo(dialog.get(), QPoint()), line->size());
    EXPECT_TRUE(dialog->rect().contains(shown)) << "the line lies outside the window";
    EXPECT_GE(line->height(), line->heightForWidth(line->width())) << "the line is cut";
    // A label within the window's bounds can still be clipped by a parent, such as a scroll area.
    // visibleRegion leaves out such parts, while the geometry checked above does not show them.
    EXPECT_TRUE(line->visibleRegion().boundingRect().size() == line->size())
        << "part of the line is hidden";
}

TEST_F(SettingsDialogTest, SavesVerifiedAndReportsFailures) {
    auto dialog = openModel();
    auto* maxTokens = child<QLineEdit>(*dialog, "maxTokensInput");
    maxTokens->clear();
    test::run(dialog->save());
    EXPECT_EQ(errorShown(*dialog), QStringLiteral("最大输出 Token 请设置为 128–65536"));
    EXPECT_TRUE(dialog->isVisible());
    // The form is checked before the store is written to.
    EXPECT_EQ(secrets_->writes, 0);

    maxTokens->setText(QStringLiteral("4096"));
    // This store loses the write without reporting a failure. The configuration from SetUp is
    // still there with its limit of 8192, so a check that merely finds something stored would miss
    // the loss.
    secrets_->dropWrites = true;
    test::run(dialog->save());
    EXPECT_EQ(errorShown(*dialog), QStringLiteral("系统未保存配置，请检查安全存储权限"));
    secrets_->dropWrites = false;
    secrets_->failWrites = true;
    test::run(dialog->save());
    EXPECT_EQ(errorShown(*dialog),
              QStringLiteral("安全存储写入失败，请检查本机权限；Token 未写入剪贴板数据库"));
    EXPECT_TRUE(dialog->isVisible());

    secrets_->failWrites = false;
    // A token of nothing but spaces is allowed and is stored as an empty one.
    child<QLineEdit>(*dialog, "tokenInput")->setText(QStringLiteral("  "));
    test::run(dialog->save());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    const TranslationConfig saved =
        TranslationConfig::decode(secrets_->values.value(TranslationConfig::kStoreKey));
    EXPECT_EQ(saved.token, QString());
    EXPECT_EQ(saved.maxTokens, 4096);
}

TEST_F(SettingsDialogTest, UnreadableStoreOffersARetry) {
    secrets_->failReads = true;
    auto dialog = openModel();
    EXPECT_EQ(errorShown(*dialog), QStringLiteral("无法读取系统安全存储，请检查应用权限后重试"));
    // A form that never received the stored values must not be written over them.
    EXPECT_FALSE(child<QPushButton>(*dialog, "saveButton")->isEnabled());
    auto* reload = child<QPushButton>(*dialog, "reloadButton");
    ASSERT_TRUE(reload->isVisible());
    secrets_->failReads = false;
    QTest::mouseClick(reload, Qt::LeftButton);
    // Waits for loaded() because loading() is false after the failed read as well and could end
    // the wait before the retry has brought anything.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->loaded(); }, 10000));
    EXPECT_FALSE(reload->isVisible());
    EXPECT_TRUE(child<QPushButton>(*dialog, "saveButton")->isEnabled());
}

TEST_F(SettingsDialogTest, OpenAnswersSavedCancelledOrDismissed) {
    struct Case {
        const char* name;
        std::function<void(QDialog*)> act;
        // True for saved, false for the cancel button, none for a dialog dismissed with reject(),
        // which is what QDialog calls on Escape.
        std::optional<bool> answer;
    };
    const Case cases[] = {
        {"cancel", [](QDialog* d) { child<QPushButton>(*d, "cancelButton")->click(); }, false},
        {"escape", [](QDialog* d) { d->reject(); }, std::nullopt},
        {"save", [](QDialog* d) { child<QPushButton>(*d, "saveButton")->click(); }, true},
    };
    auto settings = std::make_shared<TranslationSettings>(secrets_);
    QWidget parent;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int writes = secrets_->writes;
        // The outer optional tells whether the call has returned, the inner one what it returned.
        // One level could not tell a dismissed dialog from one still open.
        std::optional<std::optional<bool>> answer;
        runDetached([&]() -> QCoro::Task<> {
            answer = co_await openTranslationSettings(&parent, settings);
        });
        QDialog* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                dialog = parent.findChild<TranslationSettingsDialog*>();
                return dialog != nullptr &&
                       !static_cast<TranslationSettingsDialog*>(dialog)->loading();
            },
            10000));
        c.act(dialog);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
        EXPECT_EQ(*answer, c.answer);
        // Both false and none compare unequal to true, so only the save case may write.
        EXPECT_EQ(secrets_->writes > writes, c.answer == true);
        // The old dialog has to be gone before the next case, whose search could otherwise find it
        // again.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return parent.findChild<TranslationSettingsDialog*>() == nullptr; }, 10000));
    }
}

TEST_F(SettingsDialogTest, BaiduDialog) {
    secrets_->failReads = true;
    auto settings = std::make_shared<BaiduTranslationSettings>(secrets_);
    BaiduTranslationSettingsDialog dialog(settings);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.loading(); }, 10000));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("百度翻译设置"));
    EXPECT_EQ(dialog.width(), 500);
    EXPECT_EQ(errorShown(dialog), QStringLiteral("无法读取系统安全存储"));
    keepScreenshot(dialog, QStringLiteral("baidu-settings.png"));
    // Saving stays possible after a failed read.
    EXPECT_TRUE(child<QPushButton>(dialog, "saveButton")->isEnabled());
    auto* eye = child<QToolButton>(dialog, "secretEye");
    EXPECT_EQ(eye->toolTip(), QStringLiteral("显示密钥"));
    QTest::mouseClick(eye, Qt::LeftButton);
    EXPECT_EQ(eye->toolTip(), QStringLiteral("隐藏密钥"));

    test::run(dialog.save());
    EXPECT_EQ(errorShown(dialog), QStringLiteral("请填写百度翻译 APP ID 和密钥"));
    // The spaces around the id are there to be trimmed; the stored value at the end has none.
    child<QLineEdit>(dialog, "appIdInput")->setText(QStringLiteral(" 2015063000000001 "));
    child<QLineEdit>(dialog, "secretInput")->setText(QStringLiteral("12345678"));
    // The read-back after writing fails too while the store cannot be read.
    test::run(dialog.save());
    EXPECT_EQ(errorShown(dialog), QStringLiteral("凭据未保存，请检查系统安全存储"));
    secrets_->failReads = false;
    secrets_->failWrites = true;
    test::run(dialog.save());
    EXPECT_EQ(errorShown(dialog), QStringLiteral("凭据未保存，请检查系统安全存储"));
    secrets_->failWrites = false;
    // The first attempt's write did land; a store that drops this one reads back nothing.
    secrets_->values.clear();
    // With the earlier credentials still stored, the read-back would match them and the dropped
    // write would pass for a saved one.
    secrets_->dropWrites = true;
    test::run(dialog.save());
    EXPECT_EQ(errorShown(dialog), QStringLiteral("百度翻译凭据未保存，请检查系统安全存储"));
    secrets_->dropWrites = false;
    test::run(dialog.save());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(
        BaiduTranslationConfig::decode(secrets_->values.value(BaiduTranslationConfig::kStoreKey)),
        (BaiduTranslationConfig{QStringLiteral("2015063000000001"), QStringLiteral("12345678")}));
}

// The save button is the dialog's filled one under the app's theme, and it fades while it cannot
// be pressed.
TEST_F(SettingsDialogTest, SaveIsTheFilledButtonAndFadesWhenDisabled) {
    // Applies to the whole application, so the style sheet is cleared at the end for the tests
    // that follow.
    GlassTheme::light().apply(*qApp);
    auto dialog = openModel();
    auto* save = child<QPushButton>(*dialog, "saveButton");
    EXPECT_EQ(save->property("glassRole").toString(), QStringLiteral("primary"));
    const auto edgeColour = [save] {
        return save->grab().toImage().pixelColor(8, save->height() / 2);
    };
    const QColor enabled = edgeColour();
    auto* cancel = child<QPushButton>(*dialog, "cancelButton");
    // The cancel button has another colour at the same spot, which shows that the fill is really
    // painted and not only named by the property.
    EXPECT_NE(enabled, cancel->grab().toImage().pixelColor(8, cancel->height() / 2));
    save->setEnabled(false);
    const QColor disabled = edgeColour();
    EXPECT_NE(enabled, disabled);
    EXPECT_LT(disabled.alpha(), enabled.alpha());  // the backdrop shows through
    qApp->setStyleSheet(QString());
}

}  // namespace
}  // namespace quilp
