/*
 * Runs HttpClient against loopback servers and checks both what reaches the server and what the
 * caller gets back. A test registers its handlers, starts the server, sends a request and takes
 * the outcome through test::run. An exchange that completes gives an HttpResponse whatever its
 * status, while a connection fault, a timeout, a body over the cap or a closed client gives an
 * HttpError, whose kind failureOf returns for comparison. Handlers run on the server's threads, so
 * they share state with the test through atomics or a gate.
 */
#include "common/http_request.h"
#include "support/future.h"
#include "support/gate.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"

#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>

namespace quilp {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;

HttpRequest post(const QUrl& url, const QByteArray& body) {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = body;
    // The two names differ in letter case on purpose: the echo test looks them up in lower case
    // and expects the values unchanged, charset included.
    request.headers = {{"Content-Type", "application/json; charset=utf-8"},
                       {"authorization", "Bearer abc"}};
    return request;
}

// Takes the request by value, so a caller can change its own copy and send it again. Exceptions
// other than HttpError pass through to the test.
HttpFailure failureOf(HttpClient& client, HttpRequest request) {
    try {
        test::run(client.send(std::move(request)));
    } catch (const HttpError& error) {
        return error.kind();
    }
    // ADD_FAILURE does not leave the function, so a value must still be returned. No caller
    // expects Other, so its own comparison fails as well.
    ADD_FAILURE() << "request succeeded";
    return HttpFailure::Other;
}

TEST(HttpClientTest, SendsMethodHeadersAndBodyExactly) {
    LoopbackServer server;
    server.server().Post(
        "/v1/echo", [](const httplib::Request& request, httplib::Response& response) {
            response.status = 201;
            // Sends the received header back under another name, so one exchange covers request
            // and response headers.
            response.set_header("X-Seen", request.get_header_value("authorization"));
            response.set_content("{\"ok\":true}", "application/json");
        });
    server.start();
    HttpClient client;
    // The two Chinese characters take three bytes each in UTF-8, which makes the body 14 bytes;
    // comparing bytes at the server reveals any re-encoding.
    const QByteArray body = QStringLiteral("{\"q\":\"你好\"}").toUtf8();
    const HttpResponse response =
        test::run(client.send(post(server.url(QStringLiteral("/v1/echo")), body)));
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, QByteArray("{\"ok\":true}"));
    EXPECT_EQ(response.header("x-seen"), QByteArray("Bearer abc"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, body);
    EXPECT_EQ(requests[0].header("content-type"), QByteArray("application/json; charset=utf-8"));
    // A header given by the caller must arrive once, not beside a second one added by the client.
    EXPECT_EQ(requests[0].headerCount("authorization"), 1);
    EXPECT_EQ(requests[0].headerCount("cookie"), 0);
}

TEST(HttpClientTest, ErrorStatusesAreResponsesWithTheirBody) {
    LoopbackServer server;
    server.server().Post("/s", [](const httplib::Request& request, httplib::Response& response) {
        // The request body picks the status: posting "404" is answered with 404 and "body of 404",
        // so one handler serves the whole loop.
        response.status = std::stoi(request.body);
        response.set_content("body of " + request.body, "text/plain");
    });
    server.start();
    HttpClient client;
    for (const int status : {400, 401, 403, 404, 429, 500, 503}) {
        const HttpResponse response = test::run(
            client.send(post(server.url(QStringLiteral("/s")), QByteArray::number(status))));
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(response.body, "body of " + QByteArray::number(status));
    }
}

TEST(HttpClientTest, RedirectIsNeverFollowed) {
    LoopbackServer server;
    std::atomic<int> targetHits = 0;
    server.server().Post("/from", [&server](const httplib::Request&, httplib::Response& response) {
        // A 307 asks for the same method and body at the new address, so a client that followed it
        // would reach the POST handler of /to and raise targetHits.
        response.set_redirect(server.url(QStringLiteral("/to")).toString().toStdString(), 307);
    });
    server.server().Post("/to",
                         [&targetHits](const httplib::Request&, httplib::Response& response) {
                             ++targetHits;
                             response.set_content("followed", "text/plain");
                         });
    server.start();
    HttpClient client;
    const HttpResponse response =
        test::run(client.send(post(server.url(QStringLiteral("/from")), "{}")));
    EXPECT_EQ(response.status, 307);
    EXPECT_EQ(targetHits.load(), 0);
    EXPECT_EQ(server.requests().size(), 1U);
}

TEST(HttpClientTest, BodyOverCapStopsWhileTheServerKeepsSending) {
    LoopbackServer server;
    std::atomic<qint64> sent = 0;
    std::atomic<bool> stopped = false;
    server.server().Get("/endless", [&](const httplib::Request&, httplib::Response& response) {
        // A chunked response announces no length, so the client can notice the cap only by
        // counting what arrives.
        response.set_chunked_content_provider(
            "application/octet-stream",
            [&](size_t, httplib::DataSink& sink) {
                const std::string chunk(64 * 1024, 'x');
                // Sends until the client goes away; the bound only keeps a broken client from
                // hanging the test.
                while (sent < (qint64(1) << 32)) {
                    // A failed write means the connection is gone; returning false then ends the
                    // response.
                    if (!sink.write(chunk.data(), chunk.size())) {
                        stopped = true;
                        return false;
                    }
                    sent += static_cast<qint64>(chunk.size());
                }
                sink.done();
                return true;
            },
            [&](bool) { stopped = true; });
    });
    server.start();
    HttpClient client;
    HttpRequest request;
    request.url = server.url(QStringLiteral("/endless"));
    // 1 MiB is 16 chunks of 64 KiB, so the 17th chunk goes over the cap.
    request.maxBodyBytes = 1 << 20;
    EXPECT_EQ(failureOf(client, request), HttpFailure::BodyTooLarge);
    // The client may give up while the handler is still writing, so the total is compared only
    // after the handler has stopped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.load(); }, 30000));
    // Only the cap plus what the socket buffers held ever left the server.
    EXPECT_LT(sent.load(), qint64(64) << 20);
}

TEST(HttpClientTest, AnnouncedLengthOverCapFailsAtOnce) {
    LoopbackServer server;
    server.server().Get("/big", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(300000, 'y'), "text/plain");
    });
    server.start();
    HttpClient client;
    HttpRequest request;
    request.url = server.url(QStringLiteral("/big"));
    // One byte less than the announced 300000 must fail, and the second request shows that the cap
    // itself is still allowed.
    request.maxBodyBytes = 299999;
    EXPECT_EQ(failureOf(client, request), HttpFailure::BodyTooLarge);
    request.maxBodyBytes = 300000;
    EXPECT_EQ(test::run(client.send(request)).body.size(), 300000);
}

