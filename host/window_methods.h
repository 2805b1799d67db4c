#pragma once

#include "method_group.h"

#include <functional>

namespace quilp::host {

class DesktopGeometry;
class HostWindow;

// Window and system queries: systemUptimeMillis, cursorPosition, quickBounds, showWindow,
// hideWindow, setCloseHandling.
class WindowMethods : public MethodGroup {
public:
    using UptimeSource = std::function<std::int64_t()>;

    WindowMethods(HostWindow& window, const DesktopGeometry& geometry,
                  UptimeSource uptime = systemUptime);

    bool handle(const QString& method, const Value& argument, const MethodReply& reply) override;

    // Milliseconds since the system booted, suspended time included.
    static std::int64_t systemUptime();

    // The cursor answer for a physical point on a screen of the given scale.
    static Value cursorAnswer(QPoint physical, double scale);
    // The bottom strip of a physical work area, at most 350 logical pixels high.
    static Value quickBoundsAnswer(const QRect& workArea, double scale);

private:
    HostWindow& window_;
    const DesktopGeometry& geometry_;
    UptimeSource uptime_;
};

}  // namespace quilp::host
