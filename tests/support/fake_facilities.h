#pragma once

#include "common/clock.h"
#include "desktop/desktop.h"

#include <memory>

namespace quilp::test {

// What a desktop controller under test needs from the system, played by the given fakes; a
// request to end the process is ignored unless a test sets its own `exitProcess`.
inline DesktopController::Facilities fakeFacilities(DesktopChannel& channel, WindowFacility& window,
                                                    TrayFacility& tray,
                                                    std::shared_ptr<const Clock> clock = {}) {
    DesktopController::Facilities facilities;
    facilities.channel = &channel;
    facilities.window = &window;
    facilities.tray = &tray;
    facilities.trayIconPath = QStringLiteral(":/assets/tray.svg");
    facilities.clock = std::move(clock);
    facilities.exitProcess = [](int) {
    };
    return facilities;
}

}  // namespace quilp::test
