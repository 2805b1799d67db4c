#include "desktop/window_facility.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

// The window facility over a real window on the real X server, under the suite's window manager:
// what changing a whole mode costs in maps, where the window is mapped, activation, and the
// close filter.
namespace quilp {
namespace {

// Counts the maps of our own windows, as the X server reports them to us.
class MapCounter final : public QAbstractNativeEventFilter {
public:
    MapCounter() { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~MapCounter() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    int maps = 0;
    QRect lastMapped;  // the window's geometry when it was last mapped
    QWidget* widget = nullptr;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (type == "xcb_generic_event_t" && (event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            // The window handle's id: a re-created window has a new one.
            if (widget != nullptr && widget->windowHandle() != nullptr &&
                map->window == widget->windowHandle()->winId()) {
                ++maps;
                lastMapped = widget->geometry();
            }
        }
        return false;
    }
};

// Another client asking our window to close, as a window manager's close button does.
void sendDeleteWindow(WId window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const auto intern = [&](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    };
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window);
    message.type = intern("WM_PROTOCOLS");
    message.data.data32[0] = intern("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    // A round trip before hanging up: the server drops the requests of a client that hung up
    // before it read them, and a flush only hands them to the socket.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

// A window manager's report that the window stands at the place (a synthetic ConfigureNotify
// in root coordinates, as ICCCM has it), sent from another client.
void reportPlace(WId window, const QRect& place) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_configure_notify_event_t notify{};
    notify.response_type = XCB_CONFIGURE_NOTIFY;
    notify.event = static_cast<xcb_window_t>(window);
    notify.window = static_cast<xcb_window_t>(window);
    notify.x = static_cast<int16_t>(place.x());
    notify.y = static_cast<int16_t>(place.y());
    notify.width = static_cast<uint16_t>(place.width());
    notify.height = static_cast<uint16_t>(place.height());
    xcb_send_event(connection, 0, notify.window, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&notify));
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

class WindowFacilityX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        window.setWindowTitle(QStringLiteral("facility test"));
        window.setAttribute(Qt::WA_QuitOnClose, false);
        window.setGeometry(normal);
        window.setMinimumSize(420, 500);
        counter.widget = &window;
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ASSERT_TRUE(QTest::qWaitFor([&] { return counter.maps == 1; }));
        counter.maps = 0;
    }

    const QRect normal{200, 150, 1100, 720};
    QWidget window;
    WidgetWindowFacility facility{&window};
    MapCounter counter;
    QSignalSpy blurs{&facility, &WindowFacility::blurred};
};

// What the window manager made of the window: decorated (frame extents) and kept above.
struct Managed {
    bool decorated = false;
    bool above = false;
};

Managed managed(WId window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const auto intern = [&](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    };
    const auto property = [&](const char* name) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, static_cast<xcb_window_t>(window), intern(name),
                             XCB_ATOM_ANY, 0, 32),
            nullptr);
        std::vector<std::uint32_t> values;
        if (reply != nullptr && reply->format == 32) {
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    };
    Managed result;
    for (std::uint32_t extent : property("_NET_FRAME_EXTENTS")) {
        result.decorated = result.decorated || extent > 0;
    }
    const xcb_atom_t above = intern("_NET_WM_STATE_ABOVE");
    for (std::uint32_t state : property("_NET_WM_STATE")) {
        result.above = result.above || state == above;
    }
    xcb_disconnect(connection);
    return result;
}

// Normal window to strip and back while shown: the window manager takes the new decorations
// and stacking at once, the window stays mapped and focused at its new place, and no focus loss
// of our own making is reported as the user leaving.
TEST_F(WindowFacilityX11Test, ModeSwitchKeepsTheShownWindowMappedAndFocused) {
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect strip(work.left(), work.bottom() - 349, work.width(), 350);
    struct Step {
        const char* name;
        WindowFrame frame;
        QRect expected;
    };
    const std::vector<Step> steps{
        {"to the strip", {false, true, QSize(320, 220), strip}, strip},
        {"back to the normal window", {true, false, QSize(420, 500), normal}, normal},
        {"to the strip again", {false, true, QSize(320, 220), strip}, strip},
        {"placed anew",
         {false, true, QSize(320, 220), strip.adjusted(0, 50, 0, 0)},
         strip.adjusted(0, 50, 0, 0)},
    };
    const WId id = window.windowHandle()->winId();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        facility.setFrame(step.frame);
        const auto applied = [&] {
            const Managed now = managed(id);
            return window.geometry() == step.expected && now.decorated == step.frame.titleBar &&
                   now.above == step.frame.onTop;
        };
        EXPECT_TRUE(QTest::qWaitFor(applied, 10000));
        EXPECT_EQ(window.windowHandle()->winId(), id);  // the same native window
        EXPECT_EQ(window.windowFlags().testFlag(Qt::FramelessWindowHint), !step.frame.titleBar);
        EXPECT_EQ(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint), step.frame.onTop);
        EXPECT_EQ(window.minimumSize(), step.frame.minimumSize);
        EXPECT_TRUE(facility.isFocused());
        EXPECT_TRUE(window.isActiveWindow());
    }
    EXPECT_EQ(counter.maps, 0);
    EXPECT_EQ(blurs.count(), 0);

    // A focus loss the user causes is reported.
    QWidget other;
    other.setAttribute(Qt::WA_QuitOnClose, false);
    other.setGeometry(50, 50, 300, 300);
    other.show();
    other.activateWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return blurs.count() > 0; }, 10000));
    EXPECT_FALSE(facility.isFocused());
}

