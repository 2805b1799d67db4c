/*
 * Stands in for the X11 selection reader in builds without X11. open() returns null, so callers
 * get no reader; the remaining members exist to satisfy the class declaration and report no
 * snapshot and no change, without ever blocking.
 */
#include "desktop/x11_selection_reader.h"

namespace quilp {

// Without X11 every read goes through Qt.
struct X11SelectionReader::Connection {};

std::unique_ptr<X11SelectionReader> X11SelectionReader::open(const QByteArray&) {
    return nullptr;
}

X11SelectionReader::X11SelectionReader(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

X11SelectionReader::~X11SelectionReader() = default;

std::optional<ClipboardSnapshot> X11SelectionReader::read(std::chrono::milliseconds) {
    return std::nullopt;
}

bool X11SelectionReader::watchOwnerChanges() {
    return false;
}

bool X11SelectionReader::waitForForeignChange() {
    return false;
}

bool X11SelectionReader::changePending() {
    return false;
}

void X11SelectionReader::stopWaiting() {}

}  // namespace quilp
