#pragma once
// A device on the real network: its room client over ENet, and HTTP request channels for the
// back-end and the realtime database, all pointed at one server (remote, or embedded in the
// same process on loopback). The program calls Pump() before and after every frame, also
// while the application is paused, as the simulation world does for its devices.
//
//   auto server = EmbeddedServer::Start(dataDir);            // or ServerAddressesFor("host")
//   auto net = DeviceNetwork::Connect(app, server->Addresses());
//   loop: net->Pump(); app.Frame(); net->Pump();
#include <memory>
#include <string>
#include <string_view>

#include "platform/clients/RoomServiceClient.hpp"
#include "platform/engine/Application.hpp"
#include "platform/transport/EnetLinks.hpp"
#include "platform/transport/HttpChannel.hpp"
#include "server/host/ServerHost.hpp"

namespace tumbora::server {

inline constexpr std::uint16_t kDefaultHttpPort = 7350;

// The addresses of a server given as "host" or "host:httpPort", with the ports laid out as the
// server's defaults lay them: rooms on the HTTP port + 1, chat on the HTTP port + 10.
// Throws std::invalid_argument for an address that is not one.
ServerAddresses ServerAddressesFor(std::string_view server);

class DeviceNetwork {
public:
    // Registers the room client as the device's services::RoomClient, its server one of the room
    // addresses (picked by the device's random numbers, which spreads devices over the ports).
    static std::unique_ptr<DeviceNetwork> Connect(engine::Application& app, const ServerAddresses& server,
                                                  clients::RoomClientConfig rooms = {});
    ~DeviceNetwork();

    clients::RoomServiceClient& rooms() { return *rooms_; }
    std::shared_ptr<transport::RequestChannel> backend() const { return backend_; }
    std::shared_ptr<transport::RequestChannel> database() const { return database_; }
    // For the chat client: the device's ENet host and the chat service's address.
    std::shared_ptr<transport::EnetConnector> connector() const { return connector_; }
    const ServerAddresses& server() const { return server_; }

    // Moves the room client's bytes.
    void Pump();
    // The device drops off the network without a word (fault tests).
    void CutOff() { connector_->Halt(); }

private:
    DeviceNetwork() = default;
    ServerAddresses server_;
    std::shared_ptr<transport::EnetConnector> connector_;
    std::shared_ptr<clients::RoomServiceClient> rooms_;
    std::shared_ptr<transport::HttpRequestChannel> backend_, database_;
};

// The whole server inside the client process, on free loopback ports, over the same network
// path as a remote one.
class EmbeddedServer {
public:
    // Throws what ServerHost::Start throws.
    static std::unique_ptr<EmbeddedServer> Start(std::filesystem::path dataDir,
                                                 std::shared_ptr<spdlog::logger> log = nullptr);
    ServerAddresses Addresses() const { return host_->Addresses(); }
    ServerHost& host() { return *host_; }

private:
    std::unique_ptr<ServerHost> host_;
};

}  // namespace tumbora::server
