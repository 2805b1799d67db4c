// The real Quilp under the test's X display, with private data folders and a tray host: copies
// made by other programs arrive in the database.
#include "store/clip.h"
#include "support/sqlite_probe.h"
#include "support/temp_folder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>

namespace quilp {
namespace {

template <typename Condition>
bool eventually(Condition condition, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (condition()) {
            return true;
        }
        QThread::msleep(20);
    }
    return condition();
}

// Runs a program to its end (xclip forks its server and returns at once).
void runTool(const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForStarted(5000)) << program.toStdString();
    if (!input.isNull()) {
        process.write(input);
    }
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(10000)) << program.toStdString();
}

void copyText(const QString& text) {
    runTool(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")},
            text.toUtf8());
}

class CaptureE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            GTEST_SKIP() << "needs an X display (scripts/test provides one)";
        }
        for (const char* sub : {"appdata", "home", "config", "data", "runtime"}) {
            QDir(folder_.path()).mkpath(QString::fromLatin1(sub));
        }
        QFile::setPermissions(folder_.file(QStringLiteral("runtime")), QFileDevice::ReadOwner |
                                                                           QFileDevice::WriteOwner |
                                                                           QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("APPDATA"), folder_.file(QStringLiteral("appdata")));
        environment.insert(QStringLiteral("HOME"), folder_.file(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           folder_.file(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folder_.file(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           folder_.file(QStringLiteral("runtime")));

        tray_.setProcessEnvironment(environment);
        tray_.start(QStringLiteral("trayer"),
                    {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                     QStringLiteral("right"), QStringLiteral("--widthtype"),
                     QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24")});
        ASSERT_TRUE(tray_.waitForStarted(5000));

        quilp_.setProcessEnvironment(environment);
        quilp_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        quilp_.start(QStringLiteral(QUILP_EXECUTABLE), {});
        ASSERT_TRUE(quilp_.waitForStarted(5000));
        database_ = folder_.file(QStringLiteral("appdata/Quilp/marrowby.sqlite"));
        ASSERT_TRUE(eventually([&] { return QFile::exists(database_); }));
        // Ready once the first capture tick has run (the start's clipboard may be empty).
        QThread::msleep(1500);
    }

    void TearDown() override {
        for (QProcess* process : {&quilp_, &tray_}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(3000)) {
                    process->kill();
                    process->waitForFinished(3000);
                }
            }
        }
    }

    // Rows of live records; none while the schema is still being created.
    QStringList rows() const {
        try {
            return test::SqliteProbe(database_).column(
                QStringLiteral("SELECT id || ' ' || kind || ' ' || text FROM clips "
                               "WHERE deleted = 0 ORDER BY updated_at"));
        } catch (const std::exception&) {
            return {};
        }
    }
    int rowsStartingWith(const QString& prefix) const {
        int count = 0;
        for (const QString& row : rows()) {
            count += row.section(QLatin1Char(' '), 2).startsWith(prefix) ? 1 : 0;
        }
        return count;
    }
    bool hasRow(const QString& kind, const QByteArray& content, const QString& text) const {
        const QString row =
            fingerprint(kind, content) + QLatin1Char(' ') + kind + QLatin1Char(' ') + text;
        return rows().contains(row);
    }

    test::TempFolder folder_;
    QProcess tray_;
    QProcess quilp_;
    QString database_;
};

TEST_F(CaptureE2eTest, TextLinkAndImageCopiedByOthersArriveWithinASecond) {
    QElapsedTimer timer;
    timer.start();
    copyText(QStringLiteral("你好，Quilp"));
    ASSERT_TRUE(eventually([&] {
        return hasRow(QStringLiteral("text"), QStringLiteral("你好，Quilp").toUtf8(),
                      QStringLiteral("你好，Quilp"));
    }));
    const qint64 latency = timer.elapsed();
    EXPECT_LT(latency, 1500);
    std::printf("capture latency: %lld ms\n", static_cast<long long>(latency));

    copyText(QStringLiteral("https://example.com/a?b=1"));
    ASSERT_TRUE(eventually([&] {
        return hasRow(QStringLiteral("link"), QByteArrayLiteral("https://example.com/a?b=1"),
                      QStringLiteral("https://example.com/a?b=1"));
    }));

    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(0x67, 0x54, 0xC8));
    const QString png = folder_.file(QStringLiteral("picture.png"));
    ASSERT_TRUE(image.save(png));
    QFile file(png);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    runTool(QStringLiteral("xclip"),
            {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
             QStringLiteral("image/png"), QStringLiteral("-i"), png});
    ASSERT_TRUE(
        eventually([&] { return hasRow(QStringLiteral("image"), bytes, QStringLiteral("图片")); }));
}

TEST_F(CaptureE2eTest, RapidCopiesAllArriveAndSecretsNever) {
    for (int i = 0; i < 10; ++i) {
        copyText(QStringLiteral("rapid %1").arg(i));
        QThread::msleep(100);
    }
    ASSERT_TRUE(eventually([&] { return rowsStartingWith(QStringLiteral("rapid ")) == 10; }));
    const auto before = rows().size();

    test::writeFile(folder_.file(QStringLiteral("pass.txt")), QByteArrayLiteral("s3cr3t-pass"));
    test::writeFile(folder_.file(QStringLiteral("secret.txt")), QByteArrayLiteral("secret"));
    test::writeFile(folder_.file(QStringLiteral("public.txt")), QByteArrayLiteral("public"));
    const auto offer = [&](QProcess& process, const char* hint) {
        process.start(
            QStringLiteral(CLIPBOARD_OFFER_PATH),
            {QStringLiteral("text/plain"), folder_.file(QStringLiteral("pass.txt")),
             QStringLiteral("x-kde-passwordManagerHint"), folder_.file(QString::fromLatin1(hint))});
        ASSERT_TRUE(process.waitForStarted(5000));
        ASSERT_TRUE(process.waitForReadyRead(5000));
    };
    QProcess secret;
    offer(secret, "secret.txt");
    QThread::msleep(2500);
    EXPECT_EQ(rows().size(), before);

    // The same text without the mark, or with another value of it, is recorded.
    QProcess plain;
    offer(plain, "public.txt");
    EXPECT_TRUE(eventually([&] {
        return hasRow(QStringLiteral("text"), QByteArrayLiteral("s3cr3t-pass"),
                      QStringLiteral("s3cr3t-pass"));
    }));
    for (QProcess* process : {&secret, &plain}) {
        process->kill();
        process->waitForFinished(3000);
    }
}

