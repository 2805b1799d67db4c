/*
 * Reads what the program shows on screen straight from the X server, over an xcb connection of its
 * own. Questions about the main window start at client(), which searches the window tree afresh on
 * each call, and those about popups start at quilpPid(), so a restarted program is found again.
 * Windows may vanish between two requests; a missing reply then reads as hidden, empty or not
 * found. Map events are the exception to this asking on demand: they queue up from construction
 * until takeMaps() drains them.
 */
#include "desktop_watch.h"

#include "support/quilp_process.h"

#include <QProcess>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace quilp::test {

namespace {

// This width alone tells the hint from a menu in menuShown(), hintShown() and hintPanel(), so it
// has to follow the panel's real width.
constexpr int kHintWidth = 392;  // the hint panel's width in physical pixels

// xcb hands out replies allocated with malloc and leaves freeing them to the caller. Don't copy an
// Owned, as both copies would free the same reply. A failed request gives null, so test before
// using the arrow.
template <typename Reply>
struct Owned {
    Reply* reply;
    ~Owned() { std::free(reply); }
    Reply* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

}  // namespace

// The null display name makes xcb use this process's own DISPLAY, which must name the wanted
// display before a DesktopWatch is made.
DesktopWatch::DesktopWatch() : connection_(xcb_connect(nullptr, nullptr)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    root_ = screen->root;
    screen_ = QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    // Selected on the root, this mask reports the mapping of the root's direct children, which
    // takeMaps() counts.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
}

DesktopWatch::~DesktopWatch() {
    xcb_disconnect(connection_);
}

// The 0 asks the server to create an unknown atom, so XCB_ATOM_NONE comes back only when the
// request itself fails.
xcb_atom_t DesktopWatch::atom(const char* name) {
    const Owned<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr)};
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QString DesktopWatch::name(xcb_window_t window) {
    // _NET_WM_NAME when set, else the older WM_NAME (the tray icon's window has only that).
    for (const auto& [property, type] :
         {std::pair{atom("_NET_WM_NAME"), atom("UTF8_STRING")},
          std::pair{xcb_atom_t(XCB_ATOM_WM_NAME), xcb_atom_t(XCB_ATOM_ANY)}}) {
        // The 256 counts 32-bit units, so at most 1024 bytes of a title are read. A property of
        // another type comes back with no value, and the loop moves on.
        const Owned<xcb_get_property_reply_t> reply{xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, property, type, 0, 256),
            nullptr)};
        if (reply && reply->format == 8 && xcb_get_property_value_length(reply.reply) > 0) {
            return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.reply)),
                                     xcb_get_property_value_length(reply.reply));
        }
    }
    return {};
}

// Accepts any property type, so it also reads window ids such as _NET_ACTIVE_WINDOW. Only the
// first 32-bit value is fetched.
std::optional<std::uint32_t> DesktopWatch::cardinal(xcb_window_t window, xcb_atom_t property) {
    const Owned<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, XCB_ATOM_ANY, 0, 1),
        nullptr)};
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.reply) < 4) {
        return std::nullopt;
    }
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.reply));
}

std::vector<xcb_window_t> DesktopWatch::children(xcb_window_t window) {
    const Owned<xcb_query_tree_reply_t> reply{
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr)};
    if (!reply) {
        return {};
    }
    const xcb_window_t* list = xcb_query_tree_children(reply.reply);
    return {list, list + xcb_query_tree_children_length(reply.reply)};
}

// Viewable means that the window and all its ancestors are mapped, so a client inside an unmapped
// frame doesn't count.
bool DesktopWatch::viewable(xcb_window_t window, bool* overrideRedirect) {
    const Owned<xcb_get_window_attributes_reply_t> reply{xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr)};
    if (overrideRedirect != nullptr) {
        *overrideRedirect = reply && reply->override_redirect != 0;
    }
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

QRect DesktopWatch::rootGeometry(xcb_window_t window) {
    const Owned<xcb_get_geometry_reply_t> geometry{
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr)};
    // A window's own x and y are relative to its parent, perhaps a frame. Translating its corner
    // gives root coordinates: a client at 1,20 inside a borderless frame at 100,50 is at 101,70.
    const Owned<xcb_translate_coordinates_reply_t> origin{xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr)};
    if (!geometry || !origin) {
        return {};
    }
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

