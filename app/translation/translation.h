#pragma once

#include "common/http_request.h"
#include "common/json.h"
#include "store/clip.h"
#include "store/translation_result.h"
#include "translation/translation_config.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace quilp {

struct TranslationLanguage {
    QString code;
    QString name;
};

// The fixed language table shared by every provider and the dialog; "auto" is a source only.
const QList<TranslationLanguage>& translationLanguages();
QString translationLanguageName(const QString& code);
bool isTranslationLanguage(const QString& code);

// "zh-CN" for an image; "en" for text with a CJK ideograph (U+3400–U+9FFF), else "zh-CN".
QString suggestedTranslationTarget(const Clip& clip);
// A text clip carrying the given text and the identity of the original clip.
Clip textClipFrom(const Clip& clip, const QString& text);

// Turns a failed exchange into the provider's texts; other failures pass through unchanged.
struct HttpFailureTexts {
    QString timeout;
    QString connect;
    QString tls;
    QString tooLarge;
};
[[noreturn]] void rethrowHttpFailure(const HttpError& error, const HttpFailureTexts& texts);

// Translates one clip through an OpenAI-compatible chat-completions endpoint. One client serves
// one attempt; close() cancels it.
struct TranslationClientOptions {
    HttpClientOptions http{std::chrono::seconds(15), {}};
    std::chrono::milliseconds timeLimit{std::chrono::seconds(90)};
    qint64 maxBodyBytes = qint64{4} << 20;
    TranslationHosts hosts;
};

class TranslationClient {
public:
    using Options = TranslationClientOptions;

    explicit TranslationClient(Options options = Options());
    ~TranslationClient();
    TranslationClient(const TranslationClient&) = delete;
    TranslationClient& operator=(const TranslationClient&) = delete;

    QCoro::Task<TranslationResult> translate(TranslationConfig config, Clip clip, QString source,
                                             QString target);
    void close();
    bool isClosed() const { return closed_; }

    static QString imageContentType(const QByteArray& bytes);
    // The request body exactly as sent, members in the protocol's order.
    static Json requestBody(const TranslationConfig& config, const Clip& clip,
                            const QString& source, const QString& target,
                            const TranslationHosts& hosts);
    // The authorization header value for a token; empty when none is sent.
    static QByteArray authorization(const QString& token);
    // The leading reasoning block removed and the rest trimmed.
    static QString withoutReasoning(const QString& content);
    // Reads a successful body into a result.
    static TranslationResult parseResponse(const QByteArray& body);

private:
    Options options_;
    std::shared_ptr<HttpClient> httpClient_;
    bool closed_ = false;
};

}  // namespace quilp
