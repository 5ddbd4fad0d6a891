#pragma once
// The game's realtime database client: GET and PUT of kDatabasePathPrefix + the node's path
// (keys percent-encoded) over a RequestChannel, with the player's id and realtime token in the
// query. Results are applied on the device's main thread, through its inbox.
#include <memory>
#include <string>

#include "platform/engine/Application.hpp"
#include "platform/services/RealtimeDatabase.hpp"
#include "platform/transport/RequestChannel.hpp"

namespace tumbora::clients {

class DatabaseServiceClient final : public services::RealtimeDatabase {
  public:
    DatabaseServiceClient(engine::Application& app,
                          std::shared_ptr<transport::RequestChannel> channel);
    DatabaseServiceClient(const DatabaseServiceClient&) = delete;
    DatabaseServiceClient& operator=(const DatabaseServiceClient&) = delete;

    void SetCredentials(const std::string& userId, const std::string& token) override;
    void GetValue(const std::string& path,
                  std::function<void(const services::DatabaseReadResult&)> done) override;
    void SetRawJsonValue(const std::string& path, const std::string& json,
                         std::function<void(const services::DatabaseWriteResult&)> done) override;

  private:
    std::string Target(const std::string& path) const;
    // Sends and hands the answer to `apply` on the main thread.
    void Send(std::string method, const std::string& path, std::string body,
              std::function<void(const transport::Response&)> apply);

    engine::Application& app_;
    std::shared_ptr<transport::RequestChannel> channel_;
    std::string userId_;
    std::string token_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tumbora::clients
