/*
 * Runs a loopback HTTP server with a replaceable answer and keeps a record of what was asked. GET
 * and POST requests to any path end in one handler, which records the request and copies the
 * current answer under a mutex, then runs that copy with the mutex released. Tests swap the answer
 * and read the record under the same mutex, so both may happen while requests are being served.
 */
#pragma once

#include "support/gate.h"
#include "support/loopback_server.h"

#include <httplib.h>

#include <functional>
#include <memory>
#include <mutex>

namespace quilp::test {

// A loopback server whose answer the test replaces between requests. Bodies are read raw, so
// cpp-httplib's own limit on form bodies never interferes.
class ScriptedServer {
public:
    using Answer = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit ScriptedServer(
        std::unique_ptr<LoopbackServer> server = std::make_unique<LoopbackServer>())
        : server_(std::move(server)) {
        // Both routes are registered before start(), so the first request already finds them.
        server_->server().Post(".*",
                               [this](const httplib::Request& request, httplib::Response& response,
                                      const httplib::ContentReader& reader) {
                                   // With a content reader the request arrives const and without
                                   // its body, so a copy gathers the chunks and is what gets
                                   // recorded.
                                   httplib::Request full = request;
                                   reader([&full](const char* data, size_t length) {
                                       full.body.append(data, length);
                                       // Returning true asks for the next chunk; false would end
                                       // the read early.
                                       return true;
                                   });
                                   handle(full, response);
                               });
        server_->server().Get(".*",
                              [this](const httplib::Request& request, httplib::Response& response) {
                                  handle(request, response);
                              });
        server_->start();
    }

    void answer(Answer answer) {
        const std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    // Answers every request with this status and body.
    // Holds every answer until the gate opens: a slow server, for time limits and aborts.
    void replyAfter(std::shared_ptr<Gate> gate, std::string body) {
        answer(
            [gate, body = std::move(body)](const httplib::Request&, httplib::Response& response) {
                // Arrival is signalled before blocking, so a test can wait for the request to
                // reach the server and only then act on it.
                gate->arrive();
                gate->wait();
                response.set_content(body, "application/json");
            });
    }
    void reply(int status, std::string body, std::string type = "application/json") {
        answer([status, body = std::move(body), type = std::move(type)](const httplib::Request&,
                                                                        httplib::Response& r) {
            r.status = status;
            r.set_content(body, type);
        });
    }
    LoopbackServer& loopback() { return *server_; }
    // Every request, recorded before it is answered.
    std::vector<ReceivedRequest> requests() const {
        // The copy made under the lock stays valid while further requests are added.
        const std::lock_guard lock(mutex_);
        return requests_;
    }
    QUrl url(const QString& path = QString()) const { return server_->url(path); }

private:
    void handle(const httplib::Request& request, httplib::Response& response) {
        ReceivedRequest received = ReceivedRequest::from(request);
        Answer answer;
        {
            // Holding the lock during the answer would leave requests() and answer() blocked for
            // as long as a handler waits at a gate.
            const std::lock_guard lock(mutex_);
            requests_.push_back(std::move(received));
            answer = answer_;
        }
        // Calling an empty std::function throws, so before the first answer() a request is only
        // recorded.
        if (answer) {
            answer(request, response);
        }
    }

    std::unique_ptr<LoopbackServer> server_;
    mutable std::mutex mutex_;
    Answer answer_;
    std::vector<ReceivedRequest> requests_;
};

}  // namespace quilp::test
