// The real Quilp as a user's desktop sees it, from a second X client on the display (run under
// xvfb-run with a window manager, QUILP_EXECUTABLE pointing at the build to measure):
//  - UI-thread stalls: _NET_WM_PING round trips to Quilp's window, answered by its UI thread,
//    while 500 of 100,000 records are listed, the filter switches, a search is typed and a
//    20 MiB text and a 12 MB PNG are captured;
//  - resident memory with 100,000 records listed;
//  - hint latency: Ctrl key down (the server's XKB state change) -> hint panel mapped;
//  - ten texts copied 20 ms apart by another program, five runs.
//   QUILP_EXECUTABLE=build/release/host/Quilp build/release/bench/ui_desktop_probe
#include "desktop_watch.h"
#include "noise_png.h"
#include "support/quilp_process.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QProcess>

// The XKB header names a member "explicit".
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quilp;
using Clock = std::chrono::steady_clock;
using test::waitUntil;

constexpr int kHintWidth = 392;
constexpr auto kPingGap = std::chrono::milliseconds(5);

double millis(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Listens on its own connection and thread, so its own timing never waits for the scripted
// steps: pings Quilp's window while a target is set, notes Ctrl going down and the hint panel's
// mapping.
class XListener {
public:
    XListener() : connection_(xcb_connect(nullptr, nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        protocols_ = atom("WM_PROTOCOLS");
        ping_ = atom("_NET_WM_PING");
        // Qt answers a ping at the root window for StructureNotify|SubstructureRedirect (not
        // SubstructureNotify, as the window manager convention has it): a client that is not the
        // window manager sees the answer only with StructureNotify selected on the root.
        // Top-level windows' creation, mapping and size come with SubstructureNotify.
        const std::uint32_t mask =
            XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        watchCtrl();
        xcb_flush(connection_);
        thread_ = std::thread([this] { run(); });
    }
    ~XListener() {
        stop_ = true;
        thread_.join();
        xcb_disconnect(connection_);
    }

    void setTarget(xcb_window_t window) { target_ = window; }
    // The thread that answers the pings (Quilp's UI thread): its CPU time during each round
    // trip is noted too, which waiting for a core on a loaded machine does not inflate.
    void setAnswerer(qint64 pid) {
        std::lock_guard lock(mutex_);
        schedstat_ = QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid).toStdString();
    }

    // Round trips since the last call: worst and median in ms, count. An unanswered ping counts
    // with the time it has waited so far.
    struct Trips {
        double worst = 0;
        double median = 0;
        int count = 0;
        double worstCpu = 0;            // the answering thread's most CPU time in one round trip
        Clock::time_point worstSentAt;  // tells the worst trip's place in a profile
    };
    Trips takeTrips() {
        std::lock_guard lock(mutex_);
        std::vector<Trip> trips = std::move(trips_);
        trips_.clear();
        Trips result;
        result.worstCpu = worstCpu_;
        worstCpu_ = 0;
        if (outstanding_) {
            trips.push_back({millis(Clock::now() - sentAt_), sentAt_});
        }
        if (trips.empty()) {
            return result;
        }
        std::sort(trips.begin(), trips.end(),
                  [](const Trip& a, const Trip& b) { return a.millis < b.millis; });
        result.worst = trips.back().millis;
        result.worstSentAt = trips.back().sentAt;
        result.median = trips[trips.size() / 2].millis;
        result.count = static_cast<int>(trips.size());
        return result;
    }
    int answered() const { return answered_; }

    bool hintShown() const { return hintShown_; }
    // Ctrl down -> hint mapped, once per press that showed the hint.
    std::vector<double> takeHintLatencies() {
        std::lock_guard lock(mutex_);
        return std::move(hintLatencies_);
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }

    void watchCtrl() {
        const xcb_query_extension_reply_t* extension =
            xcb_get_extension_data(connection_, &xcb_xkb_id);
        if (extension == nullptr || extension->present == 0) {
            return;
        }
        std::free(xcb_xkb_use_extension_reply(
            connection_,
            xcb_xkb_use_extension(connection_, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
            nullptr));
        xcb_xkb_select_events_details_t details{};
        details.affectState = XCB_XKB_STATE_PART_MODIFIER_BASE;
        details.stateDetails = XCB_XKB_STATE_PART_MODIFIER_BASE;
        xcb_xkb_select_events_aux(connection_, XCB_XKB_ID_USE_CORE_KBD,
                                  XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, 0, 0, 0, &details);
        xkbEvent_ = extension->first_event;
    }

    void run() {
        pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
        while (!stop_) {
            poll(&descriptor, 1, 2);
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                handle(event);
                std::free(event);
            }
            maybePing();
        }
    }

    void maybePing() {
        const xcb_window_t target = target_;
        std::lock_guard lock(mutex_);
        if (target == XCB_WINDOW_NONE || outstanding_ || Clock::now() - answeredAt_ < kPingGap) {
            return;
        }
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = target;
        message.type = protocols_;
        message.data.data32[0] = ping_;
        message.data.data32[1] = ++serial_;  // answered unchanged: tells the answers apart
        message.data.data32[2] = target;
        xcb_send_event(connection_, 0, target, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
        outstanding_ = true;
        sentAt_ = Clock::now();
        cpuAtSend_ = answererCpu();
    }

    void handle(const xcb_generic_event_t* event) {
        const auto now = Clock::now();
        // Sent events (the ping's answer) carry the high bit.
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            std::lock_guard lock(mutex_);
            if (message->type == protocols_ && message->data.data32[0] == ping_ && outstanding_ &&
                message->data.data32[1] == serial_) {
                trips_.push_back({millis(now - sentAt_), sentAt_});
                worstCpu_ = std::max(worstCpu_, (answererCpu() - cpuAtSend_) / 1e6);
                outstanding_ = false;
                answeredAt_ = now;
                ++answered_;
            }
        } else if (type == XCB_CREATE_NOTIFY) {
            const auto* created = reinterpret_cast<const xcb_create_notify_event_t*>(event);
            windows_[created->window] = {created->width, created->override_redirect != 0};
        } else if (type == XCB_CONFIGURE_NOTIFY) {
            const auto* configured = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            windows_[configured->window].width = configured->width;
        } else if (type == XCB_DESTROY_NOTIFY) {
            windows_.erase(reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window);
        } else if (type == XCB_MAP_NOTIFY) {
            const auto* mapped = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            if (isHint(mapped->window)) {
                std::lock_guard lock(mutex_);
                if (ctrlDown_) {
                    hintLatencies_.push_back(millis(now - ctrlDownAt_));
                    ctrlDown_ = false;
                }
                hintShown_ = true;
            }
        } else if (type == XCB_UNMAP_NOTIFY) {
            if (isHint(reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window)) {
                hintShown_ = false;
            }
        } else if (xkbEvent_ != 0 && type == xkbEvent_) {
            const auto* state = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
            if (state->xkbType == XCB_XKB_STATE_NOTIFY) {
                const bool ctrl = (state->baseMods & XCB_MOD_MASK_CONTROL) != 0;
                std::lock_guard lock(mutex_);
                if (ctrl && !ctrlHeld_) {
                    ctrlDown_ = true;
                    ctrlDownAt_ = now;
                }
                if (!ctrl) {
                    ctrlDown_ = false;
                }
                ctrlHeld_ = ctrl;
            }
        }
    }

    // Nanoseconds the answering thread has run; called with the mutex held.
    double answererCpu() const {
        std::FILE* file = schedstat_.empty() ? nullptr : std::fopen(schedstat_.c_str(), "r");
        if (file == nullptr) {
            return 0;
        }
        unsigned long long ran = 0;
        const int read = std::fscanf(file, "%llu", &ran);
        std::fclose(file);
        return read == 1 ? static_cast<double>(ran) : 0;
    }

    bool isHint(xcb_window_t window) const {
        const auto it = windows_.find(window);
        return it != windows_.end() && it->second.overrideRedirect &&
               it->second.width == kHintWidth;
    }

    struct Window {
        int width = 0;
        bool overrideRedirect = false;
    };

    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t protocols_ = XCB_ATOM_NONE;
    xcb_atom_t ping_ = XCB_ATOM_NONE;
    std::uint8_t xkbEvent_ = 0;
    std::atomic<xcb_window_t> target_{XCB_WINDOW_NONE};
    std::atomic<bool> stop_{false};
    std::atomic<bool> hintShown_{false};
    std::atomic<int> answered_{0};
    std::map<xcb_window_t, Window> windows_;  // the listener thread's own

    std::mutex mutex_;
    std::uint32_t serial_ = 0;
    bool outstanding_ = false;
    Clock::time_point sentAt_;
    Clock::time_point answeredAt_;
    struct Trip {
        double millis;
        Clock::time_point sentAt;
    };
    std::vector<Trip> trips_;
    std::string schedstat_;
    double cpuAtSend_ = 0;
    double worstCpu_ = 0;
    bool ctrlHeld_ = false;
    bool ctrlDown_ = false;
    Clock::time_point ctrlDownAt_;
    std::vector<double> hintLatencies_;
    std::thread thread_;
};

// Runs this thread's event loop for a while (the fixture's processes and tools need it).
void pause(std::chrono::milliseconds time) {
    (void)waitUntil([] { return false; }, time);
}

void report(XListener& listener, const char* step) {
    const XListener::Trips trips = listener.takeTrips();
    std::printf(
        "%-58s worst %7.1f ms, median %5.1f ms (%d pings); UI-thread CPU in one round "
        "trip at most %5.1f ms; worst sent at monotonic %.3f s\n",
        step, trips.worst, trips.median, trips.count, trips.worstCpu,
        std::chrono::duration<double>(trips.worstSentAt.time_since_epoch()).count());
    std::fflush(stdout);
}

int rows(const QString& database, const QString& sql) {
    const QStringList found = test::databaseRows(database, sql);
    return found.isEmpty() ? -1 : found.first().toInt();
}

QByteArray residentMemory(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return "?";
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed();
        }
    }
    return "?";
}