// Root position of the first viewable window called "Quilp" of the given size class: the tray icon
// is the small one inside the tray host, the main window the large one.
std::optional<QRect> quilpWindow(bool trayIcon) {
    QProcess tree;
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!tree.waitForFinished(5000)) {
        return std::nullopt;
    }
    static const QRegularExpression line(QStringLiteral(
        R"(^\s*(0x[0-9a-f]+) "Quilp": \("Quilp" "Quilp"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))"));
    for (const QString& row : QString::fromUtf8(tree.readAllStandardOutput()).split(u'\n')) {
        const QRegularExpressionMatch match = line.match(row);
        if (!match.hasMatch()) {
            continue;
        }
        const QRect rect(match.captured(4).toInt(), match.captured(5).toInt(),
                         match.captured(2).toInt(), match.captured(3).toInt());
        if ((rect.width() < 64) != trayIcon) {
            continue;
        }
        QProcess info;
        info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), match.captured(1)});
        info.waitForFinished(5000);
        if (info.readAllStandardOutput().contains("IsViewable")) {
            return rect;
        }
    }
    return std::nullopt;
}

void click(QPoint at, int button) {
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
             QStringLiteral("click"), QString::number(button)});
}

TEST_F(CaptureE2eTest, TrayBringsTheWindowBackAndItsMenuQuits) {
    ASSERT_TRUE(eventually([] { return quilpWindow(true).has_value(); }));
    const QRect icon = *quilpWindow(true);
    const std::optional<QRect> window = quilpWindow(false);
    ASSERT_TRUE(window.has_value());

    // "隐藏到托盘" is the last title-bar action; the normal window comes back on a tray click.
    click(window->topLeft() + QPoint(window->width() - 37, 29), 1);
    ASSERT_TRUE(eventually([] { return !quilpWindow(false).has_value(); }));
    click(icon.center(), 1);
    ASSERT_TRUE(eventually([] { return quilpWindow(false).has_value(); }));
    EXPECT_EQ(quilpWindow(false)->size(), window->size());

    // Right click opens the menu; its last entry, "退出 Quilp", ends the process with 0.
    click(icon.center(), 3);
    QThread::msleep(600);
    click(icon.center() + QPoint(-60, 140), 1);
    ASSERT_TRUE(quilp_.waitForFinished(10000));
    EXPECT_EQ(quilp_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quilp_.exitCode(), 0);
}

}  // namespace
}  // namespace quilp

namespace quilp {
namespace {

QString clipboardText() {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    xclip.waitForFinished(5000);
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

void key(const QString& keys) {
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

// Keys reach the strip only once it holds the input focus.
bool quilpHasFocus() {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("getwindowfocus"), QStringLiteral("getwindowname")});
    xdotool.waitForFinished(5000);
    return xdotool.readAllStandardOutput().trimmed() == "Quilp";
}

// Without a window manager the work area is the whole 1920 x 1080 screen.
bool dockedAlongTheBottom(const std::optional<QRect>& strip) {
    return strip && strip->height() <= 350 && strip->width() == 1920 && strip->left() == 0 &&
           strip->bottom() == 1079;
}

TEST_F(CaptureE2eTest, QuickBarHotkeyDocksAStripThatCopiesAndHides) {
    copyText(QStringLiteral("quick first"));
    ASSERT_TRUE(eventually([&] { return rowsStartingWith(QStringLiteral("quick ")) == 1; }));
    copyText(QStringLiteral("quick second"));
    ASSERT_TRUE(eventually([&] { return rowsStartingWith(QStringLiteral("quick ")) == 2; }));
    const int rowsBefore = static_cast<int>(rows().size());

    // An empty clipboard is not recorded, so Enter's copy of the newest record is visible.
    copyText(QString());
    ASSERT_TRUE(eventually([] { return clipboardText().isEmpty(); }));

    key(QStringLiteral("alt+shift+c"));
    ASSERT_TRUE(eventually([] { return dockedAlongTheBottom(quilpWindow(false)); }));
    ASSERT_TRUE(eventually(quilpHasFocus));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(eventually([] { return !quilpWindow(false).has_value(); }));
    EXPECT_TRUE(eventually([] { return clipboardText() == QStringLiteral("quick second"); }));
    QThread::msleep(1500);  // a capture tick later, the copy back has added nothing
    EXPECT_EQ(static_cast<int>(rows().size()), rowsBefore);

    key(QStringLiteral("alt+shift+c"));
    ASSERT_TRUE(eventually([] { return dockedAlongTheBottom(quilpWindow(false)); }));
    ASSERT_TRUE(eventually(quilpHasFocus));
    key(QStringLiteral("Escape"));
    EXPECT_TRUE(eventually([] { return !quilpWindow(false).has_value(); }));
}

}  // namespace
}  // namespace quilp
