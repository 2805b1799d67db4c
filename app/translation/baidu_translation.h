#pragma once

#include "common/http_request.h"
#include "store/clip.h"
#include "translation/translation.h"
#include "translation/translation_config.h"

#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace quilp {

// Translates the text of one clip through Baidu's general text translation API (Chinese and
// English only). One client serves one attempt; close() cancels it.
struct BaiduTranslationClientOptions {
    HttpClientOptions http{std::chrono::seconds(10), {}};
    std::chrono::milliseconds timeLimit{std::chrono::seconds(25)};
    qint64 maxBodyBytes = qint64{1} << 20;
};

class BaiduTranslationClient {
public:
    using Options = BaiduTranslationClientOptions;

    explicit BaiduTranslationClient(QUrl requestUrl, Options options = Options());
    ~BaiduTranslationClient();
    BaiduTranslationClient(const BaiduTranslationClient&) = delete;
    BaiduTranslationClient& operator=(const BaiduTranslationClient&) = delete;

    QCoro::Task<TranslationResult> translate(BaiduTranslationConfig config, Clip clip,
                                             QString source, QString target);
    void close();
    bool isClosed() const { return closed_; }
    const QUrl& requestUrl() const { return requestUrl_; }

    // Lower-case hex MD5 of appId + q + salt + secretKey.
    static QString sign(const QString& appId, const QString& q, const QString& salt,
                        const QString& secretKey);
    // The form body: q, from, to, appid, salt, sign, percent-encoded in that order.
    static QByteArray formBody(const BaiduTranslationConfig& config, const QString& q,
                               const QString& from, const QString& to, const QString& salt);
    static TranslationResult parseResponse(const QByteArray& body);

private:
    QUrl requestUrl_;
    Options options_;
    std::shared_ptr<HttpClient> httpClient_;
    bool closed_ = false;
};

}  // namespace quilp
