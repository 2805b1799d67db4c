#include "clip.h"

#include <QCryptographicHash>
#include <QUrl>

namespace quilp {

QString fingerprint(const QString& kind, const QByteArray& content) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(kind.toUtf8());
    hash.addData(QByteArrayView(":"));
    hash.addData(content);
    return QString::fromLatin1(hash.result().toHex());
}

namespace {
bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool startsWithScheme(const QString& text) {
    if (text.isEmpty() || !isAsciiLetter(text.front())) {
        return false;
    }
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u':') {
            return true;
        }
        const bool schemeChar =
            isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
        if (!schemeChar) {
            return false;
        }
    }
    return false;
}
}  // namespace

QString kindOfText(const QString& text) {
    if (!startsWithScheme(text)) {
        return ClipKind::text;
    }
    // Tolerant mode percent-encodes what URIs do not allow instead of rejecting it.
    const QUrl url(text, QUrl::TolerantMode);
    return url.isValid() && !url.scheme().isEmpty() ? ClipKind::link : ClipKind::text;
}

}  // namespace quilp
