/*
 * Runs the host's window and screenshot methods against a live X server: calls go in over the
 * window's channel, input and clipboard changes come largely from outside programs, and results
 * return as answers, events and clipboard content. Much of this arrives asynchronously, so the
 * tests take a baseline, act, and wait with waitFor until the change shows before checking it.
 * They share one display, clipboard, pointer and root window, so a test has to undo what it leaves
 * there, such as a held mouse button or a root property. Expected positions assume a 1920 by 1080
 * screen at scale 1.
 */
#include "host/clipboard_revision.h"
#include "host/host_window.h"
#include "host/region_selector.h"
#include "host/screenshot_methods.h"
#include "host/window_methods.h"
#include "host/x11/x11_desktop_geometry.h"
#include "host_test_support.h"
#include "x11_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

// These tests drive the real X server with xdotool, xclip and xprop, as a user and other programs
// would.
namespace quilp::host {
namespace {

using test::call;
using test::waitFor;

bool run(const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        return false;
    }
    process.write(input);
    process.closeWriteChannel();
    // The event loop keeps running: the program may ask this process for the clipboard.
    waitFor([&] { return process.state() == QProcess::NotRunning; }, 10000);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool xdotool(const QString& arguments) {
    // Each space separates arguments, so one string can chain several xdotool commands but no
    // argument can hold a space.
    return run("xdotool", arguments.split(' '));
}

// Two colours side by side at a known place: red on (100..300) and blue on (300..500).
class Pattern : public QWidget {
public:
    Pattern() {
        // Without a window manager's frame or placement, the window lands exactly at the
        // coordinates the tests compute with.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(100, 100, 400, 200);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(0, 0, 200, 200, Qt::red);
        painter.fillRect(200, 0, 200, 200, Qt::blue);
        painted = true;
    }
    bool painted = false;
};

class X11HostTest : public ::testing::Test {
protected:
    X11HostTest() {
        window_.dispatcher().addGroup(std::make_unique<WindowMethods>(window_, geometry_));
        auto screenshot = std::make_unique<ScreenshotMethods>(window_, revision_);
        // Taken before the move, since the dispatcher owns the group from then on.
        screenshot_ = screenshot.get();
        window_.dispatcher().addGroup(std::move(screenshot));
        window_.setHintSuppressor([this] { ++suppressed_; });
        QObject::connect(&window_.channel(), &DesktopChannel::eventReceived, &window_,
                         [this](const QString& name, const Value&) { events_ << name; });
    }

    std::int64_t revision() { return call(window_.channel(), "clipboardRevision").value.toInt(); }

    RegionSelector* openSelector() {
        // The answer carries no selector, so it is fetched from screenshot_ once it shows. The
        // result is null if none opened in time; callers check it before use.
        EXPECT_EQ(call(window_.channel(), "startScreenshot").value, Value());
        waitFor([&] {
            return screenshot_->activeSelector() && screenshot_->activeSelector()->isVisible();
        });
        return screenshot_->activeSelector();
    }

