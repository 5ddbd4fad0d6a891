// Hostile bytes for the request/response frames of byte links, request targets, and the
// back-end, database and social network request handlers behind them. The first byte picks the
// decoder; for the handlers the rest is a request frame, so method, target and body are all the
// fuzzer's.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/transport/RequestFrames.hpp"
#include "platform/transport/RequestTarget.hpp"
#include "server/backend/BackendHttpRoutes.hpp"
#include "server/database/DatabaseRoutes.hpp"
#include "server/social/SocialRoutes.hpp"
#include "server/store/SqliteStore.hpp"

namespace {

using namespace tumbora;

// Checks the framing and target codecs by round trip, and sends decoded request frames through
// three service handlers that share one in-memory store. The codec checks keep no state, while the
// services are built once and carry their data from input to input, so an outcome can depend on
// the inputs before it. Each clock given to the services returns zero.
void Frames(std::string_view bytes) {
    if (auto request = transport::DecodeRequestFrame(bytes)) {
        const auto again = transport::DecodeRequestFrame(
            transport::EncodeRequestFrame(request->id, request->request));
        if (!again || again->request.method != request->request.method ||
            again->request.path != request->request.path ||
            again->request.body != request->request.body)
            std::abort();
    }
    if (auto response = transport::DecodeResponseFrame(bytes)) {
        const auto again = transport::DecodeResponseFrame(
            transport::EncodeResponseFrame(response->id, response->status, response->body));
        if (!again || again->status != response->status || again->body != response->body)
            std::abort();
    }
}

// The rebuilt text need not equal the input; what must match is the path and query parsed from it.
void Target(std::string_view text) {
    const auto target = transport::ParseRequestTarget(text);
    if (!target) return;
    const auto again =
        transport::ParseRequestTarget(transport::BuildRequestTarget(target->path, target->query));
    if (!again || again->path != target->path || again->query != target->query) std::abort();
}

// Members are initialised in declaration order: store and tokens, then the cores that take them,
// then the routes that take the cores. Moving a member above something it is given would pass on
// an object not yet built.
struct Services {
    server::SqliteStore store{{":memory:", false, 1}};
    server::RealtimeTokens tokens{"fuzzing secret of the services", 3'600'000,
                                  [] { return std::int64_t{0}; }};
    server::BackendCore backend{Settings(), store, tokens, nullptr};
    server::DatabaseCore database{{}, store, tokens};
    server::BackendHttpRoutes backendRoutes{backend, [] { return std::int64_t{0}; }};
    server::DatabaseRoutes databaseRoutes{database, [] { return std::int64_t{0}; }};
    server::SocialCore social{SocialSettings(), store};
    server::SocialRoutes socialRoutes{social, [] { return std::int64_t{0}; }};

    // Static, because it is called from a member initialiser while the Services object is still
    // being built. The secret is the same text that tokens receives.
    static server::BackendSettings Settings() {
        server::BackendSettings s;
        s.secret = "fuzzing secret of the services";
        s.passwordCost = server::PasswordCost::Minimum();
        s.perPlayer = s.perAddress = s.credentialsPerAddress = {};  // the clock stands still here
        return s;
    }
    static server::SocialSettings SocialSettings() {
        server::SocialSettings s;
        s.secret = "fuzzing secret of the services";
        s.passwordCost = server::PasswordCost::Minimum();
        s.perAddress = s.credentialsPerAddress = {};
        // The social core takes its clock through its settings, while the route objects receive
        // theirs as a constructor argument.
        s.now = [] { return std::int64_t{0}; };
        return s;
    }
};

// Bytes that are not a request frame are dropped, so a handler sees only decoded requests. The
// callback counts answers in a local variable, which requires the handler to finish answering
// before Handle returns; a later call would touch a dead variable.
void Route(transport::RequestHandler& handler, std::string_view bytes) {
    auto frame = transport::DecodeRequestFrame(bytes);
    if (!frame) return;
    int answers = 0;
    handler.Handle(frame->request, [&](transport::Response r) {
        ++answers;
        if (r.status < 200 || r.status > 599) std::abort();
    });
    if (answers != 1) std::abort();  // the inline store answers at once, exactly once
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static Services services;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Byte 7 gives 2 and so reaches the back-end routes; the default case takes remainder 4, the
    // social routes.
    switch (data[0] % 5) {
        case 0:
            Frames(bytes);
            break;
        case 1:
            Target(bytes);
            break;
        case 2:
            Route(services.backendRoutes, bytes);
            break;
        case 3:
            Route(services.databaseRoutes, bytes);
            break;
        default:
            Route(services.socialRoutes, bytes);
            break;
    }
    return 0;
}
