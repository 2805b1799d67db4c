#pragma once

#include "account/account_profile.h"
#include "common/async.h"
#include "common/clock.h"
#include "common/http_request.h"
#include "common/json.h"
#include "store/clip.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace quilp {

class SecretStore;
struct TranslationResult;

// The session record "Quilp.account.v1" in the protected store; every write is read back.
class SecureAccountVault {
public:
    static inline const QString kKey = QStringLiteral("Quilp.account.v1");

    explicit SecureAccountVault(std::shared_ptr<SecretStore> store);
    QCoro::Task<std::optional<QString>> read();
    QCoro::Task<> write(QString text);

private:
    std::shared_ptr<SecretStore> store_;
};

// Limits of the account service's requests; tests shorten them.
struct AccountLimits {
    std::chrono::milliseconds timeLimit{100000};
    std::chrono::milliseconds connectTimeout{10000};
    qint64 maxBodyBytes = qint64{4} * 1024 * 1024;
    QList<QSslCertificate> extraCaCertificates;
};

// The only client of the maker's account service: the session in the protected store, one
// request envelope with one error model, and the operations of the account page, the official
// translation provider, the client services and the update check. Notifies by changed().
class AccountController : public QObject {
    Q_OBJECT
public:
    // Settings-table key that overrides the default base URL (tests point it at 127.0.0.1).
    static inline const QString kEndpointSetting = QStringLiteral("account.baseUrl");
    // No account service is published yet: until the setting names one, the controller sends
    // nothing at all (a listener on some default port would get device ids and passwords).
    static inline const QString kDefaultEndpoint;
    static inline const QString kUnconfigured = QStringLiteral("账号服务未配置");

    struct RequestOptions {
        bool authenticated = true;
        std::optional<Json> body;
        HttpHeaders headers;
        HttpClient* transport = nullptr;
        QString query;
        // A 401 answers this request only (a wrong current password), not the session.
        bool unauthorizedIsRefusal = false;

        // An unauthenticated request with the body.
        static RequestOptions anonymous(std::optional<Json> body);
        static RequestOptions withBody(Json body);
    };

    AccountController(std::shared_ptr<SecretStore> secrets, QString endpoint,
                      AccountLimits limits = {},
                      std::shared_ptr<const Clock> clock = Clock::system(),
                      QObject* parent = nullptr);
    ~AccountController() override;

    const QString& endpoint() const { return endpoint_; }
    // Replaces the base URL before initialize().
    void setEndpoint(const QString& endpoint) { endpoint_ = endpoint; }
    bool signedIn() const;
    bool configured() const { return !endpoint_.isEmpty(); }
    bool ready() const { return ready_; }
    bool online() const { return online_; }
    qint64 expiresAt() const { return expiresAt_; }
    quint64 generation() const { return generation_; }
    const std::optional<QString>& notice() const { return notice_; }
    const std::optional<AccountProfile>& profile() const { return profile_; }

    QCoro::Task<> initialize();
    QCoro::Task<> authenticate(QString email, QString password, QString name, bool registering);
    QCoro::Task<> refresh();
    QCoro::Task<QString> signOut();
    QCoro::Task<> changePassword(QString current, QString next);
    QCoro::Task<> resetPassword(QString code, QString next);
    QCoro::Task<Json> fetchPreferences();
    QCoro::Task<Json> savePreferences(qint64 version, Json data);
    QCoro::Task<TranslationResult> translate(Clip clip, QString source, QString target,
                                             std::optional<QString> taskKey, HttpClient* transport);
    QCoro::Task<> reportStartup(Json report);
    QCoro::Task<std::optional<Json>> latestRelease(QString platform);
    static QString newTaskKey();
    void dispose();

    // The envelope every operation goes through.
    QCoro::Task<Json> _request(QByteArray method, QString path, RequestOptions options);

Q_SIGNALS:
    void changed();

private:
    void notify();
    void setOnline(bool online);
    QString recordText() const;
    QCoro::Task<> _clearSession(quint64 captured);
    QCoro::Task<bool> resetStoredSession(QString notice);
    void checkCurrent(quint64 captured) const;

    SecureAccountVault vault_;
    QString endpoint_;
    AccountLimits limits_;
    std::shared_ptr<const Clock> clock_;
    QString token_;
    qint64 expiresAt_ = 0;
    quint64 generation_ = 0;
    std::optional<AccountProfile> profile_;
    bool ready_ = false;
    bool online_ = false;
    std::optional<QString> notice_;
    QList<QPointer<HttpClient>> activeClients_;
    AsyncLock lock_;
    bool disposed_ = false;
};

}  // namespace quilp
