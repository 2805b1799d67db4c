#pragma once

#include "common/desktop_channel.h"
#include "desktop/desktop.h"
#include "support/fake_host.h"
#include "support/fake_window.h"

namespace quilp::bench {

// A desktop controller over the tests' fake host, window and tray: the main process's pages
// run for real without a host process.
struct FakeDesktop {
    explicit FakeDesktop(std::shared_ptr<ClipStore> store)
        : host(channel, [this](bool visible) { window.visible = visible; })
        , controller(std::move(store), facilities()) {}

    DesktopController::Facilities facilities() {
        DesktopController::Facilities facilities;
        facilities.channel = &channel;
        facilities.window = &window;
        facilities.tray = &tray;
        facilities.exitProcess = [](int) {
        };
        return facilities;
    }

    DesktopChannel channel;
    test::FakeWindow window;
    test::FakeTray tray;
    test::FakeHost host;
    DesktopController controller;
};

}  // namespace quilp::bench
