// The real Quilp as a native Wayland client: on the suite's headless sway, which offers
// data-control, copies other programs make are recorded while another window has the focus and
// copies back reach them; on weston, which does not, copies reach Quilp while it has the focus.
#include "store/clip.h"
#include "store/store.h"
#include "support/future.h"
#include "support/private_profile.h"
#include "support/quilp_process.h"
#include "support/temp_folder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace quilp {
namespace {

using test::waitUntil;

// Starts a program of the Wayland session that lives until the end of the test.
class Client {
public:
    Client(const QString& program, const QStringList& arguments) {
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(program, arguments);
        EXPECT_TRUE(process_.waitForStarted(int(test::kPatience.count()))) << program.toStdString();
    }
    ~Client() {
        process_.kill();
        process_.waitForFinished();
    }
    const QByteArray& output() {
        output_ += process_.readAllStandardOutput();
        return output_;
    }

private:
    QProcess process_;
    QByteArray output_;
};

// A Quilp session on one Wayland display: a private profile and the display's clients; this
// process's own Wayland tools (wl-copy, wl-paste, wtype) talk to the same display.
class WaylandDesktop {
public:
    explicit WaylandDesktop(const QString& socket) {
        environment_.set("WAYLAND_DISPLAY", socket);
        QProcessEnvironment& quilp = desktop_.environment();
        quilp.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
        quilp.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        quilp.remove(QStringLiteral("DISPLAY"));
    }

    test::QuilpDesktop& desktop() { return desktop_; }
    QString database() const { return desktop_.profile().database(); }
    QString temp() const { return desktop_.profile().temp(); }

    // A remote command to the running Quilp, as a desktop shortcut runs it.
    int remote(const QString& command) { return desktop_.runToEnd({command}); }

    // Copies as another program without the focus does; wl-copy serves it in the background.
    void copy(const QByteArray& bytes, const QString& type = QString()) {
        QStringList arguments;
        if (!type.isEmpty()) {
            arguments << QStringLiteral("--type") << type;
        }
        QProcess copy;
        copy.setStandardOutputFile(QProcess::nullDevice());
        copy.setStandardErrorFile(QProcess::nullDevice());
        copy.start(QStringLiteral("wl-copy"), arguments);
        ASSERT_TRUE(copy.waitForStarted(int(test::kPatience.count())));
        copy.write(bytes);
        copy.closeWriteChannel();
        ASSERT_TRUE(copy.waitForFinished(int(test::kPatience.count())));
        EXPECT_EQ(copy.exitCode(), 0);
    }
    QString paste(const QString& type = QString()) const {
        QStringList arguments{QStringLiteral("--no-newline")};
        if (!type.isEmpty()) {
            arguments << QStringLiteral("--type") << type;
        }
        return test::runTool(QStringLiteral("wl-paste"), arguments);
    }
    QString types() const {
        return test::runTool(QStringLiteral("wl-paste"), {QStringLiteral("--list-types")});
    }
    // Keys from a virtual keyboard; the pause first lets the focused client bind it.
    void press(const QStringList& keys) const {
        QStringList arguments{QStringLiteral("-s"), QStringLiteral("600")};
        for (const QString& key : keys) {
            arguments << QStringLiteral("-k") << key << QStringLiteral("-s")
                      << QStringLiteral("80");
        }
        test::runTool(QStringLiteral("wtype"), arguments);
    }

