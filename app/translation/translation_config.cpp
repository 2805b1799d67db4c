/*
 * Keeps the settings of both translation providers: converts them to and from JSON text, checks
 * them and derives request addresses. load() reads a record from the SecretStore and decodes it,
 * or starts from defaults when there is none; save() validates, encodes and writes through
 * writeVerified(). Problems a user can correct are thrown as MessageError, while a record of the
 * wrong shape raises std::invalid_argument. uri() and endpointOrigin() share parseHttpUrl(), so
 * they accept the same addresses.
 */
#include "translation_config.h"

#include "common/errors.h"
#include "common/json.h"
#include "common/secret_store.h"

#include <stdexcept>

namespace quilp {

namespace {

const QString kChatPath = QStringLiteral("/v1/chat/completions");

// A member of the wrong JSON type is not a message for the user; it passes through as is.
[[noreturn]] void wrongType(const char* member) {
    throw std::invalid_argument(std::string("stored translation record: wrong type of ") + member);
}

// A missing member and a null one both read as empty; only a value of another type is an error.
// requiredString() rejects all three.
QString optionalString(const Json& object, const char* member) {
    const auto it = object.find(member);
    if (it == object.end() || it->is_null()) {
        return {};
    }
    if (!it->is_string()) {
        wrongType(member);
    }
    return fromJsonText(it->get<std::string>());
}

QString requiredString(const Json& object, const char* member) {
    const auto it = object.find(member);
    if (it == object.end() || !it->is_string()) {
        wrongType(member);
    }
    return fromJsonText(it->get<std::string>());
}

Json decodeObject(const QString& text) {
    Json value = decodeJson(text.toUtf8());
    if (!value.is_object()) {
        throw std::invalid_argument("stored translation record is not a JSON object");
    }
    return value;
}

// An empty QUrl stands for "not acceptable", and callers test for it. Addresses with embedded user
// info or a fragment are refused, while a query is allowed. QUrl lowercases the scheme, so "HTTPS"
// passes as well.
QUrl parseHttpUrl(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasFragment()) {
        return {};
    }
    return url;
}

}  // namespace

QString TranslationHosts::defaultEndpoint() const {
    // The first vendor host is the default. With an empty list value(0) gives an empty string, and
    // uri() then refuses the endpoint.
    return QStringLiteral("https://") + vendorHosts.value(0) + kChatPath;
}

QUrl TranslationHosts::baiduTranslateUrl() const {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(baiduHost);
    url.setPath(QStringLiteral("/api/trans/vip/translate"));
    return url;
}

TranslationConfig TranslationConfig::defaults(const TranslationHosts& hosts) {
    TranslationConfig config;
    config.endpoint = hosts.defaultEndpoint();
    return config;
}

TranslationConfig TranslationConfig::decode(const QString& text) {
    const Json object = decodeObject(text);
    TranslationConfig config;
    config.endpoint = requiredString(object, "endpoint");
    config.model = requiredString(object, "model");
    config.token = optionalString(object, "token");
    const auto maxTokens = object.find("maxTokens");
    if (maxTokens == object.end() || maxTokens->is_null()) {
        config.maxTokens = kDefaultMaxTokens;
    } else if (maxTokens->is_number_integer()) {
        // For example, 5000000000 is capped at 1073741824 and -5 becomes -1; both lie outside
        // 128–65536.
        const auto value = maxTokens->get<std::int64_t>();
        // Out-of-range values fail validation below instead of wrapping around.
        config.maxTokens =
            value < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(value, 1 << 30));
    } else {
        wrongType("maxTokens");
    }
    const auto vision = object.find("vision");
    // More lenient than the members above: anything but a JSON true turns vision off without an
    // error.
    config.vision = vision != object.end() && vision->is_boolean() && vision->get<bool>();
    // A stored configuration loads even when its token may no longer be sent, so it can be fixed.
    config.validateFields(false);
    return config;
}

// The text contains the token as entered, so it must be handled as a secret; save() passes it to
// the SecretStore.
QString TranslationConfig::encode() const {
    Json object = Json::object();
    object["endpoint"] = toJsonText(endpoint);
    object["model"] = toJsonText(model);
    object["token"] = toJsonText(token);
    object["maxTokens"] = maxTokens;
    object["vision"] = vision;
    return QString::fromUtf8(encodeJson(object));
}

// Completes a base address to the chat path: an empty path or "/" becomes "/v1/chat/completions",
// and "/api/v1/" becomes "/api/v1/chat/completions". Any other path is kept apart from its
// trailing slashes. A query survives, since only the path is replaced.
QUrl TranslationConfig::uri() const {
    QUrl url = parseHttpUrl(endpoint);
    if (url.isEmpty()) {
        throw MessageError(QStringLiteral("请输入有效的 HTTP / HTTPS 接口地址"));
    }
    // Read fully encoded and written back in strict mode, so an escape such as %2F stays an escape
    // instead of turning into a separator.
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    if (path.isEmpty()) {
        path = kChatPath;
    } else if (path.endsWith(QLatin1String("/v1"))) {
        path += QStringLiteral("/chat/completions");
    }
    url.setPath(path, QUrl::StrictMode);
    return url;
}

bool TranslationConfig::isLocal() const {
    const QString host = uri().host();
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") ||
           host == QLatin1String("::1");
}

