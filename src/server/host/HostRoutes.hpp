#pragma once
// The back-end and the realtime database on the HTTP server, their requests run by the host's
// workers, never on the loop that relays rooms, chat and video.
#include <functional>
#include <string>

#include "platform/transport/HttpServer.hpp"
#include "server/backend/BackendCore.hpp"
#include "server/database/DatabaseCore.hpp"
#include "server/social/SocialCore.hpp"

namespace tumbora::server {

// Hands a work to a worker under an order key (works of one key run one at a time, in order;
// "" orders nothing); false when the workers are too busy to take it (WorkerPool::Submit).
using WorkSubmit = std::function<bool(std::string key, std::function<void()> work)>;
// The order key of a request: one account's calls keep their order.
using OrderKeyOf = std::function<std::string(const transport::Request&)>;

// The key of a back-end call (the player its session ticket names; none without a ticket) and
// of a database call (the player it names). Both name the same player the same way, so one
// account's back-end and database writes keep their order together. The name is not checked
// here: a forged one only waits behind that player's calls, and is refused when it runs.
std::string BackendOrderKey(const transport::Request& request);
std::string DatabaseOrderKey(const transport::Request& request);

// A handler whose requests are handed to `submit`; one the workers refuse is answered 503 with
// the back-end's TooManyRequests body ("busy") at once, and one whose handler throws gets 500.
// The answer may come from the store's writer thread.
std::shared_ptr<transport::RequestHandler> OnWorkers(
    std::shared_ptr<transport::RequestHandler> inner, WorkSubmit submit, OrderKeyOf keyOf);

void AddServiceRoutes(transport::HttpServer& http, BackendCore& backend, DatabaseCore& database,
                      NowFn now, WorkSubmit submit);
// The social network, on the same HTTP server and workers (its sign-in hashes a password).
void AddSocialRoutes(transport::HttpServer& http, SocialCore& social, NowFn now, WorkSubmit submit);

}  // namespace tumbora::server
