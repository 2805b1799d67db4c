#pragma once

#include "host/keyboard_backend.h"

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>

namespace quilp::host::x11 {

// Modifier keys going down and up, from the XKB extension's state notifications on the toolkit's
// own connection: the server tells us, so nothing has to ask while no modifier is held.
class XkbModifierWatch final : public ModifierWatch, public QAbstractNativeEventFilter {
public:
    // None when the server has no usable XKB extension.
    static std::unique_ptr<XkbModifierWatch> create(xcb_connection_t* connection);
    ~XkbModifierWatch() override;

    void setHandler(Handler handler) override { handler_ = std::move(handler); }
    bool anyHeld() const override { return held_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    XkbModifierWatch(std::uint8_t firstEvent, std::uint8_t deviceId, bool held);

    std::uint8_t firstEvent_;
    std::uint8_t deviceId_;
    bool held_;
    Handler handler_;
};

}  // namespace quilp::host::x11
