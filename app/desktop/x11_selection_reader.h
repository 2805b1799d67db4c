#pragma once

#include "desktop/clipboard.h"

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

    // Asks the server to report every change of the clipboard's owner. Call on the UI thread:
    // changes made through this program's own Qt connection are told apart from then on.
    // False when the server cannot report them.
    bool watchOwnerChanges();
    // Blocks until another program takes the clipboard, then true; several changes reported
    // meanwhile count as one, since only the newest content can still be read. False once
    // stopWaiting was called or the connection broke.
    bool waitForForeignChange();
    // An owner change was reported and not yet waited for.
    bool changePending();
    // Ends waitForForeignChange and any read in progress; callable from any thread.
    void stopWaiting();

    struct Connection;

private:
    explicit X11SelectionReader(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> connection_;
};

}  // namespace quilp
