#pragma once

#include "host/desktop_geometry.h"

namespace quilp::host {

// Cursor and work area as the X server and the window manager (_NET_WORKAREA) report them.
class X11DesktopGeometry : public DesktopGeometry {
public:
    std::optional<QPoint> cursorPosition() const override;
    double scaleAt(QPoint physical) const override;
    QRect workAreaNear(const QWidget& window) const override;
    double scaleOf(const QWidget& window) const override;
};

}  // namespace quilp::host
