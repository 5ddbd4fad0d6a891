#pragma once
// The realtime database core behind request/response transports: GET <kDatabasePathPrefix><path>
// reads the node with its children (status 200, the node's JSON text, "null" when empty), PUT
// writes the body there as raw JSON (status 200, {"data":{}}). The caller names itself and its
// realtime token in the query: "/db/Users/ABC?uid=ABC&auth=<token>". Path keys may be
// percent-encoded. Errors come with the back-end's error body and status.
#include "platform/transport/RequestChannel.hpp"
#include "server/auth/SignedTokens.hpp"
#include "server/database/DatabaseCore.hpp"

namespace tumbora::server {

class DatabaseRoutes final : public transport::RequestHandler {
  public:
    DatabaseRoutes(DatabaseCore& core, NowFn now);

    void Handle(const transport::Request& request,
                std::function<void(transport::Response)> reply) override;

  private:
    DatabaseCore& core_;
    NowFn now_;
};

}  // namespace tumbora::server
