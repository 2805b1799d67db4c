#include "shell/visible_texts.h"

#include "account/account.h"
#include "common/desktop_channel.h"
#include "common/errors.h"
#include "desktop/clipboard.h"
#include "desktop/desktop.h"
#include "library/library_page.h"
#include "notes/notepad_page.h"
#include "shell/main_process.h"
#include "shell/marrowby.h"
#include "shell/start_failure_page.h"
#include "store/extensions.h"
#include "store/storage_location.h"
#include "store/store.h"
#include "support/account_server.h"
#include "support/fake_facilities.h"
#include "support/fake_host.h"
#include "support/fake_window.h"
#include "support/future.h"
#include "support/memory_secret_store.h"
#include "support/temp_folder.h"
#include "translation/translation_config.h"
#include "translation/translation_dialog.h"
#include "translation/translation_settings_dialog.h"
#include "ui/glass_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <set>

namespace quilp {
namespace {

using test::englishIn;
using test::SeenText;

TEST(EnglishRuleTest, ChineseWithNamesPassesAnEnglishSentenceDoesNot) {
    struct Case {
        const char* text;
        bool english;
    };
    const Case cases[] = {
        {"复制到剪贴板", false},
        {"本月剩余 1200 Token · 30 次请求", false},
        {"Quilp", false},
        {"Ctrl+Shift+V", false},
        {"百度翻译 APP ID", false},
        {"账号服务地址 https://quilp.example/api/v1", false},
        {"导出到 /home/mei/quilp-backup.json", false},
        {"mei@example.com", false},
        {"gpt-4o-mini", false},
        {"文件操作失败\nRead-only file system", false},  // a detail line under a sentence
        {"Cancel", true},
        {"Look in:", true},
        {"wrong email or password", true},
        {"文件操作失败：Read-only file system", true},
        {"Read-only file system\n文件操作失败", true},  // the sentence must come first
        {"操作失败 (error code)", false},               // two words are a name, not a sentence
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(englishIn(QString::fromUtf8(c.text)).has_value(), c.english);
    }
}

// Every window and dialog the program's pages open from the keyboard, walked by pressing each
// button a user can reach with Tab: the texts it shows are Chinese, but for names and details.
class VisibleTextsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // As the program does: Qt's own dialogs speak Simplified Chinese.
        static QTranslator qtTexts;
        if (qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QApplication::installTranslator(&qtTexts);
        }
        // And wears the theme, so the pictures the walk keeps look as the program does.
        GlassTheme::light().apply(*qApp);
    }

    VisibleTextsTest()
        : store_(test::wait(ClipStore::open(folder_.file(QStringLiteral("marrowby.sqlite")))))
        , host_(channel_, [this](bool visible) { window_.visible = visible; }) {
        server_.addUser(kEmail, kPassword, "梅");
        test::wait(store_->setSetting(AccountController::kEndpointSetting, server_.baseUrl()));
        for (const char* text :
             {"会议纪要：周五下午三点", "https://quilp.example/文档", "待办：买牛奶"}) {
            test::wait(store_->save(std::nullopt, QString::fromUtf8(text)));
        }
    }

