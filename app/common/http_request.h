#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <stdexcept>

class QNetworkAccessManager;
class QNetworkReply;

namespace quilp {

// Why a request produced no usable response. Clients turn each kind into their own text.
enum class HttpFailure {
    Timeout,       // the overall time limit elapsed
    Connect,       // no connection within the connection time-out, refused, unreachable, reset
    Tls,           // handshake or certificate failure (never ignored)
    BodyTooLarge,  // the body grew beyond its cap while it arrived
    Aborted,       // close() ended the request
    Other,         // anything else the network layer reported
};

class HttpError : public std::runtime_error {
public:
    HttpError(HttpFailure kind, const QString& detail)
        : std::runtime_error(detail.toStdString()), kind_(kind), detail_(detail) {}
    HttpFailure kind() const { return kind_; }
    // The network layer's own description, for diagnostics only.
    const QString& detail() const { return detail_; }

private:
    HttpFailure kind_;
    QString detail_;
};

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = QByteArrayLiteral("GET");
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // The overall limit from sending to the last body byte.
    std::chrono::milliseconds timeLimit{30000};
    // The body is abandoned (HttpFailure::BodyTooLarge) once it would exceed this many bytes.
    qint64 maxBodyBytes = 1 << 20;
    // Asked once the status is known; false ends the exchange without reading the body.
    std::function<bool(int status)> wantBody;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;  // empty when wantBody declined it

    // Case-insensitive look-up of the first header of that name.
    QByteArray header(const QByteArray& name) const;
};

struct HttpClientOptions {
    // Until the request is on the wire (TCP connected and, for https, the handshake done).
    std::chrono::milliseconds connectTimeout{15000};
    // Trusted in addition to the system's authorities (tests inject their own test CA here).
    QList<QSslCertificate> extraCaCertificates;
};

// The one HTTP client of the program: never follows redirects (a 3xx comes back as a status),
// never ignores certificate errors, bounds time and body size, and close() aborts everything in
// flight. One client may run several requests; its owner keeps it alive while they run.
class HttpClient : public QObject {
    Q_OBJECT
public:
    explicit HttpClient(HttpClientOptions options = {}, QObject* parent = nullptr);
    ~HttpClient() override;

    // Fails with HttpError; any status (including 3xx, 4xx, 5xx) is a response.
    QCoro::Task<HttpResponse> send(HttpRequest request);

    // Aborts requests in flight (they fail with HttpFailure::Aborted) and refuses later ones.
    // Idempotent.
    void close();
    bool isClosed() const { return closed_; }

private:
    QNetworkAccessManager* manager();

    HttpClientOptions options_;
    QNetworkAccessManager* manager_ = nullptr;
    QList<QPointer<QNetworkReply>> inFlight_;
    bool closed_ = false;
};

}  // namespace quilp
