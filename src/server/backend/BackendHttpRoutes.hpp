#pragma once
// The back-end core behind request/response transports (HTTP in the server, byte links in the
// simulation): POST <kBackendPathPrefix><Operation> with the operation's JSON body, the session
// ticket in the query as `auth` ("/Client/GetUserData?auth=<ticket>"), the caller's address
// from the transport. The answer is the back-end JSON body with status 200, or its error body
// with the status BackendHttpStatus gives the error.
//
// Unknown operations get 404, other methods 405, both with a MalformedRequest error body.
#include "platform/transport/RequestChannel.hpp"
#include "server/auth/SignedTokens.hpp"
#include "server/backend/BackendCore.hpp"

namespace tumbora::server {

class BackendHttpRoutes final : public transport::RequestHandler {
  public:
    // `now` gives the server's time in milliseconds, as the core's tickets and limits need it.
    BackendHttpRoutes(BackendCore& core, NowFn now);

    void Handle(const transport::Request& request,
                std::function<void(transport::Response)> reply) override;

  private:
    BackendCore& core_;
    NowFn now_;
};

}  // namespace tumbora::server
