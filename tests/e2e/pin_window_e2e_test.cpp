// Pin windows as separate processes of the real Quilp under the suite's window manager and
// compositor: a pin from an image record's card, the hand-off folder written by the app's own
// writer, the window's size, place and limits, Escape, and requests that must not be followed.
#include "module_session.h"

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

using test::kPinTitle;
using test::waitUntil;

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

QRect geometryOf(const QString& window) {
    return test::windowGeometry(window).value_or(QRect());
}

std::string where(const QString& window) {
    const QRect box = geometryOf(window);
    return QStringLiteral("%1x%2 at %3,%4")
        .arg(box.width())
        .arg(box.height())
        .arg(box.x())
        .arg(box.y())
        .toStdString();
}

// The root window's height; the suite's desktop has no panel along its bottom edge, so the
// screen's usable area ends there too.
int displayHeight() {
    const QStringList size =
        test::runTool(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")})
            .split(QLatin1Char(' '));
    return size.size() == 2 ? size.at(1).trimmed().toInt() : 0;
}

void xdotool(const QStringList& arguments) {
    test::runTool(QStringLiteral("xdotool"), arguments);
}

// Drags the resize handle in the window's bottom-right corner to the point, in several
// movements as a hand makes them.
void dragHandle(const QString& window, QPoint to) {
    const QPoint handle = geometryOf(window).bottomRight() - QPoint(10, 10);
    xdotool({QStringLiteral("mousemove"), QString::number(handle.x()), QString::number(handle.y()),
             QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int step = 1; step <= 4; ++step) {
        const QPoint p = handle + (to - handle) * step / 4;
        xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

class PinWindowE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(watch_.hasWindowManager()) << "the suite runs under a window manager";
    }

    // A pin window process of the profile's, on the request; it ends with the test.
    test::QuilpProcess& startPin(const QString& requestPath) {
        return desktop_.start({QStringLiteral("--pin-window"), requestPath});
    }

    QString pinWindow(const test::QuilpProcess& pin) {
        return pin.waitForWindows(1, kPinTitle) ? pin.windows(kPinTitle).first() : QString();
    }

    test::QuilpDesktop desktop_;
    test::DesktopWatch watch_;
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
        {QSize(400, 300), QPoint(1200, 700), QSize(400, 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image.width() << "x" << c.image.height());
        const QRectF geometry = placePin(c.image, QRect(), QRect(), [&](QSizeF) {
            return std::optional<QPointF>(QPointF(c.at));
        });
        // The app's writer puts its folders in the test's private temporary folder.
        const QString request = writePinHandoff(png(c.image), geometry);
        const QString folder = QFileInfo(request).absolutePath();
        EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QStringLiteral("quilp-pin-")));
        EXPECT_EQ(modeOf(folder), 0700) << "owner-only while it holds the files";
        EXPECT_EQ(modeOf(request), 0600);
        EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/image.png")));

        test::QuilpProcess& pin = startPin(request);
        const QString window = pinWindow(pin);
        ASSERT_FALSE(window.isEmpty());
        EXPECT_TRUE(waitUntil([&] { return geometryOf(window) == QRect(c.at, c.window); }))
            << geometryOf(window).x() << "," << geometryOf(window).y() << " "
            << geometryOf(window).width() << "x" << geometryOf(window).height();
        EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(folder); }))
            << "the child took both files and their folder";

        if (c.window == QSize(900, 700)) {
            test::keepScreenshot(QStringLiteral("pin_window"));
        }
        // Escape, before the pointer has been anywhere near the window.
        ASSERT_TRUE(waitUntil([&] { return test::focusedWindowTitle() == kPinTitle; }));
        test::runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        EXPECT_EQ(pin.waitForExit(), std::optional<int>(0));
    }
}

TEST_F(PinWindowE2eTest, ResizeHandleStopsAtTheLimitsAndKeepsTheTopLeftCorner) {
    const QPoint at(20, 20);
    const QRectF geometry = placePin(QSize(400, 300), QRect(), QRect(),
                                     [&](QSizeF) { return std::optional<QPointF>(at); });
    test::QuilpProcess& pin = startPin(writePinHandoff(png(QSize(400, 300)), geometry));
    const QString window = pinWindow(pin);
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return geometryOf(window) == QRect(at, QSize(400, 300)); }));
    const QRect screen = watch_.screen();

    // Far to the left and up: the smallest size, the top-left corner in place.
    dragHandle(window, QPoint(0, 0));
    EXPECT_TRUE(waitUntil([&] { return geometryOf(window) == QRect(at, QSize(180, 140)); }))
        << where(window);

    // Wider than the limit, and as high as fits on the screen: the top-left corner stays.
    dragHandle(window, QPoint(screen.right() - 5, screen.bottom() - 40));
    EXPECT_TRUE(waitUntil([&] {
        const QRect now = geometryOf(window);
        return now.topLeft() == at && now.width() == 1600 && now.height() > 700;
    })) << where(window);

    // Moved up as a user drags its bar, the handle can go lower than the limit. (The window
    // manager then places a window taller than the screen itself.)
    const QPoint higher(at.x(), -500);
    xdotool({QStringLiteral("windowmove"), window, QString::number(higher.x()),
             QString::number(higher.y())});
    ASSERT_TRUE(waitUntil([&] { return geometryOf(window).topLeft() == higher; }));
    dragHandle(window, screen.bottomRight() - QPoint(5, 5));
    EXPECT_TRUE(waitUntil([&] { return geometryOf(window).size() == QSize(1600, 1200); }))
        << where(window);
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
    const QString outside = desktop_.profile().temp() + QStringLiteral("/outside.png");
    const QByteArray outsideBytes = png(QSize(320, 240));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(outside);
        {
            QFile file(outside);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(outsideBytes);
        }
        QDir temp(desktop_.profile().temp());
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

        test::QuilpProcess& pin = startPin(requestPath);
        ASSERT_TRUE(pin.waitForWindows(1)) << "the start-failure page is shown";
        EXPECT_TRUE(pin.windows(kPinTitle).isEmpty());
        EXPECT_TRUE(pin.running());
        EXPECT_EQ(readAll(requestPath), request);
        EXPECT_EQ(readAll(outside), outsideBytes);
        if (c.withImage) {
            EXPECT_EQ(readAll(folder + QStringLiteral("/image.png")), image);
        }
        pin.stop();
    }
}

