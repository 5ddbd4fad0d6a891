#pragma once
// The advert service behind request/response transports: POST kAdsPathPrefix + Load, Shown or
// Finished (wire forms in platform/protocol/AdsJson.hpp).
#include "platform/transport/RequestChannel.hpp"
#include "server/ads/AdsCore.hpp"

namespace tumbora::server {

class AdsRoutes final : public transport::RequestHandler {
  public:
    explicit AdsRoutes(AdsCore& core) : core_(core) {}
    void Handle(const transport::Request& request,
                std::function<void(transport::Response)> reply) override;

  private:
    AdsCore& core_;
};

// The counts as Prometheus text, one line per unit and counter.
std::string AdsMetricsText(const AdsCore& core);

}  // namespace tumbora::server
