// Offers a large text on the clipboard in pieces, as an owner of a big selection does (the INCR
// transfer), making the pieces as they are asked for, so that the offer itself costs no memory:
//   incr_offer <announced bytes> <total bytes> [quit after bytes]
// Prints "ready" once it owns the clipboard, "transfer" when a transfer starts, "sent <bytes>"
// after each piece and "abandoned" when the requestor's window went away during a transfer. The
// announced size is the lower bound the protocol puts in front of the pieces. Given a third
// number, it quits in the middle of the transfer once it has sent that much, as a program that
// is closed right after a large copy does.
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A full piece plus its request header is just over the 262140 bytes a core X request can hold, so
// sending one relies on the BIG-REQUESTS extension, which xcb enables by itself.
constexpr std::uint32_t kPiece = 256 * 1024;

// Waits for the server's answer, creating the atom if it does not exist yet. A failed request
// gives XCB_ATOM_NONE; the reply is ours to free, and free() accepts null.
xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Flushes each line, since stdout into a pipe is block buffered and a reader waiting for "ready"
// would otherwise not see it.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The one transfer that can run at a time. The other fields count only while active is set.
struct Transfer {
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    xcb_atom_t type = XCB_NONE;
    std::uint64_t sent = 0;
    bool active = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        return 2;
    }
    const std::uint64_t quitAfter = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : UINT64_MAX;
    const std::uint64_t announced = std::strtoull(argv[1], nullptr, 10);
    const std::uint64_t total = std::strtoull(argv[2], nullptr, 10);
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c) != 0) {
        return 2;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    const xcb_atom_t clipboard = intern(c, "CLIPBOARD");
    const xcb_atom_t targets = intern(c, "TARGETS");
    const xcb_atom_t incr = intern(c, "INCR");
    const xcb_atom_t utf8 = intern(c, "UTF8_STRING");
    const xcb_atom_t stamp = intern(c, "INCR_OFFER_STAMP");

    // A server time for the ownership: the time of a property change of our own.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, stamp, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const bool found = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
        if (found) {
            time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
        }
        std::free(event);
        if (found) {
            break;
        }
    }
    xcb_set_selection_owner(c, window, clipboard, time);
    xcb_flush(c);
    say("ready");

    const std::vector<char> piece(kPiece, 'x');
    Transfer transfer;
    const auto send = [&] {
        const std::uint32_t size =
            std::uint32_t(std::min<std::uint64_t>(kPiece, total - transfer.sent));
        xcb_void_cookie_t cookie =
            xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, transfer.requestor,
                                        transfer.property, transfer.type, 8, size, piece.data());
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            std::free(error);
            say("abandoned");
            transfer.active = false;
            return;
        }
        transfer.sent += size;
        say("sent " + std::to_string(transfer.sent));
        if (transfer.sent >= quitAfter) {
            say("quit");
            xcb_disconnect(c);
            std::exit(0);
        }
        if (size == 0) {
            transfer.active = false;
        }
    };

    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        switch (event->response_type & 0x7f) {
            case XCB_SELECTION_REQUEST: {
                const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
                xcb_selection_notify_event_t notify{};
                notify.response_type = XCB_SELECTION_NOTIFY;
                notify.time = request->time;
                notify.requestor = request->requestor;
                notify.selection = request->selection;
                notify.target = request->target;
                notify.property = request->property;
                if (request->target == targets) {
                    const std::array<xcb_atom_t, 2> offered{targets, utf8};
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor,
                                        request->property, XCB_ATOM_ATOM, 32, offered.size(),
                                        offered.data());
                } else if (request->target == utf8 && !transfer.active) {
                    transfer = Transfer{request->requestor, request->property, utf8, 0, true};
                    const std::uint32_t events =
                        XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                    xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, &events);
                    const std::uint32_t lowerBound =
                        std::uint32_t(std::min<std::uint64_t>(announced, UINT32_MAX));
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor,
                                        request->property, incr, 32, 1, &lowerBound);
                    say("transfer");
                } else {
                    notify.property = XCB_NONE;
                }
                xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char*>(&notify));
                xcb_flush(c);
                break;
            }
            case XCB_PROPERTY_NOTIFY: {
                const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
                if (transfer.active && notify->window == transfer.requestor &&
                    notify->atom == transfer.property && notify->state == XCB_PROPERTY_DELETE) {
                    send();
                }
                break;
            }
            case XCB_DESTROY_NOTIFY: {
                const auto* notify = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
                if (transfer.active && notify->window == transfer.requestor) {
                    transfer.active = false;
                    say("abandoned");
                }
                break;
            }
            case XCB_SELECTION_CLEAR:
                std::free(event);
                xcb_disconnect(c);
                return 0;
            default:
                break;
        }
        std::free(event);
    }
    xcb_disconnect(c);
    return 0;
}
