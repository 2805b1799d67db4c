/*
 * Works out where a pin window opens and how large it is, and hands its image to a separate
 * process. placePin turns an image size into a rectangle, writePinHandoff stores the picture and
 * that rectangle in a folder, and startPinWindow passes the request's path to the child. The
 * picture travels as a file that the request only names.
 */
#include "library/pin_image.h"

#include "common/handoff.h"
#include "common/json.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>

#include <algorithm>

namespace quilp {

namespace {

constexpr double kMinWidth = 180;
constexpr double kMaxWidth = 900;
constexpr double kMinHeight = 140;
constexpr double kMaxHeight = 700;

}  // namespace

QSize encodedImageSize(const QByteArray& bytes) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.size();
}

QRectF placePin(QSize image, const QRect& bounds, const QRect& screen,
                const std::function<std::optional<QPointF>(QSizeF window)>& position) {
    // Each side is limited by itself, so the window need not keep the image's proportions: 2000 ×
    // 100 becomes 900 × 140.
    const QSizeF window(std::clamp(double(image.width()), kMinWidth, kMaxWidth),
                        std::clamp(double(image.height()), kMinHeight, kMaxHeight));
    // A remembered position is returned as it is, without being moved inside the screen.
    if (const std::optional<QPointF> remembered = position ? position(window) : std::nullopt) {
        return QRectF(*remembered, window);
    }
    QPointF topLeft(bounds.left() + (bounds.width() - window.width()) / 2,
                    bounds.top() + (bounds.height() - window.height()) / 2);
    if (screen.isValid()) {
        // The top-left corner wins when the screen is smaller than the window.
        const auto inside = [](double at, double start, double length, double extent) {
            // With start 0, length 1920 and extent 900, a corner at 1500 moves to 1020; with
            // length 800 the upper limit is -100, so start wins.
            return std::max(start, std::min(at, start + length - extent));
        };
        topLeft = QPointF(inside(topLeft.x(), screen.x(), screen.width(), window.width()),
                          inside(topLeft.y(), screen.y(), screen.height(), window.height()));
    }
    return QRectF(topLeft, window);
}

QString writePinHandoff(const QByteArray& png, const QRectF& geometry) {
    // The request names the image by its full path, so it is written once the folder exists:
    // the image first, then the request beside it, each flushed before the child starts.
    const QString folder =
        writeHandoffFolder(QStringLiteral("quilp-pin-"), {{QStringLiteral("image.png"), png}});
    Json request = Json::object();
    request["image"] = toJsonText(QDir(folder).filePath(QStringLiteral("image.png")));
    request["x"] = geometry.x();
    request["y"] = geometry.y();
    request["width"] = geometry.width();
    request["height"] = geometry.height();
    const QString requestPath = QDir(folder).filePath(QStringLiteral("request.json"));
    writeHandoffFile(requestPath, encodeJson(request));
    return requestPath;
}

void startPinWindow(const QByteArray& png, const QRectF& geometry) {
    startHandoffChild(QStringLiteral("--pin-window"), writePinHandoff(png, geometry));
}

}  // namespace quilp
