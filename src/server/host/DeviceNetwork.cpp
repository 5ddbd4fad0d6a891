/*
 * Connects a device's application to one server, and can run such a server inside the same
 * process. Connect gives the room, chat and video clients one shared UDP connector and the
 * back-end and database clients an HTTP channel each, then registers the clients as services of
 * the application. From then on Pump drives the three UDP clients. EmbeddedServer starts a host on
 * loopback whose addresses can be passed to Connect like those of a remote server.
 */
#include "server/host/DeviceNetwork.hpp"

#include <charconv>

#include "platform/protocol/RoomCodec.hpp"
#include <stdexcept>

namespace tumbora::server {

// Text without a colon is taken whole as the host, with the default port. "game" gives game:7350
// for HTTP, game:7351 as the only room address, game:7360 for chat and game:7370 last.
ServerAddresses ServerAddressesFor(std::string_view server) {
    std::string host(server);
    std::uint16_t port = kDefaultHttpPort;
    if (server.find(':') != std::string_view::npos && !transport::ParseHostPort(server, host, port))
        throw std::invalid_argument("not a server address: '" + std::string(server) + "' (host or host:port)");
    if (host.empty() || port > 65535 - 10) throw std::invalid_argument("not a server address: '" + std::string(server) + "'");
    auto at = [&](int offset) { return host + ":" + std::to_string(port + offset); };
    return {at(0), {at(1)}, at(10), at(20)};
}

std::unique_ptr<DeviceNetwork> DeviceNetwork::Connect(engine::Application& app, const ServerAddresses& server,
                                                      clients::RoomClientConfig rooms) {
    // Checked before anything is built, because the random pick below indexes into this list and
    // needs at least one entry.
    if (server.rooms.empty()) throw std::invalid_argument("the server has no room address");
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<DeviceNetwork> net(new DeviceNetwork());
    net->server_ = server;
    transport::UdpHostOptions client;
    // Both limits derive from the largest frame a room server sends, so raising that constant
    // raises them as well.
    client.maxPacketBytes = protocol::RoomLimits::kMaxServerFrameBytes;
    client.maxWaitingBytes = 2 * protocol::RoomLimits::kMaxServerFrameBytes;
    // A device hears every member's events and says far less: one acknowledgement covers what
    // it heard for a while, and mostly rides on its own next message.
    client.ackDelayUs = 100'000;
    net->connector_ = std::make_shared<transport::UdpConnector>(client);
    net->rooms_ = std::make_shared<clients::RoomServiceClient>(app, net->connector_, rooms);
    // The upper bound is exclusive: three room addresses give an index from 0 to 2.
    const int pick = app.random().RangeExclusive(0, static_cast<int>(server.rooms.size()));
    net->rooms_->ServerSettings().Server = server.rooms[static_cast<std::size_t>(pick)];
    // One channel each, so a slow back-end call does not hold up database reads.
    net->backendChannel_ = std::make_shared<transport::HttpRequestChannel>(server.http);
    net->databaseChannel_ = std::make_shared<transport::HttpRequestChannel>(server.http);
    net->backend_ = std::make_shared<clients::BackendServiceClient>(app, net->backendChannel_);
    net->database_ = std::make_shared<clients::DatabaseServiceClient>(app, net->databaseChannel_);
    net->chat_ = std::make_shared<clients::ChatServiceClient>(app, net->connector_, server.chat);
    app.SetService<services::RoomClient>(net->rooms_);
    app.SetService<services::ChatClient>(net->chat_);
    // Video is optional. Without an address `video_` stays null and no VideoEngine is registered,
    // which is why Pump tests the pointer before using it.
    if (!server.video.empty()) {
        net->video_ = std::make_shared<clients::VideoServiceClient>(app, net->connector_, server.video);
        app.SetService<services::VideoEngine>(net->video_);
    }
    app.SetService<services::BackendClient>(net->backend_);
    app.SetService<services::RealtimeDatabase>(net->database_);
    return net;
}

DeviceNetwork::~DeviceNetwork() = default;

void DeviceNetwork::Pump() {
    rooms_->Service();
    chat_->Service();
    if (video_) video_->Service();
}

// Port 0 lets the system choose a free port, so several embedded servers can run side by side. The
// real ports are known only once the host has started; take them from Addresses() instead of
// computing them with ServerAddressesFor.
std::unique_ptr<EmbeddedServer> EmbeddedServer::Start(std::filesystem::path dataDir, std::shared_ptr<spdlog::logger> log) {
    ServerConfig config;
    config.bindAddress = "127.0.0.1";
    config.httpPort = 0;
    config.roomPort = 0;
    config.chatPort = 0;
    config.videoPort = 0;
    config.roomHosts = 1;  // one device and perhaps a few more
    config.dataDir = std::move(dataDir);
    config.logLevel = "warn";
    std::unique_ptr<EmbeddedServer> server(new EmbeddedServer());
    server->host_ = std::make_unique<ServerHost>(std::move(config), std::move(log));
    // If this throws, the unique_ptr destroys the host on the way out and the caller receives no
    // half-started server.
    server->host_->Start();
    return server;
}

}  // namespace tumbora::server