TEST(HttpClientTest, DeclinedBodyIsNotRead) {
    LoopbackServer server;
    server.server().Get("/e", [](const httplib::Request&, httplib::Response& response) {
        response.status = 500;
        // 5 MiB is far over the 1024-byte cap, so a client that applied the cap to this body would
        // report BodyTooLarge. Getting the 500 back shows that declining the body comes before the
        // cap.
        response.set_content(std::string(5 << 20, 'z'), "text/plain");
    });
    server.start();
    HttpClient client;
    HttpRequest request;
    request.url = server.url(QStringLiteral("/e"));
    request.maxBodyBytes = 1024;
    request.wantBody = [](int status) {
        return status == 200;
    };
    const HttpResponse response = test::run(client.send(request));
    EXPECT_EQ(response.status, 500);
    EXPECT_TRUE(response.body.isEmpty());
}

TEST(HttpClientTest, SlowServerHitsTheTimeLimit) {
    LoopbackServer server;
    auto gate = std::make_shared<test::Gate>();
    server.server().Get("/slow", [gate](const httplib::Request&, httplib::Response& response) {
        gate->arrive();
        gate->wait();
        response.set_content("late", "text/plain");
    });
    server.start();
    // Declared after the server, so it is destroyed first, also when the test ends early.
    const test::GateOpener opener(gate);
    HttpClient client;
    HttpRequest request;
    request.url = server.url(QStringLiteral("/slow"));
    request.timeLimit = 300ms;
    EXPECT_EQ(failureOf(client, request), HttpFailure::Timeout);
    // Shows that the 300 ms ran out while waiting for the answer, not before the request got to
    // the handler.
    EXPECT_TRUE(gate->arrived());
}

