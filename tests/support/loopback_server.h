#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace httplib {
class Request;
class Server;
}  // namespace httplib

namespace quilp::test {

// Keys and certificates made at test time by the openssl command inside a private folder:
// a test CA, a leaf for 127.0.0.1/localhost signed by it, an expired leaf signed by it, and a
// self-signed leaf nobody trusts.
struct TestCertificates {
    QString caCertFile;
    QSslCertificate ca;
    QString leafCertFile, leafKeyFile;
    QString expiredCertFile, expiredKeyFile;
    QString selfSignedCertFile, selfSignedKeyFile;

    // Fails the calling test (ADD_FAILURE) and returns empty paths when openssl fails.
    static TestCertificates make(const QString& folder);
};

// A suite whose tests share one set of test certificates, made once for the suite.
class TlsSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    static inline TempFolder* folder_ = nullptr;
    static inline TestCertificates certificates_;
};

// A loopback port where nothing listens: a connection to it is refused.
quint16 closedLoopbackPort();

// What a loopback server received.
struct ReceivedRequest {
    std::string method;
    std::string path;
    QList<QPair<QByteArray, QByteArray>> headers;  // names lower-cased, in arrival order
    QByteArray body;

    QByteArray header(const QByteArray& lowerCaseName) const;
    int headerCount(const QByteArray& lowerCaseName) const;

    static ReceivedRequest from(const httplib::Request& request);
};

// A cpp-httplib server on 127.0.0.1 at a free port, plain or TLS, on its own thread. Register
// handlers on server() before start(); every routed request is recorded before its answer
// is written.
class LoopbackServer {
public:
    LoopbackServer();                                                 // plain http
    LoopbackServer(const QString& certFile, const QString& keyFile);  // https
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return *server_; }
    // Binds, starts the thread and returns once the server accepts connections.
    void start();
    void stop();

    int port() const { return port_; }
    bool tls() const { return tls_; }
    QUrl url(const QString& path = QString()) const;

    std::vector<ReceivedRequest> requests() const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    bool tls_ = false;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> requests_;
};

}  // namespace quilp::test