    // geometry_ and revision_ are handed to the groups that window_'s dispatcher owns. Declared
    // before window_, they are destroyed after it.
    X11DesktopGeometry geometry_;
    ClipboardRevision revision_;
    HostWindow window_;
    ScreenshotMethods* screenshot_ = nullptr;
    QStringList events_;
    int suppressed_ = 0;
};

TEST_F(X11HostTest, ClipboardRevisionCountsEveryChange) {
    const std::int64_t start = revision();
    // Reading the revision must not change it, or the waits for a difference below would succeed
    // at once.
    EXPECT_EQ(revision(), start);
    ASSERT_TRUE(run("xclip", {"-selection", "clipboard"}, "from another program"));
    ASSERT_TRUE(waitFor([&] { return revision() != start; }));
    const std::int64_t afterOther = revision();
    QGuiApplication::clipboard()->setText("from us");
    EXPECT_TRUE(waitFor([&] { return revision() != afterOther; }));
}

TEST_F(X11HostTest, RegionSelectorCopiesTheSelectedPixelsOfTheFrozenScreen) {
    auto pattern = std::make_unique<Pattern>();
    pattern->show();
    ASSERT_TRUE(waitFor([&] { return pattern->painted; }));

    RegionSelector* selector = openSelector();
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(suppressed_, 1);
    pattern.reset();  // the selection comes from the picture taken when the selector opened
    const std::int64_t before = revision();
    // The drag runs from (150, 150) to (350, 250), which gives 200 by 100 pixels. The colours meet
    // at screen x 300, so image column 149 is the last red one and column 150 the first blue.
    ASSERT_TRUE(
        xdotool("mousemove 150 150 mousedown 1 mousemove 250 200 mousemove 350 250 "
                "mouseup 1"));
    ASSERT_TRUE(waitFor([&] { return revision() != before; }));

    const QImage image = QGuiApplication::clipboard()->image();
    ASSERT_EQ(image.size(), QSize(200, 100));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(149, 99), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(150, 0), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(199, 99), QColor(Qt::blue));
    EXPECT_TRUE(waitFor([&] { return screenshot_->activeSelector() == nullptr; }));
    // Events sent on the way out have arrived once a later one has.
    window_.channel().sendEvent(QStringLiteral("marker"));
    ASSERT_TRUE(waitFor([&] { return events_.contains(QStringLiteral("marker")); }));
    EXPECT_FALSE(events_.contains(QStringLiteral("screenshotCancelled")));
}

// The selector says how to use it, on the overlay only: a selection across the instruction's
// place holds the frozen screen there, none of the instruction's white text.
TEST_F(X11HostTest, TheInstructionIsShownButNeverCopied) {
    RegionSelector* selector = openSelector();
    ASSERT_NE(selector, nullptr);
    // The rectangle is in the selector's coordinates but is passed to xdotool as screen
    // coordinates, so the two must share their origin.
    const QRect pill = selector->instructionRect();
    ASSERT_TRUE(selector->rect().contains(pill));
    const auto whitePixels = [](const QImage& image, const QRect& area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                count += image.pixelColor(x, y).lightness() > 230;
            }
        }
        return count;
    };
    const QImage overlay = selector->grab().toImage();
    EXPECT_GT(whitePixels(overlay, pill), 50) << "the instruction is painted";

    const QRect around = pill.adjusted(-20, -20, 20, 20);
    const std::int64_t before = revision();
    // QRect's right() and bottom() name the last pixel inside, one short of left plus width or top
    // plus height. Adding 1 makes the drag as large as around: for left 100 and width 50, right()
    // is 149 and the button is released at 150.
    ASSERT_TRUE(xdotool(QStringLiteral("mousemove %1 %2 mousedown 1 mousemove %3 %4 mousemove %5 "
                                       "%6 mouseup 1")
                            .arg(around.left())
                            .arg(around.top())
                            .arg(around.center().x())
                            .arg(around.center().y())
                            .arg(around.right() + 1)
                            .arg(around.bottom() + 1)));
    ASSERT_TRUE(waitFor([&] { return revision() != before; }));
    const QImage image = QGuiApplication::clipboard()->image();
    ASSERT_EQ(image.size(), around.size());
    EXPECT_EQ(whitePixels(image, image.rect()), 0);
    EXPECT_TRUE(waitFor([&] { return screenshot_->activeSelector() == nullptr; }));
}

TEST_F(X11HostTest, EscapeLeavesTheClipboardAlone) {
    QGuiApplication::clipboard()->setText("kept");
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::clipboard()->text() == "kept"; }));
    // Read only once our own text has landed, so that this change is not later taken for one made
    // by the selector.
    const std::int64_t before = revision();

    QPointer<RegionSelector> selector = openSelector();
    ASSERT_TRUE(selector);
    ASSERT_TRUE(xdotool("mousemove 150 150 mousedown 1 mousemove 300 300"));
    ASSERT_TRUE(xdotool("key Escape"));
    ASSERT_TRUE(waitFor([&] { return selector.isNull(); }));
    // The release comes after the selector is gone. It must copy nothing, and it also frees the
    // button on the shared server for the next test.
    ASSERT_TRUE(xdotool("mouseup 1"));
    QCoreApplication::processEvents();
    EXPECT_EQ(revision(), before);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
    // The application, waiting for a picture, is told that none comes.
    EXPECT_TRUE(waitFor([&] { return events_.count(QStringLiteral("screenshotCancelled")) == 1; }));
}