void fill(const QString& database, int records) {
    QProcess sqlite;
    sqlite.setProcessChannelMode(QProcess::ForwardedChannels);
    sqlite.start(
        QStringLiteral("sqlite3"),
        {database,
         QStringLiteral(
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
             "INSERT OR IGNORE INTO clips (id, kind, text, favorite, updated_at) "
             "SELECT printf('%064x', i), 'text', '记录 ' || i || ' 今天下午三点在三楼会议室讨论新"
             "版本的发布计划，请大家提前准备好各自负责模块的进度说明。 https://example.com/' || i, "
             "i % 20 = 0, (strftime('%s', 'now') * 1000) - i * 1000 FROM n;")
             .arg(records)});
    sqlite.waitForFinished(-1);
}

std::pair<double, double> minMedianMax(std::vector<double> values, double* max) {
    std::sort(values.begin(), values.end());
    *max = values.empty() ? 0 : values.back();
    return {values.empty() ? 0 : values.front(), values.empty() ? 0 : values[values.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    test::QuilpDesktop desktop;
    test::DesktopWatch watch;
    XListener listener;
    const QString database = desktop.profile().database();

    {
        // The first start creates the database; the history is written while Quilp is away.
        test::QuilpProcess& first = desktop.start();
        if (!waitUntil([&] { return watch.mode() == test::DesktopWatch::Mode::Normal; })) {
            std::printf("Quilp did not show its window\n");
            return 1;
        }
        first.stop();
    }
    fill(database, 100'000);
    std::printf("records: %d\n",
                rows(database, QStringLiteral("SELECT COUNT(*) FROM clips WHERE deleted = 0")));
    test::copyToClipboard("nothing new");

    const auto started = Clock::now();
    test::QuilpProcess& quilp = desktop.start();
    if (!waitUntil([&] { return watch.client().has_value(); })) {
        std::printf("Quilp did not show its window\n");
        return 1;
    }
    listener.setAnswerer(quilp.pid());
    listener.setTarget(*watch.client());
    std::printf("window of Quilp created %.0f ms after the start\n",
                millis(Clock::now() - started));
    // Until the window has answered 200 pings: the first list, the first paint.
    (void)waitUntil([&] { return listener.answered() >= 200; });
    report(listener, "start, 500 of 100,000 records listed");
    pause(std::chrono::milliseconds(1000));
    std::printf("resident memory, 500 of 100,000 records listed: %s\n",
                residentMemory(quilp.pid()).constData());
    listener.takeTrips();

    // The search field has the focus when the window shows.
    for (const char* key : {"m", "e", "e", "t", "i", "n", "g", "space", "9", "9"}) {
        test::pressKeys(QString::fromLatin1(key));
        pause(std::chrono::milliseconds(250));
    }
    report(listener, "search typed (10 keystrokes, 250 ms apart)");
    test::pressKeys(QStringLiteral("ctrl+a"));
    test::pressKeys(QStringLiteral("BackSpace"));
    pause(std::chrono::milliseconds(1000));
    report(listener, "search cleared: 500 records listed again");

    // Tab from the search field: the collect button, then the checked filter; the arrow keys
    // move the check within the filters.
    test::pressKeys(QStringLiteral("Tab"));
    test::pressKeys(QStringLiteral("Tab"));
    listener.takeTrips();
    for (int i = 0; i < 3; ++i) {
        test::pressKeys(QStringLiteral("Right"));  // 我的收藏
        pause(std::chrono::milliseconds(700));
        test::pressKeys(QStringLiteral("Left"));  // 全部记录
        pause(std::chrono::milliseconds(700));
    }
    report(listener, "filter switch (我的收藏 <-> 全部记录, 6 switches)");

    const QString textPath = desktop.profile().temp() + QStringLiteral("/big.txt");
    const QString pngPath = desktop.profile().temp() + QStringLiteral("/big.png");
    {
        QFile text(textPath);
        text.open(QIODevice::WriteOnly);
        text.write(QByteArray(20 * 1024 * 1024 - 16, 'x') + "0123456789abcdef");
        QFile png(pngPath);
        png.open(QIODevice::WriteOnly);
        png.write(noisePng(QSize(2000, 2000)));
    }
    struct Big {
        const char* step;
        const char* type;
        QString path;
    };
    for (const Big& big : {Big{"capture of a 20 MiB text", "UTF8_STRING", textPath},
                           Big{"capture of a 12 MB PNG", "image/png", pngPath}}) {
        const QString count = QStringLiteral("SELECT COUNT(*) FROM clips WHERE deleted = 0");
        const int before = rows(database, count);
        listener.takeTrips();
        QFile file(big.path);
        file.open(QIODevice::ReadOnly);
        test::copyToClipboard(file.readAll(), QString::fromLatin1(big.type));
        const bool recorded = waitUntil([&] { return rows(database, count) > before; });
        pause(std::chrono::milliseconds(300));
        report(listener, big.step);
        if (!recorded) {
            std::printf("  (not recorded)\n");
        }
    }
    listener.setTarget(XCB_WINDOW_NONE);

    // Hint latency: Ctrl pressed alone, twenty-five times.
    for (int press = 0; press < 25; ++press) {
        pause(std::chrono::milliseconds(150));
        test::runTool(QStringLiteral("xdotool"),
                      {QStringLiteral("keydown"), QStringLiteral("ctrl")});
        const bool shown = waitUntil([&] { return listener.hintShown(); });
        test::runTool(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("ctrl")});
        (void)waitUntil([&] { return !listener.hintShown(); });
        if (!shown) {
            std::printf("hint not shown on press %d\n", press + 1);
        }
    }
    double worstHint = 0;
    const std::vector<double> hints = listener.takeHintLatencies();
    const auto [fastest, median] = minMedianMax(hints, &worstHint);
    std::printf(
        "hint latency (Ctrl down -> panel mapped, %zu presses): min %.1f, median %.1f, "
        "max %.1f ms\n",
        hints.size(), fastest, median, worstHint);

    for (int run = 0; run < 5; ++run) {
        const QString prefix = QStringLiteral("快速复制%1").arg(run);
        const QString count =
            QStringLiteral("SELECT COUNT(*) FROM clips WHERE text LIKE '%1 %'").arg(prefix);
        test::runTool(QStringLiteral(UI_COPY_BURST_PATH),
                      {prefix, QStringLiteral("10"), QStringLiteral("20")});
        (void)waitUntil([&] { return rows(database, count) >= 10; }, std::chrono::seconds(5));
        std::printf("ten texts copied 20 ms apart, run %d: %d of 10 recorded\n", run + 1,
                    rows(database, count));
    }
    return 0;
}