    QStringList rows() const {
        return test::databaseRows(database(),
                                  QStringLiteral("SELECT id || ' ' || kind || ' ' || text FROM "
                                                 "clips WHERE deleted = 0 ORDER BY updated_at"));
    }
    bool hasRow(const QString& kind, const QByteArray& content, const QString& text) const {
        return rows().contains(fingerprint(kind, content) + QLatin1Char(' ') + kind +
                               QLatin1Char(' ') + text);
    }
    bool hasText(const QString& text) const {
        return hasRow(QStringLiteral("text"), text.toUtf8(), text);
    }

private:
    test::ScopedEnvironment environment_;
    test::QuilpDesktop desktop_;
};

// A command to sway through its socket beside the display's; its answer.
QString swaymsg(const QString& socket, const QStringList& arguments) {
    const QDir folder = QFileInfo(socket).dir();
    const QStringList ipc = folder.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
    if (ipc.isEmpty()) {
        return {};
    }
    return test::runTool(
        QStringLiteral("swaymsg"),
        QStringList{QStringLiteral("-s"), folder.filePath(ipc.first())} + arguments);
}

// The first node of sway's window tree that matches, depth first; empty when none does.
QJsonObject swayNode(const QString& socket, const std::function<bool(const QJsonObject&)>& match) {
    const QString tree = swaymsg(socket, {QStringLiteral("-t"), QStringLiteral("get_tree")});
    std::function<QJsonObject(const QJsonObject&)> find = [&](const QJsonObject& node) {
        if (match(node)) {
            return node;
        }
        for (const QString& list : {QStringLiteral("nodes"), QStringLiteral("floating_nodes")}) {
            for (const QJsonValue child : node.value(list).toArray()) {
                if (QJsonObject found = find(child.toObject()); !found.isEmpty()) {
                    return found;
                }
            }
        }
        return QJsonObject();
    };
    return find(QJsonDocument::fromJson(tree.toUtf8()).object());
}

// The window sway gives the keyboard: its app id, else its title.
QString focusedWindow(const QString& socket) {
    const QJsonObject node = swayNode(socket, [](const QJsonObject& node) {
        return node.value(QStringLiteral("focused")).toBool();
    });
    const QString app = node.value(QStringLiteral("app_id")).toString();
    return app.isEmpty() ? node.value(QStringLiteral("name")).toString() : app;
}

// Quilp's window in sway's tree, empty while it shows none.
QJsonObject quilpNode(const QString& socket) {
    return swayNode(socket, [](const QJsonObject& node) {
        return node.value(QStringLiteral("app_id")).toString() == QStringLiteral("Quilp");
    });
}

QByteArray pngOf(QColor color, const QString& path) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(color);
    EXPECT_TRUE(image.save(path));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

class WaylandCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        socket_ = qEnvironmentVariable("QUILP_TEST_WAYLAND_DISPLAY");
        if (socket_.isEmpty()) {
            GTEST_SKIP() << "needs the headless sway that scripts/test starts";
        }
        session_ = std::make_unique<WaylandDesktop>(socket_);
        // The optional modules are switched on before the start; slurp's part (the user's drag)
        // is played by a script that prints the region the test wrote.
        QDir().mkpath(session_->desktop().profile().stableFolder());
        {
            const std::shared_ptr<ClipStore> store =
                test::wait(ClipStore::open(session_->database()));
            test::wait(store->setSetting(
                QStringLiteral("extensions.v1"),
                QStringLiteral(R"({"screenshot":{"installed":true,"enabled":true},)"
                               R"("notepad":{"installed":true,"enabled":true}})")));
            test::wait(store->close());
        }
        region_ = session_->temp() + QStringLiteral("/region");
        const QString picker = session_->temp() + QStringLiteral("/picker");
        test::writeFile(picker, QStringLiteral("#!/bin/sh\ncat '%1'\n").arg(region_).toUtf8());
        QFile::setPermissions(picker, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        session_->desktop().environment().insert(QStringLiteral("QUILP_REGION_PICKER"), picker);
        session_->desktop().start();
        // Ready once a copy made now is recorded.
        session_->copy("capture ready");
        ASSERT_TRUE(waitUntil([&] { return session_->hasText(QStringLiteral("capture ready")); }));
        // Another program's window takes the keyboard, as a user's editor or browser has it.
        other_ = std::make_unique<Client>(QStringLiteral("weston-flower"), QStringList());
        ASSERT_TRUE(waitUntil([&] {
            const QString focused = focusedWindow(socket_);
            return !focused.isEmpty() && focused != QStringLiteral("Quilp");
        })) << focusedWindow(socket_).toStdString();
    }

    QString socket_;
    QString region_;
    std::unique_ptr<WaylandDesktop> session_;
    std::unique_ptr<Client> other_;
};

