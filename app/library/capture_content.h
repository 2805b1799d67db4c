#pragma once

#include "desktop/clipboard.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quilp {

// A snapshot made ready for saving: size, kind and fingerprint. Made on a worker thread, since
// a 20 MiB text costs tens of milliseconds to encode and hash.
struct CapturedContent {
    enum class Verdict { Empty, TooLarge, Ready };
    Verdict verdict = Verdict::Empty;
    QString kind;
    QString id;
    std::optional<QByteArray> image;
    std::optional<QString> text;
};

CapturedContent prepareCapture(ClipboardSnapshot snapshot);

}  // namespace quilp
