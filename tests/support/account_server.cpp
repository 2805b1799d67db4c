/*
 * Answers HTTP or HTTPS requests on the loopback address from state held in memory, so a client
 * can be driven through logins, conflicts and broken replies. A request is turned into a
 * `Request`, recorded, offered to the fault table, and reaches its route's handler only if no
 * fault took it. The test's thread changes and reads the same maps the server's threads use, so
 * that access goes through `mutex_`. Construction fills in default replies, registers routes,
 * binds, then starts the listening thread. `stop()` undoes this by releasing streaming answers
 * first and joining the thread last.
 */
#include "support/account_server.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace quilp::test {

namespace {

using namespace std::chrono_literals;
using Json = AccountServer::Json;

constexpr const char* kJsonType = "application/json; charset=utf-8";
// Upper bound for one write of the oversized body: 64 MiB in 64 KiB pieces takes 1024 writes, and
// the sent counter moves on after each one.
constexpr std::size_t kChunk = 64 * 1024;

// Wall-clock time since the epoch, because the expiry computed from it is also sent to the client
// as `expires_at`. A steady clock's values would mean nothing there.
std::int64_t nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Wraps the payload as {"data": ...}. Passing `nullptr` gives {"data": null}, which routes with
// nothing to return use.
void sendData(httplib::Response& response, const Json& data, int status = 200) {
    response.status = status;
    response.set_content(Json{{"data", data}}.dump(), kJsonType);
}

void sendError(httplib::Response& response, int status, const std::string& code,
               const std::string& message) {
    response.status = status;
    response.set_content(Json{{"error", {{"code", code}, {"message", message}}}}.dump(), kJsonType);
}

// `rfind(prefix, 0)` can match only at position 0, so this is a starts-with test. "/api/v1/me"
// becomes "/me", while "/update.zip" stays whole. The result is the key for faults, recorded
// requests and served files alike.
std::string apiPath(const httplib::Request& request) {
    static const std::string prefix = "/api/v1";
    return request.path.rfind(prefix, 0) == 0 ? request.path.substr(prefix.size()) : request.path;
}

}  // namespace

// Sets only the status and body; the other fields keep their defaults, so with `times` at -1 the
// fault lasts until it is replaced or cleared.
AccountServer::Fault AccountServer::Fault::serverError(int status) {
    return Fault{
        status, Json{{"error", {{"code", "UNAVAILABLE"}, {"message", "service under maintenance"}}}}
                    .dump()};
}

AccountServer::Fault AccountServer::Fault::unauthorized() {
    return Fault{
        401,
        Json{{"error", {{"code", "UNAUTHORIZED"}, {"message", "authentication required"}}}}.dump()};
}

// Status and body stay at their defaults because `applyFault` tests `slow` first and sends its own
// status 200.
AccountServer::Fault AccountServer::Fault::slowAnswer() {
    Fault fault;
    fault.slow = true;
    return fault;
}

AccountServer::Fault AccountServer::Fault::oversizedAnswer() {
    Fault fault;
    fault.oversized = true;
    return fault;
}

// The text breaks off inside an array, so the client sees a successful status with a body that
// cannot be parsed.
AccountServer::Fault AccountServer::Fault::malformed() {
    return Fault{200, "{\"data\": [1, 2"};
}

// Valid JSON with a successful status but no "data" member, which tests the envelope check rather
// than the parser.
AccountServer::Fault AccountServer::Fault::missingData() {
    return Fault{200, "{\"ok\":true}"};
}

AccountServer::Fault AccountServer::Fault::errorNotObject(int status) {
    return Fault{status, "{\"error\":\"boom\"}"};
}

// Throws a `Json::exception` on malformed text; inside a route handler, `wrap` turns that into a
// 400.
Json AccountServer::Request::json() const {
    return Json::parse(body);
}

