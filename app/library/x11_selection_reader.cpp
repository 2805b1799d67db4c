/*
 * Fetches the clipboard's content with plain XCB requests, using a tiny window that is never
 * mapped as the receiver. open prepares the connection, the window and the atoms; read asks the
 * owner for its list of targets and then converts the best one. Each conversion passes through the
 * same window property, so conversions must run one after another, and the waits for the owner
 * share one deadline. An empty snapshot means there is nothing to take now, while no snapshot at
 * all sends the caller to Qt.
 */
#include "library/x11_selection_reader.h"

#include <QList>

#include <poll.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace quilp {

namespace {

using Clock = std::chrono::steady_clock;

// The values index both kAtomNames and Connection::atoms, so the order here and in the name table
// must match. An entry without a name would leave a null pointer for the strlen in open.
enum AtomName {
    kClipboard,
    kTargets,
    kIncr,
    kUtf8String,
    kUtf8Plain,
    kPng,
    kSecretHint,
    kProperty,
    kAtomCount
};

constexpr std::array<const char*, kAtomCount> kAtomNames = {"CLIPBOARD",
                                                            "TARGETS",
                                                            "INCR",
                                                            "UTF8_STRING",
                                                            "text/plain;charset=utf-8",
                                                            "image/png",
                                                            "x-kde-passwordManagerHint",
                                                            "QUILP_SELECTION"};

// XCB allocates events with malloc, so they are released with free and not delete.
struct EventDeleter {
    void operator()(void* event) const { std::free(event); }
};
using Event = std::unique_ptr<xcb_generic_event_t, EventDeleter>;

// Compares the eight-byte PNG signature, so that an owner that promises PNG but delivers something
// else is not taken at its word.
bool looksLikePng(const QByteArray& bytes) {
    return bytes.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8));
}

}  // namespace

// Owns the connection, also on the early returns of open: xcb_connect gives an object that must be
// disconnected even when it failed. Disconnecting makes the server destroy the window too.
struct X11SelectionReader::Connection {
    xcb_connection_t* xcb = nullptr;
    xcb_window_t window = 0;
    std::array<xcb_atom_t, kAtomCount> atoms{};

    ~Connection() {
        if (xcb != nullptr) {
            xcb_disconnect(xcb);
        }
    }

