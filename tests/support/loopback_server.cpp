#include "support/loopback_server.h"

#include <QTcpServer>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>

namespace quilp::test {

namespace {

// Standard error is merged into the output so that a failure message carries openssl's own
// explanation. A command that cannot start, runs past 60 seconds, crashes or exits non-zero marks
// the test as failed and gives false.
bool openssl(const QString& folder, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << "openssl " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                      << process.readAll().toStdString();
        return false;
    }
    return true;
}

// Writes an unencrypted key and a signing request, for example leaf.key and leaf.csr; -nodes keeps
// openssl from asking for a passphrase. The address is also given as a subjectAltName, because TLS
// clients check the host against that list.
bool makeKeyAndRequest(const QString& folder, const QString& name) {
    return openssl(
        folder, {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                 QStringLiteral("-nodes"), QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                 QStringLiteral("-out"), name + QStringLiteral(".csr"), QStringLiteral("-subj"),
                 QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                 QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
}

// Signs with "openssl ca", which alone among the 3.0 commands takes explicit validity dates.
bool signLeaf(const QString& folder, const QString& name, const QStringList& validity) {
    // -batch answers the signing prompts, which would otherwise wait for input. The relative file
    // names resolve because openssl() runs in `folder`.
    return openssl(
        folder,
        QStringList{QStringLiteral("ca"), QStringLiteral("-batch"), QStringLiteral("-config"),
                    QStringLiteral("ca.cnf"), QStringLiteral("-cert"), QStringLiteral("ca.pem"),
                    QStringLiteral("-keyfile"), QStringLiteral("ca.key"), QStringLiteral("-in"),
                    name + QStringLiteral(".csr"), QStringLiteral("-out"),
                    name + QStringLiteral(".pem"), QStringLiteral("-notext")} +
            validity);
}

}  // namespace

TestCertificates TestCertificates::make(const QString& folder) {
    const QDir dir(folder);
    {
        QFile config(dir.filePath(QStringLiteral("ca.cnf")));
        (void)config.open(QIODevice::WriteOnly);
        // copy_extensions carries the subjectAltName from the request into the signed certificate,
        // which would otherwise name no address. unique_subject = no lets the valid and the
        // expired leaf share one subject in the same index.
        config.write(
            "[ ca ]\ndefault_ca = test\n[ test ]\ndatabase = index.txt\n"
            "new_certs_dir = .\nserial = serial\ndefault_md = sha256\npolicy = pol\n"
            "copy_extensions = copy\nunique_subject = no\n[ pol ]\n"
            "commonName = supplied\n");
        // "openssl ca" expects its index to exist, even if empty, and a serial file with the next
        // number in hex: the first leaf gets 01 and the expired one 02.
        QFile index(dir.filePath(QStringLiteral("index.txt")));
        (void)index.open(QIODevice::WriteOnly);
        QFile serial(dir.filePath(QStringLiteral("serial")));
        (void)serial.open(QIODevice::WriteOnly);
        serial.write("01\n");
    }
    // The configuration files were closed at the end of the block above, so their contents are on
    // disk before openssl reads them. The chain stops at the first failing step, which keeps later
    // steps from adding failures of their own.
    const bool ok =
        openssl(folder,
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                 QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                 QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem"),
                 QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                 QStringLiteral("/CN=Quilp Test CA")}) &&
        makeKeyAndRequest(folder, QStringLiteral("leaf")) &&
        signLeaf(folder, QStringLiteral("leaf"), {QStringLiteral("-days"), QStringLiteral("2")}) &&
        makeKeyAndRequest(folder, QStringLiteral("expired")) &&
        signLeaf(folder, QStringLiteral("expired"),
                 {QStringLiteral("-startdate"), QStringLiteral("20200101000000Z"),
                  QStringLiteral("-enddate"), QStringLiteral("20200102000000Z")}) &&
        openssl(folder,
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                 QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                 QStringLiteral("self.key"), QStringLiteral("-out"), QStringLiteral("self.pem"),
                 QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                 QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                 QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
    if (!ok) {
        return TestCertificates();
    }
    TestCertificates certificates;
    certificates.caCertFile = dir.filePath(QStringLiteral("ca.pem"));
    const auto cas = QSslCertificate::fromPath(certificates.caCertFile);
    // An unreadable file gives an empty list; `ca` then stays a null certificate.
    if (!cas.isEmpty()) {
        certificates.ca = cas.first();
    }
    certificates.leafCertFile = dir.filePath(QStringLiteral("leaf.pem"));
    certificates.leafKeyFile = dir.filePath(QStringLiteral("leaf.key"));
    certificates.expiredCertFile = dir.filePath(QStringLiteral("expired.pem"));
    certificates.expiredKeyFile = dir.filePath(QStringLiteral("expired.key"));
    certificates.selfSignedCertFile = dir.filePath(QStringLiteral("self.pem"));
    certificates.selfSignedKeyFile = dir.filePath(QStringLiteral("self.key"));
    return certificates;
}

// Names are compared exactly, which works because from() lower-cases them; an argument with
// capitals finds nothing. The first of several equal names wins, and a missing header compares
// equal to an empty one, so use headerCount() to tell those apart.
QByteArray ReceivedRequest::header(const QByteArray& lowerCaseName) const {
    for (const auto& [name, value] : headers) {
        if (name == lowerCaseName) {
            return value;
        }
    }
    return {};
}

int ReceivedRequest::headerCount(const QByteArray& lowerCaseName) const {
    int count = 0;
    for (const auto& pair : headers) {
        count += pair.first == lowerCaseName ? 1 : 0;
    }
    return count;
}

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) {}

// The temporary byte arrays behind constData() live until the SSLServer has been constructed, so
// the pointers hold for the whole constructor call.
LoopbackServer::LoopbackServer(const QString& certFile, const QString& keyFile)
    : server_(std::make_unique<httplib::SSLServer>(certFile.toLocal8Bit().constData(),
                                                   keyFile.toLocal8Bit().constData()))
    , tls_(true) {}

// The folder is on the heap so that it ends with the suite, not at program exit. The paths in
// certificates_ point into it and are of no use after TearDownTestSuite().
void TlsSuite::SetUpTestSuite() {
    folder_ = new TempFolder;
    certificates_ = TestCertificates::make(folder_->path());
}

void TlsSuite::TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
}