TEST_F(X11HostTest, CursorAndWorkAreaComeFromTheXServer) {
    ASSERT_TRUE(xdotool("mousemove 1500 900"));
    EXPECT_EQ(call(window_.channel(), "cursorPosition").value,
              Value(ValueMap{{"x", 1500.0}, {"y", 900.0}, {"scale", 1.0}}));

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The bounds expected below are worked out from this size: full width, 350 high, at the
    // bottom, so y is 1080 - 350 = 730.
    ASSERT_EQ(screen, QRect(0, 0, 1920, 1080));
    EXPECT_EQ(call(window_.channel(), "quickBounds").value,
              Value(ValueMap{{"x", 0.0}, {"y", 730.0}, {"width", 1920.0}, {"height", 350.0}}));

    // A panel along the bottom, as a window manager would announce it.
    ASSERT_TRUE(run("xprop", {"-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                              "0, 0, 1920, 1040"}));
    const Value bounds = call(window_.channel(), "quickBounds").value;
    // The property belongs to the root window and would outlive this test. With the work area
    // ending at 1040, y becomes 1040 - 350 = 690.
    run("xprop", {"-root", "-remove", "_NET_WORKAREA"});
    EXPECT_EQ(bounds,
              Value(ValueMap{{"x", 0.0}, {"y", 690.0}, {"width", 1920.0}, {"height", 350.0}}));
}

TEST_F(X11HostTest, UserCloseIsReportedOnlyAfterSetCloseHandling) {
    window_.show();
    ASSERT_TRUE(waitFor([&] { return window_.windowHandle()->isExposed(); }));
    // Until setCloseHandling is called, a close hides the window and sends no event. Afterwards
    // the event is sent and the window stays open, leaving the decision to the application.
    test::requestClose(xcb_window_t(window_.winId()));
    ASSERT_TRUE(waitFor([&] { return !window_.isVisible(); }));
    EXPECT_FALSE(events_.contains("close"));

    call(window_.channel(), "setCloseHandling");
    window_.show();
    ASSERT_TRUE(waitFor([&] { return window_.windowHandle()->isExposed(); }));
    test::requestClose(xcb_window_t(window_.winId()));
    ASSERT_TRUE(waitFor([&] { return events_.contains("close"); }));
    EXPECT_TRUE(window_.isVisible());
}

// A press on the application's tray icon reaches the application first as trayPress, with whether
// the window was showing at that moment, ahead of the icon's own (queued) report.
TEST_F(X11HostTest, TrayIconPressIsReportedWithTheWindowsVisibility) {
    QProcess tray;
    tray.start("trayer",
               {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"});
    ASSERT_TRUE(tray.waitForStarted());
    ASSERT_TRUE(waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));

    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkGreen);
    QSystemTrayIcon icon{QIcon(pixmap)};
    QStringList order;
    QObject::connect(&window_.channel(), &DesktopChannel::eventReceived, &window_,
                     [&](const QString& name, const Value& argument) {
                         order << name + ":" + (argument.toBool() ? "shown" : "hidden");
                     });
    // The queued delivery puts this report behind the press itself. Both handlers append to order,
    // so the comparison checks sequence as well as content.
    QObject::connect(
        &icon, &QSystemTrayIcon::activated, &window_,
        [&](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) {
                order << "activated";
            }
        },
        Qt::QueuedConnection);
    icon.show();
    // Qt's own window for the icon, once the tray has embedded it.
    QWidget* iconWindow = nullptr;
    ASSERT_TRUE(waitFor([&] {
        // QSystemTrayIcon does not hand out its window, so it is found among the top-level widgets
        // by the name of Qt's internal class.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->inherits("QSystemTrayIconSys") && widget->isVisible()) {
                iconWindow = widget;
            }
        }
        // Visible does not yet mean placed: the pattern wants an absolute x that starts with 1 to
        // 9, so the wait lasts until the window is away from the screen's left edge. The shell
        // runs only once a window was found.
        return iconWindow &&
               run("sh",
                   {"-c", QString("xwininfo -id %1 | grep -q 'Absolute upper-left X:  *[1-9]'")
                              .arg(iconWindow->winId())});
    }));
    // Presses far enough apart not to make a double click.
    const QString move = QString("mousemove --window %1 4 4").arg(iconWindow->winId());
    const QString moveAgain = QString("mousemove --window %1 17 17").arg(iconWindow->winId());

    window_.show();
    ASSERT_TRUE(waitFor([&] { return window_.windowHandle()->isExposed(); }));
    ASSERT_TRUE(xdotool(move + " click 1"));
    ASSERT_TRUE(waitFor([&] { return order.contains("activated"); }));
    EXPECT_EQ(order, QStringList({"trayPress:shown", "activated"}));

    order.clear();
    window_.hide();
    ASSERT_TRUE(xdotool(moveAgain + " click 1"));
    ASSERT_TRUE(waitFor([&] { return order.contains("activated"); }));
    EXPECT_EQ(order, QStringList({"trayPress:hidden", "activated"}));

    icon.hide();
    // Waiting for the tray to exit keeps it from still holding the tray role when the next test
    // starts, and QProcess from being destroyed while its program runs.
    tray.terminate();
    tray.waitForFinished();
}

}  // namespace
}  // namespace quilp::host
