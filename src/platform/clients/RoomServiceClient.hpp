#pragma once
// The game's one room service client, speaking the room protocol over a byte link.
//
// Two sides, both on the device's main thread:
//  - Service() moves bytes: it reads what arrived, notices time-outs and the background
//    keep-alive, answers with pings, and sends queued requests. The device's loop calls it every
//    pass, also while the application is paused (the way a phone keeps a link up in the
//    background for a while).
//  - What arrives is posted to the device's inbox and applied there, at the start of a frame:
//    the client's state, its room and the callbacks change together, between frames.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Application.hpp"
#include "platform/protocol/room.pb.h"
#include "platform/services/RoomClient.hpp"
#include "platform/transport/Link.hpp"

namespace tumbora::clients {

struct RoomClientConfig {
    double connectTimeout = 10;     // seconds for the link to open and the server to accept us
    double disconnectTimeout = 10;  // seconds of silence from the server before giving up
    double pingInterval = 1;        // seconds between pings
    double keepAliveInBackground = 60;
};

class RoomServiceClient final : public services::RoomClient {
  public:
    RoomServiceClient(engine::Application& app, std::shared_ptr<transport::Connector> connector,
                      RoomClientConfig config = {});
    ~RoomServiceClient() override;
    RoomServiceClient(const RoomServiceClient&) = delete;
    RoomServiceClient& operator=(const RoomServiceClient&) = delete;

    void Service();

    services::AuthenticationValues& AuthValues() override { return auth_; }
    services::AppSettings& ServerSettings() override { return settings_; }
    void SetNickName(std::string nickName) override { nickName_ = std::move(nickName); }
    const std::string& NickName() const override { return nickName_; }
    void SetGameVersion(std::string version) override { gameVersion_ = std::move(version); }
    const std::string& GameVersion() const override { return gameVersion_; }
    void SetKeepAliveInBackground(double seconds) override { keepAlive_ = seconds; }
    double KeepAliveInBackground() const override { return keepAlive_; }

    bool ConnectUsingSettings() override;
    bool Reconnect() override;
    bool ReconnectAndRejoin() override;
    void Disconnect() override;
    services::ClientState State() const override { return state_; }
    services::PeerStateValue PeerState() const override;
    bool IsConnected() const override { return PeerState() == services::PeerStateValue::Connected; }
    bool IsConnectedAndReady() const override;
    bool SendOutgoingCommands() override;

    bool JoinLobby() override;
    bool LeaveLobby() override;
    bool InLobby() const override { return inLobby_; }

    bool JoinRandomRoom(const services::Hashtable& expected, int expectedMaxPlayers) override;
    bool CreateRoom(const std::string& roomName, const services::RoomOptions& options) override;
    bool JoinRoom(const std::string& roomName) override;
    bool FindRoom(const std::string& roomName) override;
    bool RejoinRoom(const std::string& roomName) override;
    bool LeaveRoom(bool becomeInactive) override;
    bool InRoom() const override {
        return state_ == services::ClientState::Joined && room_.has_value();
    }
    const services::Room* CurrentRoom() const override { return room_ ? &*room_ : nullptr; }
    const services::Player& LocalPlayer() const override;
    bool IsMasterClient() const override;
    bool SetRoomIsOpen(bool open) override;
    bool SetRoomIsVisible(bool visible) override;
    bool RaiseEvent(std::uint8_t eventCode, const services::EventContent& content,
                    const services::RaiseEventOptions& options,
                    const services::SendOptions& sendOptions) override;

    void AddCallbackTarget(services::RoomCallbacks* target) override;
    void RemoveCallbackTarget(services::RoomCallbacks* target) override;
    int AddEventListener(EventListener listener) override;
    void RemoveEventListener(int handle) override;
    int AddStateChangedListener(StateListener listener) override;
    void RemoveStateChangedListener(int handle) override;

  private:
    using Frame = protocol::room::RoomClientFrame;
    using ServerFrame = protocol::room::RoomServerFrame;
    enum class Request { Create, Join, Rejoin, RejoinOnConnect, JoinRandom, Find, Other };

    // link side (RoomServiceLink.cpp)
    bool OpenLink(bool rejoin, const std::string& address);
    void OnLinkOpened();
    void OnMessage(const std::string& bytes);
    void DropLink(services::DisconnectCause cause, bool tellServer);
    void Queue(Frame frame, Request kind);
    double Now() const;

    // main-thread side (RoomServiceClient.cpp)
    void Post(std::function<void()> work);
    void Apply(const ServerFrame& frame);
    void ApplyConnected();
    void ApplyJoined(const protocol::room::JoinedRoom& joined);
    void ApplyMoved(const protocol::room::RoomMoved& moved);
    void ApplyLeft();
    void ApplyResult(const protocol::room::RoomResult& result);
    void ApplyPlayerLeft(const protocol::room::PlayerLeft& left);
    void ApplyMaster(int actor);
    void LinkLost(services::DisconnectCause cause, bool wasInRoom);
    void SetState(services::ClientState state);
    bool CanMatch() const;
    template <class F>
    void Notify(F call);

    engine::Application& app_;
    std::shared_ptr<transport::Connector> connector_;
    RoomClientConfig config_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // guards work left in the inbox

    services::AuthenticationValues auth_;
    services::AppSettings settings_;
    std::string nickName_;
    std::string gameVersion_;
    double keepAlive_;

    // link side
    std::shared_ptr<transport::Link> link_;
    std::vector<std::string> outgoing_;
    double linkStarted_ = 0;
    double lastHeard_ = 0;
    double lastPing_ = 0;
    bool paused_ = false;
    double pausedAt_ = 0;
    std::optional<services::DisconnectCause> serverReason_;  // named by the server before it closed
    // The node the link goes to: the settings' server, or the node of a cluster that hosts the
    // room the client was sent to (where a rejoin goes back to).
    std::string linkServer_;
    bool moving_ = false;  // the link moves to another node for a create or join

    // main-thread side
    services::ClientState state_ = services::ClientState::PeerCreated;
    bool inLobby_ = false;
    bool everConnected_ = false;
    bool rejoinOnConnect_ = false;
    std::optional<services::Room> room_;
    std::string lastRoomName_;
    int localActor_ = -1;
    mutable services::Player localPlayer_;
    std::uint32_t nextRequest_ = 0;
    std::map<std::uint32_t, Request> pending_;
    std::map<std::uint32_t, std::string> finding_;  // room names asked for, by request id
    std::map<std::uint32_t, Frame> asked_;          // creates and joins, to send again after a move

    std::vector<services::RoomCallbacks*> targets_;
    std::map<int, EventListener> eventListeners_;
    std::map<int, StateListener> stateListeners_;
    int nextHandle_ = 0;
};

}  // namespace tumbora::clients