// Lets the system pick a free port and then gives it up. The number has to be read before close(),
// after which serverPort() returns 0.
quint16 closedLoopbackPort() {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

ReceivedRequest ReceivedRequest::from(const httplib::Request& request) {
    ReceivedRequest received;
    received.method = request.method;
    received.path = request.path;
    for (const auto& [name, value] : request.headers) {
        received.headers.append(
            {QByteArray::fromStdString(name).toLower(), QByteArray::fromStdString(value)});
    }
    received.body = QByteArray::fromStdString(request.body);
    return received;
}

// Destroying a std::thread that is still joinable terminates the program, so a test that returns
// early relies on this call.
LoopbackServer::~LoopbackServer() {
    stop();
}

void LoopbackServer::start() {
    // Recorded before the response is written, so a client that has its answer sees the record.
    server_->set_post_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        // Copied before the lock is taken, so a large body does not hold up other handler threads
        // or a reader in requests().
        ReceivedRequest received = ReceivedRequest::from(request);
        const std::lock_guard lock(mutex_);
        requests_.push_back(std::move(received));
    });
    // Binding here, before the thread exists, means port_ is settled when start() returns. If it
    // fails, the assertion leaves start() with no thread running, and stop() has nothing to join.
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0) << "cannot bind a loopback port";
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // cpp-httplib 0.11 has no readiness wait; is_running turns true inside listen_after_bind.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The deadline turns a server that never comes up into a failed assertion instead of a hang.
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(server_->is_running());
}

void LoopbackServer::stop() {
    // False before start() and after an earlier stop(), so repeated calls do nothing. The server
    // must be told to stop before the join, since the thread only ends once listen_after_bind()
    // returns.
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

// Needs start() first, as port_ is 0 until then. `path` is the path alone: a question mark in it
// is encoded and does not begin a query.
QUrl LoopbackServer::url(const QString& path) const {
    QUrl url;
    url.setScheme(tls_ ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port_);
    url.setPath(path);
    return url;
}

// Returns a copy made under the lock, because handler threads may still be appending.
std::vector<ReceivedRequest> LoopbackServer::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

}  // namespace quilp::test
