/*
 * Serves the system clipboard over a Wayland data-control connection that a single worker thread
 * owns. The calling thread never speaks to the compositor after setup: it changes shared state
 * under a mutex, and an eventfd wakes the worker, whose loop takes the requests, offers content,
 * reads the current offer through a pipe and then waits for events. Each finished read is kept as
 * the latest snapshot, from which the synchronous reads answer without blocking. Connecting must
 * succeed before the worker starts, and the worker is joined before a Wayland object is destroyed.
 */
#include "desktop/data_control_clipboard.h"

#include "store/clip.h"

#include <QImage>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QPromise>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

namespace quilp {

namespace {

using Clock = std::chrono::steady_clock;
using Content = QList<std::pair<QByteArray, QByteArray>>;  // type, bytes

// Bounds one whole transfer, not one chunk: the deadline is fixed when the transfer starts, so
// after 3000 ms of slow progress the next poll waits at most 2000 ms.
constexpr std::chrono::milliseconds kTransferTimeout{5000};
const QByteArray kSecretHint = QByteArrayLiteral("x-kde-passwordManagerHint");
const QByteArray kPng = QByteArrayLiteral("image/png");
// Text types in the order they are asked for; every one of them is offered on a copy back.
const QList<QByteArray> kTextTypes = {
    QByteArrayLiteral("text/plain;charset=utf-8"), QByteArrayLiteral("UTF8_STRING"),
    QByteArrayLiteral("text/plain"), QByteArrayLiteral("TEXT"), QByteArrayLiteral("STRING")};

// One selection offer and the types announced for it. It owns the protocol object, so it has to be
// deleted while the display is still connected.
struct Offer {
    zwlr_data_control_offer_v1* object = nullptr;
    QList<QByteArray> types;

    ~Offer() {
        if (object != nullptr) {
            zwlr_data_control_offer_v1_destroy(object);
        }
    }
};

// Never negative, because poll takes a negative timeout as "wait for ever". A deadline already
// passed gives 0, which makes poll check once and return.
int millisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Adds one to an eventfd and so makes it readable. A failed write can be ignored when the counter
// is full, since the descriptor is readable then anyway.
void wake(int descriptor) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(descriptor, &one, sizeof one);
}

}  // namespace

// State of one connection. connect() runs on the opening thread before the worker exists; from
// then on the Wayland objects and the worker's own state belong to the worker, without a lock, and
// the members after the mutex are touched by both threads only while it is held.
struct DataControlClipboard::Session {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    zwlr_data_control_device_v1* device = nullptr;
    // Commands for the worker; drained by it.
    int commands = -1;
    // Readable once the worker should end; never drained, so it also ends a transfer.
    int stop = -1;
    std::thread worker;

    // The worker's own state.
    std::unique_ptr<Offer> current;  // the selection's offer; none while the clipboard is empty
    bool changed = false;            // another program's selection not read yet
    bool initial = true;             // the selection found at start is no change
    zwlr_data_control_source_v1* source = nullptr;
    Content sourceContent;
    bool overLimit = false;

    // Shared with the UI thread.
    std::mutex mutex;
    // Holds only the newest write: two writes before the worker wakes leave just the second to be
    // offered.
    std::optional<Content> toOffer;
    std::list<QPromise<ClipboardSnapshot>> reads;
    ClipboardSnapshot latest;
    // Other programs' selections seen, and the one the latest read is of: while they differ a
    // newer selection is still being read, and latest is not what the clipboard holds.
    quint64 selections = 0;
    quint64 latestOf = 0;
    bool own = false;    // the selection is a copy back of ours
    bool ended = false;  // the worker has stopped (the compositor went away): reads find nothing
    // Copied under the mutex but called without it, on the worker thread, so it must hand the
    // snapshot on and not touch UI state itself.
    std::function<void(ClipboardSnapshot)> onForeign;

