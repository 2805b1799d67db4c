/*
 * Turns XKB state notifications on an existing X connection into a held flag and a callback.
 * create() sets up the extension, selects the events and reads the starting state, and gives null
 * if a step fails. The constructor then joins the application's native event stream and the
 * destructor leaves it. nativeEventFilter() compares each matching event with the stored flag, so
 * the handler runs on transitions and not on every event.
 */
#include "host/x11/modifier_watch.h"

#include <QCoreApplication>

// The XKB header names a member "explicit"; it is not used here.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>

namespace quilp::host::x11 {

namespace {

template <typename Reply>
struct Freed {
    Reply* reply;
    ~Freed() { std::free(reply); }
};

}  // namespace

std::unique_ptr<XkbModifierWatch> XkbModifierWatch::create(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_xkb_id);
    if (extension == nullptr || extension->present == 0) {
        return nullptr;
    }
    const Freed<xcb_xkb_use_extension_reply_t> use{xcb_xkb_use_extension_reply(
        connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
        nullptr)};
    if (use.reply == nullptr || use.reply->supported == 0) {
        return nullptr;
    }
    // Only the base-modifier detail of state notifications is added; whatever else this
    // connection selected (the toolkit's own keyboard handling) stays as it was.
    xcb_xkb_select_events_details_t details{};
    // affectState picks the bits to change and stateDetails gives their new values, so the bit has
    // to be set in both to be switched on.
    details.affectState = XCB_XKB_STATE_PART_MODIFIER_BASE;
    details.stateDetails = XCB_XKB_STATE_PART_MODIFIER_BASE;
    xcb_generic_error_t* error = xcb_request_check(
        connection,
        xcb_xkb_select_events_aux_checked(connection, XCB_XKB_ID_USE_CORE_KBD,
                                          XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, 0, 0, 0, &details));
    if (error != nullptr) {
        std::free(error);
        return nullptr;
    }
    // Read after the selection: a key pressed in between shows up either in this reply or in a
    // later event.
    const Freed<xcb_xkb_get_state_reply_t> state{xcb_xkb_get_state_reply(
        connection, xcb_xkb_get_state(connection, XCB_XKB_ID_USE_CORE_KBD), nullptr)};
    if (state.reply == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<XkbModifierWatch>(new XkbModifierWatch(
        extension->first_event, state.reply->deviceID, state.reply->baseMods != 0));
}

XkbModifierWatch::XkbModifierWatch(std::uint8_t firstEvent, std::uint8_t deviceId, bool held)
    : firstEvent_(firstEvent), deviceId_(deviceId), held_(held) {
    // The application object must exist by now, while the destructor copes with one that is
    // already gone.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

XkbModifierWatch::~XkbModifierWatch() {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->removeNativeEventFilter(this);
    }
}

bool XkbModifierWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_xkb_state_notify_event_t*>(message);
    // The mask strips the flag for events sent by other clients. All XKB events share one event
    // code, so xkbType has to tell them apart.
    if ((event->response_type & 0x7f) != firstEvent_ || event->xkbType != XCB_XKB_STATE_NOTIFY ||
        event->deviceID != deviceId_) {
        return false;
    }
    const bool held = event->baseMods != 0;
    // Shift down and then Ctrl down gives baseMods 1 and then 5; held stays true, so the handler
    // runs once.
    if (held != held_) {
        held_ = held;
        if (handler_) {
            handler_(held);
        }
    }
    return false;  // the toolkit keeps its own keyboard state from the same events
}

}  // namespace quilp::host::x11
