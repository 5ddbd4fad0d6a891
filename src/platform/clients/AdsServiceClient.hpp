/*
 * Callers get each outcome through the callback they pass in, provided the client still exists
 * when the answer is applied.
 */
#pragma once
// The advertising client: the house advert service's operations (platform/protocol/AdsJson.hpp)
// over a RequestChannel, answers applied on the device's main thread.
#include <memory>

#include "platform/engine/Application.hpp"
#include "platform/services/Advertising.hpp"
#include "platform/transport/RequestChannel.hpp"

namespace tumbora::clients {

class AdsServiceClient final : public services::Advertising {
  public:
    AdsServiceClient(engine::Application& app, std::shared_ptr<transport::RequestChannel> channel);
    // A copy would share alive_, and the token would then outlive the client whose requests it
    // guards.
    AdsServiceClient(const AdsServiceClient&) = delete;
    AdsServiceClient& operator=(const AdsServiceClient&) = delete;

    void Load(services::AdFormat format, const std::string& unit,
              std::function<void(const services::AdLoadResult&)> done) override;
    void ReportShown(const std::string& view,
                     std::function<void(const std::string& error)> done) override;
    void ReportFinished(const std::string& view,
                        std::function<void(bool rewarded, const std::string& error)> done) override;

  private:
    void Send(const std::string& operation, std::string body,
              std::function<void(const transport::Response&)> apply);

    // Held by reference and used again when a response arrives, so the application must outlive
    // pending requests.
    engine::Application& app_;
    std::shared_ptr<transport::RequestChannel> channel_;
    // Only its lifetime matters, not the value: pending answers hold weak references that expire
    // with the client.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tumbora::clients