// Where the window stands, as the controller reads it for centring a pin on it. Switching to the
// strip, openbox reports the new size while the frame is still at the normal window's corner, and
// then the move: read in between, the strip stood at that corner (a pin centred on it went to the
// screen's top edge). A window without a title bar stands where it was placed; a framed window
// stands where the window manager reports it, since the user may have moved it.
TEST_F(WindowFacilityX11Test, BoundsAreThePlacedStripButTheMovedNormalWindow) {
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect strip(work.left(), work.bottom() - 349, work.width(), 350);
    const WId id = window.windowHandle()->winId();
    const auto settled = [&](const WindowFrame& frame) {
        return QTest::qWaitFor(
            [&] {
                const Managed now = managed(id);
                return window.geometry() == *frame.bounds && now.decorated == frame.titleBar &&
                       now.above == frame.onTop && facility.isFocused();
            },
            10000);
    };

    facility.setFrame({false, true, QSize(320, 220), strip});
    ASSERT_TRUE(settled({false, true, QSize(320, 220), strip}));
    const QRect corner(QPoint(10, 10), strip.size());
    reportPlace(id, corner);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.geometry() == corner; }, 10000));
    EXPECT_EQ(facility.bounds(), strip);

    // The user moves the normal window (asked of the window manager as a pager asks).
    facility.setFrame({true, false, QSize(420, 500), normal});
    ASSERT_TRUE(settled({true, false, QSize(420, 500), normal}));
    const QPoint dragged = normal.topLeft() + QPoint(40, 30);
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const uint32_t place[] = {uint32_t(dragged.x()), uint32_t(dragged.y())};
    xcb_configure_window(connection, static_cast<xcb_window_t>(id),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window.geometry().topLeft() != normal.topLeft(); }, 10000));
    EXPECT_EQ(facility.bounds(), window.geometry());
    EXPECT_NE(facility.bounds(), normal);
}

// A hidden window changes its mode without being mapped; it shows later at the new place.
TEST_F(WindowFacilityX11Test, HiddenWindowIsNotMappedBySwitching) {
    window.hide();
    const QRect strip(0, 700, 1920, 350);
    facility.setFrame({false, true, QSize(320, 220), strip});
    EXPECT_FALSE(window.isVisible());
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.maps == 1; }));
    EXPECT_EQ(counter.lastMapped, strip);
}

// The close filter: a close the user asks for is reported and leaves the window open while the
// tray keeps the program; our own close and an unfiltered one close it.
TEST_F(WindowFacilityX11Test, CloseButtonIsReportedWhilePrevented) {
    QSignalSpy closes(&facility, &WindowFacility::closeRequested);
    facility.setPreventClose(true);
    sendDeleteWindow(window.windowHandle()->winId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return closes.count() == 1; }, 10000));
    EXPECT_TRUE(window.isVisible());

    window.close();  // not spontaneous: ours
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(closes.count(), 1);

    counter.maps = 0;
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.maps == 1; }, 10000));
    facility.setPreventClose(false);
    sendDeleteWindow(window.windowHandle()->winId());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 10000));
    EXPECT_EQ(closes.count(), 1);
}

// The window that has the X input focus, asked on a connection of its own.
xcb_window_t inputFocus() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const xcb_window_t focus = reply != nullptr ? reply->focus : xcb_window_t(XCB_NONE);
    std::free(reply);
    xcb_disconnect(connection);
    return focus;
}

// Hidden and shown again at once, as when the note window takes the normal window's place: the
// hide clears the widgets' active window, and Qt does not set it again when the focus comes back
// before it took the focus for lost. The user leaving afterwards is reported all the same by the
// window system's focus.
TEST_F(WindowFacilityX11Test, AFocusLossAfterAQuickHideAndShowIsReported) {
    QSignalSpy losses{&facility, &WindowFacility::focusLeft};
    window.hide();
    window.show();
    window.activateWindow();
    const auto id = static_cast<xcb_window_t>(window.windowHandle()->winId());
    ASSERT_TRUE(QTest::qWaitFor([&] { return inputFocus() == id && facility.isFocused(); }, 10000));
    losses.clear();

    QWidget other;
    other.setAttribute(Qt::WA_QuitOnClose, false);
    other.setGeometry(50, 50, 300, 300);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_TRUE(QTest::qWaitFor([&] { return losses.count() > 0; }, 10000));
    EXPECT_FALSE(facility.isFocused());
}

TEST_F(WindowFacilityX11Test, MinimisingIsReported) {
    QSignalSpy minimised(&facility, &WindowFacility::minimized);
    facility.minimize();
    EXPECT_TRUE(QTest::qWaitFor([&] { return minimised.count() >= 1; }, 10000));
    EXPECT_TRUE(facility.isMinimized());
}

}  // namespace
}  // namespace quilp