    // Also runs after connect() failed halfway, hence the check on each member. The worker goes
    // first because it uses all the rest; the protocol objects go before the display, since
    // destroying a proxy needs its connection.
    ~Session() {
        if (worker.joinable()) {
            wake(stop);
            worker.join();
        }
        if (source != nullptr) {
            zwlr_data_control_source_v1_destroy(source);
        }
        current.reset();
        if (device != nullptr) {
            zwlr_data_control_device_v1_destroy(device);
        }
        if (manager != nullptr) {
            zwlr_data_control_manager_v1_destroy(manager);
        }
        if (seat != nullptr) {
            wl_seat_destroy(seat);
        }
        if (registry != nullptr) {
            wl_registry_destroy(registry);
        }
        if (display != nullptr) {
            wl_display_disconnect(display);
        }
        for (const int descriptor : {commands, stop}) {
            if (descriptor >= 0) {
                close(descriptor);
            }
        }
    }

    // Called once for each global the compositor announces. The first seat and the first manager
    // are bound, both at version 1; if either is still null after the roundtrip, connect() gives
    // up.
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t) {
        auto* self = static_cast<Session*>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->seat == nullptr) {
            self->seat =
                static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 &&
                   self->manager == nullptr) {
            self->manager = static_cast<zwlr_data_control_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
        }
    }
    static void globalRemove(void*, wl_registry*, uint32_t) {}

    // Called once per type. The string belongs to the event and is gone after the call, so it is
    // copied.
    static void offered(void* data, zwlr_data_control_offer_v1*, const char* type) {
        static_cast<Offer*>(data)->types << QByteArray(type);
    }

    // Introduces an offer before it is known what it is for. The listener is attached at once
    // because the type events follow directly. Until selection() or primarySelection() takes the
    // Offer back, the user data of the protocol object is the only pointer to it.
    static void dataOffer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* id) {
        static const zwlr_data_control_offer_v1_listener listener = {&Session::offered};
        auto* offer = new Offer{id, {}};
        zwlr_data_control_offer_v1_add_listener(id, &listener, offer);
    }

    // Takes ownership of the announced offer and destroys the one before; a null id means the
    // clipboard is now empty, which counts as a change too. Nothing is transferred here: run()
    // reads after dispatching. If two foreign selections arrive in one dispatch, selections goes
    // from 1 to 3 but changed is just true, so only the newer offer is read, and it is recorded as
    // number 3.
    static void selection(void* data, zwlr_data_control_device_v1*,
                          zwlr_data_control_offer_v1* id) {
        auto* self = static_cast<Session*>(data);
        self->current.reset(id != nullptr
                                ? static_cast<Offer*>(zwlr_data_control_offer_v1_get_user_data(id))
                                : nullptr);
        bool own = false;
        {
            const std::lock_guard lock(self->mutex);
            own = self->own;
            if (!own && !self->initial) {
                ++self->selections;
            }
        }
        // While our source is the selection, its offer is ours: read from memory, not through
        // a pipe to ourselves.
        self->changed = !own && !self->initial;
    }

    // The null pointer keeps ~Session from destroying the device a second time and makes run()
    // skip later offers.
    static void finished(void* data, zwlr_data_control_device_v1*) {
        // The seat went away: nothing more can be seen.
        auto* self = static_cast<Session*>(data);
        zwlr_data_control_device_v1_destroy(self->device);
        self->device = nullptr;
    }

    // The primary selection is not used, but its offer was allocated in dataOffer() like any other
    // and would leak if it were not deleted here.
    static void primarySelection(void*, zwlr_data_control_device_v1*,
                                 zwlr_data_control_offer_v1* id) {
        if (id != nullptr) {
            delete static_cast<Offer*>(zwlr_data_control_offer_v1_get_user_data(id));
        }
    }

    // Another program asks for our content in one type. The descriptor is ours to close in every
    // case: closing is what tells the reader that the value is complete, and for a type we do not
    // have it reads an empty value instead of waiting.
    static void send(void* data, zwlr_data_control_source_v1*, const char* type, int32_t fd) {
        auto* self = static_cast<Session*>(data);
        for (const auto& [offered, bytes] : self->sourceContent) {
            if (offered == type) {
                self->writeAll(fd, bytes);
                break;
            }
        }
        close(fd);
    }

    // Our source is no longer the selection. Clearing own lets selections dispatched after this
    // count as foreign again; it is the only place where own goes back to false.
    static void cancelled(void* data, zwlr_data_control_source_v1* source) {
        auto* self = static_cast<Session*>(data);
        zwlr_data_control_source_v1_destroy(source);
        if (self->source == source) {
            self->source = nullptr;
            self->sourceContent.clear();
            const std::lock_guard lock(self->mutex);
            self->own = false;
        }
    }

    // Needs two roundtrips: the first brings the globals, without which no device can be made, the
    // second the selection that is already there. On failure it just returns false and leaves what
    // was created to ~Session.
    bool connect() {
        display = wl_display_connect(nullptr);
        if (display == nullptr) {
            return false;
        }
        static const wl_registry_listener registryListener = {&Session::global,
                                                              &Session::globalRemove};
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &registryListener, this);
        if (wl_display_roundtrip(display) < 0 || seat == nullptr || manager == nullptr) {
            return false;
        }
        static const zwlr_data_control_device_v1_listener deviceListener = {
            &Session::dataOffer, &Session::selection, &Session::finished,
            &Session::primarySelection};
        device = zwlr_data_control_manager_v1_get_data_device(manager, seat);
        zwlr_data_control_device_v1_add_listener(device, &deviceListener, this);
        // The selection at start arrives now; it is read on the first request, not as a change.
        if (wl_display_roundtrip(display) < 0) {
            return false;
        }
        initial = false;
        commands = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        return commands >= 0 && stop >= 0;
    }

    // A poll with timeout 0 looks at the descriptor without reading it, so the stop request stays
    // visible to later checks.
    bool stopped() const {
        pollfd descriptor{stop, POLLIN, 0};
        return poll(&descriptor, 1, 0) > 0;
    }

    // Writes the whole value unless the reader goes away, is too slow or the worker ends.
    void writeAll(int fd, const QByteArray& bytes) const {
        // With a blocking descriptor a full pipe would hold the worker inside write(), where
        // neither the deadline nor stop is looked at.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        const auto deadline = Clock::now() + kTransferTimeout;
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                // A pipe may take only part of the value. If 65536 of 200000 bytes are accepted,
                // the next write starts at offset 65536 with 134464 bytes to go.
                done += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return;  // the reader closed its end (EPIPE: SIGPIPE is blocked here)
            }
            std::array<pollfd, 2> descriptors{pollfd{fd, POLLOUT, 0}, pollfd{stop, POLLIN, 0}};
            if (poll(descriptors.data(), descriptors.size(), millisecondsUntil(deadline)) <= 0 ||
                (descriptors[1].revents & POLLIN) != 0) {
                return;
            }
        }
    }

    // One type of the current offer, at most the clip limit (past it overLimit is set);
    // nothing when the owner does not answer in time.
    std::optional<QByteArray> receive(const QByteArray& type) {
        // An empty value and nothing are different results: an owner that closes without writing
        // gives an empty array, while a timeout, an error, a stop or an oversized value gives
        // nullopt, and the bytes received so far are dropped.
        std::array<int, 2> pipe{};
        if (current == nullptr || pipe2(pipe.data(), O_CLOEXEC) != 0) {
            return std::nullopt;
        }
        // Only our end waits by poll: the owner gets a blocking end, as owners expect (one
        // that stops at EAGAIN would hand over a cut value).
        fcntl(pipe[0], F_SETFL, fcntl(pipe[0], F_GETFL) | O_NONBLOCK);
        zwlr_data_control_offer_v1_receive(current->object, type.constData(), pipe[1]);
        // The request carries its own duplicate of this end. Were ours left open, read() would
        // never return 0 and every transfer would run into the timeout.
        close(pipe[1]);
        // Requests are only buffered until flushed. Without this the owner would not hear of the
        // request while we wait for its answer below.
        wl_display_flush(display);
        const auto deadline = Clock::now() + kTransferTimeout;
        QByteArray value;
        std::array<char, 65536> chunk{};
        for (;;) {
            const ssize_t n = read(pipe[0], chunk.data(), chunk.size());
            if (n == 0) {
                close(pipe[0]);
                return value;
            }
            if (n > 0) {
                // Checked before appending, so value never grows past the limit; a value of
                // exactly kMaxClipContentBytes is still accepted.
                if (value.size() + n > kMaxClipContentBytes) {
                    overLimit = true;
                    break;
                }
                value.append(chunk.data(), n);
                continue;
            }
            if (errno != EAGAIN && errno != EINTR) {
                break;
            }
            std::array<pollfd, 2> descriptors{pollfd{pipe[0], POLLIN, 0}, pollfd{stop, POLLIN, 0}};
            if (poll(descriptors.data(), descriptors.size(), millisecondsUntil(deadline)) <= 0 ||
                (descriptors[1].revents & POLLIN) != 0) {
                break;
            }
        }
        // An owner still writing gets EPIPE from here on, which ends its side of an abandoned
        // transfer.
        close(pipe[0]);
        return std::nullopt;
    }

    // Turns the current offer into a snapshot, blocking the worker for each transfer. The secret
    // hint is asked for first, so that content marked secret is never transferred. Then one image
    // type is tried, and text only when that gave no image and was not too large.
    ClipboardSnapshot readCurrent() {
        ClipboardSnapshot snapshot;
        overLimit = false;
        if (current == nullptr) {
            return snapshot;
        }
        const QList<QByteArray>& types = current->types;
        if (types.contains(kSecretHint)) {
            const std::optional<QByteArray> hint = receive(kSecretHint);
            if (hint && hint->trimmed() == "secret") {
                snapshot.secret = true;
                return snapshot;
            }
        }
        QByteArray imageType;
        // PNG wins wherever it stands, otherwise the first image type does. For image/bmp,
        // image/png, image/jpeg the loop picks bmp, replaces it with png and passes over jpeg
        // because a type is already chosen.
        for (const QByteArray& type : types) {
            if (type == kPng || (imageType.isEmpty() && type.startsWith("image/"))) {
                imageType = type;
            }
        }
        if (!imageType.isEmpty()) {
            std::optional<QByteArray> bytes = receive(imageType);
            snapshot.tooLarge = overLimit;
            if (bytes && imageType == kPng && looksLikePng(*bytes)) {
                snapshot.image = std::move(bytes);
            } else if (bytes) {
                // Also reached by data offered as PNG that lacks the PNG signature. Bytes that Qt
                // cannot decode give a null image, encodePng() then returns nothing, and the text
                // types below get their turn.
                snapshot.image = encodePng(QImage::fromData(*bytes));
            }
            if (snapshot.image || snapshot.tooLarge) {
                return snapshot;
            }
        }
        // Asks for the first type of our list that is offered, whatever order the owner used, and
        // stops there even if that transfer fails.
        for (const QByteArray& type : kTextTypes) {
            if (types.contains(type)) {
                snapshot.textUtf8 = receive(type);
                snapshot.tooLarge = overLimit;
                break;
            }
        }
        return snapshot;
    }

    // Makes content the selection. All types must be announced before set_selection, as the
    // protocol forbids adding them later. The content is kept because send() serves it on every
    // paste until the source is cancelled or replaced; send() runs on this same thread, so it
    // cannot come before the content is stored.
    void offerNow(Content content) {
        if (source != nullptr) {
            zwlr_data_control_source_v1_destroy(source);
        }
        static const zwlr_data_control_source_v1_listener listener = {&Session::send,
                                                                      &Session::cancelled};
        source = zwlr_data_control_manager_v1_create_data_source(manager);
        zwlr_data_control_source_v1_add_listener(source, &listener, this);
        for (const auto& [type, bytes] : content) {
            zwlr_data_control_source_v1_offer(source, type.constData());
        }
        sourceContent = std::move(content);
        zwlr_data_control_device_v1_set_selection(device, source);
    }

    // Reads and dispatches what the compositor sent, waiting for it (or a command) only when
    // nothing is left to do. False once the connection broke.
    bool dispatch() {
        // Nonzero means events are already queued. They are dispatched first, since poll watches
        // only the socket and would sleep on them. After a success each path must either read the
        // events or cancel the read.
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) {
                return false;
            }
        }
        // EAGAIN only means that the socket is full; the remaining requests stay buffered for a
        // later flush.
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            return false;
        }
        std::array<pollfd, 3> descriptors{pollfd{wl_display_get_fd(display), POLLIN, 0},
                                          pollfd{commands, POLLIN, 0}, pollfd{stop, POLLIN, 0}};
        // When the loop above has already set changed, run() has a selection to read, so poll must
        // not sleep. If poll fails, revents stay 0 and the prepared read is cancelled below.
        poll(descriptors.data(), descriptors.size(), changed ? 0 : -1);
        if ((descriptors[0].revents & POLLIN) != 0) {
            if (wl_display_read_events(display) < 0) {
                return false;
            }
        } else {
            wl_display_cancel_read(display);
        }
        if ((descriptors[1].revents & POLLIN) != 0) {
            // One read sets the counter back to 0 however many posts it counted. Nothing is lost,
            // because each post stores its change before waking and run() takes all of them on its
            // next pass.
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = read(commands, &count, sizeof count);
        }
        return wl_display_dispatch_pending(display) >= 0;
    }

    // The worker's loop: take the requests, offer, read, answer, then dispatch. The mutex is held
    // only for short exchanges and never during a transfer, so a slow owner cannot hold up the UI
    // thread.
    void run() {
        // A reader that goes away mid-transfer must not end the program.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        bool connected = true;
        while (connected && !stopped()) {
            std::optional<Content> content;
            std::list<QPromise<ClipboardSnapshot>> asked;
            std::function<void(ClipboardSnapshot)> report;
            quint64 readOf = 0;  // selections only change on this thread, in dispatch()
            {
                const std::lock_guard lock(mutex);
                content = std::exchange(toOffer, std::nullopt);
                asked.swap(reads);
                report = onForeign;
                readOf = selections;
            }
            if (content && device != nullptr) {
                offerNow(std::move(*content));
            }
            std::optional<ClipboardSnapshot> read;
            if (changed) {
                // Events are dispatched only in dispatch(), so no new selection can set this
                // again, or replace the offer, while it is being read.
                changed = false;
                read = readCurrent();
                if (report) {
                    report(*read);
                }
            }
            // All waiting requests share one read: with three promises queued, the first causes
            // the transfer and the other two get its result. own is looked up again for each,
            // because the UI thread may have written during a transfer; latest then holds the
            // written content.
            for (QPromise<ClipboardSnapshot>& promise : asked) {
                bool own = false;
                {
                    const std::lock_guard lock(mutex);
                    own = this->own;
                    if (own) {
                        promise.addResult(latest);
                    }
                }
                if (!own) {
                    if (!read) {
                        read = readCurrent();
                    }
                    promise.addResult(*read);
                }
                promise.finish();
            }
            if (read) {
                const std::lock_guard lock(mutex);
                // A write made during the transfer has already put its own snapshot in latest, and
                // the older foreign content must not replace it.
                if (!this->own) {
                    latest = *read;
                    latestOf = readOf;
                }
            }
            connected = dispatch();
        }
        // Answers requests that came in after the last pass. As ended is set under the same lock,
        // readSnapshot() either queued its promise in time to be finished here or sees ended and
        // queues none.
        const std::lock_guard lock(mutex);
        ended = true;
        for (QPromise<ClipboardSnapshot>& promise : reads) {
            promise.addResult(ClipboardSnapshot{});
            promise.finish();
        }
        reads.clear();
    }

    // Under the mutex.
    bool latestIsCurrent() const;

    // Runs change on the calling thread before returning, so callers may capture locals by
    // reference. The wake comes after the unlock, so the worker does not wake up just to wait for
    // the mutex.
    void post(const std::function<void()>& change) {
        {
            const std::lock_guard lock(mutex);
            change();
        }
        wake(commands);
    }
};