TEST(HttpClientTest, CloseAbortsTheRequestInFlightAndLaterOnes) {
    LoopbackServer server;
    auto gate = std::make_shared<test::Gate>();
    server.server().Get("/hold", [gate](const httplib::Request&, httplib::Response& response) {
        gate->arrive();
        gate->wait();
        response.set_content("late", "text/plain");
    });
    server.start();
    const test::GateOpener opener(gate);
    HttpClient client;
    HttpRequest request;
    request.url = server.url(QStringLiteral("/hold"));
    std::optional<HttpFailure> failure;
    bool done = false;
    // Everything is passed as a parameter because the lambda is a temporary: captures would die
    // with it at the end of this statement, while parameters live in the coroutine's frame. The
    // references stay valid because the test waits for done before it reads the results.
    auto task = [](HttpClient& c, HttpRequest r, std::optional<HttpFailure>& f,
                   bool& d) -> QCoro::Task<> {
        try {
            co_await c.send(std::move(r));
        } catch (const HttpError& error) {
            f = error.kind();
        }
        // Set on success too, so the wait below ends either way; failure would then be empty and
        // the comparison would fail.
        d = true;
    }(client, request, failure, done);
    // Closing before the handler is reached would not test a request in flight.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->arrived(); }, 30000));
    client.close();
    // A second close must do no harm.
    client.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    EXPECT_EQ(failure, HttpFailure::Aborted);
    EXPECT_EQ(failureOf(client, request), HttpFailure::Aborted);
}

TEST(HttpClientTest, RefusedConnectionIsAConnectFailure) {
    const quint16 port = test::closedLoopbackPort();
    HttpClient client;
    HttpRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    // Refusal gives the same kind as a handshake that runs into the connection timeout.
    EXPECT_EQ(failureOf(client, request), HttpFailure::Connect);
}

// A socket that listens but never accepts: TCP connects, the TLS handshake never completes.
class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        // The zeroed port lets the kernel choose a free one, which getsockname reads back. If any
        // step fails, an invalid socket included, port_ stays 0 and the test stops at its port
        // check.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::listen(fd_, 4) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~SilentListener() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST(HttpClientTest, HandshakeThatNeverEndsHitsTheConnectionTimeout) {
    const SilentListener listener;
    ASSERT_GT(listener.port(), 0);
    HttpClient client(HttpClientOptions{300ms, {}});
    HttpRequest request;
    request.url = QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(listener.port()));
    // Far longer than the 300 ms connection timeout, so the two limits cannot be confused: this
    // one would give Timeout, not Connect.
    request.timeLimit = 60s;
    EXPECT_EQ(failureOf(client, request), HttpFailure::Connect);
}

class HttpTlsTest : public test::TlsSuite {
protected:
    static HttpClientOptions trusting() { return HttpClientOptions{15s, {certificates_.ca}}; }

    // The handler is registered before the start, and the caller owns the running server.
    static std::unique_ptr<LoopbackServer> serve(const QString& cert, const QString& key) {
        auto server = std::make_unique<LoopbackServer>(cert, key);
        server->server().Get("/", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("secure", "text/plain");
        });
        server->start();
        return server;
    }
};

TEST_F(HttpTlsTest, InjectedCaIsTrusted) {
    ASSERT_FALSE(certificates_.ca.isNull());
    const auto server = serve(certificates_.leafCertFile, certificates_.leafKeyFile);
    HttpClient client(trusting());
    HttpRequest request;
    request.url = server->url(QStringLiteral("/"));
    EXPECT_EQ(test::run(client.send(request)).body, QByteArray("secure"));
}

TEST_F(HttpTlsTest, UntrustedOrExpiredCertificatesAreRefused) {
    // Without certificates, a refusal could have the wrong cause.
    ASSERT_FALSE(certificates_.ca.isNull());
    struct Case {
        const char* name;
        QString cert;
        QString key;
        bool injectCa;
    };
    // The first case uses the leaf certificate that InjectedCaIsTrusted accepts, so only the
    // absent CA can explain its refusal. The other two inject the CA, so the certificate itself
    // must be at fault.
    const Case cases[] = {
        {"CA not injected", certificates_.leafCertFile, certificates_.leafKeyFile, false},
        {"expired", certificates_.expiredCertFile, certificates_.expiredKeyFile, true},
        {"self-signed", certificates_.selfSignedCertFile, certificates_.selfSignedKeyFile, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto server = serve(c.cert, c.key);
        HttpClient client(c.injectCa ? trusting() : HttpClientOptions{});
        HttpRequest request;
        request.url = server->url(QStringLiteral("/"));
        EXPECT_EQ(failureOf(client, request), HttpFailure::Tls);
        // The refusal must come during the handshake, before any request is sent.
        EXPECT_TRUE(server->requests().empty());
    }
}

}  // namespace
}  // namespace quilp
