#include "screenshot_methods.h"

#include "clipboard_revision.h"
#include "host_window.h"
#include "region_selector.h"
#include "wayland/region_shot.h"

#include "common/desktop_channel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace quilp::host {

namespace {

// Windows that were just hidden (the hint, the quick bar) need a moment until what lay under them
// is painted again.
constexpr int kSettleMillis = 150;

}  // namespace

ScreenshotMethods::ScreenshotMethods(HostWindow& window, ClipboardRevision& revision)
    : window_(window), revision_(revision) {}

ScreenshotMethods::~ScreenshotMethods() {
    delete selector_;
}

RegionSelector* ScreenshotMethods::activeSelector() const {
    return selector_;
}

bool ScreenshotMethods::handle(const QString& method, const Value&, const MethodReply& reply) {
    if (method == QLatin1String("clipboardRevision")) {
        reply.success(revision_.value());
    } else if (method == QLatin1String("startScreenshot")) {
        startScreenshot(reply);
    } else {
        return false;
    }
    return true;
}

void ScreenshotMethods::startScreenshot(const MethodReply& reply) {
    window_.suppressHint();
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        startRegionShot();
        reply.success();
        return;
    }
    if (selector_) {
        selector_->raise();
        reply.success();
        return;
    }
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        reply.error(QStringLiteral("capture_unavailable"),
                    QStringLiteral("Windows 截图工具无法启动"));
        return;
    }
    selector_ = new RegionSelector;
    // The application waits for a picture on the clipboard; a selection that ends without one
    // tells it to stop waiting.
    connect(selector_, &RegionSelector::finished, this, [this](bool copied) {
        if (!copied) {
            window_.channel().sendEvent(QStringLiteral("screenshotCancelled"));
        }
    });
    QTimer::singleShot(kSettleMillis, selector_, [this, screen = QPointer<QScreen>(screen)] {
        if (!selector_->capture(screen)) {
            delete selector_;
            window_.channel().sendEvent(QStringLiteral("screenshotCancelled"));
            return;
        }
        selector_->open();
        Q_EMIT selectorOpened();
    });
    reply.success();
}

void ScreenshotMethods::startRegionShot() {
    if (regionShotRunning_) {
        return;  // slurp already waits for the user
    }
    regionShotRunning_ = true;
    auto* shot = new RegionShot(this);
    connect(shot, &RegionShot::finished, this, [this](bool copied) {
        regionShotRunning_ = false;
        if (copied) {
            revision_.advance();
        } else {
            window_.channel().sendEvent(QStringLiteral("screenshotCancelled"));
        }
    });
    // After the settle time, so that the windows just hidden are gone from the picture.
    QTimer::singleShot(kSettleMillis, shot, &RegionShot::start);
}

}  // namespace quilp::host
