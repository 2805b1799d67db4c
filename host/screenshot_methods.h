#pragma once

#include "method_group.h"

#include <QObject>
#include <QPointer>

namespace quilp::host {

class ClipboardRevision;
class HostWindow;
class RegionSelector;

// Screen clip and the clipboard counter: startScreenshot, clipboardRevision.
class ScreenshotMethods : public QObject, public MethodGroup {
    Q_OBJECT
public:
    ScreenshotMethods(HostWindow& window, ClipboardRevision& revision);
    ~ScreenshotMethods() override;

    bool handle(const QString& method, const Value& argument, const MethodReply& reply) override;

    // The selector on screen, if any (for tests and for a second request while one is open).
    RegionSelector* activeSelector() const;

Q_SIGNALS:
    void selectorOpened();

private:
    void startScreenshot(const MethodReply& reply);
    void startRegionShot();

    HostWindow& window_;
    ClipboardRevision& revision_;
    bool regionShotRunning_ = false;
    QPointer<RegionSelector> selector_;
};

}  // namespace quilp::host
