/*
 * Fills in a configuration for a small local server, starts a host with it and gives the running
 * server to the caller.
 */
#include "client/EmbeddedServer.hpp"

namespace tumbora::client {

std::unique_ptr<EmbeddedServer> EmbeddedServer::Start(std::filesystem::path dataDir,
                                                      std::shared_ptr<spdlog::logger> log) {
    server::ServerConfig config;
    config.bindAddress = "127.0.0.1";
    // Port 0 lets the system pick a free port, so the real numbers exist only after the start.
    config.httpPort = 0;
    config.roomPort = 0;
    config.chatPort = 0;
    config.videoPort = 0;
    config.roomHosts = 1;  // one device and perhaps a few more
    config.dataDir = std::move(dataDir);
    config.logLevel = "warn";
    std::unique_ptr<EmbeddedServer> embedded(new EmbeddedServer());
    embedded->host_ = std::make_unique<server::ServerHost>(std::move(config), std::move(log));
    embedded->host_->Start();
    return embedded;
}

}  // namespace tumbora::client
