#include "host_facilities.h"

#include "clipboard_revision.h"
#include "host_window.h"
#include "launch_options.h"
#include "ocr_methods.h"
#include "screenshot_methods.h"
#include "startup_registration.h"
#include "tesseract_recognizer.h"
#include "window_methods.h"
#include "x11/x11_desktop_geometry.h"

#include <QCoreApplication>

namespace quilp::host {

namespace {

// Groups own what only they use; the window lives longer than all of them.
class WindowGroup : public WindowMethods {
public:
    explicit WindowGroup(HostWindow& window) : WindowMethods(window, geometry_) {}

private:
    X11DesktopGeometry geometry_;
};

class ScreenshotGroup : public ScreenshotMethods {
public:
    explicit ScreenshotGroup(HostWindow& window) : ScreenshotMethods(window, revision_) {}

private:
    ClipboardRevision revision_;
};

}  // namespace

void installHostFacilities(HostWindow& window, const LaunchOptions& options) {
    HostDispatcher& dispatcher = window.dispatcher();
    dispatcher.addGroup(std::make_unique<WindowGroup>(window));
    dispatcher.addGroup(std::make_unique<StartupRegistration>(
        options.startupValueName(), StartupRegistration::defaultFolder(),
        [] { return QCoreApplication::applicationFilePath(); }));
    dispatcher.addGroup(std::make_unique<ScreenshotGroup>(window));
    dispatcher.addGroup(
        std::make_unique<OcrMethods>(std::make_shared<const TesseractRecognizer>()));
}

}  // namespace quilp::host
