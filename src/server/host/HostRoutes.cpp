/*
 * Puts the back-end, database and social handlers on the HTTP server, each wrapped so that its
 * requests run on workers. The wrapper derives an order key from the request, submits a copy of
 * the request with the inner handler, and answers by itself only when the work is refused or
 * throws. Back-end and database requests are keyed by the player they name, so they queue
 * together; social requests carry an empty key and are not ordered.
 */
#include "server/host/HostRoutes.hpp"

#include <atomic>

#include "platform/protocol/BackendDatabase.hpp"
#include "platform/protocol/BackendJson.hpp"
#include "platform/protocol/BackendMessages.hpp"
#include "platform/protocol/SocialMessages.hpp"
#include "platform/transport/RequestTarget.hpp"
#include "server/backend/BackendHttpRoutes.hpp"
#include "server/database/DatabaseRoutes.hpp"
#include "server/social/SocialRoutes.hpp"

namespace tumbora::server {

namespace {

// The wait suggested to a client whose request the workers refused.
constexpr std::int64_t kBusyRetryMs = 1000;

transport::Response Answer(int status, protocol::BackendErrorCode code, std::string message,
                           std::int64_t retryAfterMs = 0) {
    return transport::Response{
        status,
        protocol::EncodeBackendResponse(protocol::BackendResult<protocol::Empty>(
            protocol::MakeBackendError(code, std::move(message), retryAfterMs))),
        {}};
}

class WorkersHandler final : public transport::RequestHandler {
  public:
    WorkersHandler(std::shared_ptr<transport::RequestHandler> inner, WorkSubmit submit,
                   OrderKeyOf keyOf)
        : inner_(std::move(inner)), submit_(std::move(submit)), keyOf_(std::move(keyOf)) {}

    void Handle(const transport::Request& request,
                std::function<void(transport::Response)> reply) override {
        // Shared by the work and this side: whichever holds it last answers, exactly once.
        auto shared = std::make_shared<std::function<void(transport::Response)>>(std::move(reply));
        // The work may run after Handle has returned, so it holds its own copy of the request and
        // shares ownership of the inner handler. The key is computed here, on the calling thread.
        const bool taken = submit_(keyOf_(request), [inner = inner_, request, shared] {
            // A handler may answer and then throw: the first answer sets the flag and the 500 from
            // the catch block is dropped. The flag is atomic because an answer may come from
            // another thread, and shared because `answer` is copied into the handler's callback.
            auto once = std::make_shared<std::atomic<bool>>(false);
            auto answer = [shared, once](transport::Response r) {
                if (!once->exchange(true)) (*shared)(std::move(r));
            };
            try {
                inner->Handle(request, answer);
            } catch (...) {
                // Covers only what is thrown while Handle runs, not an exception in a callback
                // that fires later on another thread.
                answer(Answer(500, protocol::BackendErrorCode::StorageFailure,
                              "the request could not be handled"));
            }
        });
        // A refused work does not run, so this is the sole answer and needs no flag. The reply had
        // to be shared for this, since moving it into the work would have left nothing to answer
        // with.
        if (!taken)
            (*shared)(Answer(503, protocol::BackendErrorCode::TooManyRequests,
                             "busy: the server's workers are all taken", kBusyRetryMs));
    }

  private:
    std::shared_ptr<transport::RequestHandler> inner_;
    WorkSubmit submit_;
    OrderKeyOf keyOf_;
};

// An empty id gives an empty key, not a bare "player:", which would make all nameless requests
// wait for one another.
std::string PlayerKey(std::string_view playerId) {
    if (playerId.empty()) return {};
    return "player:" + std::string(playerId);
}

}  // namespace

// The ticket "ABC.1700.sig" gives "player:ABC". A missing ticket, one without a dot or one
// starting with a dot gives "", so the request runs unordered.
std::string BackendOrderKey(const transport::Request& request) {
    const auto target = transport::ParseRequestTarget(request.path);
    if (!target) return {};
    const std::string ticket = target->Parameter(transport::kCredentialParameter).value_or("");
    // A ticket is "<player id>.<expiry>.<signature>"; ids never hold '.'.
    const auto dot = ticket.find('.');
    return dot == std::string::npos ? std::string() : PlayerKey(ticket.substr(0, dot));
}

std::string DatabaseOrderKey(const transport::Request& request) {
    const auto target = transport::ParseRequestTarget(request.path);
    // The request still goes to a worker, where DatabaseRoutes answers 404 for the same unparsable
    // target.
    if (!target) return {};
    return PlayerKey(target->Parameter(transport::kUserParameter).value_or(""));
}

std::shared_ptr<transport::RequestHandler> OnWorkers(
    std::shared_ptr<transport::RequestHandler> inner, WorkSubmit submit, OrderKeyOf keyOf) {
    return std::make_shared<WorkersHandler>(std::move(inner), std::move(submit), std::move(keyOf));
}

// Both routes must get the same `submit`: the common player key orders an account's calls across
// them only within one set of workers. DatabaseRoutes keeps just a reference to `database`, which
// therefore has to outlive the route.
void AddServiceRoutes(transport::HttpServer& http, BackendCore& backend, DatabaseCore& database,
                      NowFn now, WorkSubmit submit) {
    http.Route(
        std::string(protocol::kBackendPathPrefix), {"POST"},
        OnWorkers(std::make_shared<BackendHttpRoutes>(backend, now), submit, BackendOrderKey));
    http.Route(
        std::string(protocol::kDatabasePathPrefix), {"GET", "PUT"},
        OnWorkers(std::make_shared<DatabaseRoutes>(database, now), submit, DatabaseOrderKey));
}

// With the empty key, several social calls of one account may run at the same time on different
// workers.
void AddSocialRoutes(transport::HttpServer& http, SocialCore& social, NowFn now,
                     WorkSubmit submit) {
    // The network's calls need no order among themselves: each is one read or one durable write.
    http.Route(std::string(protocol::kSocialPathPrefix), {"GET", "POST"},
               OnWorkers(std::make_shared<SocialRoutes>(social, now), submit,
                         [](const transport::Request&) { return std::string(); }));
}

}  // namespace tumbora::server
