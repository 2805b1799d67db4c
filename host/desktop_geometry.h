#pragma once

#include <QPoint>
#include <QRect>

#include <optional>

class QWidget;

namespace quilp::host {

// Where things are on the desktop, in physical screen pixels.
class DesktopGeometry {
public:
    virtual ~DesktopGeometry() = default;
    // The mouse cursor, or nothing when it cannot be read.
    virtual std::optional<QPoint> cursorPosition() const = 0;
    // Logical-to-physical factor of the screen showing the given physical point.
    virtual double scaleAt(QPoint physical) const = 0;
    // The work area (the screen less panels and docks) of the screen nearest to the window.
    virtual QRect workAreaNear(const QWidget& window) const = 0;
    // Logical-to-physical factor of the screen the window is on.
    virtual double scaleOf(const QWidget& window) const = 0;
};

}  // namespace quilp::host
