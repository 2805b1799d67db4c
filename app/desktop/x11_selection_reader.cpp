#include "desktop/x11_selection_reader.h"

#include "store/clip.h"

#include <QGuiApplication>
#include <QHash>
#include <QList>
#include <QScopeGuard>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace quilp {

namespace {

using Clock = std::chrono::steady_clock;

enum AtomName {
    kClipboard,
    kTargets,
    kIncr,
    kUtf8String,
    kUtf8Plain,
    kPng,
    kSecretHint,
    kProperty,  // the first of four properties, one per conversion asked at once
    kProperty1,
    kProperty2,
    kProperty3,
    kAtomCount
};

constexpr std::array<const char*, kAtomCount> kAtomNames = {"CLIPBOARD",
                                                            "TARGETS",
                                                            "INCR",
                                                            "UTF8_STRING",
                                                            "text/plain;charset=utf-8",
                                                            "image/png",
                                                            "x-kde-passwordManagerHint",
                                                            "QUILP_SELECTION",
                                                            "QUILP_SELECTION_1",
                                                            "QUILP_SELECTION_2",
                                                            "QUILP_SELECTION_3"};
// Every atom has its name: a missing one would be a null name.
static_assert(kAtomNames.back() != nullptr);

struct EventDeleter {
    void operator()(void* event) const { std::free(event); }
};
using Event = std::unique_ptr<xcb_generic_event_t, EventDeleter>;

}  // namespace

struct X11SelectionReader::Connection {
    xcb_connection_t* xcb = nullptr;
    xcb_window_t root = 0;
    xcb_window_t window = 0;
    std::array<xcb_atom_t, kAtomCount> atoms{};
    // Readable once waiting should end; never drained, so every later wait ends too.
    int stop = -1;
    // The first event number of the XFixes extension while owner changes are watched.
    uint8_t ownerEvents = 0;
    // The window ids of this program's own Qt connection: its own copies are not read here.
    uint32_t ownBase = 0;
    uint32_t ownMask = 0;
    // The newest owner reported and not yet waited for.
    std::optional<xcb_window_t> changedOwner;
    // The owner went away (its window or its connection) since the read began: a transfer from
    // it can never end.
    bool ownerGone = false;
    // Whether an offered type is an image one; atoms keep their names while the server runs, so
    // each is asked once.
    QHash<xcb_atom_t, bool> imageTypes;
    // The last value asked for was larger than a clip may be; it was not read.
    bool overLimit = false;

    ~Connection() {
        if (xcb != nullptr) {
            xcb_disconnect(xcb);
        }
        if (stop >= 0) {
            close(stop);
        }
    }

    // Keeps an owner change that arrived while waiting for something else.
    bool noteOwnerChange(const xcb_generic_event_t* e) {
        if (ownerEvents == 0 ||
            (e->response_type & 0x7f) != ownerEvents + XCB_XFIXES_SELECTION_NOTIFY) {
            return false;
        }
        const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(e);
        if (notify->selection == atoms[kClipboard]) {
            changedOwner = notify->owner;
            ownerGone = notify->subtype != XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER;
        }
        return true;
    }

    // Sleeps until the connection or the stop descriptor has something, at most `timeout` ms
    // (-1: no limit). False once stopped.
    bool sleep(int timeout) const {
        std::array<pollfd, 2> descriptors{pollfd{xcb_get_file_descriptor(xcb), POLLIN, 0},
                                          pollfd{stop, POLLIN, 0}};
        poll(descriptors.data(), descriptors.size(), timeout);
        return (descriptors[1].revents & POLLIN) == 0;
    }

    // The next event that matches, or nothing at the deadline, once stopped or when the
    // connection broke.
    template <typename Match>
    Event waitFor(Match match, Clock::time_point deadline) {
        for (;;) {
            while (xcb_generic_event_t* raw = xcb_poll_for_event(xcb)) {
                Event event(raw);
                if (!noteOwnerChange(event.get()) && match(event.get())) {
                    return event;
                }
            }
            if (xcb_connection_has_error(xcb) != 0 || ownerGone) {
                return nullptr;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || !sleep(static_cast<int>(left.count()))) {
                return nullptr;
            }
        }
    }