// A pin of an image record from its card on the normal window: a process of its own showing the
// image limited in size and centred on the main window; its hand-off folder is owner-only and
// empty once the pin has read it.
// Where a pin is started from: an image record's card in the normal window, or its tile on the
// quick bar; with and without a tray.
struct PinSource {
    const char* name;
    bool quickBar;
    bool tray;
};

void PrintTo(const PinSource& source, std::ostream* out) {
    *out << source.name;
}

// The first tile's "钉住图片" button, from the top-left corner of the quick bar (its client area
// on the root window). Read off the tile's layout: a changed layout makes the test fail, never
// pass by chance, since the pin window must then appear.
const QPoint kFirstTilePin(233, 107);

class PinFromRecordE2eTest : public ::testing::TestWithParam<PinSource> {};

// The pin runs in a process of its own, 900 × 700 for a large image, centred on the window it
// was started from; the pin takes its hand-off files and their folder; Escape ends it.
TEST_P(PinFromRecordE2eTest, APinIsAProcessOfItsOwnCentredOnItsWindow) {
    const PinSource source = GetParam();
    test::ModuleSession session;
    ASSERT_TRUE(session.start(source.tray));
    test::copyToClipboard(png(QSize(2000, 1500)), QStringLiteral("image/png"));
    ASSERT_TRUE(session.waitForSql(
        QStringLiteral("SELECT COUNT(*) FROM clips WHERE kind = 'image'"), QStringLiteral("1")));
    if (source.quickBar) {
        ASSERT_TRUE(session.enter(test::StartState::QuickBar));
    }
    const QRect from = session.watch().geometry();
    const QPoint button = source.quickBar ? from.topLeft() + kFirstTilePin
                                          : test::firstCardPinButton(from, source.tray);
    // The card or tile shows once the list is refreshed after the save.
    ASSERT_TRUE(waitUntil([&] {
        test::click(button, 1);
        return test::waitForWindow(kPinTitle, std::nullopt, std::chrono::seconds(3));
    }));
    test::keepScreenshot(QStringLiteral("pin_from_") + QString::fromLatin1(source.name));
    const QString window = test::visibleWindows(kPinTitle).first();
    const QString pinPid =
        test::runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowpid"), window})
            .trimmed();
    EXPECT_FALSE(pinPid.isEmpty());
    EXPECT_NE(pinPid, QString::number(session.quilp().pid())) << "a process of its own";
    // Centred on the window, moved up into the screen when centred on the quick bar at the
    // screen's bottom edge.
    QRect expected(from.topLeft() + QPoint((from.width() - 900) / 2, (from.height() - 700) / 2),
                   QSize(900, 700));
    expected.moveBottom(std::min(expected.bottom(), displayHeight() - 1));
    EXPECT_TRUE(waitUntil([&] { return geometryOf(window) == expected; }))
        << where(window) << ", expected " << expected.width() << "x" << expected.height() << " at "
        << expected.x() << "," << expected.y();

    EXPECT_TRUE(waitUntil([&] {
        return QDir(session.desktop().profile().temp())
            .entryList({QStringLiteral("quilp-pin-*")}, QDir::Dirs | QDir::Hidden)
            .isEmpty();
    })) << "the pin took both files and their folder";

    ASSERT_TRUE(waitUntil([&] { return test::focusedWindowTitle() == kPinTitle; }));
    session.key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitUntil([&] { return test::visibleWindows(kPinTitle).isEmpty(); }));
    EXPECT_TRUE(session.quilp().running()) << "the main process goes on";
}

INSTANTIATE_TEST_SUITE_P(CardAndTile, PinFromRecordE2eTest,
                         ::testing::Values(PinSource{"card", false, true},
                                           PinSource{"card_no_tray", false, false},
                                           PinSource{"quick_bar_tile", true, true},
                                           PinSource{"quick_bar_tile_no_tray", true, false}),
                         [](const ::testing::TestParamInfo<PinSource>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quilp
