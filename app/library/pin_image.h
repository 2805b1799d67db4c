#pragma once

#include <QByteArray>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace quilp {

// The start rectangle of a pin window: the image's pixel size limited to 180–900 × 140–700, at
// the given top-left corner, else centred on the application window's bounds and moved inside
// the screen's area (when given), so that a pin started from the quick bar at the screen's edge
// keeps its bar and resize handle within reach.
QRectF placePin(QSize image, const QRect& bounds, const QRect& screen,
                const std::function<std::optional<QPointF>(QSizeF window)>& position);

// Writes "image.png" and then "request.json" into a new owner-only hand-off folder, each flushed;
// returns the request's path.
QString writePinHandoff(const QByteArray& png, const QRectF& geometry);

// Writes the hand-off folder and starts the pin window process on it. Throws when the folder
// cannot be written or the process not started.
void startPinWindow(const QByteArray& png, const QRectF& geometry);

// The pixel size of an encoded image, without decoding its pixels; empty when unreadable.
QSize encodedImageSize(const QByteArray& bytes);

}  // namespace quilp