TEST_F(WaylandCaptureTest, TextLinkAndImageCopiedWhileAnotherWindowHasTheFocusArrive) {
    session_->copy(QStringLiteral("你好，Wayland").toUtf8());
    ASSERT_TRUE(waitUntil([&] { return session_->hasText(QStringLiteral("你好，Wayland")); }));

    session_->copy("https://example.com/a?b=1");
    ASSERT_TRUE(waitUntil([&] {
        return session_->hasRow(QStringLiteral("link"), "https://example.com/a?b=1",
                                QStringLiteral("https://example.com/a?b=1"));
    }));

    const QByteArray png =
        pngOf(QColor(0x67, 0x54, 0xC8), session_->temp() + QStringLiteral("/picture.png"));
    session_->copy(png, QStringLiteral("image/png"));
    ASSERT_TRUE(waitUntil(
        [&] { return session_->hasRow(QStringLiteral("image"), png, QStringLiteral("图片")); }));
    EXPECT_NE(focusedWindow(socket_), QStringLiteral("Quilp"));
}

// Each copy replaces the one before 50 ms later, faster than a person copies.
TEST_F(WaylandCaptureTest, TenCopiesFiftyMillisecondsApartAllArrive) {
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 10; ++i) {
        while (clock.elapsed() < 50 * i) {
            QThread::msleep(2);
        }
        session_->copy(QStringLiteral("rapid %1").arg(i).toUtf8());
    }
    ASSERT_TRUE(waitUntil([&] {
        int found = 0;
        for (int i = 0; i < 10; ++i) {
            found += session_->hasText(QStringLiteral("rapid %1").arg(i)) ? 1 : 0;
        }
        return found == 10;
    })) << session_->rows().join(QLatin1Char('\n')).toStdString();
}

// A password manager's mark is honoured as on X11: only the value "secret" keeps a copy out.
TEST_F(WaylandCaptureTest, CopiesMarkedSecretAreNeverRecorded) {
    const QString hint = QStringLiteral("x-kde-passwordManagerHint");
    const auto offer = [&](const QByteArray& text, const QByteArray& mark) {
        const QString folder = session_->temp();
        test::writeFile(folder + QStringLiteral("/text"), text);
        test::writeFile(folder + QStringLiteral("/mark"), mark);
        return std::make_unique<Client>(
            QStringLiteral(WAYLAND_OFFER_PATH),
            QStringList{QStringLiteral("text/plain;charset=utf-8"),
                        folder + QStringLiteral("/text"), hint, folder + QStringLiteral("/mark")});
    };
    const int before = session_->rows().size();
    std::unique_ptr<Client> secret = offer("s3cr3t-pass", "secret");
    ASSERT_TRUE(waitUntil(
        [&] { return secret->output().contains(QByteArray("served " + hint.toUtf8())); }));
    std::unique_ptr<Client> plain = offer("public-words", "public");
    ASSERT_TRUE(waitUntil([&] { return session_->hasText(QStringLiteral("public-words")); }));
    EXPECT_FALSE(session_->hasText(QStringLiteral("s3cr3t-pass")));
    EXPECT_FALSE(secret->output().contains("served text/plain"));
    EXPECT_EQ(session_->rows().size(), before + 1);
}

// A large copy arrives whole, from an owner that writes as most do (it stops at the first
// short write); one larger than a clip may be is dropped at the limit, not read whole, and the
// reading goes on with the next copy.
TEST_F(WaylandCaptureTest, LargeCopiesArriveWholeUpToTheLimit) {
    const struct {
        qint64 size;
        bool recorded;
    } cases[] = {{1024 * 1024, true}, {kMaxClipContentBytes + 1024, false}};
    for (const auto& c : cases) {
        const int before = session_->rows().size();
        const QByteArray text(c.size, 'x');
        const QString file = session_->temp() + QStringLiteral("/large");
        test::writeFile(file, text);
        Client offer(QStringLiteral(WAYLAND_OFFER_PATH),
                     {QStringLiteral("text/plain;charset=utf-8"), file});
        ASSERT_TRUE(waitUntil([&] { return offer.output().contains("served text/plain"); }));
        const QString next = QStringLiteral("after %1 bytes").arg(c.size);
        session_->copy(next.toUtf8());
        ASSERT_TRUE(waitUntil([&] { return session_->hasText(next); })) << c.size;
        EXPECT_EQ(session_->hasRow(QStringLiteral("text"), text, QString::fromLatin1(text)),
                  c.recorded)
            << c.size;
        EXPECT_EQ(session_->rows().size(), before + (c.recorded ? 2 : 1)) << c.size;
    }
}

