/*
 * Answers window and system requests by name, turning physical pixels into logical ones on the way
 * out. A known name gets one reply, with a value read from the uptime source or the geometry
 * object, or an empty one after acting on the window. An unknown name gets no reply and returns
 * false.
 */
#include "window_methods.h"

#include "desktop_geometry.h"
#include "host_window.h"

#include <algorithm>
#include <ctime>

namespace quilp::host {

namespace {

constexpr double kQuickBarMaxHeight = 350.0;

}  // namespace

WindowMethods::WindowMethods(HostWindow& window, const DesktopGeometry& geometry,
                             UptimeSource uptime)
    : window_(window), geometry_(geometry), uptime_(std::move(uptime)) {}

std::int64_t WindowMethods::systemUptime() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    // Seconds are widened to 64 bits before multiplying. 5 s and 250,000,000 ns give 5250.
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

Value WindowMethods::cursorAnswer(QPoint physical, double scale) {
    // Division is done in double, so fractions survive: 300 at scale 1.5 gives 200, and 301 gives
    // about 200.67.
    return ValueMap{{QStringLiteral("x"), physical.x() / scale},
                    {QStringLiteral("y"), physical.y() / scale},
                    {QStringLiteral("scale"), scale}};
}

Value WindowMethods::quickBoundsAnswer(const QRect& workArea, double scale) {
    // The cap applies to the logical height and the bottom edge stays put. An area at y 0, 2160
    // high at scale 2, is 1080 logical pixels high, so the strip is 350 high at y 730.
    const double height = std::min(workArea.height() / scale, kQuickBarMaxHeight);
    const double bottom = (workArea.y() + workArea.height()) / scale;
    return ValueMap{{QStringLiteral("x"), workArea.x() / scale},
                    {QStringLiteral("y"), bottom - height},
                    {QStringLiteral("width"), workArea.width() / scale},
                    {QStringLiteral("height"), height}};
}

bool WindowMethods::handle(const QString& method, const Value&, const MethodReply& reply) {
    if (method == QLatin1String("systemUptimeMillis")) {
        reply.success(uptime_());
    } else if (method == QLatin1String("cursorPosition")) {
        const std::optional<QPoint> cursor = geometry_.cursorPosition();
        // The scale is taken at the cursor's own position, since screens may differ. An unknown
        // position answers with an empty value.
        reply.success(cursor ? cursorAnswer(*cursor, geometry_.scaleAt(*cursor)) : Value());
    } else if (method == QLatin1String("quickBounds")) {
        reply.success(
            quickBoundsAnswer(geometry_.workAreaNear(window_), geometry_.scaleOf(window_)));
    } else if (method == QLatin1String("showWindow")) {
        window_.restoreAndActivate();
        reply.success();
    } else if (method == QLatin1String("hideWindow")) {
        window_.hide();
        reply.success();
    } else if (method == QLatin1String("setCloseHandling")) {
        window_.enableCloseHandling();
        reply.success();
    } else {
        return false;
    }
    return true;
}

}  // namespace quilp::host
