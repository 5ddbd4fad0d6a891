/*
 * Sets up an httplib server, plain or TLS, and answers what it receives from registered pages and
 * routes. The catch-all handlers installed by Start turn each HTTP request into a Request for
 * Answer, which tries pages first and then routes, and waits in Wait for a handler that may reply
 * from another thread. Worker threads read the page and route lists without a lock, so Page and
 * Route belong before Start. Stop wakes waiting connections, ends the listening loop and joins its
 * thread.
 */
#include "platform/transport/HttpServer.hpp"

#include "platform/transport/HttpConnections.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tumbora::transport {

// The form is {"error":{"name":...,"message":...}}, shared by the handlers here and the busy
// answer given to refused connections.
std::string JsonErrorBody(std::string_view name, std::string_view message) {
    nlohmann::json j;
    j["error"] = {{"name", name}, {"message", message}};
    // Bytes that are not UTF-8 (echoed from a hostile path) are replaced, never thrown on.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

Response Error(int status, std::string_view name, std::string_view message) {
    return {status, JsonErrorBody(name, message), {}};
}

}  // namespace

// The guard and the server keep references to options_, not copies, so options_ must be set before
// them and outlive them.
HttpServer::HttpServer(HttpServerOptions options)
    : options_(std::move(options)), guard_(std::make_unique<http::ConnectionGuard>(options_)) {
    if (options_.tlsCertFile.empty() != options_.tlsKeyFile.empty())
        throw std::runtime_error("HTTPS needs both a certificate and its key");
    if (options_.tlsCertFile.empty()) {
        server_ = std::make_unique<http::GuardedServer<httplib::Server>>(*guard_, options_);
    } else {
        auto tls = std::make_unique<http::GuardedServer<httplib::SSLServer>>(
            *guard_, options_, options_.tlsCertFile.c_str(), options_.tlsKeyFile.c_str());
        // Checked here so that a bad certificate or key stops construction rather than showing up
        // later when clients connect.
        if (!tls->is_valid())
            throw std::runtime_error("cannot load the TLS certificate " + options_.tlsCertFile +
                                     " or its key " + options_.tlsKeyFile);
        server_ = std::move(tls);
    }
}

std::uint64_t HttpServer::ConnectionsRefused() const {
    return guard_->Refused();
}

HttpServer::~HttpServer() {
    // The listening thread must be joined before its std::thread member is destroyed, or the
    // program would terminate.
    Stop();
}

void HttpServer::Route(std::string prefix, std::vector<std::string> methods,
                       std::shared_ptr<RequestHandler> handler) {
    // Order matters: the first route whose prefix matches takes the request, so a longer prefix
    // must be added before a shorter one that covers it.
    routes_.push_back({std::move(prefix), std::move(methods), std::move(handler)});
}

void HttpServer::Page(std::string path, std::function<HttpPage()> page) {
    pages_.emplace_back(std::move(path), std::move(page));
}

// Each return in Answer goes through here once. Refusals made before Answer is reached raise the
// same counters by hand.
Response HttpServer::Count(Response response) {
    ++requests_;
    if (response.status >= 400) ++errors_;
    return response;
}

// Turns the handler's callback into a blocking call. The lock is not held while Handle runs, so a
// handler may reply inside that call; the wait then finds the response already there and returns
// at once.
Response HttpServer::Wait(RequestHandler& handler, const Request& request) {
    struct Slot {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<Response> response;
    };
    // Shared with the callback, so a reply that comes after the time-out still writes to live
    // memory and is simply dropped.
    auto slot = std::make_shared<Slot>();
    try {
        handler.Handle(request, [slot](Response r) {
            std::lock_guard lock(slot->mutex);
            // The first reply wins; a second must not change a response that may already be on its
            // way out.
            if (!slot->response) slot->response = std::move(r);
            slot->ready.notify_all();
        });
    } catch (...) {
        return Error(500, "InternalError", "the request could not be handled");
    }
    std::unique_lock lock(slot->mutex);
    if (!slot->ready.wait_for(lock, std::chrono::milliseconds(options_.replyTimeoutMs),
                              [&] { return slot->response.has_value(); }))
        return Error(504, "Timeout", "the service did not answer in time");
    return std::move(*slot->response);
}

// Answers a request without going through HTTP, with the same limits, routes and counts; the null
// pointer means nobody needs the content type.
Response HttpServer::Dispatch(const Request& request) {
    return Answer(request, nullptr);
}

Response HttpServer::Answer(const Request& request, std::string* contentType) {
    if (request.body.size() > options_.maxBodyBytes)
        return Count(Error(413, "RequestTooLarge",
                           "the body is over " + std::to_string(options_.maxBodyBytes) + " bytes"));
    // Pages match without the query: "/status?x=1" is compared as "/status". With no '?' find
    // gives npos and the whole path is kept.
    const std::string_view bare = std::string_view(request.path).substr(0, request.path.find('?'));
    for (const auto& [path, page] : pages_) {
        if (bare != path) continue;
        if (request.method != "GET")
            return Count(Error(405, "MethodNotAllowed", "only GET is served here"));
        HttpPage p = page();
        if (contentType) *contentType = p.contentType;
        return Count({p.status, std::move(p.body), {}});
    }
    for (const auto& route : routes_) {
        if (request.path.rfind(route.prefix, 0) != 0) continue;
        // The first matching prefix decides, so a wrong method gives 405 here even if a later
        // route would have taken it.
        if (std::find(route.methods.begin(), route.methods.end(), request.method) ==
            route.methods.end())
            return Count(Error(405, "MethodNotAllowed", "this path takes another method"));
        Response r = Wait(*route.handler, request);
        // Status 0 is how a request channel reports that no answer came, and it is not a valid
        // HTTP status, so it becomes 502 with the channel's error as the message.
        if (r.status == 0)
            r = Error(502, "ServiceUnavailable", r.error.empty() ? "no answer" : r.error);
        // Routes answer JSON, except pictures (the social network's), known by their signature:
        // a JSON text never begins with byte 0x89.
        if (contentType && r.body.starts_with("\x89PNG\r\n\x1a\n")) *contentType = "image/png";
        return Count(std::move(r));
    }
    return Count(Error(404, "NotFound", "no service at this path"));
}

