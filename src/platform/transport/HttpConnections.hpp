#pragma once
// How HttpServer serves one connection, in place of the HTTP library's own loop: the library's
// time-out is per read, so a client sending a byte every few seconds held a worker for ever, and
// a handful of such clients held them all. Here every request (from the wait for its first byte
// to the end of its body) has a deadline of its own; one address holds at most a few
// connections; and once all workers but the kept ones are waiting on requests, a new request
// must come whole within a short time, so a well-behaved client always finds a worker soon.
// Plain and TLS connections go the same way; only the bytes' wire differs.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/transport/HttpServer.hpp"

namespace tumbora::transport::http {

using SteadyTime = std::chrono::steady_clock::time_point;

// The connections being served, by address, and how many wait on their request.
class ConnectionGuard {
  public:
    explicit ConnectionGuard(const HttpServerOptions& options) : options_(options) {}

    // Whether one more connection from `address` may be served; each admitted one Leaves.
    bool Admit(const std::string& address);
    void Leave(const std::string& address);
    // A connection starts waiting for its next request: the time all of it may take.
    std::chrono::milliseconds BeginRead();
    void EndRead();

    std::uint64_t Refused() const;
    // The server stops: connections waiting on a request give up at once.
    void Stop() { stopping_ = true; }
    bool Stopping() const { return stopping_.load(); }

  private:
    const HttpServerOptions& options_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, int> byAddress_;
    int reading_ = 0;
    std::uint64_t refused_ = 0;
    std::atomic<bool> stopping_{false};
};

// One request's read phase on this worker: ended by the handlers once the request is whole, or
// when the request ends some other way; `closeAfter` ends the connection after the answer.
struct ReadPhase {
    explicit ReadPhase(ConnectionGuard& g)
        : guard(g), deadline(SteadyTime::clock::now() + g.BeginRead()) {}
    ~ReadPhase() { End(); }
    void End() {
        if (reading) guard.EndRead();
        reading = false;
    }
    ConnectionGuard& guard;
    SteadyTime deadline;
    bool reading = true;
    bool closeAfter = false;
};

// The read phase of the request this thread is serving, if any.
ReadPhase*& CurrentPhase();

// The bytes of one connection: the socket itself, or TLS over it.
class Wire {
  public:
    // n >= 0 bytes moved (0 on read: the far end closed), or wait != 0: poll for it and try again.
    struct Result {
        ssize_t n = -1;
        short wait = 0;
    };
    virtual ~Wire() = default;
    virtual Result Read(char* to, std::size_t size) = 0;
    virtual Result Write(const char* from, std::size_t size) = 0;
    virtual bool Pending() const { return false; }
};

// Serves the requests of one connection on `sock` until it closes, fails a deadline, or has
// had its share; `serve` is the library's request processing. Closes the socket.
using ProcessRequest = std::function<bool(httplib::Stream&, bool last, bool& closed)>;
void ServeConnection(int sock, SSL_CTX* tls, ConnectionGuard& guard,
                     const HttpServerOptions& options, const ProcessRequest& serve);

// The library's server (plain or TLS) with its connection loop replaced by ServeConnection.
template <class Base>
class GuardedServer final : public Base {
  public:
    template <class... Args>
    GuardedServer(ConnectionGuard& guard, const HttpServerOptions& options, Args&&... args)
        : Base(std::forward<Args>(args)...), guard_(guard), options_(options) {}

  private:
    bool process_and_close_socket(socket_t sock) override {
        SSL_CTX* tls = nullptr;
        if constexpr (std::is_same_v<Base, httplib::SSLServer>) tls = this->ssl_context();
        ServeConnection(sock, tls, guard_, options_,
                        [this](httplib::Stream& s, bool last, bool& closed) {
                            return this->process_request(s, last, closed, nullptr);
                        });
        return true;
    }

    ConnectionGuard& guard_;
    const HttpServerOptions& options_;
};

}  // namespace tumbora::transport::http
