#pragma once
// A device on the real network: its room and chat clients over our UDP links, its back-end,
// realtime database and social network clients over HTTP, all pointed at one server (remote, or
// embedded in the same process on loopback) and registered as the device's services. The program
// calls Pump() before and after every frame, also while the application is paused, as the
// simulation world does for its devices.
//
//   auto server = EmbeddedServer::Start(dataDir);  // EmbeddedServer.hpp
//   auto net = DeviceNetwork::Connect(app, server->Addresses());  // or ServerAddressesFor("host")
//   loop: net->Pump(); app.Frame(); net->Pump();
#include <memory>
#include <string>
#include <string_view>

#include "platform/clients/AdsServiceClient.hpp"
#include "platform/clients/BackendServiceClient.hpp"
#include "platform/clients/ChatServiceClient.hpp"
#include "platform/clients/DatabaseServiceClient.hpp"
#include "platform/clients/RoomServiceClient.hpp"
#include "platform/clients/SocialServiceClient.hpp"
#include "platform/clients/VideoServiceClient.hpp"
#include "platform/engine/Application.hpp"
#include "platform/protocol/ServerHealth.hpp"
#include "platform/transport/HttpChannel.hpp"
#include "platform/transport/UdpLinks.hpp"

namespace tumbora::client {

using protocol::ServerAddresses;

// The addresses of a server given as "host" or "host:httpPort" (the default HTTP port when
// none is given), with the room, chat and video ports its /health answer names, at the host
// given. Throws std::invalid_argument for an address that is not one and std::runtime_error
// when no server answers there.
ServerAddresses ServerAddressesFor(std::string_view server);

// The two halves of ServerAddressesFor, for a device that asks again until a server answers
// (ServerLookup.hpp): the host and "host:httpPort" of an address (std::invalid_argument for one
// that is not), and the addresses a /health answer names at that host (std::runtime_error for a
// missing or unusable answer).
struct ServerHttpAddress {
    std::string host, http;
};
ServerHttpAddress ParseServerAddress(std::string_view server);
ServerAddresses AddressesFromHealth(const ServerHttpAddress& server,
                                    const transport::Response& answer);

class DeviceNetwork {
  public:
    // Registers the clients as the device's services (RoomClient, ChatClient, VideoEngine,
    // BackendClient, RealtimeDatabase, SocialNetwork, Advertising). The room client's server is one
    // of the room addresses, picked by the device's random numbers, which spreads devices over the
    // ports.
    static std::unique_ptr<DeviceNetwork> Connect(engine::Application& app,
                                                  const ServerAddresses& server,
                                                  clients::RoomClientConfig rooms = {});
    ~DeviceNetwork();

    clients::RoomServiceClient& rooms() { return *rooms_; }
    clients::ChatServiceClient& chat() { return *chat_; }
    clients::VideoServiceClient& video() { return *video_; }
    // The HTTP channel the back-end and database clients use, for requests of one's own.
    std::shared_ptr<transport::RequestChannel> backend() const { return backendChannel_; }
    const ServerAddresses& server() const { return server_; }

    // Moves the room, chat and video clients' bytes.
    void Pump();
    // The device drops off the network without a word (fault tests).
    void CutOff() { connector_->Halt(); }

  private:
    DeviceNetwork() = default;
    ServerAddresses server_;
    std::shared_ptr<transport::UdpConnector> connector_;
    std::shared_ptr<clients::RoomServiceClient> rooms_;
    std::shared_ptr<clients::ChatServiceClient> chat_;
    std::shared_ptr<clients::VideoServiceClient> video_;
    std::shared_ptr<transport::HttpRequestChannel> backendChannel_, databaseChannel_, adsChannel_;
    std::shared_ptr<clients::BackendServiceClient> backend_;
    std::shared_ptr<clients::DatabaseServiceClient> database_;
    std::shared_ptr<transport::HttpRequestChannel> socialChannel_;
    std::shared_ptr<clients::SocialServiceClient> social_;
    std::shared_ptr<clients::AdsServiceClient> ads_;
};

}  // namespace tumbora::client
