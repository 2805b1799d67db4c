#include "host_facilities.h"

#include "clipboard_revision.h"
#include "host_window.h"
#include "hotkey_hint_service.h"
#include "launch_options.h"
#include "ocr_methods.h"
#include "screenshot_methods.h"
#include "startup_registration.h"
#include "tesseract_recognizer.h"
#include "window_methods.h"
#include "x11/x11_desktop_geometry.h"

#include <QCoreApplication>
#include <QDateTime>

namespace quilp::host {

namespace {

// Groups own what only they use; the window lives longer than all of them.
class WindowGroup : public WindowMethods {
public:
    WindowGroup(HostWindow& window, UptimeSource uptime)
        : WindowMethods(window, geometry_, std::move(uptime)) {}

private:
    X11DesktopGeometry geometry_;
};

class ScreenshotGroup : public ScreenshotMethods {
public:
    explicit ScreenshotGroup(HostWindow& window) : ScreenshotMethods(window, revision_) {}

private:
    ClipboardRevision revision_;
};

// Test mode may feed a boot time, so tests can simulate a reboot between two starts.
WindowMethods::UptimeSource uptimeSource(const LaunchOptions& options) {
    bool valid = false;
    const qint64 bootTime = qEnvironmentVariable("QUILP_TEST_BOOT_TIME_MS").toLongLong(&valid);
    if (!options.testMode || !valid) {
        return WindowMethods::systemUptime;
    }
    return [bootTime] {
        return QDateTime::currentMSecsSinceEpoch() - bootTime;
    };
}

}  // namespace

void installHostFacilities(HostWindow& window, const LaunchOptions& options) {
    HostDispatcher& dispatcher = window.dispatcher();
    dispatcher.addGroup(std::make_unique<WindowGroup>(window, uptimeSource(options)));
    dispatcher.addGroup(std::make_unique<StartupRegistration>(
        options.startupValueName(), StartupRegistration::defaultFolder(),
        [] { return QCoreApplication::applicationFilePath(); }));
    dispatcher.addGroup(std::make_unique<ScreenshotGroup>(window));
    dispatcher.addGroup(
        std::make_unique<OcrMethods>(std::make_shared<const TesseractRecognizer>()));
    // Added last, so destroyed first: it ungrabs its keys while the channel still exists.
    auto hotkeys = std::make_unique<HotkeyHintService>(window.channel(), options.testMode);
    HotkeyHintService* hint = hotkeys.get();
    window.setHintSuppressor([hint] { hint->suppressHint(); });
    dispatcher.addGroup(std::move(hotkeys));
}

}  // namespace quilp::host
