// The settings, cleanup and function-centre pages of the real Quilp, driven from the keyboard as
// a user does: private profiles, real file dialogs, the database checked with its own connection.
#include "settings/cleanup_page.h"
#include "support/quilp_process.h"
#include "support/screenshots.h"
#include "support/temp_folder.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace quilp {
namespace {

using test::QuilpDesktop;
using test::QuilpProcess;
using test::runTool;
using test::waitUntil;

const QString kLive = QStringLiteral("SELECT text FROM clips WHERE deleted = 0 ORDER BY text");

// Whether another X client can take the key combination as its own hotkey.
bool grabbable(const char* keyName, uint16_t modifiers) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        ADD_FAILURE() << "no X connection";
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keyName[0]);
    bool free = false;
    if (codes != nullptr && codes[0] != XCB_NO_SYMBOL) {
        xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_grab_key_checked(connection, 0, root, modifiers, codes[0],
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        free = error == nullptr;
        std::free(error);
        xcb_ungrab_key(connection, codes[0], root, modifiers);
    }
    std::free(codes);
    xcb_key_symbols_free(symbols);
    xcb_disconnect(connection);
    return free;
}

// The whole screen as a picture, taken as another program does (ImageMagick's import).
QImage screenImage() {
    QProcess import;
    import.start(QStringLiteral("import"),
                 {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
    if (!import.waitForFinished(static_cast<int>(test::kPatience.count()))) {
        import.kill();
        import.waitForFinished();
        return {};
    }
    return QImage::fromData(import.readAllStandardOutput(), "PNG");
}

// A whole Quilp session: a private profile, the process and keyboard helpers.
class Session {
public:
    explicit Session(bool tray) {
        if (tray) {
            EXPECT_TRUE(desktop_.startTray());
        }
        start();
    }

    void start() {
        quilp_ = &desktop_.start();
        EXPECT_TRUE(quilp_->waitForWindows(1));
        EXPECT_TRUE(waitUntil([this] { return QFile::exists(database()); }));
        // Ready once its hotkeys are registered: Alt+Shift+V is then taken.
        EXPECT_TRUE(waitUntil([] { return !grabbable("v", XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT); }));
    }
    void stop() { quilp_->stop(); }

    QString database() const {
        const QString pointer =
            desktop_.profile().stableFolder() + QStringLiteral("/storage-location.json");
        QFile file(pointer);
        if (file.open(QIODevice::ReadOnly)) {
            const QString path = QJsonDocument::fromJson(file.readAll())
                                     .object()
                                     .value(QStringLiteral("path"))
                                     .toString();
            if (!path.isEmpty()) {
                return path;
            }
        }
        return desktop_.profile().database();
    }
    QStringList rows() const { return test::databaseRows(database(), kLive); }
    // The live records, without the dialog texts the test copied (Quilp records those too).
    int records() const {
        int count = 0;
        for (const QString& row : rows()) {
            count += copied_.contains(row) ? 0 : 1;
        }
        return count;
    }
    QuilpDesktop& desktop() { return desktop_; }
    QuilpProcess& process() { return *quilp_; }

    static void keys(const QStringList& names) {
        QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"),
                              QStringLiteral("40")};
        runTool(QStringLiteral("xdotool"), arguments + names);
    }
    static void type(const QString& text) {
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    }
    static QStringList tabs(int count) {
        QStringList list;
        for (int i = 0; i < count; ++i) {
            list << QStringLiteral("Tab");
        }
        return list;
    }

    // Brings a window of this process titled `title` to the front and gives it the keyboard.
    bool activate(const QString& title) {
        if (!test::waitForWindow(title, quilp_->pid())) {
            return false;
        }
        const QString id = test::visibleWindows(title, quilp_->pid()).value(0);
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
        return waitUntil([&] { return test::focusedWindowTitle() == title; });
    }

    // Whether the library is in front in the main window: its purple logo sits at the left of
    // its top bar, where the settings page shows its back button. Read off the layout: a changed
    // layout makes a test fail, never pass by chance.
    static bool libraryInFront() {
        const std::optional<QRect> window = test::quilpWindow(false);
        if (!window) {
            return false;
        }
        const QImage bar = screenImage().copy(QRect(window->topLeft(), QSize(120, 60)));
        int purple = 0;
        for (int y = 0; y < bar.height(); ++y) {
            for (int x = 0; x < bar.width(); ++x) {
                const QColor pixel = bar.pixelColor(x, y);
                purple += pixel.blue() > 200 && pixel.blue() - pixel.red() > 70 ? 1 : 0;
            }
        }
        return purple > 40;
    }

    // What the desktop shows now, for a failure message; a picture is kept as well when
    // QUILP_SCREENSHOTS names a folder.
    std::string describe(const QString& pictureName) {
        test::keepSettledScreenshot(pictureName);
        QStringList lines{QStringLiteral("focused window: \"%1\"").arg(test::focusedWindowTitle())};
        const QStringList shown =
            runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--all"),
                     QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                     QString::number(quilp_->pid()), QStringLiteral("--name"), QString()})
                .split(u'\n', Qt::SkipEmptyParts);
        for (const QString& id : shown) {
            lines << QStringLiteral("  window %1 \"%2\"")
                         .arg(id, runTool(QStringLiteral("xdotool"),
                                          {QStringLiteral("getwindowname"), id})
                                      .trimmed());
        }
        lines << QStringLiteral("library in front: %1")
                     .arg(QLatin1String(libraryInFront() ? "yes" : "no"));
        return lines.join(u'\n').toStdString();
    }

    // Opens the settings (Ctrl+,) and chooses a category by its place among the categories.
    // The arrows move among the categories; Space chooses one.
    void openSettings(int category) {
        ASSERT_TRUE(activate(QStringLiteral("Quilp")));
        // Ctrl+, opens nothing until Quilp's start has ended, which may be after its hotkeys
        // answer: pressed again until the settings page has taken the library's place.
        ASSERT_TRUE(waitUntil([&] {
            keys({QStringLiteral("ctrl+comma")});
            return waitUntil([] { return !libraryInFront(); }, std::chrono::seconds(3));
        })) << describe(QStringLiteral("failed_settings"));
        QStringList sequence;
        for (int i = 0; i < category; ++i) {
            sequence << QStringLiteral("Down");
        }
        sequence << QStringLiteral("space");
        keys(sequence);
    }

    // Answers a file dialog with a path.
    void answerFileDialog(const QString& title, const QString& path) {
        ASSERT_TRUE(activate(title)) << title.toStdString();
        keys({QStringLiteral("ctrl+a")});
        type(path);
        keys({QStringLiteral("Return")});
    }

    // The text of the result dialog titled `title`, read the way a user copies it; the dialog is
    // closed afterwards.
    QString result(const QString& title) {
        if (!activate(title)) {
            return QStringLiteral("<no dialog titled %1>\n").arg(title) +
                   QString::fromStdString(describe(QStringLiteral("failed_result")));
        }
        const QString before = test::clipboardText();
        keys({QStringLiteral("ctrl+c")});
        waitUntil([&] { return test::clipboardText() != before; });
        const QString text = test::clipboardText();
        copied_ << text;
        keys({QStringLiteral("Return")});
        waitUntil([&] { return test::visibleWindows(title, quilp_->pid()).isEmpty(); });
        return text;
    }

    // Presses Ctrl+Enter on the cleanup page until its confirmation shows (the page refuses it
    // while it counts) and returns the confirmation's text, copied when `copy` (Quilp records the
    // copy); the dialog stays open.
    QString confirmation(bool copy = true) {
        const QString title = QStringLiteral("确认立即清理？");
        const bool shown = waitUntil([&] {
            if (!test::visibleWindows(title, quilp_->pid()).isEmpty()) {
                return true;
            }
            keys({QStringLiteral("ctrl+Return")});
            return test::waitForWindow(title, quilp_->pid(), std::chrono::seconds(2));
        });
        if (!shown || !activate(title)) {
            return QStringLiteral("<no confirmation>");
        }
        if (!copy) {
            return QString();
        }
        const QString before = test::clipboardText();
        keys({QStringLiteral("ctrl+c")});
        waitUntil([&] { return test::clipboardText() != before; });
        const QString text = test::clipboardText();
        copied_ << text;
        waitUntil([&] { return rows().contains(text); });
        return text;
    }

    // The outcome a page shows as selectable text once its work has ended: it then has the
    // keyboard, and Ctrl+A, Ctrl+C copy it.
    QString outcome(const QString& expectedStart) {
        QString text;
        waitUntil([&] {
            if (!activate(QStringLiteral("Quilp"))) {
                return false;
            }
            keys({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")});
            text = test::clipboardText();
            return text.startsWith(expectedStart);
        });
        copied_ << text;
        // Recorded: nothing more is written for it.
        waitUntil([&] { return rows().contains(text); });
        return text;
    }

private:
    QuilpDesktop desktop_;
    QuilpProcess* quilp_ = nullptr;
    QStringList copied_;
};

// Category places, counted from "通用设置".
constexpr int kExtensions = 1;
constexpr int kStorage = 2;
constexpr int kShortcuts = 3;
// Tab steps, as the settings page tests check them. From the chosen storage category:
constexpr int kToRelocate = 1;
constexpr int kToExport = 2;
constexpr int kToImport = 3;
constexpr int kToRetention = 4;
constexpr int kToCleanup = 5;
// From the function centre's back button: the translation card's switch and button, then the
// screenshot card's button (its switch is skipped until the module is installed).
constexpr int kToScreenshotInstall = 3;
// From the chosen shortcut category to the normal-window editor's "录制", and from there to
// "保存快捷键与窗口设置".
constexpr int kToToggleRecord = 15;
constexpr int kRecordToSave = 10;

class SettingsE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            GTEST_SKIP() << "needs an X display (scripts/test provides one)";
        }
    }
    test::TempFolder files_;
};

