#include "clip.h"

#include <QUrl>

#include <algorithm>

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace quilp {

// OpenSSL's SHA-256 uses the processor's SHA instructions where there are any: several times
// faster than Qt's on the megabytes of an image.
QString fingerprint(const QString& kind, const QByteArray& content) {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    // Identical bytes under different kinds get different fingerprints, because the kind is hashed
    // first.
    const QByteArray prefix = kind.toUtf8() + ':';
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    // A failed context allocation is caught first, before the null pointer could reach OpenSSL.
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), prefix.constData(), prefix.size()) != 1 ||
        EVP_DigestUpdate(context.get(), content.constData(), content.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char*>(digest.data()),
                           &length) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
    // The buffer has room for OpenSSL's largest digest; SHA-256 fills 32 bytes, which become 64
    // hex digits.
    digest.truncate(length);
    return QString::fromLatin1(digest.toHex());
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
    // A link is one address. A sentence that starts with a word and a colon ("Note: ..."), or a
    // translation that quotes an address, is a text.
    const QString trimmed = text.trimmed();
    if (!startsWithScheme(text) ||
        std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isSpace(); })) {
        return ClipKind::text;
    }
    // Tolerant mode percent-encodes what URIs do not allow instead of rejecting it.
    const QUrl url(text, QUrl::TolerantMode);
    return url.isValid() && !url.scheme().isEmpty() ? ClipKind::link : ClipKind::text;
}

}  // namespace quilp
