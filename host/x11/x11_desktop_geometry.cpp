/*
 * Answers cursor, scale and work-area queries in physical pixels, combining Qt's screen list with
 * direct requests to the X server. Screens are converted to physical rectangles before they are
 * compared with X coordinates. Without an X connection the cursor is unknown and the work area
 * falls back to the whole screen.
 */
#include "x11_desktop_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace quilp::host {

namespace {

// XCB replies are allocated with malloc, so they need free() and not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    return it.rem ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

// Scales the size but keeps the origin: a 1280x720 screen at (1920, 0) with ratio 1.5 becomes
// 1920x1080 at (1920, 0).
QRect physicalGeometry(const QScreen& screen) {
    const QRect logical = screen.geometry();
    const double ratio = screen.devicePixelRatio();
    return QRect(logical.topLeft(), (QSizeF(logical.size()) * ratio).toSize());
}

QScreen* screenAtPhysical(QPoint physical) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (physicalGeometry(*screen).contains(physical)) {
            return screen;
        }
    }
    // Reached for a point outside all screens. It is null when there is no screen, which scaleAt()
    // turns into 1.0.
    return QGuiApplication::primaryScreen();
}

// The desktop's work area from the window manager, or nothing when no window manager sets it.
std::optional<QRect> netWorkArea() {
    xcb_connection_t* c = connection();
    if (!c) {
        return std::nullopt;
    }
    static constexpr char kName[] = "_NET_WORKAREA";
    // The 1 asks for an existing atom only, so a name nobody has used yields XCB_ATOM_NONE.
    XcbReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof(kName) - 1, kName), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    XcbReply<xcb_get_property_reply_t> property(xcb_get_property_reply(
        c, xcb_get_property(c, 0, rootWindow(c), atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr));
    // Four 32-bit values were requested, hence at least 16 bytes before v[0] to v[3] are read.
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 16) {
        return std::nullopt;
    }
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(property.get()));
    return QRect(int(v[0]), int(v[1]), int(v[2]), int(v[3]));
}

}  // namespace

std::optional<QPoint> X11DesktopGeometry::cursorPosition() const {
    xcb_connection_t* c = connection();
    if (!c) {
        return std::nullopt;
    }
    XcbReply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, rootWindow(c)), nullptr));
    // With the pointer on another X screen the coordinates would refer to a different root window.
    if (!reply || !reply->same_screen) {
        return std::nullopt;
    }
    return QPoint(reply->root_x, reply->root_y);
}

double X11DesktopGeometry::scaleAt(QPoint physical) const {
    QScreen* screen = screenAtPhysical(physical);
    return screen ? screen->devicePixelRatio() : 1.0;
}

QRect X11DesktopGeometry::workAreaNear(const QWidget& window) const {
    QScreen* screen = window.screen();
    if (!screen) {
        return {};
    }
    const QRect whole = physicalGeometry(*screen);
    const std::optional<QRect> area = netWorkArea();
    if (!area) {
        return whole;
    }
    // The reported area can span several monitors: (0, 0) 3840x1040 cut to a 1920x1080 screen at
    // (1920, 0) leaves 1920x1040. An empty overlap means the area says nothing about this screen.
    const QRect clipped = area->intersected(whole);
    return clipped.isEmpty() ? whole : clipped;
}

double X11DesktopGeometry::scaleOf(const QWidget& window) const {
    QScreen* screen = window.screen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

}  // namespace quilp::host