void TranslationConfig::validate(bool requireToken) const {
    validateFields(requireToken);
    // Plain http stays allowed for a local server or when no token is set. validateFields() has
    // already proved the endpoint valid, so uri() does not fail here.
    if (!token.trimmed().isEmpty() && !isLocal() && uri().scheme() != QLatin1String("https")) {
        throw MessageError(QStringLiteral(
            "API Token 不能通过未加密的 http 发送到本机以外的地址，请使用 https:// 接口地址"));
    }
}

// uri() is called first just for its exception, so the later isLocal() call works on a valid
// endpoint. decode() uses this part alone, without the rule about http.
void TranslationConfig::validateFields(bool requireToken) const {
    (void)uri();
    if (model.trimmed().isEmpty()) {
        throw MessageError(QStringLiteral("请填写模型名称"));
    }
    if (maxTokens < 128 || maxTokens > 65536) {
        throw MessageError(QStringLiteral("最大输出 Token 请设置为 128–65536"));
    }
    if (requireToken && token.trimmed().isEmpty() && !isLocal()) {
        throw MessageError(QStringLiteral("请先在设置中填写 API Token"));
    }
    // A line break would end the HTTP header that carries the token. The untrimmed value is
    // tested, so even a trailing one is refused.
    if (token.contains(QLatin1Char('\n')) || token.contains(QLatin1Char('\r'))) {
        throw MessageError(QStringLiteral("Token 不能包含换行"));
    }
}

BaiduTranslationConfig BaiduTranslationConfig::decode(const QString& text) {
    const Json object = decodeObject(text);
    // Missing members become empty strings here; validate() reports them when the settings are
    // saved or used.
    return BaiduTranslationConfig{optionalString(object, "appId"),
                                  optionalString(object, "secretKey")};
}

QString BaiduTranslationConfig::encode() const {
    Json object = Json::object();
    object["appId"] = toJsonText(appId);
    object["secretKey"] = toJsonText(secretKey);
    return QString::fromUtf8(encodeJson(object));
}

void BaiduTranslationConfig::validate() const {
    if (appId.trimmed().isEmpty() || secretKey.trimmed().isEmpty()) {
        throw MessageError(QStringLiteral("请填写百度翻译 APP ID 和密钥"));
    }
    // Spaces at the ends count too, because the ID is signed and sent exactly as stored. The key
    // is only checked for line breaks.
    const bool idHasSpace =
        std::any_of(appId.begin(), appId.end(), [](QChar c) { return c.isSpace(); });
    if (idHasSpace || secretKey.contains(QLatin1Char('\n')) ||
        secretKey.contains(QLatin1Char('\r'))) {
        throw MessageError(QStringLiteral("百度翻译凭据格式无效"));
    }
}

TranslationSettings::TranslationSettings(std::shared_ptr<SecretStore> store, TranslationHosts hosts)
    : store_(std::move(store)), hosts_(std::move(hosts)) {}

QCoro::Task<TranslationConfig> TranslationSettings::load() {
    const std::optional<QString> text = co_await store_->read(TranslationConfig::kStoreKey);
    // Defaults apply only when no record exists; a damaged record throws from decode() instead of
    // being silently replaced.
    if (!text) {
        co_return TranslationConfig::defaults(hosts_);
    }
    co_return TranslationConfig::decode(*text);
}

QCoro::Task<> TranslationSettings::save(TranslationConfig config) {
    // The token may still be missing at this point, but one that would go over http to another
    // machine is refused.
    config.validate(false);
    const QString text = config.encode();
    if (!co_await writeVerified(*store_, TranslationConfig::kStoreKey, text)) {
        throw MessageError(QStringLiteral("系统未保存配置，请检查安全存储权限"));
    }
}

BaiduTranslationSettings::BaiduTranslationSettings(std::shared_ptr<SecretStore> store)
    : store_(std::move(store)) {}

QCoro::Task<BaiduTranslationConfig> BaiduTranslationSettings::load() {
    const std::optional<QString> text = co_await store_->read(BaiduTranslationConfig::kStoreKey);
    if (!text) {
        // Both fields are empty, which validate() rejects until the user has entered them.
        co_return BaiduTranslationConfig{};
    }
    co_return BaiduTranslationConfig::decode(*text);
}

QCoro::Task<> BaiduTranslationSettings::save(BaiduTranslationConfig config) {
    // Requires both credentials, so blank ones cannot be saved through here.
    config.validate();
    const QString text = config.encode();
    if (!co_await writeVerified(*store_, BaiduTranslationConfig::kStoreKey, text)) {
        throw MessageError(QStringLiteral("百度翻译凭据未保存，请检查系统安全存储"));
    }
}

// Reduces an endpoint to scheme, host and any unusual port, dropping path and query. An
// unacceptable address gives an empty string, where uri() would throw.
QString endpointOrigin(const QString& endpoint) {
    const QUrl url = parseHttpUrl(endpoint);
    if (url.isEmpty()) {
        return {};
    }
    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    // parseHttpUrl() lets only http and https through, so port 80 fits every other case. port() is
    // -1 when none was given; with https, 443 is dropped and 8443 is kept, so equal origins yield
    // equal text.
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    if (url.port() != -1 && url.port() != defaultPort) {
        origin.setPort(url.port());
    }
    return origin.toString();
}

}  // namespace quilp
