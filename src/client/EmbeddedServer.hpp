#pragma once
// The whole server inside the client process, on free loopback ports, reached over the same
// network path as a remote one (DeviceNetwork::Connect with its Addresses()).
#include <spdlog/logger.h>

#include <filesystem>
#include <memory>

#include "server/host/ServerHost.hpp"

namespace tumbora::client {

class EmbeddedServer {
  public:
    // Throws what ServerHost::Start throws.
    static std::unique_ptr<EmbeddedServer> Start(std::filesystem::path dataDir,
                                                 std::shared_ptr<spdlog::logger> log = nullptr);
    server::ServerAddresses Addresses() const { return host_->Addresses(); }
    server::ServerHost& host() { return *host_; }

  private:
    std::unique_ptr<server::ServerHost> host_;
};

}  // namespace tumbora::client