    ~VisibleTextsTest() override {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget != root_.get()) {
                widget->close();
            }
        }
        root_.reset();
        controller_.reset();
    }

    void startMainWindow() {
        clock_.start();
        controller_ = std::make_unique<DesktopController>(
            store_, test::fakeFacilities(channel_, window_, tray_));
        root_ = std::make_unique<Marrowby>(
            store_, StorageLocation(folder_.path()), controller_.get(), false, &channel_,
            std::make_unique<QtClipboard>(QGuiApplication::clipboard()), secrets_);
        root_->resize(1100, 760);
        root_->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller_->ready() && window_.visible; }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root_.get()));
        settle();
    }

    // The session the account page starts with: signed in through the service.
    void signIn() {
        AccountController account(secrets_, server_.baseUrl(), {});
        test::run(account.initialize());
        test::run(account.authenticate(QString::fromStdString(kEmail),
                                       QString::fromStdString(kPassword), {}, false));
    }

    // Lets what a press started show: queued work runs, and a page's busy bar goes.
    static void settle() {
        QTest::qWait(120);
        (void)QTest::qWaitFor(
            [] {
                // A page waits for the dialog it opened, as long as the dialog is there.
                if (QApplication::activeModalWidget() != nullptr) {
                    return true;
                }
                for (QWidget* window : QApplication::topLevelWidgets()) {
                    for (const QProgressBar* bar : window->findChildren<QProgressBar*>()) {
                        if (bar->isVisible() && bar->maximum() == 0) {
                            return false;
                        }
                    }
                }
                return true;
            },
            5000);
    }

    // The window's stack of pages: the library and what opens over it.
    QStackedWidget* pages() const {
        return root_ ? qobject_cast<QStackedWidget*>(
                           root_->mainProcess().libraryPage()->parentWidget())
                     : nullptr;
    }
    QWidget* currentPage() const { return pages() ? pages()->currentWidget() : nullptr; }
    std::set<QWidget*> openPages() const {
        std::set<QWidget*> open;
        for (int i = 0; pages() != nullptr && i < pages()->count(); ++i) {
            open.insert(pages()->widget(i));
        }
        return open;
    }

    static std::set<QWidget*> shownWindows() {
        std::set<QWidget*> shown;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible()) {
                shown.insert(widget);
            }
        }
        return shown;
    }

    void collect() {
        for (QWidget* window : shownWindows()) {
            for (const SeenText& seen : test::visibleTexts(window)) {
                if (const std::optional<QString> english = englishIn(seen.text)) {
                    found_.insert(seen.where + QStringLiteral(": ") + *english);
                }
                ++texts_;
            }
        }
    }

    static bool reachable(const QAbstractButton* button) {
        return button->isVisible() && button->isEnabled() &&
               (button->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
    }

    // A button with a menu opens it in a loop of its own: the menu is read and closed from there.
    void press(QAbstractButton* button) {
        trail_ << QString::number(clock_.elapsed()) + QLatin1Char(' ') +
                      QString::fromLatin1(button->metaObject()->className()) + QLatin1Char('#') +
                      button->objectName() + QLatin1Char(' ') + button->text() + button->toolTip();
        QTimer::singleShot(200, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible()) {
                    collect();
                    menu->close();
                }
            }
        });
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
    }

    // Closes a window the walk opened as a user would, with Escape; what stays gets closed.
    // One the walk closed already is left alone.
    void dismiss(const QPointer<QWidget>& window) {
        if (!window || !window->isVisible()) {
            return;
        }
        QPointer<QWidget> guard(window);
        QTest::keyClick(window, Qt::Key_Escape);
        settle();
        if (guard && guard->isVisible()) {
            guard->close();
            settle();
        }
    }

    // Presses the button and gives the windows that opened, with their texts collected.
    QList<QPointer<QWidget>> pressOpening(QAbstractButton* button) {
        const std::set<QWidget*> before = shownWindows();
        press(button);
        settle();
        collect();
        QList<QPointer<QWidget>> opened;
        for (QWidget* window : shownWindows()) {
            if (!before.contains(window)) {
                opened << window;
            }
        }
        return opened;
    }

    // Leaves a page opened over the library by its way back, else drops it.
    void leave(QWidget* page) {
        QPointer<QWidget> guard(page);
        for (auto* back : page->findChildren<QAbstractButton*>(QStringLiteral("back"))) {
            if (reachable(back) && back->window() == root_.get()) {
                press(back);
                settle();
                break;
            }
        }
        if (guard && currentPage() == guard) {
            guard->deleteLater();
            settle();
        }
    }

    // Each window and page the walk reaches, kept for looking at when QUILP_SCREENSHOTS names
    // a folder.
    void keepPicture(QWidget* surface) {
        const QString folder = qEnvironmentVariable("QUILP_SCREENSHOTS");
        if (folder.isEmpty()) {
            return;
        }
        QDir().mkpath(folder);
        const QString name = surface->window()->windowTitle().isEmpty()
                                 ? surface->objectName()
                                 : surface->window()->windowTitle();
        surface->window()->grab().save(QDir(folder).filePath(
            QStringLiteral("%1-%2-%3.png")
                .arg(QString::fromLatin1(
                    ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                .arg(++pictures_, 3, 10, QLatin1Char('0'))
                .arg(name)));
    }

    // Tabs and categories come after the controls they choose between, pages opened
    // over this one after those, then the account page and the note window (the settings
    // page gives way to them) and the ways out (back, close, hide).
    static int rank(const QPointer<QAbstractButton>& button) {
        if (!button) {
            return 5;
        }
        static const QRegularExpression out(
            QStringLiteral("^(back|.*Back|hide.*|close.*|.*Close|cancelButton)$"));
        const QString name = button->objectName();
        if (out.match(name).hasMatch()) {
            return 4;
        }
        if (name == QLatin1String("openAccount") || name == QLatin1String("openNotepad")) {
            return 3;
        }
        if (name.startsWith(QLatin1String("open"))) {
            return 2;
        }
        return button->group() != nullptr || button->autoExclusive() ? 1 : 0;
    }

    // Presses every button of the surface a user reaches with Tab, and walks what each opens:
    // windows and dialogs, and pages over the library.
    void walk(QWidget* surface, int depth) {
        settle();
        collect();
        keepPicture(surface);
        if (depth == 0) {
            return;
        }
        const auto byRank = [](const auto& a, const auto& b) {
            return rank(a) < rank(b);
        };
        // Buttons a press reveals (another section, a form's other mode) join the walk.
        std::set<QAbstractButton*> queued;
        QList<QPointer<QAbstractButton>> buttons;
        const auto enqueue = [&] {
            QList<QPointer<QAbstractButton>> found;
            for (QAbstractButton* button : surface->findChildren<QAbstractButton*>()) {
                if (reachable(button) && button->window() == surface->window() &&
                    queued.insert(button).second) {
                    found << button;
                }
            }
            std::stable_sort(found.begin(), found.end(), byRank);
            return found;
        };
        buttons = enqueue();
        std::set<QAbstractButton*> retried;
        QPointer<QWidget> guard(surface);
        for (qsizetype i = 0; i < buttons.size() && guard; ++i) {
            const QPointer<QAbstractButton> button = buttons[i];
            if (!button) {
                continue;
            }
            // Hidden for now (another section or page over it): tried once more at the end.
            if (!reachable(button)) {
                if (retried.insert(button).second) {
                    buttons << button;
                }
                continue;
            }
            ++presses_;
            const std::set<QWidget*> pagesBefore = openPages();
            for (const QPointer<QWidget>& window : pressOpening(button)) {
                if (!window) {
                    continue;  // closed by the walk of one opened with it
                }
                // Qt's file dialog is read, not walked: its buttons choose the user's places.
                walk(window, qobject_cast<QFileDialog*>(window.data()) ? 0 : depth - 1);
                dismiss(window);
            }
            if (QPointer<QWidget> page = currentPage();
                page != nullptr && !pagesBefore.contains(page)) {
                walk(page, depth - 1);
                if (page) {
                    leave(page);
                }
            }
            // The quick bar takes the library's place: the normal window comes back.
            if (controller_ && button && !button->isVisible() && guard &&
                guard == static_cast<QWidget*>(root_->mainProcess().libraryPage())) {
                test::run(controller_->show());
                settle();
            }
            // A switch goes back as it was, so what it changed does not pile up.
            if (button && qobject_cast<QCheckBox*>(button.data()) && reachable(button)) {
                press(button);
                settle();
            }
            // What the press revealed is walked next, while it is still shown.
            if (guard) {
                const QList<QPointer<QAbstractButton>> revealed = enqueue();
                for (qsizetype j = 0; j < revealed.size(); ++j) {
                    buttons.insert(i + 1 + j, revealed[j]);
                }
                std::stable_sort(buttons.begin() + i + 1, buttons.end(), byRank);
            }
        }
    }

    void expectChinese() {
        EXPECT_GT(texts_, 0);
        QStringList found(found_.begin(), found_.end());
        found.sort();
        EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
        if (qEnvironmentVariableIsSet("QUILP_WALK_TRAIL")) {
            std::cerr << trail_.join(QLatin1Char('\n')).toStdString() << std::endl;
        }
    }

    static constexpr const char* kEmail = "mei@example.com";
    static constexpr const char* kPassword = "a long password!";

    test::TempFolder folder_;
    test::AccountServer server_;
    std::shared_ptr<ClipStore> store_;
    DesktopChannel channel_;
    test::FakeWindow window_;
    test::FakeTray tray_;
    test::FakeHost host_;
    std::shared_ptr<test::MemorySecretStore> secrets_ = std::make_shared<test::MemorySecretStore>();
    std::unique_ptr<DesktopController> controller_;
    std::unique_ptr<Marrowby> root_;
    std::set<QString> found_;
    int texts_ = 0;
    int presses_ = 0;
    QStringList trail_;  // the buttons pressed, in order, with the time since the start
    QElapsedTimer clock_;
    int pictures_ = 0;
};

TEST_F(VisibleTextsTest, MainWindowPagesAndDialogsSignedOut) {
    startMainWindow();
    walk(currentPage(), 4);
    EXPECT_GT(presses_, 80);
    // The note window takes the settings page's place before the walk gets to the cleanup page:
    // it is walked from settings opened anew.
    root_->mainProcess().openSettings();
    settle();
    auto* cleanup = currentPage()->findChild<QAbstractButton*>(QStringLiteral("openCleanup"));
    ASSERT_NE(cleanup, nullptr);
    press(cleanup);
    settle();
    walk(currentPage(), 2);
    expectChinese();
}

// Dialogs the walk's order does not open: the password reset is offered only in the sign-in
// form (the walk switches to registering first), and 立即清理 asks only once a preview found
// records (here: all of them).
TEST_F(VisibleTextsTest, DialogsBehindAChoice) {
    startMainWindow();

    root_->mainProcess().openAccount();
    settle();
    auto* reset = currentPage()->findChild<QAbstractButton*>(QStringLiteral("accountReset"));
    ASSERT_NE(reset, nullptr);
    ASSERT_TRUE(reachable(reset)) << "the sign-in form offers the reset";
    const QList<QPointer<QWidget>> resetDialog = pressOpening(reset);
    ASSERT_EQ(resetDialog.size(), 1);
    walk(resetDialog.first(), 1);  // its buttons, with nothing typed: the refusal shows in it
    dismiss(resetDialog.first());
    leave(currentPage());

    root_->mainProcess().openSettings();
    settle();
    auto* openCleanup = currentPage()->findChild<QAbstractButton*>(QStringLiteral("openCleanup"));
    ASSERT_NE(openCleanup, nullptr);
    press(openCleanup);
    settle();
    auto* range = currentPage()->findChild<QComboBox*>(QStringLiteral("range"));
    auto* clean = currentPage()->findChild<QAbstractButton*>(QStringLiteral("clean"));
    ASSERT_NE(range, nullptr);
    ASSERT_NE(clean, nullptr);
    range->setFocus(Qt::TabFocusReason);
    const int all = range->findData(0);
    ASSERT_GE(all, 0);
    range->setCurrentIndex(all);
    Q_EMIT range->activated(all);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clean->isEnabled(); }, 10000));
    const QList<QPointer<QWidget>> confirmation = pressOpening(clean);
    ASSERT_EQ(confirmation.size(), 1);
    keepPicture(confirmation.first());
    dismiss(confirmation.first());
    // Escape answered "no": the records are all still there.
    EXPECT_EQ(test::wait(store_->list(false, QString())).size(), 3);
    expectChinese();
}

