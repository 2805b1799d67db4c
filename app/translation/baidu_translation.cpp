/*
 * Translates the text of a clip through Baidu's service. translate() checks the input, signs it,
 * posts it as a form and hands the reply to parseResponse(), which gives the translation or throws
 * a message for the user. Signing, form building and parsing keep no state; the client's own state
 * is closed_ and httpClient_, the latest request's connection, which close() uses to reach a
 * request while the coroutine is suspended.
 */
#include "baidu_translation.h"

#include "common/errors.h"
#include "common/json.h"

#include <QCryptographicHash>

#include <chrono>

namespace quilp {

namespace {

constexpr qsizetype kMaxQueryBytes = 6000;

MessageError failure(const char16_t* text) {
    return MessageError(QString::fromUtf16(text));
}

// The program's codes as Baidu's; empty when Baidu does not take that language there.
QString baiduCode(const QString& code, bool asSource) {
    if (code == QLatin1String("auto")) {
        // Detection works for the source only. As a target, "auto" gives an empty code, which
        // translate() refuses.
        return asSource ? QStringLiteral("auto") : QString();
    }
    if (code == QLatin1String("zh-CN")) {
        return QStringLiteral("zh");
    }
    if (code == QLatin1String("en")) {
        return QStringLiteral("en");
    }
    return {};
}

// Brings both JSON forms of a code to one text, so "54001" and 54001 meet the same comparison in
// parseResponse(). Other types are shown as their JSON.
QString errorCodeText(const Json& code) {
    if (code.is_string()) {
        return fromJsonText(code.get<std::string>());
    }
    if (code.is_number_integer()) {
        return QString::number(code.get<qint64>());
    }
    return fromJsonText(code.dump());
}

}  // namespace

BaiduTranslationClient::BaiduTranslationClient(QUrl requestUrl, Options options)
    : requestUrl_(std::move(requestUrl)), options_(std::move(options)) {}

BaiduTranslationClient::~BaiduTranslationClient() {
    close();
}

void BaiduTranslationClient::close() {
    // Stays set, so a later translate() on this client is refused before it sends anything.
    closed_ = true;
    if (httpClient_) {
        httpClient_->close();
    }
}

QString BaiduTranslationClient::sign(const QString& appId, const QString& q, const QString& salt,
                                     const QString& secretKey) {
    // The signature covers the plain UTF-8 text in exactly this order. Percent-encoding comes
    // later, in formBody(); signing the encoded text would give a different hash.
    const QByteArray text = (appId + q + salt + secretKey).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

QByteArray BaiduTranslationClient::formBody(const BaiduTranslationConfig& config, const QString& q,
                                            const QString& from, const QString& to,
                                            const QString& salt) {
    const QList<QPair<QByteArray, QString>> fields{
        {"q", q},       {"from", from},
        {"to", to},     {"appid", config.appId},
        {"salt", salt}, {"sign", sign(config.appId, q, salt, config.secretKey)},
    };
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty()) {
            body += '&';
        }
        // Encoding keeps a value from breaking the form apart: "a&b" is sent as "a%26b".
        body += name + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

TranslationResult BaiduTranslationClient::parseResponse(const QByteArray& body) {
    Json response;
    try {
        response = decodeJson(decodeUtf8(body).toUtf8());
    } catch (const MessageError& unreadable) {
        // The parser's words are for a detail line, under what happened.
        throw MessageError(QStringLiteral("翻译服务返回了无法识别的内容，请稍后重试\n") +
                           unreadable.message());
    }
    if (!response.is_object()) {
        throw failure(u"百度翻译返回格式无效");
    }
    const auto code = response.find("error_code");
    // A missing or null error_code counts as no error, and parsing goes on to the results.
    if (code != response.end() && !code->is_null()) {
        const QString text = errorCodeText(*code);
        if (text == QLatin1String("54001")) {
            throw failure(u"百度翻译签名错误，请检查 APP ID 和密钥");
        }
        if (text == QLatin1String("54003")) {
            throw failure(u"百度翻译请求过于频繁，请稍后重试");
        }
        if (text == QLatin1String("58002")) {
            throw failure(u"百度翻译服务未开通或已停用");
        }
        throw MessageError(QStringLiteral("百度翻译未完成（错误码 %1）").arg(text));
    }
    QStringList parts;
    const auto results = response.find("trans_result");
    if (results != response.end() && results->is_array()) {
        for (const Json& entry : *results) {
            // Malformed entries are skipped, so one of them does not lose the rest of the
            // translation.
            if (!entry.is_object()) {
                continue;
            }
            const auto dst = entry.find("dst");
            if (dst != entry.end() && dst->is_string()) {
                parts.append(fromJsonText(dst->get<std::string>()));
            }
        }
    }
    TranslationResult result;
    // Each entry becomes a line of its own: "A" and "B" give "A\nB". A reply without usable
    // entries ends up empty here and is reported as a failure.
    result.translation = parts.join(QLatin1Char('\n')).trimmed();
    if (result.translation.isEmpty()) {
        throw failure(u"百度翻译没有返回译文");
    }
    return result;
}

// The arguments are taken by value because the coroutine outlives the call that started it;
// references could dangle after the first suspension.
QCoro::Task<TranslationResult> BaiduTranslationClient::translate(BaiduTranslationConfig config,
                                                                 Clip clip, QString source,
                                                                 QString target) {
    if (closed_) {
        throw failure(u"翻译请求已取消");
    }
    config.validate();
    if (clip.kind == ClipKind::image) {
        throw failure(u"百度文本翻译不支持图片，请先使用截图识字");
    }
    const QString from = baiduCode(source, true);
    const QString to = baiduCode(target, false);
    if (from.isEmpty() || to.isEmpty()) {
        throw failure(u"百度翻译当前支持中文和英文");
    }
    // This trimmed text is what is measured, signed and sent; the signature holds only if all use
    // the same string.
    const QString q = clip.text.trimmed();
    if (q.isEmpty()) {
        throw failure(u"没有可翻译的文字");
    }
    // The limit counts UTF-8 bytes, not characters: 2000 Chinese characters of three bytes each
    // make 6000 and pass, one more makes 6003 and is refused.
    if (q.toUtf8().size() > kMaxQueryBytes) {
        throw failure(u"百度翻译单次最多 6000 字节，请拆分较长内容");
    }
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // The time in microseconds makes the salt differ between requests. The same value goes into
    // the form and the signature.
    const QString salt = QString::number(micros.count());

    // The local reference keeps this HTTP client alive across the co_await, even when another
    // translate() replaces httpClient_ meanwhile.
    const auto http = std::make_shared<HttpClient>(options_.http);
    httpClient_ = http;
    HttpRequest request;
    request.method = "POST";
    request.url = requestUrl_;
    request.headers.append(
        qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")));
    request.body = formBody(config, q, from, to, salt);
    request.timeLimit = options_.timeLimit;
    request.maxBodyBytes = options_.maxBodyBytes;
    // Other statuses are reported by their number alone, so their bodies are not asked for.
    request.wantBody = [](int status) {
        return status == 200;
    };

    HttpResponse response;
    try {
        response = co_await http->send(std::move(request));
    } catch (const HttpError& error) {
        http->close();
        // Another call may have stored its own client during the wait; clearing that one would put
        // its request out of reach of close().
        if (httpClient_ == http) {
            httpClient_.reset();
        }
        rethrowHttpFailure(
            error,
            {QStringLiteral("百度翻译超时，请重试"), QStringLiteral("无法连接百度翻译，请检查网络"),
             QStringLiteral("百度翻译证书校验失败"), QStringLiteral("百度翻译响应过大")});
    }
    http->close();
    if (httpClient_ == http) {
        httpClient_.reset();
    }
    if (response.status != 200) {
        throw MessageError(QStringLiteral("百度翻译请求失败（HTTP %1）").arg(response.status));
    }
    co_return parseResponse(response.body);
}

}  // namespace quilp