// Returns null when there is no compositor to connect to, or it has no seat or no data-control
// manager. The worker may keep a plain pointer: moving the unique_ptr does not move the Session,
// and ~Session joins the thread.
std::unique_ptr<DataControlClipboard> DataControlClipboard::open() {
    auto session = std::make_unique<Session>();
    if (!session->connect()) {
        return nullptr;
    }
    Session* running = session.get();
    session->worker = std::thread([running] { running->run(); });
    return std::unique_ptr<DataControlClipboard>(new DataControlClipboard(std::move(session)));
}

DataControlClipboard::DataControlClipboard(std::unique_ptr<Session> session)
    : context_(std::make_unique<QObject>()), session_(std::move(session)) {}

// Defined here because deleting the Session needs its complete type. A running transfer does not
// delay the end for long, as its poll also watches stop.
DataControlClipboard::~DataControlClipboard() = default;

// With selections at 3 and latestOf at 2 the third selection is still being read, so latest is
// outdated. A write of ours needs no such check: it puts its snapshot in latest together with own.
bool DataControlClipboard::Session::latestIsCurrent() const {
    return own || latestOf == selections;
}

// Does not wait for a read in progress: until it is done there is simply no image.
std::optional<QByteArray> DataControlClipboard::readImage() {
    const std::lock_guard lock(session_->mutex);
    if (!session_->latestIsCurrent() || session_->latest.secret) {
        return std::nullopt;
    }
    return session_->latest.image;
}

