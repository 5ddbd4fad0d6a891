// Hostile HTTP requests down the server's request path, as the socket side hands them over:
// method, target (path and query) and body reach the HTTP layer's checks and the back-end and
// database routes behind it. Every answer must be a status the server sends with a JSON body.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/transport/HttpServer.hpp"
#include "server/auth/SignedTokens.hpp"
#include "server/backend/BackendCore.hpp"
#include "server/database/DatabaseCore.hpp"
#include "server/host/HostRoutes.hpp"
#include "server/store/SqliteStore.hpp"

namespace {

using namespace tumbora;

// Turns each input into one request and dispatches it in process, without a socket, to the
// back-end and database routes over an in-memory store. The server is built on the first input and
// kept, so later inputs meet the data that earlier ones left. The time is a constant, so results
// do not depend on the real clock.
std::int64_t Now() {
    return 1'800'000'000'000;
}

// The store and tokens are declared first, so they are built before the cores that receive them
// and destroyed after them.
struct Server {
    server::SqliteStore store{
        server::SqliteStoreOptions{.path = ":memory:", .backgroundWriter = false}};
    server::RealtimeTokens tokens{"fuzz-secret-0123456789", 3600'000, Now};
    std::unique_ptr<server::BackendCore> backend;
    std::unique_ptr<server::DatabaseCore> database;
    transport::HttpServer http{transport::HttpServerOptions{}};

    Server() {
        server::BackendSettings settings;
        settings.secret = "fuzz-secret-0123456789";
        settings.passwordCost = server::PasswordCost::Minimum();
        settings.perAddress = {};
        settings.perPlayer = {};
        settings.credentialsPerAddress = {};
        backend = std::make_unique<server::BackendCore>(settings, store, tokens, nullptr);
        server::DatabaseSettings db;
        db.perUser = {};
        database = std::make_unique<server::DatabaseCore>(db, store, tokens);
        server::AddServiceRoutes(http, *backend, *database, Now,
                                 [](std::string, std::function<void()> work) {
                                     // Running the work inside the call means a route's answer
                                     // does not depend on another thread.
                                     work();
                                     return true;
                                 });
        http.Page("/health", [] { return transport::HttpPage{200, "application/json", "{}"}; });
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Server server;
    static const char* methods[] = {"GET", "POST", "PUT", "DELETE"};
    if (size < 1) return 0;
    const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto newline = in.find('\n');
    transport::Request request;
    request.method = methods[data[0] % 4];
    // Without a newline, substr takes everything as the target and the body stays empty. Byte 1
    // followed by "/a", a newline and "b" becomes a POST to /a with body "b".
    request.path = std::string(in.substr(0, newline));
    request.body =
        newline == std::string_view::npos ? std::string() : std::string(in.substr(newline + 1));
    request.peer = "127.0.0.1";
    const transport::Response r = server.http.Dispatch(request);
    if (r.status < 200 || r.status > 599) std::abort();
    // With exceptions turned off, parse returns a discarded value for text that is not JSON, and
    // an empty body counts as such.
    if (nlohmann::json::parse(r.body, nullptr, false).is_discarded()) std::abort();
    return 0;
}