TEST_F(SettingsE2eTest, ExportThenImportIntoAnotherProfile) {
    const QString backup = files_.file(QStringLiteral("quilp-backup.json"));
    {
        Session first(true);
        for (const char* text : {"导出甲 e2e", "导出乙 e2e"}) {
            test::copyToClipboard(QByteArray(text));
            ASSERT_TRUE(waitUntil([&] { return first.rows().contains(QString::fromUtf8(text)); }));
        }
        first.openSettings(kStorage);
        Session::keys(Session::tabs(kToExport) << QStringLiteral("space"));
        first.answerFileDialog(QStringLiteral("导出 Quilp 备份"), backup);
        EXPECT_TRUE(
            first.result(QStringLiteral("设置结果"))
                .contains(QStringLiteral("备份已导出，包含剪贴板记录和记事本笔记及历史版本。")));
        ASSERT_TRUE(QFile::exists(backup));
    }
    Session second(false);
    const int before = second.records();
    second.openSettings(kStorage);
    Session::keys(Session::tabs(kToImport) << QStringLiteral("space"));
    second.answerFileDialog(QStringLiteral("选择 Quilp / Marrowby 备份"), backup);
    const QString report = second.result(QStringLiteral("设置结果"));
    EXPECT_TRUE(report.contains(QStringLiteral("已合并 2 条内容，原有收藏和较新的笔记保留。")))
        << report.toStdString();
    const QStringList rows = second.rows();
    EXPECT_TRUE(rows.contains(QStringLiteral("导出甲 e2e")));
    EXPECT_TRUE(rows.contains(QStringLiteral("导出乙 e2e")));
    EXPECT_EQ(second.records(), before + 2);
}