std::optional<QString> DataControlClipboard::readText() {
    const std::lock_guard lock(session_->mutex);
    const ClipboardSnapshot& latest = session_->latest;
    if (!session_->latestIsCurrent() || latest.secret || latest.image) {
        return std::nullopt;
    }
    // Foreign text was kept as the owner's bytes and is decoded here; text written by this program
    // is in latest.text.
    if (latest.textUtf8) {
        return QString::fromUtf8(*latest.textUtf8);
    }
    return latest.text;
}

bool DataControlClipboard::holdsSecret() {
    const std::lock_guard lock(session_->mutex);
    return session_->latest.secret;
}

// latest is set along with the request, so a read right after a write already sees the new
// content, before the worker has told the compositor.
void DataControlClipboard::offer(Content content, ClipboardSnapshot snapshot) {
    session_->post([&] {
        session_->toOffer = std::move(content);
        session_->latest = std::move(snapshot);
        session_->own = true;
    });
}

void DataControlClipboard::writeText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    Content content;
    // The entries share one buffer, as QByteArray copies are implicitly shared, so offering every
    // type does not multiply the text in memory.
    for (const QByteArray& type : kTextTypes) {
        content.append({type, utf8});
    }
    ClipboardSnapshot snapshot;
    snapshot.text = text;
    offer(std::move(content), std::move(snapshot));
}

