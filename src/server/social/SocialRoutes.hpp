#pragma once
// The social network behind request/response transports (HTTP in the server, byte links in the
// simulation), as platform/protocol/SocialMessages.hpp lays out.
#include "platform/transport/RequestChannel.hpp"
#include "server/social/SocialCore.hpp"

namespace tumbora::server {

class SocialRoutes final : public transport::RequestHandler {
  public:
    SocialRoutes(SocialCore& core, NowFn now);

    void Handle(const transport::Request& request,
                std::function<void(transport::Response)> reply) override;

  private:
    SocialCore& core_;
    NowFn now_;
};

}  // namespace tumbora::server