TEST_F(SettingsE2eTest, BadImportFilesChangeNoRow) {
    const QByteArray valid = QByteArrayLiteral(
        R"({"app":"Quilp","version":2,"clips":[{"kind":"text","text":"不该出现","image":null,"favorite":false,"updatedAt":5}],"notes":[]})");
    const QString huge = files_.file(QStringLiteral("huge.json"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(268'435'457));  // sparse
    }
    const struct {
        const char* name;
        QByteArray bytes;
        QString message;  // empty: the decoder's own description
    } cases[] = {
        {"truncated.json", valid.left(valid.size() - 20), QString()},
        {"types.json",
         QByteArrayLiteral(
             R"({"app":"Quilp","version":2,"clips":[{"kind":"text","text":"x","favorite":"yes","updatedAt":5}]})"),
         QStringLiteral("备份包含无效记录")},
        {"huge.json", {}, QStringLiteral("备份文件超过 256 MB")},
        {"text.json", QByteArrayLiteral("not json at all"), QString()},
    };
    Session session(true);
    test::copyToClipboard(QByteArrayLiteral("原有 e2e"));
    ASSERT_TRUE(waitUntil([&] { return session.rows().contains(QStringLiteral("原有 e2e")); }));
    session.openSettings(kStorage);
    Session::keys(Session::tabs(kToImport));
    for (const auto& c : cases) {
        const QString path = c.bytes.isNull() ? huge : files_.file(QString::fromLatin1(c.name));
        if (!c.bytes.isNull()) {
            test::writeFile(path, c.bytes);
        }
        const int before = session.records();
        // The keyboard stays on "导入备份" between attempts.
        ASSERT_TRUE(session.activate(QStringLiteral("Quilp")));
        Session::keys({QStringLiteral("space")});
        session.answerFileDialog(QStringLiteral("选择 Quilp / Marrowby 备份"), path);
        const QString report = session.result(QStringLiteral("操作未完成"));
        if (c.message.isEmpty()) {
            EXPECT_FALSE(report.contains(QStringLiteral("操作未完成，请检查文件权限或重试")))
                << c.name;
            EXPECT_FALSE(report.startsWith(QStringLiteral("<no dialog"))) << c.name;
        } else {
            EXPECT_TRUE(report.contains(c.message)) << c.name << ": " << report.toStdString();
        }
        EXPECT_EQ(session.records(), before) << c.name;
        EXPECT_FALSE(session.rows().contains(QStringLiteral("不该出现"))) << c.name;
    }
}

