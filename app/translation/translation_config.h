#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <memory>

namespace quilp {

class SecretStore;

// Where the providers live. The vendor hosts are the chat-completions vendor's API hosts in a
// fixed order; the first is the host of the default endpoint. Tests and deployments may replace
// them.
struct TranslationHosts {
    QStringList vendorHosts{QStringLiteral("api.minimaxi.com"), QStringLiteral("api.minimax.io"),
                            QStringLiteral("api.minimaxi.chat")};
    QString baiduHost = QStringLiteral("fanyi-api.baidu.com");

    // https://<first vendor host>/v1/chat/completions
    QString defaultEndpoint() const;
    // https://<baidu host>/api/trans/vip/translate
    QUrl baiduTranslateUrl() const;
};

// The settings of the chat-completions provider.
struct TranslationConfig {
    static inline const QString kStoreKey = QStringLiteral("Quilp.translation.config.v1");
    static inline const QString kDefaultModel = QStringLiteral("MiniMax-M3");
    static constexpr int kDefaultMaxTokens = 8192;

    QString endpoint;
    QString model = kDefaultModel;
    QString token;
    int maxTokens = kDefaultMaxTokens;
    bool vision = true;

    static TranslationConfig defaults(const TranslationHosts& hosts = {});

    // Fails on malformed JSON or wrong member types, and with validate()'s message.
    static TranslationConfig decode(const QString& text);
    QString encode() const;

    // The request URL: the trimmed endpoint with an empty path, or one ending in /v1, completed to
    // /v1/chat/completions. MessageError when it is not an http(s) URL with a host.
    QUrl uri() const;
    bool isLocal() const;
    // Also refuses a token that would travel unencrypted (http) to a host other than this one.
    void validate(bool requireToken = false) const;
    // The members alone: model, limits, a token where one is needed.
    void validateFields(bool requireToken) const;

    bool operator==(const TranslationConfig&) const = default;
};

// The Baidu provider's credentials.
struct BaiduTranslationConfig {
    static inline const QString kStoreKey = QStringLiteral("Quilp.baidu.translation.v1");

    QString appId;
    QString secretKey;

    static BaiduTranslationConfig decode(const QString& text);
    QString encode() const;
    void validate() const;

    bool operator==(const BaiduTranslationConfig&) const = default;
};

// Load and save of the chat-completions settings in the protected store.
class TranslationSettings {
public:
    explicit TranslationSettings(std::shared_ptr<SecretStore> store, TranslationHosts hosts = {});
    virtual ~TranslationSettings() = default;

    virtual QCoro::Task<TranslationConfig> load();
    virtual QCoro::Task<> save(TranslationConfig config);
    const TranslationHosts& hosts() const { return hosts_; }

private:
    std::shared_ptr<SecretStore> store_;
    TranslationHosts hosts_;
};

// Load and save of the Baidu credentials in the protected store.
class BaiduTranslationSettings {
public:
    explicit BaiduTranslationSettings(std::shared_ptr<SecretStore> store);
    virtual ~BaiduTranslationSettings() = default;

    virtual QCoro::Task<BaiduTranslationConfig> load();
    virtual QCoro::Task<> save(BaiduTranslationConfig config);

private:
    std::shared_ptr<SecretStore> store_;
};

// Scheme, host and non-default port of an http(s) endpoint text; empty when it has none.
QString endpointOrigin(const QString& endpoint);

}  // namespace quilp