// The quick bar, called by its remote command, copies the picked record back where other
// programs read it; the copy back is not recorded again.
TEST_F(WaylandCaptureTest, QuickBarCopiesBackToOtherPrograms) {
    session_->copy("first words");
    ASSERT_TRUE(waitUntil([&] { return session_->hasText(QStringLiteral("first words")); }));
    session_->copy("second words");
    ASSERT_TRUE(waitUntil([&] { return session_->hasText(QStringLiteral("second words")); }));
    const int rows = session_->rows().size();

    ASSERT_EQ(session_->remote(QStringLiteral("--quick")), 0);
    // No client may place itself: sway floats the strip (fixed size) over the tiled windows,
    // as wide as the output, instead of tiling it beside them.
    ASSERT_TRUE(waitUntil([&] {
        return quilpNode(socket_).value(QStringLiteral("type")).toString() ==
               QStringLiteral("floating_con");
    })) << QJsonDocument(quilpNode(socket_)).toJson().toStdString();
    EXPECT_EQ(quilpNode(socket_)
                  .value(QStringLiteral("rect"))
                  .toObject()
                  .value(QStringLiteral("width"))
                  .toInt(),
              1920);
    // sway hands the keyboard over only on an activation from a user's input; the user
    // clicks the bar, here sway is told so.
    swaymsg(socket_, {QStringLiteral("[app_id=Quilp] focus")});
    ASSERT_TRUE(waitUntil([&] { return focusedWindow(socket_) == QStringLiteral("Quilp"); }));
    // The newest record is selected first; one step right is the one before it.
    session_->press({QStringLiteral("Right"), QStringLiteral("Return")});
    ASSERT_TRUE(waitUntil([&] { return session_->paste() == QStringLiteral("first words"); }))
        << session_->paste().toStdString();
    EXPECT_TRUE(session_->types().contains(QStringLiteral("text/plain;charset=utf-8")));
    EXPECT_EQ(session_->rows().size(), rows);
}

// On Wayland the desktop's shortcuts run the remote commands; they act on the running Quilp.
// (Hiding needs a tray: without one the window is minimized, which sway does not do.)
TEST_F(WaylandCaptureTest, RemoteCommandsAct) {
    // A copy made while paused is never recorded; the first one after the resume is.
    ASSERT_EQ(session_->remote(QStringLiteral("--pause")), 0);
    ASSERT_TRUE(test::waitForRow(session_->database(),
                                 QStringLiteral("SELECT value FROM settings WHERE key = 'paused'"),
                                 QStringLiteral("true")));
    session_->copy("while paused");
    ASSERT_EQ(session_->remote(QStringLiteral("--resume")), 0);
    session_->copy("after the resume");
    ASSERT_TRUE(waitUntil([&] { return session_->hasText(QStringLiteral("after the resume")); }));
    EXPECT_FALSE(session_->hasText(QStringLiteral("while paused")));

    // The note window is a native window of its own title.
    ASSERT_EQ(session_->remote(QStringLiteral("--notepad")), 0);
    ASSERT_TRUE(waitUntil([&] {
        return quilpNode(socket_)
            .value(QStringLiteral("name"))
            .toString()
            .contains(QStringLiteral("记事本"));
    })) << QJsonDocument(quilpNode(socket_)).toJson().toStdString();

    ASSERT_EQ(session_->remote(QStringLiteral("--quit")), 0);
    EXPECT_EQ(session_->desktop().runToEnd({QStringLiteral("--show")}, std::chrono::seconds(10)), 1)
        << "a Quilp still answers after --quit";
}