// The main window is a child of the root, or of a window manager's frame (one or two levels).
std::optional<xcb_window_t> DesktopWatch::findClient(xcb_window_t under, int depth) {
    for (xcb_window_t child : children(under)) {
        bool overrideRedirect = false;
        // Called for the flag alone: the map state is ignored so that a hidden main window is
        // still found, and mode() can report it.
        viewable(child, &overrideRedirect);
        if (overrideRedirect) {
            continue;
        }
        if (isMainWindow(child)) {
            return child;
        }
        if (depth > 1) {
            if (auto found = findClient(child, depth - 1)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

std::optional<xcb_window_t> DesktopWatch::client() {
    return findClient(root_, 3);
}

// Every window of the process (its client leader too) carries its pid; a later run is
// another process, so the pid is looked up each time.
std::optional<std::uint32_t> DesktopWatch::quilpPid() {
    for (xcb_window_t child : children(root_)) {
        if (name(child) == QLatin1String("Quilp")) {
            if (const auto pid = cardinal(child, atom("_NET_WM_PID"))) {
                return pid;
            }
        }
    }
    return std::nullopt;
}

// Climbs until the parent is the root, which gives the frame, or the window itself when it has
// none.
xcb_window_t DesktopWatch::topLevelOf(xcb_window_t window) {
    for (;;) {
        const Owned<xcb_query_tree_reply_t> reply{
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr)};
        if (!reply || reply->parent == root_ || reply->parent == XCB_WINDOW_NONE) {
            return window;
        }
        window = reply->parent;
    }
}

DesktopWatch::Mode DesktopWatch::mode() {
    const auto window = client();
    if (!window || !viewable(*window)) {
        return Mode::Hidden;
    }
    // A minimised window may stay mapped under some window managers: the state tells.
    const Owned<xcb_get_property_reply_t> state{xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, *window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 32),
        nullptr)};
    if (state) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(state.reply));
        // The length is in bytes and an atom takes four, so 8 bytes make two atoms.
        const int count = xcb_get_property_value_length(state.reply) / 4;
        const xcb_atom_t hidden = atom("_NET_WM_STATE_HIDDEN");
        for (int i = 0; i < count; ++i) {
            if (atoms[i] == hidden) {
                return Mode::Hidden;
            }
        }
    }
    const QRect shown = rootGeometry(*window);
    // On a 1920x1080 screen, a 1920x300 window at y 780 is a strip: its bottom() is 780 + 300 - 1
    // = 1079, the same as the screen's. At 400 high it would be Normal.
    const bool strip = shown.height() <= 350 && shown.width() == screen_.width() &&
                       shown.bottom() == screen_.bottom();
    return strip ? Mode::Strip : Mode::Normal;
}

bool DesktopWatch::active() {
    const auto window = client();
    return window && cardinal(root_, atom("_NET_ACTIVE_WINDOW")) == *window;
}

QRect DesktopWatch::geometry() {
    const auto window = client();
    return window ? rootGeometry(*window) : QRect();
}

QRect DesktopWatch::frameGeometry() {
    const auto window = client();
    return window ? rootGeometry(topLevelOf(*window)) : QRect();
}

// Untitled windows (the tray icon's) carry the program name as title too; the main window is
// the one of window size (its minimum is 320 × 220).
bool DesktopWatch::isMainWindow(xcb_window_t window) {
    const QString title = name(window);
    if (title != QLatin1String("Quilp") && !title.startsWith(QStringLiteral("Quilp · "))) {
        return false;
    }
    const Owned<xcb_get_geometry_reply_t> geometry{
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr)};
    // The limits lie between the largest icon findTrayIcon() accepts, 128 pixels, and the main
    // window's minimum size.
    return geometry && geometry->width >= 200 && geometry->height >= 150;
}

// Searches the whole subtree because a map event on the root may name the frame rather than the
// client in it.
bool DesktopWatch::holdsClient(xcb_window_t window) {
    if (isMainWindow(window)) {
        return true;
    }
    for (xcb_window_t child : children(window)) {
        if (holdsClient(child)) {
            return true;
        }
    }
    return false;
}