TEST_F(VisibleTextsTest, AccountPagesAndDialogsSignedIn) {
    signIn();
    startMainWindow();
    root_->mainProcess().openAccount();
    settle();
    QWidget* account = currentPage();
    ASSERT_NE(account, nullptr);
    walk(account, 3);
    expectChinese();
}

TEST_F(VisibleTextsTest, NotepadTranslationAndStartFailure) {
    startMainWindow();
    test::run(root_->mainProcess().extensions().setState(QStringLiteral("notepad"), true, true));
    test::run(root_->mainProcess().openNotepad());
    settle();
    NotepadPage* notepad = root_->mainProcess().notepad();
    ASSERT_NE(notepad, nullptr);
    if (!notepad->isVisible()) {
        notepad->resize(900, 640);
        notepad->show();
    }
    settle();
    walk(notepad->window(), 3);

    // The translation window's dialog, with the model settings it opens.
    // No attempt leaves this machine: the providers' addresses are closed local ports.
    TranslationConfig config = TranslationConfig::defaults();
    config.endpoint = QStringLiteral("http://127.0.0.1:9/v1");
    secrets_->values.insert(TranslationConfig::kStoreKey, config.encode());
    auto extensions = std::make_unique<ExtensionController>(store_);
    test::run(extensions->initialize());
    test::run(extensions->setTranslationSource(QStringLiteral("own")));
    TranslationDialogContext context;
    context.settings = std::make_shared<TranslationSettings>(secrets_);
    context.baiduSettings = std::make_shared<BaiduTranslationSettings>(secrets_);
    context.extensions = extensions.get();
    context.channel = &channel_;
    QtClipboard clipboard(QGuiApplication::clipboard());
    context.clipboard = &clipboard;
    context.baiduUrl = QUrl(QStringLiteral("http://127.0.0.1:9/api/trans/vip/translate"));
    context.openSettings = [settings = context.settings, baidu = context.baiduSettings](
                               QWidget* parent, bool forBaidu) {
        return forBaidu ? openBaiduTranslationSettings(parent, baidu)
                        : openTranslationSettings(parent, settings);
    };
    Clip clip;
    clip.id = QStringLiteral("walk");
    clip.kind = ClipKind::text;
    clip.text = QStringLiteral("会议纪要：周五下午三点");
    auto dialog = std::make_unique<TranslationDialog>(
        clip, [] {}, std::move(context));
    dialog->resize(960, 620);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    settle();
    walk(dialog.get(), 3);
    dialog.reset();

    // The start-failure page shows the system's words only below its own sentence.
    StartFailurePage failure(QStringLiteral("unable to open database file"));
    failure.resize(800, 600);
    failure.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&failure));
    walk(&failure, 1);
    expectChinese();
}

}  // namespace
}  // namespace quilp
