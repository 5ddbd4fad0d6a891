/*
 * Runs a chat session over a byte link and reports it to one listener. Service() reads the link
 * and posts what arrived to the application's inbox, where Apply and LinkLost change the state and
 * call the listener. Requests travel the other way: each checks CanChat(), is serialized into
 * outgoing_, and leaves with the next SendQueued. Connect must come first, and requests are
 * accepted only once the server has answered the connect frame. A lost link is let go at once,
 * while the state follows when the inbox runs.
 */
#include "platform/clients/ChatServiceClient.hpp"

namespace tumbora::clients {

using services::ChatDebugLevel;
using services::ChatState;
using services::DisconnectCause;
namespace pb = protocol::chat;

namespace {

// Copies a repeated protobuf field into the plain vector the listener takes, so the listener sees
// no protobuf types.
template <class Field>
std::vector<std::string> ToVector(const Field& field) {
    return {field.begin(), field.end()};
}

template <class Field>
void Fill(Field* field, const std::vector<std::string>& values) {
    for (const auto& v : values)
        field->Add(std::string(v));
}

// Why a refused connection ended, in the room service's terms the game already knows.
DisconnectCause CauseOfRefusal(pb::ChatErrorCode error) {
    // The two named codes are easily swapped: a rejected user gives CustomAuthenticationFailed, a
    // rejected application gives InvalidAuthentication. Every other code counts as the server's
    // decision.
    switch (error) {
        case pb::CHAT_INVALID_AUTHENTICATION:
            return DisconnectCause::CustomAuthenticationFailed;
        case pb::CHAT_INVALID_APPLICATION:
            return DisconnectCause::InvalidAuthentication;
        default:
            return DisconnectCause::DisconnectByServerLogic;
    }
}

}  // namespace

ChatServiceClient::ChatServiceClient(engine::Application& app,
                                     std::shared_ptr<transport::Connector> connector,
                                     std::string address, ChatClientConfig config)
    : app_(app), connector_(std::move(connector)), address_(std::move(address)), config_(config) {}

// Closes the link without a farewell frame or a listener call. Work still in the inbox is skipped,
// because alive_ goes with the client.
ChatServiceClient::~ChatServiceClient() {
    if (link_) link_->Close();
}

// ---- link side

bool ChatServiceClient::Connect(const std::string& applicationId,
                                const std::string& applicationVersion,
                                const services::AuthenticationValues& auth) {
    // Disconnecting is refused too: the posted LinkLost has yet to run, and it would end the new
    // session.
    if (state_ != ChatState::Uninitialized && state_ != ChatState::Disconnected) {
        Debug(ChatDebugLevel::Warning,
              "chat: connect asked while " + std::string(ToString(state_)) + "; ignored");
        return false;
    }
    connect_.Clear();
    connect_.set_application_id(applicationId);
    connect_.set_application_version(applicationVersion);
    connect_.set_user_id(auth.UserId);
    const auto token = auth.Parameters.find("Token");
    // auth.Token wins when it isn't empty; otherwise the "Token" parameter is used if present.
    // With Token "" and a parameter "abc", "abc" is sent; with neither, the token is empty.
    connect_.set_token(!auth.Token.empty() || token == auth.Parameters.end() ? auth.Token
                                                                             : token->second);
    userId_ = auth.UserId;
    link_ = connector_->Connect(address_);
    // Requests may have been queued after the last link was dropped but before the state followed;
    // they belong to the old session and must not go out on this one.
    outgoing_.clear();
    serverReason_.reset();
    // All three timers restart together, or the first Service() would measure its time-outs from
    // the previous session.
    linkStarted_ = lastHeard_ = lastSent_ = Now();
    cause_ = DisconnectCause::None;
    SetState(ChatState::Connecting);
    app_.log().info("chat: connecting to {} as '{}'", address_, userId_);
    return true;
}

void ChatServiceClient::Service() {
    const double now = Now();
    // Any of these callbacks may drop the link, which is why link_ is tested again afterwards. A
    // close takes the reason the server announced, if it gave one, and otherwise an unknown server
    // reason.
    transport::DrainLink(
        link_, [&] { lastHeard_ = now; }, [&] { OnLinkOpened(); },
        [&](const std::string& bytes) { OnMessage(bytes); },
        [&] {
            DropLink(serverReason_.value_or(DisconnectCause::DisconnectByServerReasonUnknown),
                     false);
        });
    if (!link_) return;
    if (link_->State() == transport::LinkState::Connecting) {
        // With the default of 10 seconds, a link started at 100 and still not open at 110 is given
        // up. Until it opens there is nothing to send, so the rest of the pass is skipped.
        if (now - linkStarted_ >= config_.connectTimeout)
            DropLink(DisconnectCause::ExceptionOnConnect, false);
        return;
    }
    if (now - lastHeard_ >= config_.disconnectTimeout)
        return DropLink(DisconnectCause::ClientTimeout, false);
    // Waiting requests make a keep-alive needless, since sending them resets lastSent_ as well.
    // With the default interval, a last send at 50 brings a keep-alive at 52.
    if (state_ == ChatState::Connected && outgoing_.empty() &&
        now - lastSent_ >= config_.keepAliveInterval) {
        Frame keepAlive;
        // Calling the mutable accessor is what selects this body; without it the frame would go
        // out with no body at all.
        keepAlive.mutable_remove_friends();
        Queue(std::move(keepAlive));
    }
    SendQueued();
}

void ChatServiceClient::OnLinkOpened() {
    Frame f;
    *f.mutable_connect() = connect_;
    f.set_request_id(++nextRequest_);
    connectRequest_ = f.request_id();
    // Put at the front, where Queue would append, so that the server reads the connect frame
    // before any other request. Its id is kept to recognise the answer.
    outgoing_.insert(outgoing_.begin(), f.SerializeAsString());
    SendQueued();
    // Posted before the server's answer can be, because ApplyResult takes that answer only in
    // Authenticating.
    Post([this] { SetState(ChatState::Authenticating); });
}

void ChatServiceClient::OnMessage(const std::string& bytes) {
    pb::ChatServerFrame frame;
    if (!frame.ParseFromString(bytes)) {
        // Only the size is captured, as the bytes themselves aren't needed for the message. A
        // stream that can't be parsed is given up, not skipped over.
        Post([this, n = bytes.size()] {
            Debug(ChatDebugLevel::Error,
                  "chat: the server sent " + std::to_string(n) + " bytes that are not a frame");
        });
        return DropLink(DisconnectCause::Exception, true);
    }
    if (frame.has_disconnected()) {
        // The server ends the session (another connection of the same user took over); the link
        // closes next.
        serverReason_ = DisconnectCause::DisconnectByServerLogic;
        Post([this, message = frame.disconnected().message()] {
            Debug(ChatDebugLevel::Warning, "chat: the server ends the session: " + message);
        });
        return;
    }
    Post([this, f = std::move(frame)] { Apply(f); });
}

void ChatServiceClient::DropLink(DisconnectCause cause, bool tellServer) {
    // A second drop of the same link does nothing, so only one LinkLost is posted for it.
    if (!link_) return;
    if (tellServer) link_->Close();
    link_.reset();
    outgoing_.clear();
    app_.log().info("chat: link lost ({})", services::ToString(cause));
    // Until this runs, state_ keeps its old value, and Connect is still refused if that was a
    // connected state.
    Post([this, cause] { LinkLost(cause); });
}

// Numbers and serializes the frame at once but doesn't send it. The ids come from the same counter
// as the connect frame, so an answer's id points to one request.
std::uint32_t ChatServiceClient::Queue(Frame frame) {
    frame.set_request_id(++nextRequest_);
    outgoing_.push_back(frame.SerializeAsString());
    return frame.request_id();
}

void ChatServiceClient::SendQueued() {
    // While the link isn't open the frames stay queued, and lastSent_ moves only when something
    // was really sent.
    if (!link_ || link_->State() != transport::LinkState::Open || outgoing_.empty()) return;
    for (const auto& bytes : outgoing_)
        link_->Send(bytes);
    outgoing_.clear();
    lastSent_ = Now();
}

void ChatServiceClient::Disconnect() {
    if (state_ == ChatState::Uninitialized || state_ == ChatState::Disconnected ||
        state_ == ChatState::Disconnecting)
        return;
    if (link_) {
        Frame bye;
        bye.mutable_disconnect();
        // The farewell is sent here because the link closes right after and no later Service()
        // could do it. Requests queued earlier go out before it; if the link isn't open yet, all
        // of them are discarded below.
        Queue(std::move(bye));
        SendQueued();
        link_->Close();
        link_.reset();
    }
    outgoing_.clear();
    // The listener hears Disconnecting within this call; Disconnected and OnDisconnected follow
    // from the inbox.
    SetState(ChatState::Disconnecting);
    Post([this] { LinkLost(DisconnectCause::DisconnectByClientLogic); });
}

// ---- requests

bool ChatServiceClient::Subscribe(const std::vector<std::string>& channels) {
    if (!CanChat()) return false;
    Frame f;
    Fill(f.mutable_subscribe()->mutable_channels(), channels);
    Queue(std::move(f));
    return true;
}

bool ChatServiceClient::Unsubscribe(const std::vector<std::string>& channels) {
    if (!CanChat()) return false;
    Frame f;
    Fill(f.mutable_unsubscribe()->mutable_channels(), channels);
    Queue(std::move(f));
    return true;
}

// A refusal comes back only as a warning from ApplyResult, which names the request id and not the
// message text.
bool ChatServiceClient::PublishMessage(const std::string& channel, const std::string& message) {
    if (!CanChat()) return false;
    Frame f;
    f.mutable_publish()->set_channel(channel);
    f.mutable_publish()->set_text(message);
    Queue(std::move(f));
    return true;
}

bool ChatServiceClient::SetOnlineStatus(int status, const std::string& message) {
    if (!CanChat()) return false;
    Frame f;
    f.mutable_set_status()->set_status(status);
    f.mutable_set_status()->set_message(message);
    Queue(std::move(f));
    return true;
}

bool ChatServiceClient::AddFriends(const std::vector<std::string>& userIds) {
    if (!CanChat()) return false;
    Frame f;
    Fill(f.mutable_add_friends()->mutable_user_ids(), userIds);
    Queue(std::move(f));
    return true;
}

// An empty list builds the same frame as the keep-alive.
bool ChatServiceClient::RemoveFriends(const std::vector<std::string>& userIds) {
    if (!CanChat()) return false;
    Frame f;
    Fill(f.mutable_remove_friends()->mutable_user_ids(), userIds);
    Queue(std::move(f));
    return true;
}

bool ChatServiceClient::SendPrivateMessage(const std::string& target, const std::string& message) {
    if (!CanChat()) return false;
    Frame f;
    f.mutable_send_private()->set_target(target);
    f.mutable_send_private()->set_text(message);
    Queue(std::move(f));
    return true;
}

// ---- main-thread side

void ChatServiceClient::Post(std::function<void()> work) {
    app_.Post([alive = std::weak_ptr<int>(alive_), work = std::move(work)] {
        if (!alive.expired()) work();
    });
}

void ChatServiceClient::SetState(ChatState state) {
    if (state == state_) return;
    // Stored before the listener is told, so State() and CanChat() already give the new answer
    // inside the callback. Setting the current state again reports nothing.
    state_ = state;
    app_.log().debug("chat: state {}", services::ToString(state));
    if (listener_) listener_->OnChatStateChange(state);
}

void ChatServiceClient::Debug(ChatDebugLevel level, const std::string& message) {
    switch (level) {
        case ChatDebugLevel::Error:
            app_.log().error("{}", message);
            break;
        case ChatDebugLevel::Warning:
            app_.log().warn("{}", message);
            break;
        case ChatDebugLevel::Info:
            app_.log().info("{}", message);
            break;
    }
    if (listener_) listener_->DebugReturn(level, message);
}

void ChatServiceClient::LinkLost(DisconnectCause cause) {
    // Two losses can be queued, for instance when Disconnect() follows a dropped link whose
    // LinkLost still waits. The first one sets the cause and the second is ignored.
    if (state_ == ChatState::Disconnected) return;
    // The cause is set before the state, so a listener can read DisconnectedCause() from
    // OnChatStateChange.
    cause_ = cause;
    SetState(ChatState::Disconnected);
    if (cause != DisconnectCause::DisconnectByClientLogic) {
        Debug(ChatDebugLevel::Warning,
              "chat: disconnected (" + std::string(services::ToString(cause)) + ")");
    }
    // Comes last, with the state already Disconnected, so the listener may call Connect from here.
    if (listener_) listener_->OnDisconnected();
}

void ChatServiceClient::ApplyResult(const pb::ChatResult& result) {
    // Both the id and the state must match; otherwise the result is treated as the answer to an
    // ordinary request.
    if (result.request_id() == connectRequest_ && state_ == ChatState::Authenticating) {
        if (result.error() == pb::CHAT_OK) {
            // Connected is set before OnConnected, so the listener can subscribe from that
            // callback.
            SetState(ChatState::Connected);
            app_.log().info("chat: connected as '{}'", userId_);
            if (listener_) listener_->OnConnected();
            return;
        }
        Debug(ChatDebugLevel::Error,
              "chat: the server refused the connection: " + result.message());
        // DropLink posts the loss, so OnDisconnected arrives in a later inbox item, after the
        // error above.
        return DropLink(CauseOfRefusal(result.error()), true);
    }
    // Successful answers, those to keep-alives among them, pass without a trace.
    if (result.error() != pb::CHAT_OK) {
        Debug(ChatDebugLevel::Warning, "chat: request " + std::to_string(result.request_id()) +
                                           " refused (" + pb::ChatErrorCode_Name(result.error()) +
                                           "): " + result.message());
    }
}

void ChatServiceClient::Apply(const pb::ChatServerFrame& frame) {
    switch (frame.body_case()) {
        case pb::ChatServerFrame::kResult:
            return ApplyResult(frame.result());
        case pb::ChatServerFrame::kSubscribed:
            if (listener_) listener_->OnSubscribed(ToVector(frame.subscribed().channels()));
            return;
        case pb::ChatServerFrame::kUnsubscribed:
            if (listener_) listener_->OnUnsubscribed(ToVector(frame.unsubscribed().channels()));
            return;
        case pb::ChatServerFrame::kChannelMessage: {
            const auto& m = frame.channel_message();
            // The listener takes parallel lists of senders and texts; each frame holds one
            // message, so both lists have one entry.
            if (listener_) listener_->OnGetMessages(m.channel(), {m.sender()}, {m.text()});
            return;
        }
        case pb::ChatServerFrame::kPrivateMessage: {
            const auto& m = frame.private_message();
            if (listener_) listener_->OnPrivateMessage(m.sender(), m.text(), m.target());
            return;
        }
        case pb::ChatServerFrame::kStatusUpdate: {
            const auto& s = frame.status_update();
            if (listener_)
                listener_->OnStatusUpdate(s.user_id(), s.status(), !s.message().empty(),
                                          s.message());
            return;
        }
        case pb::ChatServerFrame::kDisconnected:  // handled on the link side
        // A frame can parse and still have no body this client knows, for example one of zero
        // bytes; it is ignored.
        case pb::ChatServerFrame::BODY_NOT_SET:
            return;
    }
}

}  // namespace tumbora::clients
