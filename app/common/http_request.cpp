/*
 * Sends HTTP requests through Qt's network manager and hands each result to a coroutine. send
 * configures the request, connects handlers that record into a shared Exchange, starts two timers
 * and suspends. The reply's finished signal completes the promise, and the code after the await
 * turns the record into a response or an HttpError. A 4xx or 5xx answer is still returned as a
 * response, and redirects are not followed. close aborts the running replies and makes later sends
 * throw.
 */
#include "http_request.h"

#include <QCoroFuture>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QSslConfiguration>
#include <QTimer>

#include <memory>
#include <optional>

namespace quilp {

namespace {

// Qt keeps at most this much unread body per reply; the rest waits in the socket.
constexpr qint64 kReadBuffer = 64 * 1024;

// What the signal handlers record for send. It is held by shared_ptr, so it outlives both the
// reply and the client.
struct Exchange {
    QPromise<void> done;
    std::optional<HttpFailure> failure;
    QString failureDetail;
    // Marks an abort after wantBody turned the body down as a normal end, not a failure.
    bool bodyDeclined = false;
    bool sslFailed = false;
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
};

// Qt reports 4xx and 5xx statuses as errors although the server did answer. A 404 is
// ContentNotFoundError, inside the first range; a 400 is ProtocolInvalidOperationError, outside
// both, hence its own test.
bool isHttpLevelError(QNetworkReply::NetworkError error) {
    const int code = static_cast<int>(error);
    return (code >= QNetworkReply::ContentAccessDenied &&
            code <= QNetworkReply::UnknownContentError) ||
           error == QNetworkReply::ProtocolInvalidOperationError ||
           (code >= QNetworkReply::InternalServerError &&
            code <= QNetworkReply::UnknownServerError);
}

HttpFailure classify(QNetworkReply::NetworkError error) {
    switch (error) {
        case QNetworkReply::SslHandshakeFailedError:
            return HttpFailure::Tls;
        case QNetworkReply::OperationCanceledError:
            return HttpFailure::Aborted;
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::BackgroundRequestNotAllowedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
        case QNetworkReply::UnknownProxyError:
            return HttpFailure::Connect;
        default:
            return HttpFailure::Other;
    }
}

void fail(Exchange& exchange, QNetworkReply* reply, HttpFailure failure, const QString& detail) {
    // The first cause wins. It is stored before the abort because abort emits finished at once,
    // and that handler already looks at failure.
    if (exchange.failure) {
        return;
    }
    exchange.failure = failure;
    exchange.failureDetail = detail;
    reply->abort();
}

}  // namespace

QByteArray HttpResponse::header(const QByteArray& name) const {
    // The first match wins when a name repeats; a missing name gives a null array.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

HttpClient::HttpClient(HttpClientOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

HttpClient::~HttpClient() {
    close();
}

QNetworkAccessManager* HttpClient::manager() {
    if (manager_ == nullptr) {
        // Created on the first send and owned by the client, so its replies are destroyed with the
        // client.
        manager_ = new QNetworkAccessManager(this);
        manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return manager_;
}

void HttpClient::close() {
    closed_ = true;
    // Emptying the member first keeps the loop on its own list, whatever the aborts set off.
    const auto replies = std::exchange(inFlight_, {});
    for (const QPointer<QNetworkReply>& reply : replies) {
        if (reply != nullptr && !reply->isFinished()) {
            // Emits finished, so the waiting send resumes instead of hanging.
            reply->abort();
        }
    }
}

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
    if (closed_) {
        throw HttpError(HttpFailure::Aborted, QStringLiteral("HTTP client closed"));
    }
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute,
                                QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute,
                                QNetworkRequest::Manual);
    for (const auto& [name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
    }
    if (!options_.extraCaCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Setting the certificates replaces the whole list, so the system's own must be included.
        tls.setCaCertificates(QSslConfiguration::systemCaCertificates() +
                              options_.extraCaCertificates);
        networkRequest.setSslConfiguration(tls);
    }

    auto exchange = std::make_shared<Exchange>();
    exchange->done.start();
    QFuture<void> finished = exchange->done.future();

    // Null and empty bodies differ: a GET with an empty but non-null body takes the custom path.
    QNetworkReply* reply =
        request.body.isNull() && request.method == "GET"
            ? manager()->get(networkRequest)
            : manager()->sendCustomRequest(networkRequest, request.method, request.body);
    reply->setReadBufferSize(kReadBuffer);
    QPointer<QNetworkReply> guard(reply);
    inFlight_.append(guard);

    // Both timers are children of the reply and go when it is deleted.
    auto* connectTimer = new QTimer(reply);
    connectTimer->setSingleShot(true);
    auto* overallTimer = new QTimer(reply);
    overallTimer->setSingleShot(true);
    const qint64 cap = request.maxBodyBytes;
    const auto wantBody = request.wantBody;

    const auto connected = [connectTimer] {
        connectTimer->stop();
    };
    // Whichever of these signals comes first ends the connect phase, so a slow answer is not taken
    // for a failed connection. The overall timer keeps running through the body.
    connect(reply, &QNetworkReply::requestSent, connectTimer, connected);
    connect(reply, &QNetworkReply::encrypted, connectTimer, connected);
    connect(reply, &QNetworkReply::metaDataChanged, connectTimer, connected);
    connect(connectTimer, &QTimer::timeout, reply, [exchange, reply] {
        fail(*exchange, reply, HttpFailure::Connect, QStringLiteral("connection time-out"));
    });
    connect(overallTimer, &QTimer::timeout, reply, [exchange, reply] {
        fail(*exchange, reply, HttpFailure::Timeout, QStringLiteral("time limit reached"));
    });
    connect(reply, &QNetworkReply::sslErrors, reply, [exchange](const QList<QSslError>& errors) {
        // Never ignored: the handshake fails and the reply ends with SslHandshakeFailedError.
        exchange->sslFailed = true;
        if (!errors.isEmpty()) {
            exchange->failureDetail = errors.first().errorString();
        }
    });
    connect(reply, &QNetworkReply::metaDataChanged, reply, [exchange, reply, cap, wantBody] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The signal can fire again; the status test keeps the headers from being appended twice.
        if (!status.isValid() || exchange->status != 0) {
            return;
        }
        exchange->status = status.toInt();
        for (const auto& pair : reply->rawHeaderPairs()) {
            exchange->headers.append(pair);
        }
        if (wantBody && !wantBody(exchange->status)) {
            // Set before the abort, so the finished handler skips the body.
            exchange->bodyDeclined = true;
            reply->abort();
            return;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Fails before reading when the announced length exceeds the cap. A response without a
        // length is held to the cap as its bytes arrive.
        if (length.isValid() && length.toLongLong() > cap) {
            fail(*exchange, reply, HttpFailure::BodyTooLarge,
                 QStringLiteral("announced body too large"));
        }
    });
    connect(reply, &QNetworkReply::readyRead, reply, [exchange, reply, cap] {
        if (exchange->failure || exchange->bodyDeclined) {
            return;
        }
        // Counted before reading: with a cap of 100 and 60 bytes held, 40 waiting bytes still pass
        // and 41 fail.
        if (exchange->body.size() + reply->bytesAvailable() > cap) {
            fail(*exchange, reply, HttpFailure::BodyTooLarge, QStringLiteral("body too large"));
            return;
        }
        exchange->body += reply->readAll();
    });
    connect(reply, &QNetworkReply::finished, reply, [exchange, reply, connectTimer, overallTimer] {
        connectTimer->stop();
        overallTimer->stop();
        // Picks up bytes that readyRead has not taken; the cap is applied to them after the await.
        if (!exchange->failure && !exchange->bodyDeclined && reply->bytesAvailable() > 0) {
            exchange->body += reply->readAll();
        }
        // Resumes the awaiting coroutine later from the event loop, never inside Qt's signal.
        exchange->done.finish();
    });
    connectTimer->start(options_.connectTimeout);
    overallTimer->start(request.timeLimit);

    // The client may be destroyed while the request runs; its destructor aborts the reply.
    const QPointer<HttpClient> self(this);
    co_await finished;

    // A null guard means the reply was destroyed during the await, which counts as cancelled.
    const QNetworkReply::NetworkError error =
        guard != nullptr ? guard->error() : QNetworkReply::OperationCanceledError;
    const QString errorText = guard != nullptr ? guard->errorString() : QString();
    // From the await on, members may be reached only through self.
    if (self != nullptr) {
        self->inFlight_.removeAll(guard);
    }
    if (guard != nullptr) {
        guard->deleteLater();
    }
    // The recorded cause goes before Qt's error: the abort in fail leaves OperationCanceledError,
    // which would turn a time-out into Aborted.
    if (exchange->failure) {
        throw HttpError(*exchange->failure, exchange->failureDetail);
    }
    if (exchange->bodyDeclined) {
        co_return HttpResponse{exchange->status, exchange->headers, {}};
    }
    // Keeps the text of the first TLS error instead of the reply's general one.
    if (exchange->sslFailed) {
        throw HttpError(HttpFailure::Tls, exchange->failureDetail);
    }
    // An HTTP-level error also needs a status; without one there is no response to return.
    if (error == QNetworkReply::NoError || (isHttpLevelError(error) && exchange->status != 0)) {
        if (exchange->body.size() > cap) {
            throw HttpError(HttpFailure::BodyTooLarge, QStringLiteral("body too large"));
        }
        co_return HttpResponse{exchange->status, exchange->headers, std::move(exchange->body)};
    }
    throw HttpError(classify(error), errorText);
}

}  // namespace quilp
