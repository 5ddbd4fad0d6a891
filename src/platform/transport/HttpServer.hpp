#pragma once
// Serves request handlers over HTTP: requests whose path starts with a route's prefix go to its
// handler as (method, full path, body, caller's address), and its answer goes back as the status
// and a JSON body. This layer answers only what no handler can: an unknown path (404), a method
// the route does not take (405), a body over the limit (413), a handler that does not answer in
// time (504), each with a JSON error body. Requests run on the server's own threads and wait
// there for the handler's answer, which may come from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/transport/RequestChannel.hpp"

namespace httplib {
class Server;
}

namespace tumbora::transport {

struct HttpServerOptions {
    std::string bindAddress = "127.0.0.1";
    std::uint16_t port = 0;  // 0: any free port
    std::size_t maxBodyBytes = 64 * 1024;
    int threads = 8;
    int replyTimeoutMs = 10000;
    int readTimeoutSeconds = 5;  // for a slow or stalled request
};

// A page served as it is (health, metrics).
struct HttpPage {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
};

// {"error": {"name": NAME, "message": MESSAGE}}, the error body every HTTP service here sends.
std::string JsonErrorBody(std::string_view name, std::string_view message);

class HttpServer {
  public:
    explicit HttpServer(HttpServerOptions options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Set up before Start.
    void Route(std::string prefix, std::vector<std::string> methods,
               std::shared_ptr<RequestHandler> handler);
    void Page(std::string path, std::function<HttpPage()> page);

    // Binds and serves on its own threads; throws std::runtime_error when it cannot bind.
    void Start();
    std::uint16_t Port() const { return port_; }
    // Stops taking connections; requests already being served finish first. Safe in any state:
    // before Start, right after it, or twice.
    void Stop();

    // The answer to one request, as the socket side would send it; also how the fuzz target
    // drives the request path without sockets.
    Response Dispatch(const Request& request);

    std::uint64_t Requests() const { return requests_.load(); }
    std::uint64_t Errors() const { return errors_.load(); }  // answers of 400 and above

  private:
    struct RouteEntry {
        std::string prefix;
        std::vector<std::string> methods;
        std::shared_ptr<RequestHandler> handler;
    };
    Response Answer(const Request& request, std::string* contentType);
    Response Wait(RequestHandler& handler, const Request& request);
    Response Count(Response response);

    HttpServerOptions options_;
    std::vector<RouteEntry> routes_;
    std::vector<std::pair<std::string, std::function<HttpPage()>>> pages_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    // Set by the listening thread when its loop has returned (or never got going).
    std::atomic<bool> listenEnded_{false};
    std::uint16_t port_ = 0;
    std::atomic<std::uint64_t> requests_{0}, errors_{0};
};

}  // namespace tumbora::transport