// Records written straight into the database while Quilp is not running, aged as given.
void insertAged(const QString& database, const QList<std::pair<QString, qint64>>& texts,
                bool favourite = false) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QStringList statements;
    for (const auto& [text, ageDays] : texts) {
        const QString id = QString::fromLatin1(
            QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
        statements << QStringLiteral(
                          "INSERT INTO clips(id, kind, text, favorite, updated_at) "
                          "VALUES('%1', 'text', '%2', %3, %4);")
                          .arg(id, text)
                          .arg(favourite ? 1 : 0)
                          .arg(now - ageDays * 86'400'000);
    }
    runTool(QStringLiteral("sqlite3"), {database, statements.join(QLatin1Char(' '))});
}

TEST_F(SettingsE2eTest, RetentionChangeAsksThenPurgesAndTheWheelChangesNothing) {
    Session session(true);
    const QString database = session.database();
    session.stop();
    insertAged(database, {{QStringLiteral("旧一"), 3}, {QStringLiteral("旧二"), 40}});
    insertAged(database, {{QStringLiteral("旧收藏"), 40}}, true);
    insertAged(database, {{QStringLiteral("今天"), 0}});
    session.start();
    ASSERT_TRUE(waitUntil([&] { return session.rows().size() == 4; }));
    session.openSettings(kStorage);
    const std::optional<QRect> window = test::quilpWindow(false);
    ASSERT_TRUE(window.has_value());
    // The wheel swept over the whole page, one step down and back up at each point, passes
    // over every drop-down on it and must change none of them.
    const int x = window->left() + 194 + (window->width() - 194) / 2;
    for (int y = window->top() + 60; y < window->bottom() - 10; y += 12) {
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                 QStringLiteral("click"), QStringLiteral("5"), QStringLiteral("click"),
                 QStringLiteral("4")});
    }
    // "永久保存" → "1 天" with the arrow key asks first, counting the records it would delete;
    // all of them are still there after the sweep.
    const QString question = QStringLiteral("确认更改保存期限？");
    Session::keys(Session::tabs(kToRetention) << QStringLiteral("Down"));
    ASSERT_TRUE(test::waitForWindow(question, session.process().pid()))
        << session.describe(QStringLiteral("failed_retention_question"));
    EXPECT_EQ(session.rows().size(), 4);
    EXPECT_EQ(
        test::databaseRows(database, QStringLiteral("SELECT COUNT(*) FROM settings WHERE "
                                                    "key = 'retentionDays' AND value <> '0'")),
        QStringList{QStringLiteral("0")});
    const QString asked = session.result(question);  // Return: the accept button is the default
    EXPECT_TRUE(asked.contains(QStringLiteral("改为1 天后将立即清理 2 条过期记录")))
        << asked.toStdString();
    const QString report = session.result(QStringLiteral("设置结果"));
    EXPECT_TRUE(report.contains(QStringLiteral("已设置为1 天，已清理 2 条过期记录。")))
        << report.toStdString();
    const QStringList rows = session.rows();
    EXPECT_FALSE(rows.contains(QStringLiteral("旧一")));
    EXPECT_FALSE(rows.contains(QStringLiteral("旧二")));
    EXPECT_TRUE(rows.contains(QStringLiteral("旧收藏")));
    EXPECT_TRUE(rows.contains(QStringLiteral("今天")));
    EXPECT_EQ(test::databaseRows(database, QStringLiteral("SELECT value FROM settings WHERE key = "
                                                          "'retentionDays'")),
              QStringList{QStringLiteral("1")});
}