void DataControlClipboard::writeImage(const QByteArray& png) {
    ClipboardSnapshot snapshot;
    snapshot.image = png;
    offer({{kPng, png}}, std::move(snapshot));
}

// Our own content is answered at once from latest, and an ended worker gives an empty snapshot.
// Otherwise a promise is queued, and its future is taken before the mutex is released, because the
// worker may swap the list away right after.
QFuture<ClipboardSnapshot> DataControlClipboard::readSnapshot() {
    QFuture<ClipboardSnapshot> future;
    session_->post([&] {
        if (session_->own || session_->ended) {
            future =
                QtFuture::makeReadyFuture(session_->ended ? ClipboardSnapshot{} : session_->latest);
            return;
        }
        QPromise<ClipboardSnapshot>& promise = session_->reads.emplace_back();
        promise.start();
        future = promise.future();
    });
    return future;
}

// There is one callback: a second call replaces the first. The worker only queues the delivery to
// the thread context_ lives in; there deliver checks that the caller's context still exists, and
// deliveries still queued when context_ is destroyed are dropped.
bool DataControlClipboard::watchOthers(QObject* context,
                                       std::function<void(QFuture<ClipboardSnapshot>)> onRead) {
    auto deliver = [context = QPointer<QObject>(context),
                    onRead = std::move(onRead)](ClipboardSnapshot snapshot) {
        if (context) {
            onRead(QtFuture::makeReadyFuture(std::move(snapshot)));
        }
    };
    // Each read is handed to the UI thread in the order of the changes; the worker goes on
    // watching at once, so a copy made while the UI thread is busy is still read.
    session_->post([&] {
        session_->onForeign = [target = context_.get(), deliver](ClipboardSnapshot snapshot) {
            QMetaObject::invokeMethod(
                target, [deliver, snapshot = std::move(snapshot)] { deliver(snapshot); },
                Qt::QueuedConnection);
        };
    });
    return true;
}

// True from the moment of the write, even before the worker has made the offer, until the
// compositor cancels our source.
bool DataControlClipboard::holdsOwnContent() {
    const std::lock_guard lock(session_->mutex);
    return session_->own;
}

}  // namespace quilp