// The screenshot command on wlroots: the region the user drags (slurp) is taken by grim and
// becomes one image record of exactly its size; a cancelled drag ends the flow without one.
TEST_F(WaylandCaptureTest, AScreenshotRegionBecomesAnImageRecord) {
    const QString images = QStringLiteral("SELECT COUNT(*) FROM clips WHERE kind = 'image'");
    const QStringList before = test::databaseRows(session_->database(), images);
    ASSERT_EQ(before.size(), 1);
    test::writeFile(region_, "");  // the user pressed Esc in slurp
    ASSERT_EQ(session_->remote(QStringLiteral("--screenshot")), 0);
    test::writeFile(region_, "200,150 64x48\n");
    ASSERT_EQ(session_->remote(QStringLiteral("--screenshot")), 0);
    ASSERT_TRUE(test::waitForRow(session_->database(), images,
                                 QString::number(before.first().toInt() + 1)));
    const QStringList png = test::databaseRows(
        session_->database(),
        QStringLiteral("SELECT hex(image) FROM clips WHERE kind = 'image' ORDER BY updated_at DESC "
                       "LIMIT 1"));
    ASSERT_EQ(png.size(), 1);
    EXPECT_EQ(QImage::fromData(QByteArray::fromHex(png.first().toLatin1())).size(), QSize(64, 48));
    // The saved picture is the one on the clipboard, where other programs read it.
    EXPECT_TRUE(session_->types().contains(QStringLiteral("image/png")));
    // The capture sees the same picture arrive: it is one record, not two.
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(test::databaseRows(session_->database(), images).value(0),
              QString::number(before.first().toInt() + 1));
}

// The tray on Wayland is Qt's StatusNotifierItem: with a host on the bus (a panel's), Quilp's
// item registers, and hiding puts the window into the tray, from where the commands bring it
// back.
TEST(WaylandTrayTest, WithAStatusNotifierHostTheWindowHidesToTheTray) {
    const QString socket = qEnvironmentVariable("QUILP_TEST_WAYLAND_DISPLAY");
    if (socket.isEmpty()) {
        GTEST_SKIP() << "needs the headless sway that scripts/test starts";
    }
    ASSERT_EQ(test::sandboxProblem(), "") << "the host stand-in runs only on the run's own bus";
    Client host(QStringLiteral(STATUS_NOTIFIER_WATCHER_PATH), {});
    ASSERT_TRUE(waitUntil([&] { return host.output().contains("ready\n"); }));
    WaylandDesktop session(socket);
    session.desktop().start();
    ASSERT_TRUE(waitUntil([&] { return host.output().contains("registered "); }));
    const auto shown = [&] {
        return !quilpNode(socket).isEmpty();
    };
    ASSERT_TRUE(waitUntil(shown));
    const struct {
        const char* command;
        bool shown;
    } steps[] = {{"--hide", false}, {"--show", true}, {"--toggle", false}, {"--toggle", true}};
    for (const auto& step : steps) {
        ASSERT_EQ(session.remote(QString::fromLatin1(step.command)), 0) << step.command;
        ASSERT_TRUE(waitUntil([&] { return shown() == step.shown; })) << step.command;
    }
}

