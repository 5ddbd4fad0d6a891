#pragma once
// A device on the real network: its room and chat clients over our UDP links, its back-end,
// realtime database and social network clients over HTTP, all pointed at one server (remote, or
// embedded in the same process on loopback) and registered as the device's services. The program
// calls Pump() before and after every frame, also while the application is paused, as the
// simulation world does for its devices.
//
// On a node of a cluster (its /health names the node and the other nodes), the device keeps the
// list from its node's last /health answer (asked again every kHealthRefreshSeconds). When the
// node seems gone (the room link timed out, or an HTTP request got no answer) it asks the node's
// /health; if that gets no answer either, it asks the listed nodes' /health in turn, the logins'
// pauses between tries, and moves every link to the first that answers: the room client's
// server, the chat and video servers, the HTTP channels, and that node's link key. Nothing
// carried over: the game's own handling of the lost connection signs in again, through the new
// node. A device on a single server does none of this.
//
//   auto server = EmbeddedServer::Start(dataDir);  // EmbeddedServer.hpp
//   auto net = DeviceNetwork::Connect(app, server->Addresses());  // or ServerAddressesFor("host")
//   loop: net->Pump(); app.Frame(); net->Pump();
#include <functional>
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
class ServerLookup;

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
    std::shared_ptr<transport::RequestChannel> backend() const;
    // The server the links point at now (another node after a move), with its node list.
    const ServerAddresses& server() const { return server_; }
    // Nodes this device moved to since it started.
    int moves() const { return moves_; }
    // Checks of its node's /health since it started, answered or not.
    int healthChecks() const { return healthChecks_; }

    // Moves the room, chat and video clients' bytes; asks /health when a check is due.
    void Pump();
    // The device drops off the network without a word (fault tests).
    void CutOff();

    static constexpr double kHealthRefreshSeconds = 30;

  private:
    class NodeChannel;
    class NodeConnector;
    class RoomWatch;
    DeviceNetwork() = default;
    // Something went unanswered: is the node still there?
    void Suspect();
    void AskHealth();
    void HealthAnswered(const transport::Response& answer);
    void LookForAnotherNode();
    void MoveTo(const ServerAddresses& node);
    double Now() const;

    engine::Application* app_ = nullptr;
    ServerAddresses server_;
    std::shared_ptr<NodeConnector> connector_;
    std::shared_ptr<clients::RoomServiceClient> rooms_;
    std::shared_ptr<clients::ChatServiceClient> chat_;
    std::shared_ptr<clients::VideoServiceClient> video_;
    std::shared_ptr<NodeChannel> backendChannel_, databaseChannel_, adsChannel_;
    std::shared_ptr<clients::BackendServiceClient> backend_;
    std::shared_ptr<clients::DatabaseServiceClient> database_;
    std::shared_ptr<NodeChannel> socialChannel_;
    std::shared_ptr<clients::SocialServiceClient> social_;
    std::shared_ptr<clients::AdsServiceClient> ads_;

    // Leaving a node that stopped answering (only on a node of a cluster).
    enum class Watch { Idle, Asking, Moving };
    Watch watch_ = Watch::Idle;
    std::unique_ptr<RoomWatch> roomWatch_;
    std::shared_ptr<transport::HttpRequestChannel> probe_;  // the node's /health
    double refreshAt_ = 0;
    std::unique_ptr<ServerLookup> lookup_;
    std::function<void()> askAgain_;  // the next node's /health, due at askAt_
    double askAt_ = 0;
    int unanswered_ = 0;
    int moves_ = 0;
    int healthChecks_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tumbora::client