TEST_F(SettingsE2eTest, RelocationMovesTheDatabaseAndARestartUsesIt) {
    Session session(false);
    const QString oldDatabase = session.database();
    test::copyToClipboard(QByteArrayLiteral("搬家前 e2e"));
    ASSERT_TRUE(waitUntil([&] { return session.rows().contains(QStringLiteral("搬家前 e2e")); }));
    const QString target = files_.file(QStringLiteral("moved"));
    QDir().mkpath(target);

    session.openSettings(kStorage);
    Session::keys(Session::tabs(kToRelocate) << QStringLiteral("space"));
    session.answerFileDialog(QStringLiteral("选择 Quilp 数据保存目录"), target);
    const QString report = session.result(QStringLiteral("设置结果"));
    EXPECT_TRUE(report.contains(
        QStringLiteral("保存位置已切换。原目录保留迁移前的数据副本，新记录写入新目录。")))
        << report.toStdString();
    const QString moved = target + QStringLiteral("/marrowby.sqlite");
    ASSERT_EQ(session.database(), moved);
    const QStringList oldRows = test::databaseRows(oldDatabase, kLive);
    EXPECT_TRUE(oldRows.contains(QStringLiteral("搬家前 e2e")));

    // New records go to the new file only; the old one stays as it was at the move.
    test::copyToClipboard(QByteArrayLiteral("搬家后 e2e"));
    ASSERT_TRUE(waitUntil([&] { return session.rows().contains(QStringLiteral("搬家后 e2e")); }));
    EXPECT_EQ(test::databaseRows(oldDatabase, kLive), oldRows);

    session.stop();
    session.start();
    test::copyToClipboard(QByteArrayLiteral("重启后 e2e"));
    ASSERT_TRUE(waitUntil(
        [&] { return test::databaseRows(moved, kLive).contains(QStringLiteral("重启后 e2e")); }));
    EXPECT_EQ(test::databaseRows(oldDatabase, kLive), oldRows);
}

constexpr uint16_t kCtrlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;

TEST_F(SettingsE2eTest, TheScreenshotModuleTakesAndGivesBackItsHotkeys) {
    Session session(true);
    ASSERT_TRUE(waitUntil([] { return !grabbable("v", XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT); }));
    EXPECT_TRUE(grabbable("q", kCtrlShift));

    // Function centre: the screenshot card's "安装模块" installs and enables it.
    session.openSettings(kExtensions);
    Session::keys(Session::tabs(1) << QStringLiteral("space"));  // "功能中心"
    Session::keys(Session::tabs(kToScreenshotInstall) << QStringLiteral("space"));
    EXPECT_TRUE(waitUntil([] { return !grabbable("q", kCtrlShift); }));
    EXPECT_FALSE(grabbable("e", kCtrlShift));  // screenshot with translation

    // Its switch disables it: another program may take the combinations again.
    Session::keys({QStringLiteral("shift+Tab"), QStringLiteral("space")});
    EXPECT_TRUE(waitUntil([] { return grabbable("q", kCtrlShift); }));
    EXPECT_TRUE(grabbable("e", kCtrlShift));
    Session::keys({QStringLiteral("space")});
    EXPECT_TRUE(waitUntil([] { return !grabbable("q", kCtrlShift); }));
}

