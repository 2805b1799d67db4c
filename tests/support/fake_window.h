/*
 * Stands in for a desktop window and a tray icon behind the WindowFacility and TrayFacility
 * interfaces, so code that drives them can be tested without either. Calls store their arguments
 * in public fields, and the window's getters read those same fields, so a test can stage a state
 * by assignment and check the outcome the same way. Counters record calls that would otherwise
 * leave no distinct trace.
 */
#pragma once

#include "desktop/tray.h"
#include "desktop/window_facility.h"

#include <QStringList>

namespace quilp::test {

// A window that only remembers what it was told; tests drive its state directly.
class FakeWindow : public WindowFacility {
public:
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    QRect geometry{100, 100, 1100, 720};
    QSize minimumSize{420, 500};
    QString title = QStringLiteral("Quilp");
    bool titleBar = true;
    bool onTop = false;
    bool preventClose = false;
    int inactiveShows = 0;
    int frames = 0;  // whole-mode changes asked for

    bool isVisible() const override { return visible; }
    bool isMinimized() const override { return minimized; }
    bool isFocused() const override { return focused; }
    QRect bounds() const override { return geometry; }
    void setBounds(const QRect& bounds) override { geometry = bounds; }
    // Keeps the top-left corner: 800x600 applied to the default geometry leaves the window at
    // 100,100.
    void setSize(QSize size) override { geometry.setSize(size); }
    void setMinimumSize(QSize size) override { minimumSize = size; }
    void setTitle(const QString& text) override { title = text; }
    void setTitleBarVisible(bool on) override { titleBar = on; }
    void setAlwaysOnTop(bool on) override { onTop = on; }
    void center() override {}
    // Leaves `focused` alone, and the counter tells this call from a test that set `visible`
    // itself.
    void showInactive() override {
        visible = true;
        ++inactiveShows;
    }
    void minimize() override { minimized = true; }
    void setPreventClose(bool prevent) override { preventClose = prevent; }
    // Counts one change however many fields it carries. A frame without bounds leaves the geometry
    // as it was.
    void setFrame(const WindowFrame& frame) override {
        ++frames;
        titleBar = frame.titleBar;
        onTop = frame.onTop;
        minimumSize = frame.minimumSize;
        if (frame.bounds) {
            geometry = *frame.bounds;
        }
    }
};

// A tray that records its icon and menu; `available` false plays a session without a tray.
class FakeTray : public TrayFacility {
public:
    bool available = true;
    bool shown = false;
    QString toolTip;
    QList<TrayMenuItem> menu;
    int menuPopUps = 0;

    void setIcon(const QString&) override {
        // Throws before `shown` is set, so a failed call does not make the tray look shown.
        if (!available) {
            throw std::runtime_error("no tray");
        }
        shown = true;
    }
    void setToolTip(const QString& text) override { toolTip = text; }
    void setMenu(const QList<TrayMenuItem>& items) override { menu = items; }
    void popUpMenu() override { ++menuPopUps; }
    void destroy() override { shown = false; }
};

}  // namespace quilp::test