// On KDE and GNOME the desktop portal takes the screenshot (the desktop lets the user pick the
// region): the picture it saved becomes one image record, and a cancelled request ends the flow
// without one.
TEST(WaylandPortalScreenshotTest, ThePortalsPictureBecomesAnImageRecord) {
    const QString socket = qEnvironmentVariable("QUILP_TEST_WAYLAND_DISPLAY");
    if (socket.isEmpty()) {
        GTEST_SKIP() << "needs the headless sway that scripts/test starts";
    }
    ASSERT_EQ(test::sandboxProblem(), "") << "the portal stand-in runs only on the run's own bus";
    WaylandDesktop session(socket);
    const QString answer = session.temp() + QStringLiteral("/answer");
    const QString picture = session.temp() + QStringLiteral("/Screenshot.png");
    QImage shot(80, 60, QImage::Format_RGB32);
    shot.fill(QColor(20, 120, 200));
    ASSERT_TRUE(shot.save(picture, "PNG"));
    test::writeFile(answer, "");
    Client portal(QStringLiteral(FAKE_SCREENSHOT_PORTAL_PATH), {answer});
    ASSERT_TRUE(waitUntil([&] { return portal.output().contains("ready\n"); }));
    QDir().mkpath(session.desktop().profile().stableFolder());
    {
        const std::shared_ptr<ClipStore> store = test::wait(ClipStore::open(session.database()));
        test::wait(store->setSetting(
            QStringLiteral("extensions.v1"),
            QStringLiteral(R"({"screenshot":{"installed":true,"enabled":true}})")));
        test::wait(store->close());
    }
    session.desktop().environment().insert(QStringLiteral("XDG_CURRENT_DESKTOP"),
                                           QStringLiteral("KDE"));
    session.desktop().start();
    session.copy("portal ready");
    ASSERT_TRUE(waitUntil([&] { return session.hasText(QStringLiteral("portal ready")); }));
    const QString images = QStringLiteral("SELECT COUNT(*) FROM clips WHERE kind = 'image'");

    // Cancelled by the user: asked interactively, and no record once a later copy is in.
    ASSERT_EQ(session.remote(QStringLiteral("--screenshot")), 0);
    ASSERT_TRUE(waitUntil([&] { return portal.output().count("asked interactive=1") == 1; }));
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    session.copy("after the cancel");
    ASSERT_TRUE(waitUntil([&] { return session.hasText(QStringLiteral("after the cancel")); }));
    EXPECT_EQ(test::databaseRows(session.database(), images).value(0), QStringLiteral("0"));

    test::writeFile(answer, picture.toUtf8());
    ASSERT_EQ(session.remote(QStringLiteral("--screenshot")), 0);
    ASSERT_TRUE(test::waitForRow(session.database(), images, QStringLiteral("1")));
    const QStringList png = test::databaseRows(
        session.database(), QStringLiteral("SELECT hex(image) FROM clips WHERE kind = 'image'"));
    ASSERT_EQ(png.size(), 1);
    EXPECT_EQ(QImage::fromData(QByteArray::fromHex(png.first().toLatin1())).size(), QSize(80, 60));
    EXPECT_TRUE(QFileInfo::exists(picture)) << "the portal's file is the user's: it stays";
}

// weston offers no data-control, as GNOME does not: Quilp falls back to Qt's clipboard, which
// the compositor feeds while Quilp has the focus. weston runs in a window of the suite's X
// display, which gives it a seat; wl-copy there takes the focus for a moment to copy, and the
// selection reaches Quilp when the focus comes back.
TEST(WaylandWithoutDataControlTest, CopiesArriveWhileQuilpHasTheFocus) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        GTEST_SKIP() << "needs an X display for weston's window (scripts/test provides one)";
    }
    test::TempFolder runtime;
    ASSERT_TRUE(QFile::setPermissions(
        runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QString socket = runtime.path() + QStringLiteral("/wayland-weston");
    WaylandDesktop session(socket);
    QProcess weston;
    QProcessEnvironment environment = session.desktop().environment();
    environment.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("DISPLAY"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    weston.setProcessEnvironment(environment);
    weston.setStandardOutputFile(QProcess::nullDevice());
    weston.setStandardErrorFile(QProcess::nullDevice());
    weston.start(QStringLiteral("weston"),
                 {QStringLiteral("--backend=x11-backend.so"), QStringLiteral("--use-pixman"),
                  QStringLiteral("--socket=wayland-weston"), QStringLiteral("--idle-time=0"),
                  QStringLiteral("--width=1280"), QStringLiteral("--height=800")});
    ASSERT_TRUE(weston.waitForStarted(int(test::kPatience.count())));
    const auto stop = qScopeGuard([&] {
        weston.terminate();
        if (!weston.waitForFinished(5000)) {
            weston.kill();
            weston.waitForFinished();
        }
    });
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(socket).exists(); }));
    // Without data-control this copy cannot be seen in the background: only the fallback,
    // through the focused window, records it.
    session.desktop().start();
    ASSERT_TRUE(waitUntil([&] {
        return !test::databaseRows(session.database(), QStringLiteral("SELECT 1")).isEmpty();
    }));
    ASSERT_TRUE(waitUntil(
        [&] {
            session.copy("copied beside weston's Quilp");
            return waitUntil(
                [&] { return session.hasText(QStringLiteral("copied beside weston's Quilp")); },
                std::chrono::seconds(2));
        },
        std::chrono::seconds(30)));
}

}  // namespace
}  // namespace quilp