    // The window that receives the answers, made anew: an owner still sending pieces of an
    // abandoned transfer fails on the old one and stops, instead of writing into the next read.
    void createWindow() {
        if (window != 0) {
            xcb_destroy_window(xcb, window);
        }
        window = xcb_generate_id(xcb);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(xcb, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &events);
        xcb_flush(xcb);
    }

    // Ends a transfer that would pass the clip limit: nothing more of it is read or kept.
    std::nullopt_t abandonOverLimit() {
        overLimit = true;
        createWindow();
        return std::nullopt;
    }

    // The property's whole value, deleted from the window as it is read; nothing when it is
    // larger than a clip may be (then overLimit is set).
    std::optional<QByteArray> takeProperty(xcb_atom_t property, xcb_atom_t* type) {
        // One byte more than the limit is asked for, so a larger value shows as bytes left.
        constexpr uint32_t kLongs = uint32_t(kMaxClipContentBytes / 4 + 1);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            xcb, xcb_get_property(xcb, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, kLongs),
            nullptr);
        if (reply == nullptr) {
            return std::nullopt;
        }
        if (reply->bytes_after > 0 ||
            qint64(xcb_get_property_value_length(reply)) > kMaxClipContentBytes) {
            std::free(reply);
            return abandonOverLimit();
        }
        const int length = xcb_get_property_value_length(reply);
        QByteArray value(static_cast<const char*>(xcb_get_property_value(reply)), length);
        if (type != nullptr) {
            *type = reply->type;
        }
        std::free(reply);
        return value;
    }

    // Asks the owner for up to four targets at once, each into a property of its own, so that a
    // busy owner is woken once rather than once per target. For each target the property holding
    // the answer, or nothing when the owner refused it or did not answer in time.
    QList<std::optional<xcb_atom_t>> ask(const QList<xcb_atom_t>& targets,
                                         Clock::time_point deadline) {
        const qsizetype count = std::min<qsizetype>(targets.size(), 4);
        for (qsizetype i = 0; i < count; ++i) {
            xcb_delete_property(xcb, window, atoms[kProperty + i]);
            xcb_convert_selection(xcb, window, atoms[kClipboard], targets[i], atoms[kProperty + i],
                                  XCB_CURRENT_TIME);
        }
        xcb_flush(xcb);
        QList<std::optional<xcb_atom_t>> answered(count);  // the property, or none when refused
        QList<bool> arrived(count, false);
        for (qsizetype left = count; left > 0; --left) {
            Event event = waitFor(
                [this](xcb_generic_event_t* e) {
                    if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY) {
                        return false;
                    }
                    const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(e);
                    return notify->requestor == window && notify->selection == atoms[kClipboard];
                },
                deadline);
            if (!event) {
                break;
            }
            const auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event.get());
            for (qsizetype i = 0; i < count; ++i) {
                if (!arrived[i] && notify->target == targets[i]) {
                    arrived[i] = true;
                    if (notify->property != XCB_NONE) {
                        answered[i] = notify->property;
                    }
                    break;
                }
            }
        }
        return answered;
    }

    // The value of an answer, taken only when it is used.
    std::optional<QByteArray> value(const std::optional<xcb_atom_t>& answer,
                                    Clock::time_point deadline) {
        return answer ? take(*answer, deadline) : std::nullopt;
    }

    // Answers not taken are not left on the window (one may hold a secret).
    void forgetAnswers() {
        for (int i = kProperty; i <= kProperty3; ++i) {
            xcb_delete_property(xcb, window, atoms[i]);
        }
        xcb_flush(xcb);
    }

    // One answered property; large values come in pieces: each new value of the property is the
    // next piece, an empty one ends the transfer, and deleting it (done by reading) asks for more.
    // A transfer is ended as soon as its announced size or the pieces so far pass the clip
    // limit, so an offer of any size costs at most the limit.
    std::optional<QByteArray> take(xcb_atom_t property, Clock::time_point deadline) {
        xcb_atom_t type = XCB_NONE;
        std::optional<QByteArray> value = takeProperty(property, &type);
        if (!value || type != atoms[kIncr]) {
            return value;
        }
        uint32_t announced = 0;  // a lower bound of the size
        if (value->size() >= qsizetype(sizeof announced)) {
            std::memcpy(&announced, value->constData(), sizeof announced);
        }
        if (qint64(announced) > kMaxClipContentBytes) {
            return abandonOverLimit();
        }
        QByteArray whole;
        for (;;) {
            Event piece = waitFor(
                [this, property](xcb_generic_event_t* e) {
                    if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
                        return false;
                    }
                    const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(e);
                    return notify->window == window && notify->atom == property &&
                           notify->state == XCB_PROPERTY_NEW_VALUE;
                },
                deadline);
            if (!piece) {
                createWindow();  // the owner may still send: not into a later read
                return std::nullopt;
            }
            std::optional<QByteArray> chunk = takeProperty(property, nullptr);
            if (!chunk) {
                return std::nullopt;
            }
            if (chunk->isEmpty()) {
                return whole;
            }
            if (whole.size() + chunk->size() > kMaxClipContentBytes) {
                return abandonOverLimit();
            }
            whole += *chunk;
        }
    }
};

