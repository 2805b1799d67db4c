// Offers clipboard content on a Wayland session through data-control, as a password manager or
// any other program without the focus does:
//   wayland_offer <mime type> <file> [<mime type> <file> ...]
// Prints "ready" once its offer is the selection and serves it until another one replaces it;
// prints "served <mime type>" whenever another program reads a type.
#include <QByteArray>
#include <QFile>
#include <QList>

#include <unistd.h>
#include <wayland-client.h>

#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Binds a seat and the data-control manager from the registry, announces one source carrying the
// given types, then answers reads from memory until that source is cancelled. The callbacks run
// only inside main's roundtrips and dispatch loop and reach this struct through their data
// pointer, so it has to live as long as events are dispatched.
struct State {
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    QList<std::pair<QByteArray, QByteArray>> content;
    bool cancelled = false;
};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* state = static_cast<State*>(data);
    // The first seat announced is kept, so with several seats the selection is set on that one
    // alone.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && state->seat == nullptr) {
        state->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
        state->manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    }
}

void globalRemove(void*, wl_registry*, uint32_t) {}

void send(void* data, zwlr_data_control_source_v1*, const char* type, int32_t fd) {
    std::printf("served %s\n", type);
    std::fflush(stdout);
    // A type that matches no entry writes nothing, and the reader gets an empty result from the
    // close below.
    for (const auto& [offered, bytes] : static_cast<State*>(data)->content) {
        qsizetype done = 0;
        while (offered == type && done < bytes.size()) {
            // A pipe may take less than it is given: if 65536 of 100000 bytes go through, done
            // moves to 65536 and the next write asks for the remaining 34464.
            const ssize_t n = write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0) {
                break;
            }
            done += n;
        }
    }
    // The descriptor belongs to this callback, and the reader sees the end of the data only once
    // it is closed.
    close(fd);
}

void cancelled(void* data, zwlr_data_control_source_v1*) {
    static_cast<State*>(data)->cancelled = true;
}

}  // namespace

int main(int argc, char** argv) {
    State state;
    // Arguments are taken in pairs and a type without a file is ignored: with argc 4, i = 1 is
    // read and i = 3 is not.
    for (int i = 1; i + 1 < argc; i += 2) {
        QFile file(QString::fromLocal8Bit(argv[i + 1]));
        if (!file.open(QIODevice::ReadOnly)) {
            return 2;
        }
        state.content.append({QByteArray(argv[i]), file.readAll()});
    }
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return 3;
    }
    static const wl_registry_listener registryListener = {&global, &globalRemove};
    wl_registry_add_listener(wl_display_get_registry(display), &registryListener, &state);
    // The globals arrive as events, so both pointers stay null until this roundtrip has dispatched
    // them.
    wl_display_roundtrip(display);
    if (state.seat == nullptr || state.manager == nullptr) {
        return 4;
    }
    zwlr_data_control_device_v1* device =
        zwlr_data_control_manager_v1_get_data_device(state.manager, state.seat);
    zwlr_data_control_source_v1* source =
        zwlr_data_control_manager_v1_create_data_source(state.manager);
    static const zwlr_data_control_source_v1_listener sourceListener = {&send, &cancelled};
    zwlr_data_control_source_v1_add_listener(source, &sourceListener, &state);
    // The protocol wants every type offered before the source is set as the selection; a later
    // offer is an error.
    for (const auto& [type, bytes] : state.content) {
        zwlr_data_control_source_v1_offer(source, type.constData());
    }
    zwlr_data_control_device_v1_set_selection(device, source);
    // Waits until the compositor has handled the request, so whoever reads "ready" can paste at
    // once.
    wl_display_roundtrip(display);
    std::puts("ready");
    std::fflush(stdout);
    while (!state.cancelled && wl_display_dispatch(display) >= 0) {
    }
    wl_display_disconnect(display);
    return 0;
}
