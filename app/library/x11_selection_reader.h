#pragma once

#include "library/clipboard.h"

#include <QByteArray>

#include <chrono>
#include <memory>
#include <optional>

namespace quilp {

// Reads the X CLIPBOARD selection over a connection of its own, so that the transfer of a large
// offer runs on the calling worker thread instead of the UI thread. Not thread-safe: one read at
// a time.
class X11SelectionReader {
public:
    // Nothing when the display cannot be opened.
    static std::unique_ptr<X11SelectionReader> open(const QByteArray& display);
    ~X11SelectionReader();
    X11SelectionReader(const X11SelectionReader&) = delete;
    X11SelectionReader& operator=(const X11SelectionReader&) = delete;

    // What the owner offers now, by the capture's rules (secret mark, then PNG, then UTF-8
    // text). Nothing when only Qt can read the offer (an image in another format, text in a
    // legacy encoding): the caller then reads it through Qt.
    std::optional<ClipboardSnapshot> read(std::chrono::milliseconds timeout);

    struct Connection;

private:
    explicit X11SelectionReader(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> connection_;
};

}  // namespace quilp
