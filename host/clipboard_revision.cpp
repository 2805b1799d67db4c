#include "clipboard_revision.h"

#include <QClipboard>
#include <QGuiApplication>

namespace quilp::host {

ClipboardRevision::ClipboardRevision(QObject* parent) : QObject(parent) {
    // Qt reports our own writes as well as other programs' ones.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { ++value_; });
}

}  // namespace quilp::host