TEST_F(SettingsE2eTest, OneCombinationForTwoWindowShortcutsIsRefusedAndTheOldOnesStay) {
    Session session(true);
    session.openSettings(kShortcuts);
    // The normal-window editor's "录制", then Alt+Shift+C, which the quick bar already uses.
    Session::keys(Session::tabs(kToToggleRecord) << QStringLiteral("space"));
    Session::keys({QStringLiteral("alt+shift+c")});
    Session::keys(Session::tabs(kRecordToSave) << QStringLiteral("space"));
    const QString report = session.result(QStringLiteral("操作未完成"));
    EXPECT_TRUE(report.contains(QStringLiteral("普通窗口与底部快捷栏需要使用不同的快捷键")))
        << report.toStdString();
    EXPECT_TRUE(
        test::databaseRows(session.database(),
                           QStringLiteral("SELECT value FROM settings WHERE key = 'desktop'"))
            .isEmpty());
    // The old Alt+Shift+V still hides and shows the window.
    Session::keys({QStringLiteral("alt+shift+v")});
    EXPECT_TRUE(waitUntil([&] { return session.process().windows().isEmpty(); }));
    Session::keys({QStringLiteral("alt+shift+v")});
    EXPECT_TRUE(session.process().waitForWindows(1));
}

// Whether the settings page answers: its export button brings up the save dialog, which is then
// cancelled.
void expectSettingsAnswer(Session& session) {
    Session::keys(Session::tabs(kToExport) << QStringLiteral("space"));
    const QString dialog = QStringLiteral("导出 Quilp 备份");
    ASSERT_TRUE(session.activate(dialog));
    Session::keys({QStringLiteral("Escape")});
    EXPECT_TRUE(
        waitUntil([&] { return test::visibleWindows(dialog, session.process().pid()).isEmpty(); }));
}

TEST_F(SettingsE2eTest, SettingsOpenFromEveryWindowState) {
    const auto toggle = [](Session& session) {
        Session::keys({QStringLiteral("alt+shift+v")});
        return session.process().waitForWindows(1);
    };
    // The hotkey hides the window only when it is the active one (otherwise it brings it up).
    const auto hide = [](Session& session) {
        if (!session.activate(QStringLiteral("Quilp"))) {
            return false;
        }
        Session::keys({QStringLiteral("alt+shift+v")});
        return waitUntil([&] { return session.process().windows().isEmpty(); });
    };
    const struct {
        const char* name;
        bool tray;
        std::function<void(Session&)> before;
    } cases[] = {
        {"the normal window", true,
         [](Session&) {
         }},
        {"hidden to the tray, shown by its hotkey", true,
         [&](Session& session) {
             ASSERT_TRUE(hide(session));
             ASSERT_TRUE(toggle(session));
         }},
        {"hidden without a tray, shown by its hotkey", false,
         [&](Session& session) {
             ASSERT_TRUE(hide(session));
             ASSERT_TRUE(toggle(session));
         }},
        {"the quick bar, then the normal window's hotkey", true,
         [&](Session& session) {
             const auto strip = [] {
                 const auto window = test::quilpWindow(false);
                 return window && window->height() < 400;
             };
             Session::keys({QStringLiteral("alt+shift+c")});
             ASSERT_TRUE(test::waitUntil(strip));
             // The normal window's hotkey leaves the quick bar; pressed again if that hid it.
             Session::keys({QStringLiteral("alt+shift+v")});
             ASSERT_TRUE(test::waitUntil([&] { return !strip(); }));
             if (session.process().windows().isEmpty()) {
                 ASSERT_TRUE(toggle(session));
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session session(c.tray);
        c.before(session);
        session.openSettings(kStorage);
        expectSettingsAnswer(session);
    }

    // The pointer on the title bar's "设置", read off its layout (left of the hide button): a
    // changed layout makes this fail, never pass by accident.
    Session session(true);
    ASSERT_TRUE(session.activate(QStringLiteral("Quilp")));
    const std::optional<QRect> window = test::quilpWindow(false);
    ASSERT_TRUE(window.has_value());
    test::click(QPoint(window->right() - 77, window->top() + 29), 1);
    // The storage category, then the same answer.
    Session::keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("space")});
    expectSettingsAnswer(session);
}

// Bytes on disk of the database and its companion files, as du counts them.
qint64 diskBytes(const QString& database) {
    qint64 total = 0;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString file = database + QLatin1String(suffix);
        if (QFile::exists(file)) {
            total += runTool(QStringLiteral("du"), {QStringLiteral("-b"), file})
                         .section(QLatin1Char('\t'), 0, 0)
                         .toLongLong();
        }
    }
    return total;
}

