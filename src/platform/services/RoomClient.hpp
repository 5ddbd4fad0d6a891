#pragma once
// The room service as the game's components call it. Requests are sent without waiting and
// return whether they could be sent; results arrive later as callbacks, always on the device's
// main thread, through its inbox.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/services/RoomTypes.hpp"

namespace tumbora::services {

// Callback targets: override what you need. A target must be removed before it is destroyed.
class RoomCallbacks {
  public:
    virtual ~RoomCallbacks() = default;
    virtual void OnConnectedToMaster() {}
    virtual void OnJoinedLobby() {}
    virtual void OnLeftLobby() {}
    virtual void OnRoomListUpdate(const std::vector<RoomInfo>& /*roomList*/) {}
    virtual void OnCreatedRoom() {}
    virtual void OnCreateRoomFailed(int /*returnCode*/, const std::string& /*message*/) {}
    virtual void OnJoinedRoom() {}
    virtual void OnJoinRoomFailed(int /*returnCode*/, const std::string& /*message*/) {}
    virtual void OnJoinRandomFailed(int /*returnCode*/, const std::string& /*message*/) {}
    // The answer to FindRoom: the room as the lobby would list it, or why there is none.
    virtual void OnRoomFound(const RoomInfo& /*room*/) {}
    virtual void OnFindRoomFailed(const std::string& /*roomName*/, int /*returnCode*/,
                                  const std::string& /*message*/) {}
    virtual void OnPlayerEnteredRoom(const Player& /*newPlayer*/) {}
    // A member left for good, or became inactive (`otherPlayer.IsInactive`).
    virtual void OnPlayerLeftRoom(const Player& /*otherPlayer*/) {}
    virtual void OnMasterClientSwitched(const Player& /*newMasterClient*/) {}
    virtual void OnLeftRoom() {}
    virtual void OnDisconnected(DisconnectCause /*cause*/) {}
};

class RoomClient {
  public:
    using EventListener = std::function<void(const EventData&)>;
    using StateListener = std::function<void(ClientState from, ClientState to)>;

    virtual ~RoomClient() = default;

    // ---- settings, read when connecting
    virtual AuthenticationValues& AuthValues() = 0;
    virtual AppSettings& ServerSettings() = 0;
    virtual void SetNickName(std::string nickName) = 0;
    virtual const std::string& NickName() const = 0;
    virtual void SetGameVersion(std::string version) = 0;
    virtual const std::string& GameVersion() const = 0;
    // How long the link is held while the application is paused, in seconds; then it is dropped.
    virtual void SetKeepAliveInBackground(double seconds) = 0;
    virtual double KeepAliveInBackground() const = 0;

    // ---- connection
    virtual bool ConnectUsingSettings() = 0;
    virtual bool Reconnect() = 0;
    // Connects again and takes back the seat in the room the client dropped out of.
    virtual bool ReconnectAndRejoin() = 0;
    virtual void Disconnect() = 0;
    virtual ClientState State() const = 0;
    virtual PeerStateValue PeerState() const = 0;
    virtual bool IsConnected() const = 0;
    virtual bool IsConnectedAndReady() const = 0;
    // Sends the queued requests now instead of at the next service step.
    virtual bool SendOutgoingCommands() = 0;

    // ---- the default lobby
    virtual bool JoinLobby() = 0;
    virtual bool LeaveLobby() = 0;
    virtual bool InLobby() const = 0;

    // ---- rooms
    virtual bool JoinRandomRoom(const Hashtable& expectedCustomRoomProperties,
                                int expectedMaxPlayers) = 0;
    // An empty name lets the service pick a unique one.
    virtual bool CreateRoom(const std::string& roomName, const RoomOptions& options) = 0;
    virtual bool JoinRoom(const std::string& roomName) = 0;
    // Asks for the one room with exactly this name, listed in the lobby or not (a private room's
    // code); the answer comes as OnRoomFound or OnFindRoomFailed.
    virtual bool FindRoom(const std::string& roomName) = 0;
    virtual bool RejoinRoom(const std::string& roomName) = 0;
    // An inactive member keeps its seat for the room's player time-to-live.
    virtual bool LeaveRoom(bool becomeInactive) = 0;
    virtual bool InRoom() const = 0;
    virtual const Room* CurrentRoom() const = 0;
    virtual const Player& LocalPlayer() const = 0;
    virtual bool IsMasterClient() const = 0;
    virtual bool SetRoomIsOpen(bool open) = 0;
    virtual bool SetRoomIsVisible(bool visible) = 0;
    virtual bool RaiseEvent(std::uint8_t eventCode, const EventContent& content,
                            const RaiseEventOptions& options, const SendOptions& sendOptions) = 0;

    // ---- callbacks
    virtual void AddCallbackTarget(RoomCallbacks* target) = 0;
    virtual void RemoveCallbackTarget(RoomCallbacks* target) = 0;
    // Listener handles are positive; removing an unknown one does nothing.
    virtual int AddEventListener(EventListener listener) = 0;
    virtual void RemoveEventListener(int handle) = 0;
    virtual int AddStateChangedListener(StateListener listener) = 0;
    virtual void RemoveStateChangedListener(int handle) = 0;
};

}  // namespace tumbora::services
