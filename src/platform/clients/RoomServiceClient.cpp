// The main-thread side of the room client: requests, the state they lead to, and the callbacks.
#include "platform/clients/RoomServiceClient.hpp"

#include <algorithm>

#include "platform/clients/RoomWire.hpp"
#include "platform/protocol/RoomCodec.hpp"

namespace tumbora::clients {

using services::ClientState;
using services::DisconnectCause;
namespace pb = protocol::room;

RoomServiceClient::RoomServiceClient(engine::Application& app,
                                     std::shared_ptr<transport::Connector> connector,
                                     RoomClientConfig config)
    : app_(app),
      connector_(std::move(connector)),
      config_(config),
      keepAlive_(config.keepAliveInBackground) {
    // The application may still call this listener after the client is gone; the expired token
    // then stops it before it touches any member. pausedAt_ is stamped only on entering the pause,
    // and Service() reads it only while paused_ is set.
    app_.AddPauseListener([this, alive = std::weak_ptr<int>(alive_)](bool paused) {
        if (alive.expired()) return;
        paused_ = paused;
        if (paused) pausedAt_ = Now();
    });
}

// Closes the link without any callback: work still in the inbox finds alive_ expired and does
// nothing.
RoomServiceClient::~RoomServiceClient() {
    if (link_) link_->Close();
}

// Work is tied to the client's lifetime through the weak token, so lambdas passed here may capture
// `this`.
void RoomServiceClient::Post(std::function<void()> work) {
    app_.Post([alive = std::weak_ptr<int>(alive_), work = std::move(work)] {
        if (!alive.expired()) work();
    });
}

// ---- state

services::PeerStateValue RoomServiceClient::PeerState() const {
    switch (state_) {
        case ClientState::PeerCreated:
        case ClientState::Disconnected:
            return services::PeerStateValue::Disconnected;
        case ClientState::ConnectingToMasterServer:
            return services::PeerStateValue::Connecting;
        case ClientState::Disconnecting:
            return services::PeerStateValue::Disconnecting;
        // Authenticating, Joining, Leaving and the lobby states all count as connected at this
        // level, since the link is up. IsConnectedAndReady() is the narrower test.
        default:
            return services::PeerStateValue::Connected;
    }
}

// True only in the resting states. While a join or leave is under way this is false although
// IsConnected() is true.
bool RoomServiceClient::IsConnectedAndReady() const {
    return state_ == ClientState::ConnectedToMasterServer || state_ == ClientState::JoinedLobby ||
           state_ == ClientState::Joined;
}

void RoomServiceClient::SetState(ClientState state) {
    // Setting the current state again is not a change, so listeners hear nothing.
    if (state == state_) return;
    const ClientState from = state_;
    state_ = state;
    app_.log().debug("rooms: {} -> {}", services::ToString(from), services::ToString(state));
    // Listeners may add or remove listeners while they run. The copy keeps the loop valid, and the
    // count() check skips a listener removed by an earlier one.
    auto listeners = stateListeners_;
    for (auto& [handle, listener] : listeners)
        if (stateListeners_.count(handle)) listener(from, state);
}

// The common condition for find, create and join requests. JoiningLobby is accepted, so a caller
// need not wait for the lobby; Joining is not, so a second create or join is refused until the
// first is answered.
bool RoomServiceClient::CanMatch() const {
    return link_ && (state_ == ClientState::ConnectedToMasterServer ||
                     state_ == ClientState::JoiningLobby || state_ == ClientState::JoinedLobby);
}

// Rebuilt on every call into one mutable member, so the returned reference shows new values after
// the next call. Copy it to keep a snapshot. The actor number is -1 outside a room.
const services::Player& RoomServiceClient::LocalPlayer() const {
    localPlayer_.ActorNumber = InRoom() ? localActor_ : -1;
    localPlayer_.NickName = nickName_;
    localPlayer_.UserId = auth_.UserId;
    localPlayer_.IsLocal = true;
    localPlayer_.IsInactive = false;
    localPlayer_.IsMasterClient = IsMasterClient();
    return localPlayer_;
}

bool RoomServiceClient::IsMasterClient() const {
    return InRoom() && room_->MasterClientId == localActor_;
}

// ---- requests

bool RoomServiceClient::JoinLobby() {
    // Being in the lobby, or already on the way there, counts as success and sends no second
    // request.
    if (inLobby_ || state_ == ClientState::JoiningLobby) return true;
    if (!link_ || state_ != ClientState::ConnectedToMasterServer) return false;
    Frame f;
    f.mutable_join_lobby();
    Queue(f, Request::Other);
    SetState(ClientState::JoiningLobby);
    return true;
}

// inLobby_ stays true until the server confirms with LobbyLeft.
bool RoomServiceClient::LeaveLobby() {
    if (!link_ || !inLobby_) return false;
    Frame f;
    f.mutable_leave_lobby();
    Queue(f, Request::Other);
    return true;
}

// Like the other requests, true means only that the request was queued. The outcome comes later,
// as OnJoinedRoom or OnJoinRandomFailed, or as OnDisconnected if the link is lost first.
bool RoomServiceClient::JoinRandomRoom(const services::Hashtable& expected,
                                       int expectedMaxPlayers) {
    if (!CanMatch()) return false;
    Frame f;
    auto* j = f.mutable_join_random_room();
    ToWire(expected, *j->mutable_expected_properties());
    j->set_expected_max_players(expectedMaxPlayers);
    j->set_nick_name(nickName_);
    Queue(f, Request::JoinRandom);
    SetState(ClientState::Joining);
    return true;
}

bool RoomServiceClient::CreateRoom(const std::string& roomName,
                                   const services::RoomOptions& options) {
    if (!CanMatch()) return false;
    Frame f;
    auto* c = f.mutable_create_room();
    c->set_name(roomName);
    ToWire(options, *c->mutable_options());
    c->set_nick_name(nickName_);
    Queue(f, Request::Create);
    // Set at once rather than on the answer, so that CanMatch() refuses further matchmaking
    // meanwhile. ApplyJoined, ApplyResult or LinkLost ends this state.
    SetState(ClientState::Joining);
    return true;
}

bool RoomServiceClient::JoinRoom(const std::string& roomName) {
    if (!CanMatch()) return false;
    Frame f;
    f.mutable_join_room()->set_name(roomName);
    f.mutable_join_room()->set_nick_name(nickName_);
    Queue(f, Request::Join);
    SetState(ClientState::Joining);
    return true;
}

// Looking up a room leaves the state alone, so several searches can be open at once. finding_
// keeps each name by request id, because a refusal carries the id and OnFindRoomFailed needs the
// name.
bool RoomServiceClient::FindRoom(const std::string& roomName) {
    if (!CanMatch()) return false;
    Frame f;
    f.mutable_find_room()->set_name(roomName);
    Queue(f, Request::Find);
    finding_[nextRequest_] = roomName;  // the id Queue just gave it
    return true;
}

bool RoomServiceClient::RejoinRoom(const std::string& roomName) {
    if (!CanMatch()) return false;
    Frame f;
    f.mutable_join_room()->set_name(roomName);
    f.mutable_join_room()->set_nick_name(nickName_);
    f.mutable_join_room()->set_rejoin(true);
    Queue(f, Request::Rejoin);
    SetState(ClientState::Joining);
    return true;
}

bool RoomServiceClient::LeaveRoom(bool becomeInactive) {
    if (!link_ || !InRoom()) return false;
    Frame f;
    f.mutable_leave_room()->set_become_inactive(becomeInactive);
    Queue(f, Request::Other);
    // InRoom() is false from here on, so events and flag changes are refused, while room_ itself
    // stays readable until ApplyLeft clears it.
    SetState(ClientState::Leaving);
    return true;
}

bool RoomServiceClient::SetRoomIsOpen(bool open) {
    if (!link_ || !InRoom()) return false;
    // The local copy changes ahead of the server; a later RoomFlags frame overwrites both flags
    // with the server's values. Only the flag being changed is set in the request.
    room_->IsOpen = open;
    Frame f;
    f.mutable_set_room_flags()->set_is_open(open);
    Queue(f, Request::Other);
    return true;
}

bool RoomServiceClient::SetRoomIsVisible(bool visible) {
    if (!link_ || !InRoom()) return false;
    room_->IsVisible = visible;
    Frame f;
    f.mutable_set_room_flags()->set_is_visible(visible);
    Queue(f, Request::Other);
    return true;
}

bool RoomServiceClient::RaiseEvent(std::uint8_t eventCode, const services::EventContent& content,
                                   const services::RaiseEventOptions& options,
                                   const services::SendOptions&) {
    if (!link_ || !InRoom()) return false;
    Frame f;
    auto* e = f.mutable_raise_event();
    e->set_code(eventCode);
    // Every receiver group other than All is sent as "others".
    e->set_receivers(options.Receivers == services::ReceiverGroup::All ? pb::RECEIVERS_ALL
                                                                       : pb::RECEIVERS_OTHERS);
    ToWire(content, *e);
    Queue(f, Request::Other);
    return true;
}

// ---- callbacks

void RoomServiceClient::AddCallbackTarget(services::RoomCallbacks* target) {
    // Null and repeated targets are ignored, so a target gets each callback once. The pointers are
    // not owned: a target must be removed before it is destroyed.
    if (target && std::find(targets_.begin(), targets_.end(), target) == targets_.end())
        targets_.push_back(target);
}

void RoomServiceClient::RemoveCallbackTarget(services::RoomCallbacks* target) {
    std::erase(targets_, target);
}

int RoomServiceClient::AddEventListener(EventListener listener) {
    // Both kinds of listener draw handles from one counter, starting at 1. If the first event
    // listener gets 1, a state listener added next gets 2, so a handle must go back to the
    // matching Remove method.
    eventListeners_[++nextHandle_] = std::move(listener);
    return nextHandle_;
}

void RoomServiceClient::RemoveEventListener(int handle) {
    eventListeners_.erase(handle);
}

int RoomServiceClient::AddStateChangedListener(StateListener listener) {
    stateListeners_[++nextHandle_] = std::move(listener);
    return nextHandle_;
}

void RoomServiceClient::RemoveStateChangedListener(int handle) {
    stateListeners_.erase(handle);
}

// Targets may come and go inside a callback: each is called only while still registered.
template <class F>
void RoomServiceClient::Notify(F call) {
    // Looping over a copy keeps the iteration valid when a callback changes targets_. A target
    // added during the round is first called in the next one.
    const auto targets = targets_;
    for (auto* t : targets)
        if (std::find(targets_.begin(), targets_.end(), t) != targets_.end()) call(*t);
}

// ---- what arrives

void RoomServiceClient::Apply(const ServerFrame& f) {
    // Runs from the inbox, once per decoded frame. Members are updated before the callbacks, so a
    // target that queries the client from a callback sees the new state.
    switch (f.body_case()) {
        case ServerFrame::kConnected:
            return ApplyConnected();
        case ServerFrame::kLobbyJoined:
            inLobby_ = true;
            // A create or join may have been sent while the lobby was still being joined. The
            // state is then Joining and must stay so; inLobby_ alone records the lobby.
            if (state_ == ClientState::JoiningLobby) SetState(ClientState::JoinedLobby);
            return Notify([](auto& t) { t.OnJoinedLobby(); });
        case ServerFrame::kLobbyLeft:
            inLobby_ = false;
            // Guarded for the same reason: a pending join keeps its Joining state when the lobby
            // is left.
            if (state_ == ClientState::JoinedLobby) SetState(ClientState::ConnectedToMasterServer);
            return Notify([](auto& t) { t.OnLeftLobby(); });
        case ServerFrame::kRoomList: {
            std::vector<services::RoomInfo> list;
            for (const auto& r : f.room_list().rooms())
                list.push_back(FromWire(r));
            return Notify([&](auto& t) { t.OnRoomListUpdate(list); });
        }
        case ServerFrame::kRoomFound: {
            // A successful search is answered by this frame and not by a Result, so its
            // bookkeeping ends here. ApplyResult does the same for a failed one.
            pending_.erase(f.room_found().request_id());
            finding_.erase(f.room_found().request_id());
            const services::RoomInfo info = FromWire(f.room_found().room());
            return Notify([&](auto& t) { t.OnRoomFound(info); });
        }
        case ServerFrame::kJoinedRoom:
            return ApplyJoined(f.joined_room());
        case ServerFrame::kRoomMoved:
            return ApplyMoved(f.room_moved());
        case ServerFrame::kLeftRoom:
            return ApplyLeft();
        case ServerFrame::kResult:
            return ApplyResult(f.result());
        case ServerFrame::kPlayerEntered: {
            if (!room_) return;
            auto p = FromWire(f.player_entered().member(), localActor_);
            // The master flag is worked out from the room's master id. Storing by actor number
            // replaces an existing entry, so a returning member does not appear twice.
            p.IsMasterClient = p.ActorNumber == room_->MasterClientId;
            room_->Players[p.ActorNumber] = p;
            return Notify([&](auto& t) { t.OnPlayerEnteredRoom(p); });
        }
        case ServerFrame::kPlayerLeft:
            return ApplyPlayerLeft(f.player_left());
        case ServerFrame::kMasterChanged:
            return ApplyMaster(f.master_changed().master_actor());
        case ServerFrame::kRoomFlags:
            if (room_) {
                room_->IsOpen = f.room_flags().is_open();
                room_->IsVisible = f.room_flags().is_visible();
            }
            return;
        case ServerFrame::kEvent: {
            // Events that arrive when the client is not Joined, for example while it is Leaving,
            // are dropped.
            if (!InRoom()) return;
            services::EventData e;
            e.Code = static_cast<std::uint8_t>(f.event().code());
            e.Sender = f.event().sender();
            e.CustomData = ContentOf(f.event());
            // Copied for the same reason as in SetState: a listener may remove itself or others.
            auto listeners = eventListeners_;
            for (auto& [handle, listener] : listeners)
                if (eventListeners_.count(handle)) listener(e);
            return;
        }
        default:
            return;  // pongs keep the link alive and carry nothing else
    }
}

// Three outcomes: a moved link waits silently for the answer to its repeated request, a reconnect
// with rejoin asks for its old room, and a plain connect reports the master server.
void RoomServiceClient::ApplyConnected() {
    everConnected_ = true;
    if (moving_) {
        moving_ = false;  // the create or join sent again follows; its answer is what counts
        return;
    }
    if (rejoinOnConnect_ && !lastRoomName_.empty()) {
        // Cleared before the request goes out, so the rejoin is tried once per
        // ReconnectAndRejoin().
        rejoinOnConnect_ = false;
        Frame f;
        f.mutable_join_room()->set_name(lastRoomName_);
        f.mutable_join_room()->set_nick_name(nickName_);
        f.mutable_join_room()->set_rejoin(true);
        // A kind of its own, because if this fails the caller has not yet been told that it is
        // connected; ApplyResult then makes up for that.
        Queue(f, Request::RejoinOnConnect);
        SetState(ClientState::Joining);
        return;
    }
    // The room kept since the last drop ends here: after a plain connect there is nothing left to
    // rejoin from.
    room_.reset();
    SetState(ClientState::ConnectedToMasterServer);
    Notify([](auto& t) { t.OnConnectedToMaster(); });
}

// The room lives on another node of a cluster: the link moves there and the request is sent
// again with the ticket the first node gave, as the same kind of request (a join-random's
// failure there is still a join-random's).
void RoomServiceClient::ApplyMoved(const pb::RoomMoved& moved) {
    // Both entries leave the maps even if the move is then ignored. A move is followed only for a
    // remembered create or join, with a link present and the client still Joining.
    auto asked = asked_.extract(moved.request_id());
    auto kind = pending_.extract(moved.request_id());
    if (!asked || !kind || !link_ || state_ != ClientState::Joining) return;
    Frame again = std::move(asked.mapped());
    // A create keeps its options and gains the name and ticket. Anything else becomes a join by
    // name: a random join has been matched to a room by now, so its filter is no longer needed.
    if (again.has_create_room()) {
        again.mutable_create_room()->set_name(moved.room_name());
        again.mutable_create_room()->set_ticket(moved.ticket());
    } else {
        Frame join;
        join.mutable_join_room()->set_name(moved.room_name());
        join.mutable_join_room()->set_nick_name(nickName_);
        join.mutable_join_room()->set_ticket(moved.ticket());
        again = std::move(join);
    }
    app_.log().info("rooms: '{}' is at {}; moving there", moved.room_name(), moved.address());
    // The node left behind forgets this session at once.
    Frame bye;
    bye.mutable_disconnect();
    // Sent directly, not through outgoing_, because the link closes on the next line and the queue
    // is emptied below.
    if (link_->State() == transport::LinkState::Open) link_->Send(protocol::EncodeRoomFrame(bye));
    link_->Close();
    link_ = connector_->Connect(moved.address());
    linkServer_ = moved.address();
    outgoing_.clear();
    serverReason_.reset();
    // All three clocks restart, so the new link gets its full connect and silence limits instead
    // of what was left of the old ones.
    linkStarted_ = lastHeard_ = lastPing_ = Now();
    inLobby_ = false;
    // Tells OnLinkOpened not to show Authenticating, and ApplyConnected to swallow the next
    // Connected frame.
    moving_ = true;
    // The request gets a new id and waits in the queue until the link opens. The kind is kept, so
    // a random join sent again as a join by name still fails with OnJoinRandomFailed. Queue also
    // stores it in asked_ again, which lets a further move be followed.
    Queue(std::move(again), kind.mapped());
}

void RoomServiceClient::ApplyJoined(const pb::JoinedRoom& joined) {
    pending_.erase(joined.request_id());
    asked_.erase(joined.request_id());
    localActor_ = joined.actor();
    // The room must be in place before SetState(Joined): InRoom() needs both, and state listeners
    // run inside that call.
    room_ = FromWire(joined.room(), localActor_);
    lastRoomName_ = room_->Name;
    inLobby_ = false;
    SetState(ClientState::Joined);
    app_.log().info("rooms: in '{}' as actor {}", room_->Name, localActor_);
    // A creator gets both callbacks, OnCreatedRoom first.
    if (joined.created()) Notify([](auto& t) { t.OnCreatedRoom(); });
    Notify([](auto& t) { t.OnJoinedRoom(); });
}

// Back on the master server, as after every room.
void RoomServiceClient::ApplyLeft() {
    // Cleared before the state changes, so that listeners and callbacks no longer see the old
    // room.
    room_.reset();
    localActor_ = -1;
    SetState(ClientState::ConnectedToMasterServer);
    Notify([](auto& t) { t.OnLeftRoom(); });
    Notify([](auto& t) { t.OnConnectedToMaster(); });
}

void RoomServiceClient::ApplyResult(const pb::RoomResult& result) {
    asked_.erase(result.request_id());
    auto it = pending_.find(result.request_id());
    // An id that is not in pending_ belongs to a request of kind Other or to one already settled.
    // Its refusal is only logged.
    const Request kind = it == pending_.end() ? Request::Other : it->second;
    if (it != pending_.end()) pending_.erase(it);
    const int code = result.error();
    const std::string& message = result.message();
    // No open room for a random join is the normal way to a new table: the caller creates one.
    const bool expected = kind == Request::JoinRandom && code == pb::ROOM_NO_RANDOM_MATCH_FOUND;
    app_.log().log(expected ? spdlog::level::debug : spdlog::level::warn,
                   "rooms: request {} refused: {} ({})", result.request_id(),
                   protocol::RoomErrorName(result.error()), message);
    if (kind == Request::Other) return;
    if (kind == Request::Find) {
        auto name = finding_.extract(result.request_id());
        const std::string roomName = name ? name.mapped() : std::string();
        return Notify([&](auto& t) { t.OnFindRoomFailed(roomName, code, message); });
    }
    // Back to where the request was made from: a random join refused after being sent from the
    // lobby returns to JoinedLobby, since inLobby_ is still true. After a move inLobby_ is false,
    // and the client ends on the master server.
    if (state_ == ClientState::Joining)
        SetState(inLobby_ ? ClientState::JoinedLobby : ClientState::ConnectedToMasterServer);
    switch (kind) {
        case Request::Create:
            return Notify([&](auto& t) { t.OnCreateRoomFailed(code, message); });
        case Request::JoinRandom:
            return Notify([&](auto& t) { t.OnJoinRandomFailed(code, message); });
        case Request::RejoinOnConnect:
            // The seat is gone, but the client is connected: it is on the master server.
            room_.reset();
            Notify([&](auto& t) { t.OnJoinRoomFailed(code, message); });
            return Notify([](auto& t) { t.OnConnectedToMaster(); });
        default:
            return Notify([&](auto& t) { t.OnJoinRoomFailed(code, message); });
    }
}

// A member that goes inactive is still a member; one whose seat expired is removed without a
// second callback.
void RoomServiceClient::ApplyPlayerLeft(const pb::PlayerLeft& left) {
    if (!room_) return;
    auto it = room_->Players.find(left.actor());
    if (it == room_->Players.end()) return;
    const bool wasActive = !it->second.IsInactive;
    // A copy, because the entry may be erased below while the callback still needs the player.
    services::Player player = it->second;
    if (left.inactive()) {
        it->second.IsInactive = true;
        player.IsInactive = true;
    } else {
        room_->Players.erase(it);
    }
    // A player who goes inactive and later expires causes two frames: the first marks the entry
    // and notifies, the second finds IsInactive set and only erases it.
    if (wasActive) Notify([&](auto& t) { t.OnPlayerLeftRoom(player); });
}

void RoomServiceClient::ApplyMaster(int actor) {
    if (!room_) return;
    // The id is stored even if no such player is listed; then every flag ends up false and no
    // callback is made.
    room_->MasterClientId = actor;
    for (auto& [n, p] : room_->Players)
        p.IsMasterClient = n == actor;
    if (const auto* master = room_->GetPlayer(actor)) {
        // Targets get a copy, so the argument stays valid if a callback changes the room.
        const services::Player copy = *master;
        Notify([&](auto& t) { t.OnMasterClientSwitched(copy); });
    }
}

// The room stays readable after a drop, so that the game can decide whether to rejoin it.
void RoomServiceClient::LinkLost(DisconnectCause cause, bool wasInRoom) {
    // A client that is already Disconnected is not told so a second time.
    if (state_ == ClientState::Disconnected) return;
    inLobby_ = false;
    // Requests still open get no failure callback of their own; OnDisconnected stands for all of
    // them.
    pending_.clear();
    finding_.clear();
    asked_.clear();
    rejoinOnConnect_ = false;
    moving_ = false;
    SetState(ClientState::Disconnected);
    Notify([&](auto& t) { t.OnDisconnected(cause); });
    // wasInRoom is passed in because InRoom() is already false at this point. OnLeftRoom follows
    // OnDisconnected.
    if (wasInRoom) Notify([](auto& t) { t.OnLeftRoom(); });
}

}  // namespace tumbora::clients