// The certificate alone decides between TLS and plain HTTP. The default replies are set without
// the lock because no server thread exists yet.
AccountServer::AccountServer(const QString& certificate, const QString& key)
    : tls_(!certificate.isEmpty()) {
    if (tls_) {
        server_ = std::make_unique<httplib::SSLServer>(certificate.toLocal8Bit().constData(),
                                                       key.toLocal8Bit().constData());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    quota_ = Json{{"period", "2026-12"},   {"token_limit", 100000}, {"token_used", 2500},
                  {"token_reserved", 500}, {"request_limit", 300},  {"request_used", 20},
                  {"request_reserved", 0}};
    feature_ =
        Json{{"feature_key", "translation.platform"}, {"can_use", true}, {"status", "active"}};
    translation_ = Json{{"translation", "你好，世界"}, {"usage", {{"total_tokens", 42}}}};
    routes();
    // Binding happens here rather than on the new thread, so the port the system picked is known
    // before anyone can call `baseUrl()`.
    port_ = server_->bind_to_any_port("127.0.0.1");
    // Throwing before `thread_` starts matters: the destructor does not run for a half-built
    // object, and destroying a joinable `std::thread` would terminate the process.
    if (port_ <= 0) {
        throw std::runtime_error("account server: cannot bind");
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Waits for the accept loop, so the object is usable once constructed. A `stop()` that came
    // before the loop was running could have no effect and leave `join()` waiting.
    while (!server_->is_running()) {
        std::this_thread::yield();
    }
}

AccountServer::~AccountServer() {
    stop();
}

void AccountServer::stop() {
    {
        // The flag changes under the mutex that slow answers wait with, so the change cannot slip
        // between their check and their sleep. The lock ends with this block because handlers need
        // it to finish, and joining while holding it could deadlock.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    released_.notify_all();
    // Makes a second call harmless, as when a test calls `stop()` and the destructor calls it
    // again.
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

QString AccountServer::baseUrl() const {
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port_);
}

// An empty id takes the next "user-N" from the counter that registration also uses. An email
// already present has its id, password and name replaced.
void AccountServer::addUser(const std::string& email, const std::string& password,
                            const std::string& name, const std::string& id) {
    std::lock_guard lock(mutex_);
    users_[email] = User{id.empty() ? "user-" + std::to_string(nextUser_++) : id, password, name};
}

// Applies to later logins only, since each session stores its own expiry. Zero or a negative value
// yields tokens that are already expired when issued.
void AccountServer::setSessionLifetime(std::int64_t millis) {
    std::lock_guard lock(mutex_);
    sessionLifetime_ = millis;
}

// `std::nullopt` makes `/me` answer with an empty feature list.
void AccountServer::setFeature(std::optional<Json> feature) {
    std::lock_guard lock(mutex_);
    feature_ = std::move(feature);
}

void AccountServer::setQuota(Json quota) {
    std::lock_guard lock(mutex_);
    quota_ = std::move(quota);
}

// Throws `std::out_of_range` for an unknown email.
std::string AccountServer::passwordOf(const std::string& email) {
    std::lock_guard lock(mutex_);
    return users_.at(email).password;
}

void AccountServer::setResetCode(const std::string& code) {
    std::lock_guard lock(mutex_);
    resetCode_ = code;
}

// Takes the whole document, version included: a later PUT is checked against its "version", and a
// missing one counts as 0.
void AccountServer::setPreferences(const std::string& email, Json document) {
    std::lock_guard lock(mutex_);
    preferences_[email] = std::move(document);
}

// Returns a null value when nothing is stored, unlike the GET route, which answers with version 0
// and an empty object.
Json AccountServer::preferences(const std::string& email) {
    std::lock_guard lock(mutex_);
    const auto found = preferences_.find(email);
    return found == preferences_.end() ? Json() : found->second;
}

void AccountServer::setRelease(const std::string& platform, Json data) {
    std::lock_guard lock(mutex_);
    releases_[platform] = std::move(data);
}

void AccountServer::setTranslation(Json data) {
    std::lock_guard lock(mutex_);
    translation_ = std::move(data);
}

void AccountServer::serveFile(const std::string& path, std::string bytes) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(bytes);
}

// Replaces any earlier fault for the path, including its remaining count. The key holds no method,
// so GET and PUT on "/me/preferences" share one fault.
void AccountServer::setFault(const std::string& path, Fault fault) {
    std::lock_guard lock(mutex_);
    faults_[path] = std::move(fault);
}

void AccountServer::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::uint64_t AccountServer::oversizedBytesSent() {
    std::lock_guard lock(mutex_);
    return oversizedSent_;
}

bool AccountServer::slowAbandoned() {
    std::lock_guard lock(mutex_);
    return slowAbandoned_;
}

// Returns a copy, so the caller can go through it without the lock while server threads keep
// appending.
std::vector<AccountServer::Request> AccountServer::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<AccountServer::Request> AccountServer::requestsTo(const std::string& path) {
    std::lock_guard lock(mutex_);
    std::vector<Request> matching;
    for (const Request& request : requests_) {
        if (request.path == path) {
            matching.push_back(request);
        }
    }
    return matching;
}

void AccountServer::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

void AccountServer::record(const Request& request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
}

// Answers with the route's fault, when one is set and still has hits left.
bool AccountServer::applyFault(const std::string& path, void* responsePointer) {
    // The header declares no httplib response type, hence the `void*`; the cast holds because
    // `wrap` passes the address of an `httplib::Response`.
    auto& response = *static_cast<httplib::Response*>(responsePointer);
    Fault fault;
    {
        std::lock_guard lock(mutex_);
        const auto found = faults_.find(path);
        // A spent fault stays in the map and counts as absent. With `times` = 2, two requests are
        // hit and the third reaches the handler; a negative count is never lowered.
        if (found == faults_.end() || found->second.times == 0) {
            return false;
        }
        // Copied so the reply can be built without the lock, even if a test replaces or clears the
        // fault meanwhile.
        fault = found->second;
        if (found->second.times > 0) {
            --found->second.times;
        }
    }
    if (fault.slow) {
        // Whitespace trickles out until the client hangs up: the answer never completes.
        response.status = 200;
        // The library calls this after `applyFault` has returned, so it captures `this` and not
        // the local `fault`. Returning false ends the answer.
        response.set_chunked_content_provider(
            kJsonType, [this](std::size_t, httplib::DataSink& sink) {
                std::unique_lock lock(mutex_);
                // Paces the output at about one space per 100 ms, yet wakes at once on `stop()`.
                // The mutex is free during the wait, so other requests go on.
                released_.wait_for(lock, 100ms, [this] { return stopping_; });
                if (stopping_) {
                    return false;
                }
                // Writing to a socket may block, so the lock is dropped first. It must also be
                // free for the failure branch below, since `std::mutex` cannot be locked twice by
                // one thread.
                lock.unlock();
                if (!sink.write(" ", 1)) {
                    std::lock_guard relock(mutex_);
                    slowAbandoned_ = true;
                    return false;
                }
                return true;
            });
        return true;
    }
    if (fault.oversized) {
        {
            // Starts the count afresh so it describes only the latest oversized answer.
            std::lock_guard lock(mutex_);
            oversizedSent_ = 0;
        }
        response.status = 200;
        response.set_content_provider(
            kOversizedTotal, kJsonType,
            [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                static const std::string block(kChunk, ' ');
                // `length` is what the library still wants, so the last piece may be shorter than
                // a full block.
                const std::size_t size = std::min(length, kChunk);
                if (!sink.write(block.data(), size)) {
                    return false;
                }
                std::lock_guard lock(mutex_);
                // Offset plus size is the running total: the second full block gives 65536 + 65536
                // = 131072. It counts bytes accepted for sending, which may exceed what the client
                // has read.
                oversizedSent_ = offset + size;
                // Ends the stream early on shutdown, so `stop()` need not wait for the whole body.
                return !stopping_;
            });
        return true;
    }
    response.status = fault.status;
    response.set_content(fault.body, kJsonType);
    return true;
}

// Takes `mutex_` itself, so callers must not hold it; handlers therefore call this before locking.
// The name lookup relies on `wrap` having lower-cased the headers, and 7 is the length of "Bearer
// ".
std::optional<std::string> AccountServer::sessionEmail(const Request& request) {
    const auto header = request.headers.find("authorization");
    if (header == request.headers.end() || header->second.rfind("Bearer ", 0) != 0) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    const auto session = sessions_.find(header->second.substr(7));
    // The expiry moment itself is already too late: a session expiring at 1500 works at 1499 and
    // is refused at 1500.
    if (session == sessions_.end() || session->second.second <= nowMillis()) {
        return std::nullopt;
    }
    return session->second.first;
}

void AccountServer::routes() {
    using Handler = std::function<void(const Request&, httplib::Response&)>;
    // Adapts a handler to the library's signature. Recording comes before the fault check, so
    // tests also see requests that a fault answered.
    auto wrap = [this](Handler handler) {
        return [this, handler](const httplib::Request& raw, httplib::Response& response) {
            Request request{raw.method, apiPath(raw), {}, {}, raw.body};
            for (const auto& [name, value] : raw.headers) {
                std::string lower = name;
                for (char& c : lower) {
                    // The cast to `unsigned char` is needed because `std::tolower` is undefined
                    // for negative values other than EOF.
                    c = char(std::tolower(static_cast<unsigned char>(c)));
                }
                request.headers[lower] = value;
            }
            // The query is cut from the raw target, so percent-escapes stay undecoded.
            const std::size_t question = raw.target.find('?');
            if (question != std::string::npos) {
                request.query = raw.target.substr(question + 1);
            }
            record(request);
            if (applyFault(request.path, &response)) {
                return;
            }
            // Covers unparsable bodies, missing keys from `at()` and values of the wrong type, so
            // handlers can read fields without checking them. Locks they hold are released as the
            // exception unwinds.
            try {
                handler(request, response);
            } catch (const Json::exception&) {
                sendError(response, 400, "BAD_REQUEST", "malformed request");
            }
        };
    };
    // Must sit inside `wrap`, which supplies the `Request`. A fault on the route therefore wins
    // over the 401 given here.
    auto authenticated = [this](Handler handler) -> Handler {
        return [this, handler](const Request& request, httplib::Response& response) {
            if (!sessionEmail(request)) {
                sendError(response, 401, "UNAUTHORIZED", "authentication required");
                return;
            }
            handler(request, response);
        };
    };

    server_->Post("/api/v1/auth/register", wrap([this](const Request& request, auto& response) {
                      const Json body = request.json();
                      std::lock_guard lock(mutex_);
                      const std::string email = body.at("email");
                      if (users_.count(email) != 0) {
                          sendError(response, 409, "EMAIL_TAKEN", "email already registered");
                          return;
                      }
                      const std::string id = "user-" + std::to_string(nextUser_++);
                      // The right side is evaluated before `users_[email]`, so a missing password
                      // or name throws without leaving an empty user behind.
                      users_[email] = User{id, body.at("password"), body.at("name")};
                      sendData(response, Json{{"id", id}}, 201);
                  }));
    server_->Post(
        "/api/v1/auth/login", wrap([this](const Request& request, auto& response) {
            const Json body = request.json();
            std::lock_guard lock(mutex_);
            const auto user = users_.find(body.at("email").get<std::string>());
            // An unknown email and a wrong password get the same answer.
            if (user == users_.end() || user->second.password != body.at("password")) {
                sendError(response, 401, "INVALID_CREDENTIALS", "wrong email or password");
                return;
            }
            // The counter keeps tokens distinct, starting with "session-token-1-secret", so one
            // user can hold several sessions at once.
            const std::string token = "session-token-" + std::to_string(nextToken_++) + "-secret";
            const std::int64_t expires = nowMillis() + sessionLifetime_;
            sessions_[token] = {user->first, expires};
            sendData(response, Json{{"access_token", token}, {"expires_at", expires}});
        }));
    server_->Post("/api/v1/auth/logout",
                  wrap(authenticated([this](const Request& request, auto& response) {
                      std::lock_guard lock(mutex_);
                      // Ends only the session whose token was sent. The header is known to exist
                      // and to start with "Bearer " because `authenticated` has checked it.
                      sessions_.erase(request.headers.at("authorization").substr(7));
                      sendData(response, nullptr);
                  })));
    server_->Post("/api/v1/auth/password",
                  wrap(authenticated([this](const Request& request, auto& response) {
                      const Json body = request.json();
                      const std::string email = *sessionEmail(request);
                      std::lock_guard lock(mutex_);
                      User& user = users_.at(email);
                      if (user.password != body.at("current_password")) {
                          // As the service does: 401 for this request alone.
                          sendError(response, 401, "INVALID_PASSWORD", "current password is wrong");
                          return;
                      }
                      user.password = body.at("new_password");
                      // Drops all of this user's sessions, including the one making the request,
                      // so the client must log in again.
                      std::erase_if(sessions_,
                                    [&](const auto& entry) { return entry.second.first == email; });
                      sendData(response, nullptr);
                  })));
    server_->Post("/api/v1/auth/reset-password",
                  wrap([this](const Request& request, auto& response) {
                      const Json body = request.json();
                      std::lock_guard lock(mutex_);
                      // The request names no account, so a matching code changes the password of
                      // each user; with no users, even the right code is refused.
                      if (body.at("reset_token") != resetCode_ || users_.empty()) {
                          sendError(response, 400, "INVALID_RESET_TOKEN",
                                    "reset token is invalid or expired");
                          return;
                      }
                      for (auto& [email, user] : users_) {
                          user.password = body.at("new_password");
                      }
                      sendData(response, nullptr);
                  }));
    server_->Get("/api/v1/me", wrap(authenticated([this](const Request& request, auto& response) {
                     const std::string email = *sessionEmail(request);
                     std::lock_guard lock(mutex_);
                     // `at()` finds the user because sessions are created only for existing users
                     // and nothing removes entries from `users_`.
                     const User& user = users_.at(email);
                     Json features = Json::array();
                     if (feature_) {
                         features.push_back(*feature_);
                     }
                     sendData(
                         response,
                         Json{{"user", {{"id", user.id}, {"email", email}, {"name", user.name}}},
                              {"quota", quota_},
                              {"features", features},
                              {"installations", Json::array()}});
                 })));
    server_->Get("/api/v1/me/preferences",
                 wrap(authenticated([this](const Request& request, auto& response) {
                     const std::string email = *sessionEmail(request);
                     std::lock_guard lock(mutex_);
                     const auto found = preferences_.find(email);
                     sendData(response, found == preferences_.end()
                                            ? Json{{"version", 0}, {"data", Json::object()}}
                                            : found->second);
                 })));
    server_->Put("/api/v1/me/preferences",
                 wrap(authenticated([this](const Request& request, auto& response) {
                     const Json body = request.json();
                     const std::string email = *sessionEmail(request);
                     std::lock_guard lock(mutex_);
                     const auto found = preferences_.find(email);
                     const std::int64_t current =
                         found == preferences_.end() ? 0 : found->second.value("version", 0);
                     // The client must send the version it last saw. If 3 is stored, a PUT with 3
                     // is saved as 4, and another PUT with 3 gets a 409. The first write for a
                     // user sends 0.
                     if (body.at("version").get<std::int64_t>() != current) {
                         sendError(response, 409, "VERSION_CONFLICT",
                                   "preferences version conflict");
                         return;
                     }
                     Json document{{"version", current + 1}, {"data", body.at("data")}};
                     preferences_[email] = document;
                     sendData(response, document);
                 })));
    server_->Post("/api/v1/translate",
                  wrap(authenticated([this](const Request& request, auto& response) {
                      // Only the header's presence is checked; its value is not compared, and a
                      // repeated key gets the current translation again.
                      if (request.headers.count("idempotency-key") == 0) {
                          sendError(response, 400, "IDEMPOTENCY_KEY_REQUIRED",
                                    "Idempotency-Key header required");
                          return;
                      }
                      std::lock_guard lock(mutex_);
                      sendData(response, translation_);
                  })));
    server_->Post("/api/v1/telemetry/startup", wrap([this](const Request& request, auto& response) {
                      // Signing in is optional here, but a header that is sent must name a live
                      // session.
                      if (request.headers.count("authorization") != 0 && !sessionEmail(request)) {
                          sendError(response, 401, "UNAUTHORIZED", "authentication required");
                          return;
                      }
                      sendData(response, Json{{"accepted", true}}, 201);
                  }));
    server_->Get("/api/v1/releases/latest", wrap([this](const Request& request, auto& response) {
                     std::string platform;
                     const std::string key = "platform=";
                     const std::size_t at = request.query.find(key);
                     if (at != std::string::npos) {
                         // For "platform=windows&arch=x64" this leaves "windows x64..." cut at the
                         // ampersand, so just "windows". Without an ampersand `find` returns
                         // `npos` and the rest is kept.
                         platform = request.query.substr(at + key.size());
                         platform = platform.substr(0, platform.find('&'));
                     }
                     std::lock_guard lock(mutex_);
                     const auto found = releases_.find(platform);
                     // An unknown or absent platform is not an error: the answer is a 200 with
                     // null data.
                     sendData(response, found == releases_.end() ? Json() : found->second);
                 }));
    // Registered last because the library tries routes in order, and this pattern would otherwise
    // swallow the GET routes above. Unknown GET paths under /api/v1 also end here and get the JSON
    // 404.
    server_->Get(R"(/.*)", wrap([this](const Request& request, auto& response) {
                     std::lock_guard lock(mutex_);
                     const auto file = files_.find(request.path);
                     if (file == files_.end()) {
                         sendError(response, 404, "NOT_FOUND", "not found");
                         return;
                     }
                     response.status = 200;
                     response.set_content(file->second, "application/zip");
                 }));
}

}  // namespace quilp::test