    // The next event that matches, or nothing at the deadline or when the connection broke.
    template <typename Match>
    Event waitFor(Match match, Clock::time_point deadline) {
        for (;;) {
            // The queue is emptied before sleeping, because XCB may have read events from the
            // socket while it fetched a reply, and poll would not wake for those. Events that do
            // not match are freed and lost to later waits.
            while (xcb_generic_event_t* raw = xcb_poll_for_event(xcb)) {
                Event event(raw);
                if (match(event.get())) {
                    return event;
                }
            }
            // A broken connection makes poll return at once, so without this test the loop would
            // spin until the deadline.
            if (xcb_connection_has_error(xcb) != 0) {
                return nullptr;
            }
            // The cast rounds down: with 900 microseconds left the count is 0 and the wait ends.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                return nullptr;
            }
            pollfd descriptor{xcb_get_file_descriptor(xcb), POLLIN, 0};
            // The result is not needed: data, a timeout and a signal all lead back to the checks
            // above.
            poll(&descriptor, 1, static_cast<int>(left.count()));
        }
    }

    // The property's whole value, deleted from the window as it is read.
    std::optional<QByteArray> takeProperty(xcb_atom_t* type) {
        // The 1 asks for deletion, which the server does only when the value was read to its end.
        // The length counts four-byte units, so UINT32_MAX / 4 covers nearly 4 GiB.
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(xcb,
                                   xcb_get_property(xcb, 1, window, atoms[kProperty],
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
                                   nullptr);
        // No reply is kept apart from an empty value, since convert takes an empty piece as the
        // end of a transfer and a missing one as a failure.
        if (reply == nullptr) {
            return std::nullopt;
        }
        const int length = xcb_get_property_value_length(reply);
        QByteArray value(static_cast<const char*>(xcb_get_property_value(reply)), length);
        if (type != nullptr) {
            *type = reply->type;
        }
        std::free(reply);
        return value;
    }

    // The owner's content converted to target; nothing when it refuses or does not answer.
    std::optional<QByteArray> convert(xcb_atom_t target, Clock::time_point deadline) {
        // Clears what an earlier, abandoned conversion may have left, so that it is not read as
        // this answer.
        xcb_delete_property(xcb, window, atoms[kProperty]);
        xcb_convert_selection(xcb, window, atoms[kClipboard], target, atoms[kProperty],
                              XCB_CURRENT_TIME);
        // waitFor sends nothing by itself; unflushed, the request could stay in XCB's buffer until
        // the deadline.
        xcb_flush(xcb);
        Event event = waitFor(
            [this](xcb_generic_event_t* e) {
                // Owners answer through SendEvent, which sets the top bit of the type: 31 arrives
                // as 159, and the mask brings it back to 31.
                if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY) {
                    return false;
                }
                const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(e);
                return notify->requestor == window && notify->selection == atoms[kClipboard];
            },
            deadline);
        if (!event ||
            reinterpret_cast<xcb_selection_notify_event_t*>(event.get())->property == XCB_NONE) {
            return std::nullopt;
        }
        xcb_atom_t type = XCB_NONE;
        std::optional<QByteArray> value = takeProperty(&type);
        // With INCR the value just read is only a size hint and is dropped; reading it deleted the
        // property, which tells the owner to begin.
        if (!value || type != atoms[kIncr]) {
            return value;
        }
        // Large offers come in pieces: each new value of the property is the next piece, an
        // empty one ends the transfer. Deleting the property (done by reading it) asks for more.
        QByteArray whole;
        for (;;) {
            // Only new values count, as the deletions made here raise events too. The event for
            // the INCR property itself came before the selection's answer and was discarded by the
            // first wait.
            Event piece = waitFor(
                [this](xcb_generic_event_t* e) {
                    if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
                        return false;
                    }
                    const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(e);
                    return notify->window == window && notify->atom == atoms[kProperty] &&
                           notify->state == XCB_PROPERTY_NEW_VALUE;
                },
                deadline);
            // A transfer that stalls gives up the pieces collected so far, so the caller never
            // gets a truncated value.
            if (!piece) {
                return std::nullopt;
            }
            std::optional<QByteArray> chunk = takeProperty(nullptr);
            if (!chunk) {
                return std::nullopt;
            }
            if (chunk->isEmpty()) {
                return whole;
            }
            whole += *chunk;
        }
    }
};

std::unique_ptr<X11SelectionReader> X11SelectionReader::open(const QByteArray& display) {
    auto connection = std::make_unique<Connection>();
    int screenNumber = 0;
    // A null name makes XCB use the DISPLAY variable.
    connection->xcb = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    if (xcb_connection_has_error(connection->xcb) != 0) {
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection->xcb));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return nullptr;
    }
    connection->window = xcb_generate_id(connection->xcb);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The property mask is needed for transfers in pieces, which are announced by property events;
    // the selection's answer arrives without a mask.
    xcb_create_window(connection->xcb, XCB_COPY_FROM_PARENT, connection->window, screens.data->root,
                      0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_EVENT_MASK, &events);
    // All requests go out before the first reply is awaited, which costs about one round trip
    // instead of one per atom.
    std::array<xcb_intern_atom_cookie_t, kAtomCount> cookies{};
    for (int i = 0; i < kAtomCount; ++i) {
        cookies[i] = xcb_intern_atom(
            connection->xcb, 0, static_cast<uint16_t>(std::strlen(kAtomNames[i])), kAtomNames[i]);
    }
    for (int i = 0; i < kAtomCount; ++i) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection->xcb, cookies[i], nullptr);
        if (reply == nullptr) {
            return nullptr;
        }
        connection->atoms[i] = reply->atom;
        std::free(reply);
    }
    return std::unique_ptr<X11SelectionReader>(new X11SelectionReader(std::move(connection)));
}

