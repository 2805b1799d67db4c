// Pin windows as separate processes of the real Quilp on a desktop with a window manager and a
// compositor: the hand-off folder written by the app's own writer, the window's size, place and
// limits, Escape, and requests that must not be followed.
#include "desktop_session.h"

#include "library/pin_image.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quilp {
namespace {

using test::DesktopSession;
using test::eventually;

const QString kPinTitle = QStringLiteral("Quilp · 钉住截图");

QByteArray png(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0x3A, 0x7B, 0xD5));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

int modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return -1;
    }
    return static_cast<int>(info.st_mode & 0777);
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class PinWindowE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        session_ = std::make_unique<DesktopSession>(
            DesktopSession::Options{.tray = false, .screen = QSize(2400, 1600)});
        if (!session_->ready()) {
            GTEST_SKIP() << session_->error().toStdString();
        }
        // The app's writer puts its folders in the session's private temporary folder.
        qputenv("TMPDIR", QFile::encodeName(session_->tempFolder()));
    }
    void TearDown() override { qunsetenv("TMPDIR"); }

    QProcess& startPin(const QString& requestPath) {
        return session_->start(QStringLiteral(QUILP_EXECUTABLE),
                               {QStringLiteral("--pin-window"), requestPath});
    }

    QString pinWindow() {
        QString found;
        eventually([&] {
            const QStringList windows = session_->windows(kPinTitle);
            found = windows.isEmpty() ? QString() : windows.first();
            return !found.isEmpty();
        });
        return found;
    }

    std::unique_ptr<DesktopSession> session_;
};

TEST_F(PinWindowE2eTest, WindowTakesTheLimitedSizeAtTheRequestedPlaceAndEscapeEndsIt) {
    struct Case {
        QSize image;
        QPoint at;
        QSize window;
    };
    const Case cases[] = {
        {QSize(2000, 1500), QPoint(100, 120), QSize(900, 700)},
        {QSize(100, 50), QPoint(640, 300), QSize(180, 140)},
        {QSize(400, 300), QPoint(1200, 800), QSize(400, 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image.width() << "x" << c.image.height());
        const QRectF geometry = placePin(
            c.image, QRect(), [&](QSizeF) { return std::optional<QPointF>(QPointF(c.at)); });
        const QString request = writePinHandoff(png(c.image), geometry);
        const QString folder = QFileInfo(request).absolutePath();
        EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QStringLiteral("quilp-pin-")));
        EXPECT_EQ(modeOf(folder), 0700) << "owner-only while it holds the files";
        EXPECT_EQ(modeOf(request), 0600);
        EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/image.png")));

        QProcess& pin = startPin(request);
        const QString window = pinWindow();
        ASSERT_FALSE(window.isEmpty());
        EXPECT_TRUE(eventually([&] { return session_->geometry(window).size() == c.window; }))
            << session_->geometry(window).width() << "x" << session_->geometry(window).height();
        EXPECT_EQ(session_->geometry(window).topLeft(), c.at);
        EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            << "the child took both files";
        EXPECT_TRUE(QFileInfo::exists(folder)) << "the folder itself stays behind";

        if (c.window == QSize(900, 700)) {
            session_->screenshot(QStringLiteral(QUILP_SCREENSHOT_DIR "/pin_window.png"));
        }
        // Escape, before the pointer has been anywhere near the window.
        ASSERT_TRUE(eventually([&] { return session_->activeWindowName() == kPinTitle; }));
        session_->xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        ASSERT_TRUE(pin.waitForFinished(15000));
        EXPECT_EQ(pin.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(pin.exitCode(), 0);
    }
}

