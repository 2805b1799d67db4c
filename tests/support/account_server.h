#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace quilp::test {

// A stand-in for the maker's account service on 127.0.0.1: the /api/v1 routes with their
// envelopes and errors, plus release packages to download. Runs on its own threads; tests start
// and stop it in-process and switch faults on per route.
class AccountServer {
public:
    using Json = nlohmann::ordered_json;

    // What a route answers instead of its normal reply.
    struct Fault {
        int status = 0;          // answer this status with `body` (when not slow/oversized)
        std::string body;        // raw body text
        bool slow = false;       // hold the answer until the client gives up or stop()
        bool oversized = false;  // stream a body far beyond any client's cap
        int times = -1;          // how many requests it hits; -1: all

        static Fault serverError(int status = 503);
        static Fault unauthorized();
        static Fault slowAnswer();
        static Fault oversizedAnswer();
        static Fault malformed();
        static Fault missingData();
        static Fault errorNotObject(int status = 400);
    };

    struct Request {
        std::string method;
        std::string path;  // after /api/v1, or the full path for downloads
        std::string query;
        std::map<std::string, std::string> headers;  // names in lower case
        std::string body;
        Json json() const;
    };

    // Plain http, or https when both PEM files are given.
    explicit AccountServer(const QString& certificate = {}, const QString& key = {});
    ~AccountServer();
    AccountServer(const AccountServer&) = delete;
    AccountServer& operator=(const AccountServer&) = delete;

    int port() const { return port_; }
    QString baseUrl() const;  // "http://127.0.0.1:<port>"
    void stop();

    // Accounts and sessions.
    void addUser(const std::string& email, const std::string& password, const std::string& name,
                 const std::string& id = {});
    void setSessionLifetime(std::int64_t millis);
    void setFeature(std::optional<Json> feature);
    void setQuota(Json quota);
    std::string passwordOf(const std::string& email);
    void setResetCode(const std::string& code);

    // Documents the service keeps.
    void setPreferences(const std::string& email, Json document);
    Json preferences(const std::string& email);
    void setRelease(const std::string& platform, Json data);
    void setTranslation(Json data);
    // Bytes served at GET `path` (outside /api/v1), for update packages.
    void serveFile(const std::string& path, std::string bytes);

    // Faults: by route path after /api/v1 ("/me", "/auth/login", …) or a served file path.
    void setFault(const std::string& path, Fault fault);
    void clearFaults();
    // Bytes sent of the last oversized answer before the client closed the connection.
    std::uint64_t oversizedBytesSent();
    std::uint64_t oversizedTotal() const { return kOversizedTotal; }
    // True once a slow answer has seen its client go away.
    bool slowAbandoned();

    std::vector<Request> requests();
    std::vector<Request> requestsTo(const std::string& path);
    void clearRequests();

private:
    static constexpr std::uint64_t kOversizedTotal = 64ull * 1024 * 1024;
    struct User {
        std::string id;
        std::string password;
        std::string name;
    };

    void routes();
    void record(const Request& request);
    bool applyFault(const std::string& path, void* response);
    std::optional<std::string> sessionEmail(const Request& request);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool tls_ = false;

    std::mutex mutex_;
    std::condition_variable released_;
    bool stopping_ = false;
    bool slowAbandoned_ = false;
    std::uint64_t oversizedSent_ = 0;
    std::map<std::string, User> users_;
    std::map<std::string, std::pair<std::string, std::int64_t>> sessions_;  // token → email, expiry
    std::map<std::string, Json> preferences_;
    std::map<std::string, Json> releases_;
    std::map<std::string, std::string> files_;
    std::map<std::string, Fault> faults_;
    std::vector<Request> requests_;
    std::optional<Json> feature_;
    Json quota_;
    Json translation_;
    std::string resetCode_ = "RESET-CODE-1";
    std::int64_t sessionLifetime_ = 24ll * 3600 * 1000;
    int nextUser_ = 1;
    int nextToken_ = 1;
};

}  // namespace quilp::test
