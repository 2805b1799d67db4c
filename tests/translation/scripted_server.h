#pragma once

#include "support/loopback_server.h"

#include <httplib.h>

#include <functional>
#include <memory>
#include <mutex>

namespace quilp::test {

// A loopback server whose answer the test replaces between requests.
class ScriptedServer {
public:
    using Answer = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit ScriptedServer(
        std::unique_ptr<LoopbackServer> server = std::make_unique<LoopbackServer>())
        : server_(std::move(server)) {
        const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            Answer answer;
            {
                const std::lock_guard lock(mutex_);
                answer = answer_;
            }
            if (answer) {
                answer(request, response);
            }
        };
        server_->server().Post(".*", handler);
        server_->server().Get(".*", handler);
        server_->start();
    }

    void answer(Answer answer) {
        const std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    // Answers every request with this status and body.
    void reply(int status, std::string body, std::string type = "application/json") {
        answer([status, body = std::move(body), type = std::move(type)](const httplib::Request&,
                                                                        httplib::Response& r) {
            r.status = status;
            r.set_content(body, type);
        });
    }
    LoopbackServer& loopback() { return *server_; }
    QUrl url(const QString& path = QString()) const { return server_->url(path); }

private:
    std::unique_ptr<LoopbackServer> server_;
    std::mutex mutex_;
    Answer answer_;
};

}  // namespace quilp::test
