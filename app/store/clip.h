#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quilp {

// One recorded clipboard item.
struct Clip {
    QString id;                       // fingerprint of kind and content
    QString kind;                     // "text", "link" or "image"
    QString text;                     // "图片" for images
    std::optional<QByteArray> image;  // PNG bytes; absent in listed records
    bool favorite = false;
    qint64 updatedAt = 0;
    qint64 lastUsedAt = 0;
};

namespace ClipKind {
inline const QString text = QStringLiteral("text");
inline const QString link = QStringLiteral("link");
inline const QString image = QStringLiteral("image");
}  // namespace ClipKind

// Largest content a clip may hold; callers check it before saving.
inline constexpr qint64 kMaxClipContentBytes = qint64{20} * 1024 * 1024;

// Lower-case hex SHA-256 of "<kind>:" followed by the content bytes.
QString fingerprint(const QString& kind, const QByteArray& content);

// "link" when the text starts with a URI scheme and parses as a URI, else "text".
QString kindOfText(const QString& text);

}  // namespace quilp