X11SelectionReader::X11SelectionReader(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

// Defined here because the unique_ptr needs the complete Connection to delete it.
X11SelectionReader::~X11SelectionReader() = default;

std::optional<ClipboardSnapshot> X11SelectionReader::read(std::chrono::milliseconds timeout) {
    Connection& c = *connection_;
    // One limit for all conversions: if the timeout is 500 ms and the target list takes 200, the
    // formats share the remaining 300.
    const auto deadline = Clock::now() + timeout;
    const auto& atoms = c.atoms;
    ClipboardSnapshot snapshot;

    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        c.xcb, xcb_get_selection_owner(c.xcb, atoms[kClipboard]), nullptr);
    const bool owned = owner != nullptr && owner->owner != XCB_NONE;
    std::free(owner);
    if (!owned) {
        return snapshot;
    }
    const std::optional<QByteArray> list = c.convert(atoms[kTargets], deadline);
    if (!list) {
        return snapshot;  // the owner did not answer: an empty read, tried again later
    }
    QList<xcb_atom_t> targets;
    // Bytes that do not fill an atom are ignored: a list of 10 bytes gives the atoms at 0 and 4.
    for (qsizetype at = 0; at + qsizetype(sizeof(xcb_atom_t)) <= list->size();
         at += sizeof(xcb_atom_t)) {
        xcb_atom_t atom = XCB_NONE;
        std::memcpy(&atom, list->constData() + at, sizeof atom);
        targets << atom;
    }
    // Checked before any content is converted, so text marked as secret is never fetched.
    if (targets.contains(atoms[kSecretHint])) {
        const std::optional<QByteArray> hint = c.convert(atoms[kSecretHint], deadline);
        if (hint && hint->trimmed() == "secret") {
            snapshot.secret = true;
            return snapshot;
        }
    }
    if (targets.contains(atoms[kPng])) {
        std::optional<QByteArray> png = c.convert(atoms[kPng], deadline);
        if (png && looksLikePng(*png)) {
            snapshot.image = std::move(png);
            return snapshot;
        }
    }
    // Any other image, or text in another encoding, is left to Qt, which knows the formats.
    std::array<xcb_get_atom_name_cookie_t, 64> names{};
    // At most 64 names are looked up; with 70 targets the last six are not checked for images.
    const qsizetype named = std::min<qsizetype>(targets.size(), names.size());
    for (qsizetype i = 0; i < named; ++i) {
        names[i] = xcb_get_atom_name(c.xcb, targets[i]);
    }
    bool otherImage = false;
    // The loop goes on after a match, so that each outstanding reply is fetched and freed.
    for (qsizetype i = 0; i < named; ++i) {
        xcb_get_atom_name_reply_t* name = xcb_get_atom_name_reply(c.xcb, names[i], nullptr);
        if (name != nullptr) {
            const QByteArray text(xcb_get_atom_name_name(name),
                                  xcb_get_atom_name_name_length(name));
            // PNG is left out because it was tried above; a bad PNG must not hide text offered
            // beside it.
            otherImage = otherImage || (text.startsWith("image/") && targets[i] != atoms[kPng]);
            std::free(name);
        }
    }
    // Such an image outranks text: an offer of image/bmp and UTF8_STRING goes to Qt.
    if (otherImage) {
        return std::nullopt;
    }
    // The first format offered decides; if its conversion fails, the snapshot is returned empty
    // and the other is not tried.
    for (const AtomName format : {kUtf8String, kUtf8Plain}) {
        if (targets.contains(atoms[format])) {
            std::optional<QByteArray> text = c.convert(atoms[format], deadline);
            if (text) {
                snapshot.textUtf8 = std::move(text);
            }
            return snapshot;
        }
    }
    // An empty target list is an empty read, while targets without a format handled here are left
    // to Qt.
    return targets.isEmpty() ? std::optional<ClipboardSnapshot>(snapshot) : std::nullopt;
}

}  // namespace quilp