TEST_F(PinWindowE2eTest, ResizeHandleStopsAtTheLimitsAndKeepsTheTopLeftCorner) {
    const QPoint at(60, 80);
    const QRectF geometry =
        placePin(QSize(400, 300), QRect(), [&](QSizeF) { return std::optional<QPointF>(at); });
    startPin(writePinHandoff(png(QSize(400, 300)), geometry));
    const QString window = pinWindow();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(eventually([&] { return session_->geometry(window).size() == QSize(400, 300); }));

    const auto drag = [&](QPoint to) {
        const QRect box = session_->geometry(window);
        const QPoint handle = box.bottomRight() - QPoint(10, 10);
        session_->xdotool({QStringLiteral("mousemove"), QString::number(handle.x()),
                           QString::number(handle.y())});
        session_->xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        // Several movements, as a hand makes them.
        for (int step = 1; step <= 4; ++step) {
            const QPoint p = handle + (to - handle) * step / 4;
            session_->xdotool(
                {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
        }
        session_->xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    };

    drag(QPoint(2390, 1590));
    EXPECT_TRUE(eventually([&] { return session_->geometry(window).size() == QSize(1600, 1200); }))
        << session_->geometry(window).width() << "x" << session_->geometry(window).height();
    EXPECT_EQ(session_->geometry(window).topLeft(), at);

    drag(QPoint(0, 0));
    EXPECT_TRUE(eventually([&] { return session_->geometry(window).size() == QSize(180, 140); }))
        << session_->geometry(window).width() << "x" << session_->geometry(window).height();
    EXPECT_EQ(session_->geometry(window).topLeft(), at);
}

TEST_F(PinWindowE2eTest, UnusableRequestsEndOnTheStartFailurePageWithNoFileChanged) {
    struct Case {
        const char* name;
        std::function<QByteArray(const QString& folder, const QString& outside)> request;
        bool withImage;
    };
    const auto requestFor = [](const QString& image) {
        return QStringLiteral(R"({"image":"%1","x":10.0,"y":10.0,"width":300.0,"height":200.0})")
            .arg(image)
            .toUtf8();
    };
    const Case cases[] = {
        {"image outside the folder",
         [&](const QString&, const QString& outside) { return requestFor(outside); }, true},
        {"image beside but named by a detour",
         [&](const QString& folder, const QString&) {
             return requestFor(folder + QStringLiteral("/../") + QFileInfo(folder).fileName() +
                               QStringLiteral("/image.png/../../outside.png"));
         },
         true},
        {"malformed request",
         [](const QString&, const QString&) { return QByteArray("{\"image\":"); }, true},
        {"missing image",
         [&](const QString& folder, const QString&) {
             return requestFor(folder + QStringLiteral("/image.png"));
         },
         false},
    };
    const QString outside = session_->tempFolder() + QStringLiteral("/outside.png");
    const QByteArray outsideBytes = png(QSize(320, 240));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(outside);
        {
            QFile file(outside);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(outsideBytes);
        }
        QDir temp(session_->tempFolder());
        const QString folder =
            temp.filePath(QStringLiteral("quilp-pin-") +
                          QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString requestPath = folder + QStringLiteral("/request.json");
        const QByteArray request = c.request(folder, outside);
        {
            QFile file(requestPath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(request);
        }
        const QByteArray image = png(QSize(200, 100));
        if (c.withImage) {
            QFile file(folder + QStringLiteral("/image.png"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(image);
        }

        QProcess& pin = startPin(requestPath);
        ASSERT_TRUE(eventually([&] {
            return !session_->windows(QStringLiteral("Quilp")).isEmpty();
        })) << "the start-failure page is shown";
        EXPECT_TRUE(session_->windows(kPinTitle).isEmpty());
        EXPECT_EQ(pin.state(), QProcess::Running);
        EXPECT_EQ(readAll(requestPath), request);
        EXPECT_EQ(readAll(outside), outsideBytes);
        if (c.withImage) {
            EXPECT_EQ(readAll(folder + QStringLiteral("/image.png")), image);
        }
        pin.terminate();
        pin.waitForFinished(10000);
    }
}

}  // namespace
}  // namespace quilp
