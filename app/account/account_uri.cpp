/*
 * Turns an entered service address into the one URL form used for account calls, and makes random
 * task keys. accountUri() tests the URL's parts, then its scheme, then its path, and builds the
 * result afresh from scheme, host and port, so nothing else of the input is carried over.
 */
#include "account/account_uri.h"

#include "common/errors.h"

#include <QRandomGenerator>

#include <array>

namespace quilp {

namespace {

const QString kNeedsHttps =
    QStringLiteral("账号服务需使用 HTTPS；本机测试可用 http://127.0.0.1:4180");
const QString kBadPath = QStringLiteral("服务地址只能填写网站根地址或以 /api/v1 结尾的 API 地址");
const QString kApiPath = QStringLiteral("/api/v1");

}  // namespace

bool isLoopbackHost(const QString& host) {
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") ||
           host == QLatin1String("::1");
}

QUrl accountUri(const QString& baseUrl) {
    const QUrl url(baseUrl.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() ||
        url.hasFragment()) {
        throw MessageError(kNeedsHttps);
    }
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("https") &&
        !(scheme == QLatin1String("http") && isLoopbackHost(url.host()))) {
        throw MessageError(kNeedsHttps);
    }
    QString path = url.path(QUrl::FullyEncoded);
    // Trailing slashes go first, so a bare "/" becomes an empty path and "/api/v1//" becomes
    // "/api/v1"; both are accepted.
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    if (!path.isEmpty() && path != kApiPath) {
        throw MessageError(kBadPath);
    }
    QUrl result;
    result.setScheme(scheme);
    result.setHost(url.host());
    // port() is -1 when the text names no port, and setPort(-1) leaves it unset.
    result.setPort(url.port());
    result.setPath(kApiPath);
    return result;
}

QString newTaskKey() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QByteArray bytes(reinterpret_cast<const char*>(words.data()), 16);
    // The version sits in the high nibble of byte 6 and the variant in the top two bits of byte 8:
    // 0xAB becomes 0x4B, 0xFF becomes 0xBF.
    bytes[6] = char((quint8(bytes[6]) & 0x0F) | 0x40);
    bytes[8] = char((quint8(bytes[8]) & 0x3F) | 0x80);
    const QByteArray hex = bytes.toHex();
    return QString::fromLatin1(hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' +
                               hex.mid(16, 4) + '-' + hex.mid(20, 12));
}

}  // namespace quilp