std::unique_ptr<X11SelectionReader> X11SelectionReader::open(const QByteArray& display) {
    auto connection = std::make_unique<Connection>();
    int screenNumber = 0;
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
    connection->stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (connection->stop < 0) {
        return nullptr;
    }
    connection->root = screens.data->root;
    connection->createWindow();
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

X11SelectionReader::~X11SelectionReader() = default;

bool X11SelectionReader::watchOwnerChanges() {
    Connection& c = *connection_;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c.xcb, &xcb_xfixes_id);
    if (extension == nullptr || extension->present == 0) {
        return false;
    }
    xcb_xfixes_query_version_reply_t* version = xcb_xfixes_query_version_reply(
        c.xcb, xcb_xfixes_query_version(c.xcb, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
        nullptr);
    if (version == nullptr) {
        return false;
    }
    std::free(version);
    if (auto* x11 = qGuiApp != nullptr
                        ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                        : nullptr) {
        const xcb_setup_t* setup = xcb_get_setup(x11->connection());
        c.ownBase = setup->resource_id_base;
        c.ownMask = setup->resource_id_mask;
    }
    const xcb_window_t root =
        xcb_setup_roots_iterator(xcb_get_setup(c.xcb)).data->root;  // any root reports it
    // An owner that quits or closes its window mid-way also ends the transfer it was serving.
    xcb_xfixes_select_selection_input(c.xcb, root, c.atoms[kClipboard],
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(c.xcb);
    c.ownerEvents = extension->first_event;
    return xcb_connection_has_error(c.xcb) == 0;
}

bool X11SelectionReader::waitForForeignChange() {
    Connection& c = *connection_;
    for (;;) {
        while (xcb_generic_event_t* raw = xcb_poll_for_event(c.xcb)) {
            const Event event(raw);
            c.noteOwnerChange(event.get());
        }
        if (c.changedOwner) {
            const xcb_window_t owner = *c.changedOwner;
            c.changedOwner.reset();
            const bool own = c.ownMask != 0 && (owner & ~c.ownMask) == c.ownBase;
            if (owner != XCB_NONE && !own) {
                return true;
            }
            continue;
        }
        if (xcb_connection_has_error(c.xcb) != 0 || !c.sleep(-1)) {
            return false;
        }
    }
}

bool X11SelectionReader::changePending() {
    Connection& c = *connection_;
    while (xcb_generic_event_t* raw = xcb_poll_for_event(c.xcb)) {
        const Event event(raw);
        c.noteOwnerChange(event.get());
    }
    return c.changedOwner.has_value();
}

void X11SelectionReader::stopWaiting() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(connection_->stop, &one, sizeof one);
}

std::optional<ClipboardSnapshot> X11SelectionReader::read(std::chrono::milliseconds timeout) {
    Connection& c = *connection_;
    const auto deadline = Clock::now() + timeout;
    const auto& atoms = c.atoms;
    ClipboardSnapshot snapshot;
    c.overLimit = false;
    c.ownerGone = false;

    // The list of targets first, then only what is offered and used, one transfer at a time:
    // owners such as xclip serve one large transfer at a time and answer any target but the
    // list with their content.
    const auto forget = qScopeGuard([&c] { c.forgetAnswers(); });
    const auto fetch = [&](xcb_atom_t target) {
        return c.value(c.ask({target}, deadline).value(0), deadline);
    };
    const std::optional<QByteArray> list = fetch(atoms[kTargets]);
    if (!list) {
        return snapshot;  // no owner, or it did not answer: an empty read, tried again later
    }
    QList<xcb_atom_t> targets;
    for (qsizetype at = 0; at + qsizetype(sizeof(xcb_atom_t)) <= list->size();
         at += sizeof(xcb_atom_t)) {
        xcb_atom_t atom = XCB_NONE;
        std::memcpy(&atom, list->constData() + at, sizeof atom);
        targets << atom;
    }
    if (targets.contains(atoms[kSecretHint])) {
        const std::optional<QByteArray> hint = fetch(atoms[kSecretHint]);
        if (hint && hint->trimmed() == "secret") {
            snapshot.secret = true;
            return snapshot;
        }
    }
    if (targets.contains(atoms[kPng])) {
        std::optional<QByteArray> png = fetch(atoms[kPng]);
        if (c.overLimit) {
            snapshot.tooLarge = true;
            return snapshot;
        }
        if (png && looksLikePng(*png)) {
            snapshot.image = std::move(png);
            return snapshot;
        }
        if (!png) {
            return snapshot;  // the transfer failed: an empty read, tried again later
        }
    }
    // Any other image, or text in another encoding, is left to Qt, which knows the formats.
    std::array<xcb_get_atom_name_cookie_t, 64> names{};
    std::array<bool, 64> asked{};
    const qsizetype named = std::min<qsizetype>(targets.size(), names.size());
    for (qsizetype i = 0; i < named; ++i) {
        asked[i] = !c.imageTypes.contains(targets[i]);
        if (asked[i]) {
            names[i] = xcb_get_atom_name(c.xcb, targets[i]);
        }
    }
    bool otherImage = false;
    for (qsizetype i = 0; i < named; ++i) {
        if (asked[i]) {
            xcb_get_atom_name_reply_t* name = xcb_get_atom_name_reply(c.xcb, names[i], nullptr);
            if (name == nullptr) {
                continue;
            }
            const QByteArray text(xcb_get_atom_name_name(name),
                                  xcb_get_atom_name_name_length(name));
            c.imageTypes.insert(targets[i], text.startsWith("image/"));
            std::free(name);
        }
        otherImage = otherImage || (c.imageTypes.value(targets[i]) && targets[i] != atoms[kPng]);
    }
    if (otherImage) {
        return std::nullopt;
    }
    for (const AtomName format : {kUtf8String, kUtf8Plain}) {
        if (targets.contains(atoms[format])) {
            snapshot.textUtf8 = fetch(atoms[format]);
            snapshot.tooLarge = c.overLimit;
            return snapshot;
        }
    }
    return targets.isEmpty() ? std::optional<ClipboardSnapshot>(snapshot) : std::nullopt;
}

}  // namespace quilp