TEST_F(SettingsE2eTest, CleanupPageClearsTheConfirmedPreviewAndRefusesAChangedOne) {
    Session session(true);
    const QString database = session.database();
    session.stop();
    QList<std::pair<QString, qint64>> old;
    for (int i = 0; i < 30; ++i) {
        old.append({QStringLiteral("旧记录 %1 ").arg(i, 2, 10, QLatin1Char('0')) +
                        QString(3000, QChar(u'x')),
                    40});
    }
    insertAged(database, old);
    insertAged(database, {{QStringLiteral("新记录"), 0}});
    session.start();
    ASSERT_TRUE(waitUntil([&] { return session.rows().contains(QStringLiteral("新记录")); }));

    session.openSettings(kStorage);
    Session::keys(Session::tabs(kToCleanup) << QStringLiteral("space"));  // "查看占用并清理"

    // A preview of the default range, then one of its records changes before the confirmation:
    // the cleanup is refused and no row goes.
    QString preview = session.confirmation();
    EXPECT_TRUE(preview.contains(QStringLiteral("将清理30 天前的 30 条记录，内容约 ")))
        << preview.toStdString();
    EXPECT_TRUE(preview.contains(QStringLiteral("收藏记录会保留。"))) << preview.toStdString();
    runTool(
        QStringLiteral("sqlite3"),
        {database, QStringLiteral("UPDATE clips SET updated_at = %1 WHERE text LIKE '旧记录 00 %'")
                       .arg(QDateTime::currentMSecsSinceEpoch())});
    const int rowsBefore = session.records();
    Session::keys({QStringLiteral("Return")});  // "确认清理"
    EXPECT_EQ(session.outcome(QStringLiteral("记录已变化")),
              QStringLiteral("记录已变化，请重新预览后确认"));
    EXPECT_EQ(session.records(), rowsBefore);

    // The refusal dropped the preview: "刷新统计" (before the disabled "立即清理") counts again,
    // 29 records now, and this time they go.
    Session::keys({QStringLiteral("shift+Tab"), QStringLiteral("space")});
    ASSERT_NE(session.confirmation(false), QStringLiteral("<no confirmation>"));
    const qint64 before = diskBytes(database);
    Session::keys({QStringLiteral("Return")});
    // The cleanup has ended once the file has shrunk and its journal is gone.
    ASSERT_TRUE(waitUntil([&] {
        return !QFile::exists(database + QStringLiteral("-journal")) &&
               diskBytes(database) < before;
    }));
    const qint64 after = diskBytes(database);
    const QStringList rows = session.rows();
    EXPECT_TRUE(rows.contains(QStringLiteral("新记录")));
    EXPECT_TRUE(rows.contains(QStringLiteral("旧记录 00 ") + QString(3000, QChar(u'x'))));
    EXPECT_FALSE(rows.contains(QStringLiteral("旧记录 01 ") + QString(3000, QChar(u'x'))));
    const QString message = session.outcome(QStringLiteral("已清理"));
    EXPECT_TRUE(message.startsWith(QStringLiteral("已清理 29 条、约 "))) << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral("数据库文件：%1 → %2。")
                                     .arg(formatStorageBytes(before), formatStorageBytes(after))))
        << message.toStdString() << " du: " << before << " → " << after;
}

}  // namespace
}  // namespace quilp
