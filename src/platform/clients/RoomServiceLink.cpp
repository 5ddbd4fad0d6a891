// The link side of the room client: opening, authenticating, pings, time-outs, the background
// keep-alive, and the queue of outgoing requests.
#include "platform/clients/RoomServiceClient.hpp"
#include "platform/protocol/RoomCodec.hpp"

namespace tumbora::clients {

using services::ClientState;
using services::DisconnectCause;
namespace pb = protocol::room;

// Every timestamp and time-out of the client uses the application's clock, so they can be compared
// with each other.
double RoomServiceClient::Now() const {
    return app_.clock().Now();
}

bool RoomServiceClient::OpenLink(bool rejoin, const std::string& address) {
    // A link can be opened only before the first connect or after a disconnect has been fully
    // applied; in other states the call changes nothing.
    if (state_ != ClientState::PeerCreated && state_ != ClientState::Disconnected) {
        app_.log().warn("rooms: connect asked while {}; ignored", services::ToString(state_));
        return false;
    }
    if (address.empty()) {
        app_.log().error("rooms: no server address in the settings");
        return false;
    }
    linkServer_ = address;
    moving_ = false;
    link_ = connector_->Connect(address);
    // Requests and ids left from an earlier link mean nothing to the new one, so the queue here
    // and the three maps below start empty.
    outgoing_.clear();
    serverReason_.reset();
    linkStarted_ = lastHeard_ = lastPing_ = Now();
    rejoinOnConnect_ = rejoin;
    pending_.clear();
    finding_.clear();
    asked_.clear();
    SetState(ClientState::ConnectingToMasterServer);
    app_.log().info("rooms: connecting to {} as '{}'", address, auth_.UserId);
    return true;
}

// The order matters: arrivals are read first, so that lastHeard_ is fresh before silence is
// judged, and sending comes last, so that a new ping leaves in the same pass.
void RoomServiceClient::Service() {
    if (!link_) return;
    const double now = Now();
    transport::DrainLink(
        link_, [&] { lastHeard_ = now; }, [&] { OnLinkOpened(); },
        [&](const std::string& bytes) { OnMessage(bytes); },
        [&] {
            // If the server named a reason before closing, that reason is reported; otherwise the
            // cause is unknown.
            DropLink(serverReason_.value_or(DisconnectCause::DisconnectByServerReasonUnknown),
                     false);
        });
    // The callbacks above may have dropped the link.
    if (!link_) return;
    // With the default of 60, a pause that began at 100 s drops the link in the first pass at or
    // after 160 s.
    if (paused_ && now - pausedAt_ >= keepAlive_) {
        app_.log().info("rooms: paused for {:.1f} s, longer than the keep-alive; dropping the link",
                        now - pausedAt_);
        return DropLink(DisconnectCause::ClientTimeout, true);
    }
    if (link_->State() == transport::LinkState::Connecting) {
        // While connecting, only this limit applies; the silence check and the pings wait for the
        // link to open.
        if (now - linkStarted_ >= config_.connectTimeout)
            DropLink(DisconnectCause::ExceptionOnConnect, false);
        return;
    }
    // With the default limit of 10 s, a server last heard at 20 s is given up at 30 s.
    if (now - lastHeard_ >= config_.disconnectTimeout)
        return DropLink(DisconnectCause::ClientTimeout, false);
    // Pings go out whatever else is sent: their answers are what tells a quiet server from a
    // lost one, even while this client talks and nobody answers it.
    if (now - lastPing_ >= config_.pingInterval) {
        Frame ping;
        ping.mutable_ping();
        outgoing_.push_back(protocol::EncodeRoomFrame(ping));
        lastPing_ = now;
    }
    SendOutgoingCommands();
}

// Authentication goes first, with the settings as they are now.
void RoomServiceClient::OnLinkOpened() {
    Frame f;
    auto* a = f.mutable_authenticate();
    a->set_application_id(settings_.AppIdRealtime);
    a->set_application_version(settings_.AppVersion);
    a->set_game_version(gameVersion_);
    a->set_region(settings_.FixedRegion);
    a->set_user_id(auth_.UserId);
    a->set_token(auth_.Token);
    a->set_auth_type(static_cast<int>(auth_.AuthType));
    for (const auto& [k, v] : auth_.Parameters)
        (*a->mutable_auth_parameters())[k] = v;
    a->set_nick_name(nickName_);
    // Put at the front because a moved create or join may already be waiting in the queue, and it
    // must follow the authentication.
    outgoing_.insert(outgoing_.begin(), protocol::EncodeRoomFrame(f));
    SendOutgoingCommands();
    // A link moved for a create or join stays in Joining: the caller sees only the answer.
    if (!moving_) Post([this] { SetState(ClientState::Authenticating); });
}

void RoomServiceClient::OnMessage(const std::string& bytes) {
    auto frame = protocol::DecodeRoomServerFrame(bytes);
    if (!frame) {
        app_.log().error("rooms: the server sent {} bytes that are not a frame", bytes.size());
        return DropLink(DisconnectCause::Exception, true);
    }
    // Handled here and not in the inbox, because Service() needs the reason as soon as the link
    // closes, possibly in the same pass.
    if (frame->has_disconnected()) {
        const int reason = frame->disconnected().reason();
        const bool known =
            reason >= 0 && reason <= static_cast<int>(DisconnectCause::DisconnectByClientLogic);
        // A number outside the enum's range is not cast but reported as DisconnectByServerLogic.
        serverReason_ =
            known ? static_cast<DisconnectCause>(reason) : DisconnectCause::DisconnectByServerLogic;
        app_.log().warn("rooms: the server ends the session ({}): {}",
                        services::ToString(*serverReason_), frame->disconnected().message());
        return;  // the link closes next
    }
    // Decoding happens now, but state and callbacks change only when the inbox runs.
    Post([this, f = std::move(*frame)] { Apply(f); });
}

void RoomServiceClient::DropLink(DisconnectCause cause, bool tellServer) {
    if (!link_) return;
    if (tellServer) link_->Close();  // the server sees the member go at once
    link_.reset();                   // otherwise the link is simply abandoned
    outgoing_.clear();
    app_.log().info("rooms: link lost ({})", services::ToString(cause));
    // Whether the client was in a room is judged when the posted work runs, so frames applied in
    // the meantime count. Leaving is included because InRoom() is already false then.
    Post([this, cause] { LinkLost(cause, InRoom() || state_ == ClientState::Leaving); });
}

void RoomServiceClient::Queue(Frame frame, Request kind) {
    // Ids start at 1 and keep rising across links, so an answer is matched to exactly one request.
    frame.set_request_id(++nextRequest_);
    if (kind != Request::Other) pending_[frame.request_id()] = kind;
    // A copy of the whole frame is kept for these kinds, because ApplyMoved may have to send it to
    // another node.
    if (kind == Request::Create || kind == Request::Join || kind == Request::JoinRandom)
        asked_[frame.request_id()] = frame;
    outgoing_.push_back(protocol::EncodeRoomFrame(frame));
}

bool RoomServiceClient::SendOutgoingCommands() {
    // False leaves the queue untouched: requests made before the link opens wait there.
    if (!link_ || link_->State() != transport::LinkState::Open) return false;
    for (const auto& bytes : outgoing_)
        link_->Send(bytes);
    outgoing_.clear();
    return true;
}

bool RoomServiceClient::ConnectUsingSettings() {
    return OpenLink(false, settings_.Server);
}

bool RoomServiceClient::Reconnect() {
    // Refused until a server has accepted this client once.
    if (!everConnected_) return false;
    return OpenLink(false, settings_.Server);
}

// Back to the node that hosts the room.
bool RoomServiceClient::ReconnectAndRejoin() {
    if (!everConnected_ || lastRoomName_.empty()) return false;
    // linkServer_ may differ from the configured server after a move, and the room lives on that
    // node.
    return OpenLink(true, linkServer_.empty() ? settings_.Server : linkServer_);
}

void RoomServiceClient::Disconnect() {
    if (state_ == ClientState::PeerCreated || state_ == ClientState::Disconnected ||
        state_ == ClientState::Disconnecting)
        return;
    // The goodbye is flushed before the close; on a link that is not open yet it is simply
    // discarded.
    if (link_) {
        Frame bye;
        bye.mutable_disconnect();
        Queue(bye, Request::Other);
        SendOutgoingCommands();
        link_->Close();
        link_.reset();
    }
    outgoing_.clear();
    // Read before the state changes, because InRoom() requires Joined.
    const bool wasInRoom = InRoom();
    SetState(ClientState::Disconnecting);
    // Posted, so OnDisconnected is not called from inside Disconnect(); until then the state is
    // Disconnecting.
    Post([this, wasInRoom] { LinkLost(DisconnectCause::DisconnectByClientLogic, wasInRoom); });
}

}  // namespace tumbora::clients