void HttpServer::Start() {
    auto& s = *server_;
    // The library applies the same body limit while reading; the check in Answer also covers
    // requests that come through Dispatch.
    s.set_payload_max_length(options_.maxBodyBytes);
    s.set_read_timeout(options_.readTimeoutSeconds, 0);
    // A body's length must be one: two differing Content-Length headers are read one way here
    // and another way by whatever stands in front, so the request is refused and the connection
    // ends (what follows on it cannot be framed).
    s.set_pre_routing_handler([this](const httplib::Request& in, httplib::Response& out) {
        const std::size_t lengths = in.get_header_value_count("Content-Length");
        // Starts at 1, so one header or none passes straight through. Lengths 5 and 5 pass, while
        // 5 and 7 are refused. The values are compared as text.
        for (std::size_t i = 1; i < lengths; ++i) {
            if (in.get_header_value("Content-Length", i) ==
                in.get_header_value("Content-Length", 0))
                continue;
            if (auto* phase = http::CurrentPhase()) {
                phase->End();
                // Tells ServeConnection to leave its loop after this answer, whatever the library
                // reports about keeping the connection.
                phase->closeAfter = true;
            }
            ++requests_;
            ++errors_;
            out.status = 400;
            out.set_header("Connection", "close");
            out.set_content(JsonErrorBody("BadRequest", "differing Content-Length headers"),
                            "application/json");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    const int threads = std::max(1, options_.threads);
    // httplib takes ownership of the pool returned here. The value is captured as at least 1,
    // since a pool with no threads would never serve.
    s.new_task_queue = [threads] {
        return new httplib::ThreadPool(static_cast<std::size_t>(threads));
    };
    auto serve = [this](const httplib::Request& in, httplib::Response& out) {
        // Ending the phase now stops this worker counting as a reader, so a slow handler does not
        // shorten the deadlines of others.
        if (auto* phase = http::CurrentPhase()) phase->End();  // the request is whole
        // The target as it arrived (still encoded, with its query): the handlers read both.
        Request request{in.method, in.target.empty() ? in.path : in.target, in.body,
                        in.remote_addr};
        std::string type = "application/json";
        Response r = Answer(request, &type);
        out.status = r.status;
        out.set_content(r.body, type.c_str());
    };
    s.Get(".*", serve);
    s.Post(".*", serve);
    s.Put(".*", serve);
    s.Delete(".*", serve);
    s.Patch(".*", serve);
    // What httplib refuses itself (a body over the limit, a request it cannot read) gets the
    // same JSON error form.
    s.set_error_handler([this](const httplib::Request&, httplib::Response& out) {
        // A request refused before it reached serve has its phase still open.
        if (auto* phase = http::CurrentPhase()) phase->End();
        // An answer with a body, such as the 400 above or an error from Answer, stands as it is
        // and is not counted twice.
        if (!out.body.empty()) return;
        ++requests_;
        ++errors_;
        const char* name = out.status == 413   ? "RequestTooLarge"
                           : out.status == 404 ? "NotFound"
                                               : "BadRequest";
        out.set_content(JsonErrorBody(name, "the request was refused (HTTP " +
                                                std::to_string(out.status) + ")"),
                        "application/json");
    });
    // Wait catches what a route's handler throws from Handle; this covers the rest, such as a page
    // function that throws.
    s.set_exception_handler(
        [](const httplib::Request&, httplib::Response& out, std::exception_ptr) {
            out.status = 500;
            out.set_content(JsonErrorBody("InternalError", "the request could not be handled"),
                            "application/json");
        });
    // Port 0 lets the system pick a free port, and port_ then holds the real one. A fixed port
    // that cannot be bound gives -1.
    const int port =
        options_.port == 0
            ? s.bind_to_any_port(options_.bindAddress)
            : (s.bind_to_port(options_.bindAddress, options_.port) ? options_.port : -1);
    if (port <= 0)
        throw std::runtime_error("cannot bind HTTP " + options_.bindAddress + ":" +
                                 std::to_string(options_.port));
    port_ = static_cast<std::uint16_t>(port);
    // Reset before the thread starts, as the wait below also ends on this flag; the thread sets it
    // if listening ends before the server ever runs.
    listenEnded_ = false;
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        listenEnded_ = true;
    });
    // httplib's stop() does nothing until the loop has marked itself running, so a Stop() right
    // after Start() would leave the loop serving for ever; Start returns only once it runs.
    while (!server_->is_running() && !listenEnded_)
        std::this_thread::yield();
}

void HttpServer::Stop() {
    // Covers a server never started and a second Stop, such as the destructor's after an explicit
    // one.
    if (!thread_.joinable()) return;
    // Comes before the join so that workers waiting on silent connections give up within one poll
    // slice of at most 100 ms instead of sitting out their deadlines. The guard never clears this
    // flag.
    guard_->Stop();
    server_->stop();
    thread_.join();
}

}  // namespace tumbora::transport
