#include "client/DeviceNetwork.hpp"

#include <chrono>
#include <stdexcept>

#include "platform/protocol/RoomCodec.hpp"
#include "server/host/ServerConfig.hpp"

namespace tumbora::client {

ServerHttpAddress ParseServerAddress(std::string_view address) {
    std::string host(address);
    std::uint16_t port = server::DefaultPorts::kHttp;
    if (address.find(':') != std::string_view::npos &&
        !transport::ParseHostPort(address, host, port))
        throw std::invalid_argument("not a server address: '" + std::string(address) +
                                    "' (host or host:port)");
    if (host.empty())
        throw std::invalid_argument("not a server address: '" + std::string(address) + "'");
    return {host, host + ":" + std::to_string(port)};
}

ServerAddresses AddressesFromHealth(const ServerHttpAddress& server,
                                    const transport::Response& answer) {
    if (answer.status != 200)
        throw std::runtime_error("no server answers at " + server.http +
                                 (answer.error.empty() ? "" : " (" + answer.error + ")"));
    const auto health = protocol::ParseHealth(answer.body);
    if (!health)
        throw std::runtime_error("the server at " + server.http + " gave no usable /health answer");
    // The ports as the server bound them, at the host this device reaches it by.
    return protocol::AddressesAt(server.host, health->ports, health->linkKey);
}

ServerAddresses ServerAddressesFor(std::string_view address) {
    const ServerHttpAddress server = ParseServerAddress(address);
    return AddressesFromHealth(server, transport::HttpGet(server.http, "/health"));
}

std::unique_ptr<DeviceNetwork> DeviceNetwork::Connect(engine::Application& app,
                                                      const ServerAddresses& server,
                                                      clients::RoomClientConfig rooms) {
    if (server.rooms.empty()) throw std::invalid_argument("the server has no room address");
    std::unique_ptr<DeviceNetwork> net(new DeviceNetwork());
    net->server_ = server;
    transport::UdpHostOptions client;
    client.maxPacketBytes = protocol::RoomLimits::kMaxServerFrameBytes;
    client.maxWaitingBytes = 2 * protocol::RoomLimits::kMaxServerFrameBytes;
    // A device hears every member's events and says far less: one acknowledgement covers what
    // it heard for a while, and mostly rides on its own next message.
    client.ackDelayUs = 100'000;
    // Links only to the key the server's /health shows.
    if (auto key = protocol::LinkKeyBytes(server.linkKey)) client.serverLinkKey = *key;
    net->connector_ = std::make_shared<transport::UdpConnector>(client);
    net->rooms_ = std::make_shared<clients::RoomServiceClient>(app, net->connector_, rooms);
    const int pick = app.random().RangeExclusive(0, static_cast<int>(server.rooms.size()));
    net->rooms_->ServerSettings().Server = server.rooms[static_cast<std::size_t>(pick)];
    // One channel each, so a slow back-end call does not hold up database reads.
    net->backendChannel_ = std::make_shared<transport::HttpRequestChannel>(server.http);
    net->databaseChannel_ = std::make_shared<transport::HttpRequestChannel>(server.http);
    net->backend_ = std::make_shared<clients::BackendServiceClient>(app, net->backendChannel_);
    net->database_ = std::make_shared<clients::DatabaseServiceClient>(app, net->databaseChannel_);
    net->socialChannel_ = std::make_shared<transport::HttpRequestChannel>(server.http);
    net->social_ = std::make_shared<clients::SocialServiceClient>(app, net->socialChannel_);
    net->chat_ = std::make_shared<clients::ChatServiceClient>(app, net->connector_, server.chat);
    app.SetService<services::RoomClient>(net->rooms_);
    app.SetService<services::ChatClient>(net->chat_);
    if (!server.video.empty()) {
        clients::VideoClientConfig video;
        video.useCamera = true;
        // Capture stamps on the wall clock: two programs on one machine (or on machines whose
        // clocks agree) measure the picture's delay from one's capture to the other's screen.
        video.mediaClockMs = [] {
            return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
        };
        net->video_ = std::make_shared<clients::VideoServiceClient>(app, net->connector_,
                                                                    server.video, video);
        app.SetService<services::VideoEngine>(net->video_);
    }
    app.SetService<services::BackendClient>(net->backend_);
    app.SetService<services::RealtimeDatabase>(net->database_);
    app.SetService<services::SocialNetwork>(net->social_);
    net->adsChannel_ = std::make_shared<transport::HttpRequestChannel>(server.http);
    net->ads_ = std::make_shared<clients::AdsServiceClient>(app, net->adsChannel_);
    app.SetService<services::Advertising>(net->ads_);
    return net;
}

DeviceNetwork::~DeviceNetwork() = default;

void DeviceNetwork::Pump() {
    rooms_->Service();
    chat_->Service();
    if (video_) video_->Service();
}

}  // namespace tumbora::client
