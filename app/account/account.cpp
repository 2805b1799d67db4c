#include "account/account.h"

#include "account/account_errors.h"
#include "account/account_uri.h"
#include "common/errors.h"
#include "common/secret_store.h"

namespace quilp {

namespace {

const QString kNotSaved = QStringLiteral("系统未保存登录信息，请检查安全存储权限");
const QString kSignInFirst = QStringLiteral("请先登录账号");
const QString kTooLarge = QStringLiteral("账号服务响应过大");
const QString kStale = QStringLiteral("登录状态或服务地址已变更，请重新操作");
const QString kMissingData = QStringLiteral("账号服务响应缺少数据");
const QString kUnreachable = QStringLiteral("无法连接账号服务，本地剪切板仍可使用");
const QString kTls = QStringLiteral("账号服务证书校验失败，请检查 HTTPS 配置");
const QString kTimeout = QStringLiteral("请求超时；如果是翻译任务，可稍后重试");
const QString kBadLogin = QStringLiteral("登录响应无效");
const QString kIncompatible = QStringLiteral("账号服务返回了不兼容的资料");
const QString kUpgraded = QStringLiteral("账号接口已升级，请用邮箱重新登录；本地记录不受影响");
const QString kMoved = QStringLiteral("账号服务已更新，请重新登录");
const QString kUnreadable = QStringLiteral("无法读取登录信息，本地剪切板仍可使用");
const QString kProfileLater = QStringLiteral("已登录，账号资料暂时无法读取；可在个人中心重试");
const QString kSignedOut = QStringLiteral("已退出登录，本地记录保留");
const QString kLocalOnly = QStringLiteral("已清除本机登录，服务端会话可能在到期后才失效");

// A stored endpoint of a developer's own service: plain http on this machine.
bool isLocalTestEndpoint(const QString& text) {
    // Strict parsing makes a malformed text an invalid URL instead of a repaired one. The scheme
    // must be exactly http, so an https loopback address does not count here.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

// An integer member, 0 when absent or null; any other type fails.
qint64 integerMember(const Json& object, const char* key) {
    if (!object.contains(key) || object.at(key).is_null()) {
        return 0;
    }
    return object.at(key).get<qint64>();
}

// Absent and null both give an empty string. For the token in initialize() that amounts to being
// signed out, because signedIn() needs a non-empty one.
QString stringMember(const Json& object, const char* key) {
    if (!object.contains(key) || object.at(key).is_null()) {
        return {};
    }
    return fromJsonText(object.at(key).get<std::string>());
}

}  // namespace

AccountController::RequestOptions AccountController::RequestOptions::anonymous(
    std::optional<Json> body) {
    RequestOptions options;
    options.authenticated = false;
    options.body = std::move(body);
    return options;
}

AccountController::RequestOptions AccountController::RequestOptions::withBody(Json body) {
    RequestOptions options;
    options.body = std::move(body);
    return options;
}

SecureAccountVault::SecureAccountVault(std::shared_ptr<SecretStore> store)
    : store_(std::move(store)) {}

QCoro::Task<std::optional<QString>> SecureAccountVault::read() {
    std::optional<QString> text = co_await store_->read(kKey);
    co_return text;
}

QCoro::Task<> SecureAccountVault::write(QString text) {
    const bool verified = co_await writeVerified(*store_, kKey, text);
    // Failure has to be an exception: authenticate() changes its members only after write()
    // returns, so the throw leaves the earlier session in memory.
    if (!verified) {
        throw MessageError(kNotSaved);
    }
}

AccountController::AccountController(std::shared_ptr<SecretStore> secrets, QString endpoint,
                                     AccountLimits limits, std::shared_ptr<const Clock> clock,
                                     QObject* parent)
    : QObject(parent)
    , vault_(std::move(secrets))
    , endpoint_(std::move(endpoint))
    , limits_(std::move(limits))
    , clock_(std::move(clock)) {}

AccountController::~AccountController() {
    dispose();
}

// The expiry is exclusive: with expiresAt_ at 1000 the session counts at 999 and no longer at
// 1000. Nothing is cleared at that moment, so token_ can still be set while this returns false.
bool AccountController::signedIn() const {
    return !token_.isEmpty() && clock_->nowMillis() < expiresAt_;
}

QString AccountController::newTaskKey() {
    return quilp::newTaskKey();
}

void AccountController::notify() {
    if (!disposed_) {
        Q_EMIT changed();
    }
}

void AccountController::setOnline(bool online) {
    online_ = online;
    notify();
}

// Throws instead of returning a flag, so a coroutine leaves before it writes anything. Example: a
// request captures 3, a sign-out moves generation_ to 4, and the late answer ends here as kStale.
void AccountController::checkCurrent(quint64 captured) const {
    if (disposed_ || generation_ != captured) {
        throw MessageError(kStale);
    }
}

// Serialises the members as they are now, so callers set them first. A signed-out session has the
// same shape, with an empty token, expiry 0 and a null profile. The schema number must match the
// one initialize() checks, or the next start discards the record.
QString AccountController::recordText() const {
    Json record;
    record["schema"] = 2;
    record["endpoint"] = toJsonText(endpoint_);
    record["token"] = toJsonText(token_);
    record["expiresAt"] = expiresAt_;
    record["profile"] = profile_ ? profile_->object() : Json();
    return QString::fromUtf8(encodeJson(record));
}

void AccountController::dispose() {
    if (disposed_) {
        return;
    }
    // Both steps come before the clients are closed, so a request that is cut off finds itself
    // outdated and reports kStale, and notify() stays silent.
    disposed_ = true;
    ++generation_;
    // The loop runs over a copy, since a request that resumes during close() removes its own entry
    // from activeClients_.
    const QList<QPointer<HttpClient>> clients = activeClients_;
    for (const QPointer<HttpClient>& client : clients) {
        if (client) {
            client->close();
        }
    }
    disconnect(this, &AccountController::changed, nullptr, nullptr);
}

QCoro::Task<> AccountController::initialize() {
    QPointer<AccountController> self(this);
    // Held until the stored session has been dealt with, so a sign-in or sign-out that needs lock_
    // waits for the restore to finish.
    const AsyncLock::Guard guard = co_await lock_.acquire();
    if (!configured()) {
        // Signed out with no notice; a stored session stays for when a service is configured.
        ready_ = true;
        notify();
        co_return;
    }
    try {
        // The configured endpoint goes through accountUri() before the comparison below; an
        // exception from it ends in the catch block, like an unreadable record.
        endpoint_ = accountUri(endpoint_).toString();
        const std::optional<QString> text = co_await vault_.read();
        if (!self) {
            co_return;
        }
        if (text) {
            const Json record = decodeJson(text->toUtf8());
            if (!record.is_object()) {
                throw std::runtime_error("session record is not an object");
            }
            // A record with another schema is not converted but replaced by a signed-out one. If
            // that write throws, the catch block below sets kUnreadable instead of the upgrade
            // notice.
            if (!record.contains("schema") || record.at("schema") != 2) {
                const bool alive = co_await resetStoredSession(kUpgraded);
                if (!alive) {
                    co_return;
                }
            } else {
                const QString stored = stringMember(record, "endpoint");
                const bool local = isLocalTestEndpoint(stored);
                // A token is kept only for the endpoint it was stored with. A stored local http
                // endpoint is the special case: it replaces the configured one and keeps its
                // session. Any other mismatch resets the session, so the token is not sent to a
                // different service.
                if (stored == endpoint_ || local) {
                    if (local) {
                        endpoint_ = accountUri(stored).toString();
                    }
                    // Expiry and token must be set before signedIn() is asked, because it reads
                    // both. The profile is restored only for a session that is still live.
                    expiresAt_ = integerMember(record, "expiresAt");
                    token_ = stringMember(record, "token");
                    if (record.contains("profile") && record.at("profile").is_object() &&
                        signedIn()) {
                        profile_.emplace(record.at("profile"));
                    }
                    // An expired session is dropped from memory only; the stored record stays
                    // until the next write.
                    if (!signedIn()) {
                        token_.clear();
                        profile_.reset();
                    }
                } else {
                    const bool alive = co_await resetStoredSession(kMoved);
                    if (!alive) {
                        co_return;
                    }
                }
            }
        }
    } catch (...) {
        if (!self) {
            co_return;
        }
        // A failed restore starts signed out with a notice and does not touch the stored record.
        token_.clear();
        profile_.reset();
        notice_ = kUnreadable;
    }
    // Set after a failure too: ready means that the restore has finished, not that a session was
    // found.
    ready_ = true;
    notify();
}

// Forgets the session, writes the signed-out record back and leaves the notice; false when the
// controller went away meanwhile.
QCoro::Task<bool> AccountController::resetStoredSession(QString notice) {
    // Called by initialize() with lock_ already held, so it does not acquire it. The members are
    // cleared first because recordText() reads them, and the notice is set only once the write has
    // succeeded.
    QPointer<AccountController> self(this);
    token_.clear();
    expiresAt_ = 0;
    profile_.reset();
    const QString written = recordText();
    co_await vault_.write(written);
    if (!self) {
        co_return false;
    }
    notice_ = std::move(notice);
    co_return true;
}

QCoro::Task<Json> AccountController::_request(QByteArray method, QString path,
                                              RequestOptions options) {
    if (!configured()) {
        throw MessageError(kUnconfigured);
    }
    if (options.authenticated && !signedIn()) {
        throw MessageError(kSignInFirst);
    }
    QUrl url = accountUri(endpoint_);
    url.setPath(url.path() + path);
    if (!options.query.isEmpty()) {
        url.setQuery(options.query);
    }

    QPointer<AccountController> self(this);
    std::unique_ptr<HttpClient> owned;
    HttpClient* client = options.transport;
    if (client == nullptr) {
        HttpClientOptions clientOptions;
        clientOptions.connectTimeout = limits_.connectTimeout;
        clientOptions.extraCaCertificates = limits_.extraCaCertificates;
        owned = std::make_unique<HttpClient>(clientOptions);
        client = owned.get();
    }
    activeClients_.append(QPointer<HttpClient>(client));
    const quint64 captured = generation_;
    const QString token = token_;

    HttpRequest request;
    request.method = method;
    request.url = url;
    request.timeLimit = limits_.timeLimit;
    request.maxBodyBytes = limits_.maxBodyBytes;
    request.headers.append(
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=utf-8")});
    if (options.authenticated) {
        request.headers.append({QByteArrayLiteral("authorization"), "Bearer " + token.toUtf8()});
    }
    request.headers.append(options.headers);
    if (options.body) {
        request.body = encodeJson(*options.body);
    }

    std::exception_ptr failure;
    std::optional<int> apiStatus;
    Json result;
    try {
        HttpResponse response;
        try {
            response = co_await client->send(std::move(request));
        } catch (const HttpError& error) {
            if (error.kind() == HttpFailure::BodyTooLarge) {
                throw MessageError(kTooLarge);
            }
            throw;
        }
        if (!self) {
            throw MessageError(kStale);
        }
        checkCurrent(captured);
        const Json document = decodeJson(decodeUtf8(response.body).toUtf8());
        if (!document.is_object()) {
            throw std::runtime_error("account service answer is not an object");
        }
        if (response.status >= 200 && response.status <= 299) {
            if (!document.contains("data")) {
                throw MessageError(kMissingData);
            }
            result = document.at("data");
        } else {
            const Json error = document.contains("error") && document.at("error").is_object()
                                   ? document.at("error")
                                   : Json::object();
            const QString code = error.contains("code") && error.at("code").is_string()
                                     ? fromJsonText(error.at("code").get<std::string>())
                                     : QStringLiteral("REQUEST_FAILED");
            const QString message = error.contains("message") && error.at("message").is_string()
                                        ? fromJsonText(error.at("message").get<std::string>())
                                        : kAccountIncomplete;
            apiStatus = response.status;
            throw AccountApiException(accountErrorText(response.status, code, message),
                                      response.status, code, message);
        }
    } catch (...) {
        failure = std::current_exception();
    }

    if (owned) {
        owned->close();
    }
    if (self) {
        activeClients_.removeAll(QPointer<HttpClient>(client));
    }
    if (!failure) {
        setOnline(true);
        co_return result;
    }
    if (!self) {
        std::rethrow_exception(failure);
    }
    if (apiStatus) {
        if (options.authenticated && !options.unauthorizedIsRefusal && *apiStatus == 401 &&
            generation_ == captured) {
            try {
                co_await _clearSession(captured);
            } catch (...) {
                // The service's own answer is what the caller needs to see.
            }
        }
        if (self && *apiStatus >= 500) {
            setOnline(false);
        }
        std::rethrow_exception(failure);
    }
    try {
        std::rethrow_exception(failure);
    } catch (const HttpError& error) {
        switch (error.kind()) {
            case HttpFailure::Connect:
                setOnline(false);
                throw MessageError(kUnreachable);
            case HttpFailure::Tls:
                throw MessageError(kTls);
            case HttpFailure::Timeout:
                setOnline(false);
                throw MessageError(kTimeout);
            case HttpFailure::Aborted:
                if (disposed_ || generation_ != captured) {
                    throw MessageError(kStale);
                }
                throw;
            default:
                throw;
        }
    }
}

QCoro::Task<> AccountController::_clearSession(quint64 captured) {
    QPointer<AccountController> self(this);
    const AsyncLock::Guard guard = co_await lock_.acquire();
    if (!self) {
        co_return;
    }
    // Checked again after the wait for the lock. If two requests captured 5 and both got a 401,
    // the first moves generation_ to 6 and the second throws here instead of clearing again.
    checkCurrent(captured);
    ++generation_;
    token_.clear();
    expiresAt_ = 0;
    profile_.reset();
    // Memory is cleared before the write, so the user is signed out here even if storing fails.
    // Listeners are told in both cases, and then the storage error goes to the caller.
    std::exception_ptr failure;
    try {
        const QString written = recordText();
        co_await vault_.write(written);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        notify();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> AccountController::authenticate(QString email, QString password, QString name,
                                              bool registering) {
    QPointer<AccountController> self(this);
    const quint64 captured = generation_;
    if (registering) {
        Json body;
        body["email"] = toJsonText(email);
        body["password"] = toJsonText(password);
        body["name"] = toJsonText(name);
        co_await _request("POST", QStringLiteral("/auth/register"),
                          RequestOptions::anonymous(body));
    }
    Json body;
    body["email"] = toJsonText(email);
    body["password"] = toJsonText(password);
    const Json data =
        co_await _request("POST", QStringLiteral("/auth/login"), RequestOptions::anonymous(body));
    if (!self) {
        throw MessageError(kStale);
    }
    const bool valid = data.is_object() && data.contains("access_token") &&
                       data.at("access_token").is_string() &&
                       !data.at("access_token").get<std::string>().empty() &&
                       data.contains("expires_at") && data.at("expires_at").is_number_integer() &&
                       data.at("expires_at").get<qint64>() > clock_->nowMillis();
    if (!valid) {
        throw MessageError(kBadLogin);
    }
    {
        const AsyncLock::Guard guard = co_await lock_.acquire();
        if (!self) {
            throw MessageError(kStale);
        }
        checkCurrent(captured);
        const QString token = fromJsonText(data.at("access_token").get<std::string>());
        const qint64 expires = data.at("expires_at").get<qint64>();
        Json record;
        record["schema"] = 2;
        record["endpoint"] = toJsonText(endpoint_);
        record["token"] = toJsonText(token);
        record["expiresAt"] = expires;
        record["profile"] = nullptr;
        const QString written = QString::fromUtf8(encodeJson(record));
        co_await vault_.write(written);
        if (!self) {
            throw MessageError(kStale);
        }
        token_ = token;
        expiresAt_ = expires;
        profile_.reset();
        notice_.reset();
        notify();
    }
    try {
        co_await refresh();
    } catch (const MessageError&) {
        if (!self || !signedIn()) {
            throw;
        }
        notice_ = kProfileLater;
        notify();
    }
}

QCoro::Task<> AccountController::refresh() {
    QPointer<AccountController> self(this);
    const quint64 captured = generation_;
    const Json data = co_await _request("GET", QStringLiteral("/me"), RequestOptions());
    if (!self) {
        throw MessageError(kStale);
    }
    if (!data.is_object()) {
        throw MessageError(kIncompatible);
    }
    // Taken only after the request: on a 401 _request() calls _clearSession(), which needs the
    // same lock.
    const AsyncLock::Guard guard = co_await lock_.acquire();
    if (!self) {
        throw MessageError(kStale);
    }
    checkCurrent(captured);
    // Built before profile_ is touched, so an exception here leaves the old profile in place.
    const AccountProfile fresh(data);
    const std::optional<AccountProfile> previous = profile_;
    // recordText() reads profile_, so the new value goes in before the write and the previous one
    // comes back if storing fails.
    profile_ = fresh;
    try {
        const QString written = recordText();
        co_await vault_.write(written);
    } catch (...) {
        if (self) {
            profile_ = previous;
        }
        throw;
    }
    if (!self) {
        co_return;
    }
    notice_.reset();
    notify();
}

QCoro::Task<QString> AccountController::signOut() {
    QPointer<AccountController> self(this);
    const quint64 captured = generation_;
    QString message = kSignedOut;
    if (signedIn()) {
        try {
            co_await _request("POST", QStringLiteral("/auth/logout"), RequestOptions());
        } catch (...) {
            // A failed logout request does not stop the local sign-out; it only changes the
            // message returned.
            message = kLocalOnly;
        }
    }
    // If the logout was answered with a 401, _request() has usually cleared the session and moved
    // generation_, and clearing again would throw kStale.
    if (self && generation_ == captured) {
        co_await _clearSession(captured);
    }
    co_return message;
}

QCoro::Task<> AccountController::changePassword(QString current, QString next) {
    const quint64 captured = generation_;
    Json body;
    body["current_password"] = toJsonText(current);
    body["new_password"] = toJsonText(next);
    QPointer<AccountController> self(this);
    RequestOptions options = RequestOptions::withBody(body);
    options.unauthorizedIsRefusal = true;  // the service's answer to a wrong current password
    co_await _request("POST", QStringLiteral("/auth/password"), std::move(options));
    if (self) {
        co_await _clearSession(captured);
    }
}

QCoro::Task<> AccountController::resetPassword(QString code, QString next) {
    Json body;
    body["reset_token"] = toJsonText(code);
    body["new_password"] = toJsonText(next);
    QPointer<AccountController> self(this);
    co_await _request("POST", QStringLiteral("/auth/reset-password"),
                      RequestOptions::anonymous(body));
    if (self && signedIn()) {
        co_await _clearSession(generation_);
    }
}

}  // namespace quilp