// Counts the main window's maps since the previous call without waiting for new ones. Call it once
// before the action under test to discard older events.
int DesktopWatch::takeMaps() {
    int maps = 0;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // The top bit marks events sent by another client, so it is masked off before comparing.
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            // The tree is searched now, not when the event occurred, so a window destroyed since
            // then isn't counted.
            if (map->event == root_ && map->override_redirect == 0 && holdsClient(map->window)) {
                ++maps;
            }
        }
        std::free(event);
    }
    return maps;
}

// The icon is a small window of Quilp's embedded somewhere in the notification area's tree.
void DesktopWatch::findTrayIcon(xcb_window_t under, int depth, std::optional<xcb_window_t>& found) {
    for (xcb_window_t child : children(under)) {
        if (found) {
            return;
        }
        if (name(child) == QLatin1String("Quilp") && viewable(child)) {
            const QRect area = rootGeometry(child);
            // Leaves out one-pixel-wide windows as well as anything too large for an icon.
            if (area.width() > 1 && area.width() <= 128 && area.height() <= 128) {
                found = child;
                return;
            }
        }
        if (depth > 1) {
            findTrayIcon(child, depth - 1, found);
        }
    }
}

std::optional<xcb_window_t> DesktopWatch::trayIcon() {
    std::optional<xcb_window_t> found;
    findTrayIcon(root_, 6, found);
    return found;
}

QPoint DesktopWatch::centre(xcb_window_t window) {
    return rootGeometry(window).center();
}

// Matching by pid keeps other programs' menus out; without a known pid the list is empty.
std::vector<QRect> DesktopWatch::popups() {
    std::vector<QRect> shown;
    const auto pid = quilpPid();
    if (!pid) {
        return shown;
    }
    for (xcb_window_t child : children(root_)) {
        bool overrideRedirect = false;
        if (viewable(child, &overrideRedirect) && overrideRedirect &&
            cardinal(child, atom("_NET_WM_PID")) == *pid) {
            shown.push_back(rootGeometry(child));
        }
    }
    return shown;
}

bool DesktopWatch::menuShown() {
    for (const QRect& popup : popups()) {
        // A 200x300 popup counts as a menu, while one 60 pixels high or less doesn't, nor does one
        // as wide as the hint.
        if (popup.height() > 60 && popup.width() != kHintWidth) {
            return true;
        }
    }
    return false;
}

bool DesktopWatch::hintShown() {
    for (const QRect& popup : popups()) {
        if (popup.width() == kHintWidth) {
            return true;
        }
    }
    return false;
}

std::optional<QRect> DesktopWatch::hintPanel() {
    for (const QRect& popup : popups()) {
        if (popup.width() == kHintWidth) {
            return popup;
        }
    }
    return std::nullopt;
}

// Asks the program to close its window, as a window manager would, and leaves the decision to it.
// The call returns before the program has reacted, so poll for the result.
void DesktopWatch::requestClose() {
    const auto window = client();
    if (!window) {
        return;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = *window;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the message to the client that created the
    // window.
    xcb_send_event(connection_, 0, *window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
}

bool DesktopWatch::hasCompositor() {
    // A running compositor owns this selection for screen 0, so having an owner is the test;
    // hasTray() works alike.
    const Owned<xcb_get_selection_owner_reply_t> owner{xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, atom("_NET_WM_CM_S0")), nullptr)};
    return owner && owner->owner != XCB_WINDOW_NONE;
}

bool DesktopWatch::hasTray() {
    const Owned<xcb_get_selection_owner_reply_t> owner{xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, atom("_NET_SYSTEM_TRAY_S0")), nullptr)};
    return owner && owner->owner != XCB_WINDOW_NONE;
}

bool DesktopWatch::hasWindowManager() {
    return cardinal(root_, atom("_NET_SUPPORTING_WM_CHECK")).has_value();
}

// Holding Ctrl until the hint appears, then releasing it until the hint goes, shows that the
// program is up and reacting to keys.
bool waitUntilStarted(DesktopWatch& watch) {
    const auto xdotool = [](const char* direction) {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"),
                   {QString::fromLatin1(direction), QStringLiteral("ctrl")});
        return tool.waitForFinished(10000) && tool.exitCode() == 0;
    };
    const bool down = xdotool("keydown");
    const bool shown = down && waitUntil([&] { return watch.hintShown(); });
    // Runs even when the hint never came, so that Ctrl isn't left pressed for whatever follows.
    const bool up = xdotool("keyup");
    return shown && up && waitUntil([&] { return !watch.hintShown(); });
}

}  // namespace quilp::test
