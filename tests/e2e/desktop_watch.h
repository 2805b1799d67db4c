#pragma once

#include <QRect>
#include <QString>

#include <xcb/xcb.h>

#include <optional>
#include <vector>

namespace quilp::test {

// Watches the X display as a user sees it, from its own connection: where Quilp's main window
// is, whether it is shown, active or minimised, how often it was mapped, and its tray icon.
class DesktopWatch {
public:
    enum class Mode { Hidden, Normal, Strip };

    DesktopWatch();
    ~DesktopWatch();
    DesktopWatch(const DesktopWatch&) = delete;
    DesktopWatch& operator=(const DesktopWatch&) = delete;

    // Quilp's main window (titled "Quilp"), wherever the window manager put it.
    std::optional<xcb_window_t> client();
    // Hidden also covers a minimised window; Strip is the bar along the work area's bottom.
    Mode mode();
    bool active();
    QRect geometry();       // in root coordinates, without decorations
    QRect frameGeometry();  // the window manager's frame around it (or the window itself)
    QRect screen() const { return screen_; }

    // Times the main window was mapped since the last call (every map of its frame or itself).
    int takeMaps();

    // Quilp is connected to the display (its windows exist); false once the process ended.
    bool quilpConnected() { return quilpPid().has_value(); }

    // The tray icon's window (docked in a notification area), when there is one.
    std::optional<xcb_window_t> trayIcon();
    // The centre of a window in root coordinates.
    QPoint centre(xcb_window_t window);
    // A popup menu of Quilp's is shown.
    bool menuShown();
    // The shortcut hint panel is shown.
    bool hintShown();
    // Where the shown hint panel is (its height tells how many entries it lists).
    std::optional<QRect> hintPanel();
    // Asks the main window to close, as the window manager's close button does.
    void requestClose();

    bool hasCompositor();
    bool hasTray();
    bool hasWindowManager();

private:
    xcb_atom_t atom(const char* name);
    QString name(xcb_window_t window);
    std::optional<std::uint32_t> cardinal(xcb_window_t window, xcb_atom_t property);
    std::vector<xcb_window_t> children(xcb_window_t window);
    std::optional<xcb_window_t> findClient(xcb_window_t under, int depth);
    bool isMainWindow(xcb_window_t window);
    bool holdsClient(xcb_window_t window);
    bool viewable(xcb_window_t window, bool* overrideRedirect = nullptr);
    QRect rootGeometry(xcb_window_t window);
    xcb_window_t topLevelOf(xcb_window_t window);
    std::optional<std::uint32_t> quilpPid();
    void findTrayIcon(xcb_window_t under, int depth, std::optional<xcb_window_t>& found);
    // Quilp's shown override-redirect windows (menus, the hint panel).
    std::vector<QRect> popups();

    xcb_connection_t* connection_;
    xcb_window_t root_;
    QRect screen_;
};

// Waits until Quilp has registered its hotkeys and hint with the host, which happens late in its
// start (its window may show earlier): holding Ctrl then shows the shortcut hint. Probing a key
// grab instead would take the combination from Quilp while it registers.
bool waitUntilStarted(DesktopWatch& watch);

}  // namespace quilp::test
