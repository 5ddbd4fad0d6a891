/*
 * Translates between protobuf frames and the chat core. OnFrame decodes a client's bytes, calls
 * the matching core method and answers with a result frame carrying the request's id. The object
 * is also the core's outbox: what the core pushes during a call comes back through Push, is
 * encoded and goes out on the link at once. A request's pushes to its own session therefore arrive
 * before its result; a subscribe, for example, yields the subscribed frame first. OnClosed tells
 * the core when a link has ended.
 */
#include "server/chat/ChatFrameServer.hpp"

#include "platform/protocol/chat.pb.h"

namespace tumbora::server {
namespace {

namespace wire = tumbora::protocol::chat;

std::vector<std::string> ToVector(const google::protobuf::RepeatedPtrField<std::string>& field) {
    return {field.begin(), field.end()};
}

void Fill(google::protobuf::RepeatedPtrField<std::string>* field,
          const std::vector<std::string>& values) {
    for (const auto& v : values)
        field->Add(std::string(v));
}

// A plain cast, so the two enums must keep equal numbers: TooLarge is 7 here and has to be 7 on
// the wire. Add new errors to both.
wire::ChatErrorCode ToWire(ChatError error) {
    return static_cast<wire::ChatErrorCode>(static_cast<int>(error));
}

// The type of the push selects the one part of the frame that is filled. The last branch takes
// whatever the others do not, so a new ChatPush alternative needs its own branch before it.
wire::ChatServerFrame Encode(const ChatPush& push) {
    wire::ChatServerFrame frame;
    std::visit(
        [&](const auto& p) {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, ChatSubscribedPush>) {
                Fill(frame.mutable_subscribed()->mutable_channels(), p.channels);
            } else if constexpr (std::is_same_v<T, ChatUnsubscribedPush>) {
                Fill(frame.mutable_unsubscribed()->mutable_channels(), p.channels);
            } else if constexpr (std::is_same_v<T, ChatChannelMessagePush>) {
                auto* m = frame.mutable_channel_message();
                m->set_channel(p.channel);
                m->set_sender(p.sender);
                m->set_text(p.text);
            } else if constexpr (std::is_same_v<T, ChatPrivateMessagePush>) {
                auto* m = frame.mutable_private_message();
                m->set_sender(p.sender);
                m->set_target(p.target);
                m->set_text(p.text);
            } else if constexpr (std::is_same_v<T, ChatStatusPush>) {
                auto* m = frame.mutable_status_update();
                m->set_user_id(p.userId);
                m->set_status(p.status);
                m->set_message(p.message);
            } else {
                auto* m = frame.mutable_disconnected();
                m->set_reason(ToWire(p.reason));
                m->set_message(p.message);
            }
        },
        push);
    return frame;
}

}  // namespace

// The core receives *this while the object is still being built. That works because its
// constructor keeps the reference without pushing anything.
ChatFrameServer::ChatFrameServer(ChatSettings settings, const TokenVerifier& tokens, ChatLink link)
    : link_(std::move(link)), core_(std::move(settings), tokens, *this) {}

// A disconnect notice is sent before the close, so the client can learn the reason. `close` may be
// unset, but `send` is called unchecked and has to be provided.
void ChatFrameServer::Push(ChatSessionId session, const ChatPush& push) {
    link_.send(session, Encode(push).SerializeAsString());
    if (std::holds_alternative<ChatDisconnectedPush>(push) && link_.close) link_.close(session);
}

void ChatFrameServer::SendResult(ChatSessionId session, std::uint32_t requestId,
                                 const ChatReply& reply) {
    wire::ChatServerFrame frame;
    auto* result = frame.mutable_result();
    result->set_request_id(requestId);
    result->set_error(ToWire(reply.error));
    result->set_message(reply.message);
    result->set_retry_after_ms(reply.retryAfterMs);
    link_.send(session, frame.SerializeAsString());
}

// Each frame gets one result, refused ones included. A frame that is too large or unreadable is
// answered with id 0, as its own id is not known.
void ChatFrameServer::OnFrame(ChatSessionId session, std::string_view bytes, std::int64_t nowMs) {
    wire::ChatClientFrame frame;
    // Checked before parsing, which bounds the work per frame and keeps the cast to int below
    // within range. The message spells out the limit, so change it together with the constant.
    if (bytes.size() > kMaxChatFrameBytes) {
        return SendResult(session, 0,
                          ChatReply{ChatError::TooLarge, "a frame holds at most 4096 bytes", 0});
    }
    if (!frame.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
        return SendResult(session, 0,
                          ChatReply{ChatError::MalformedFrame, "the frame cannot be read", 0});
    }
    const std::uint32_t id = frame.request_id();
    // Starts as a success. A request kind added without a case below would be answered as if it
    // had worked.
    ChatReply reply;
    switch (frame.body_case()) {
        case wire::ChatClientFrame::kConnect: {
            const auto& c = frame.connect();
            reply = core_.Connect(session,
                                  ChatConnectRequest{c.application_id(), c.application_version(),
                                                     c.user_id(), c.token()},
                                  nowMs);
            break;
        }
        case wire::ChatClientFrame::kSubscribe:
            reply = core_.Subscribe(session, ToVector(frame.subscribe().channels()), nowMs);
            break;
        case wire::ChatClientFrame::kUnsubscribe:
            reply = core_.Unsubscribe(session, ToVector(frame.unsubscribe().channels()), nowMs);
            break;
        case wire::ChatClientFrame::kPublish:
            reply =
                core_.Publish(session, frame.publish().channel(), frame.publish().text(), nowMs);
            break;
        case wire::ChatClientFrame::kSetStatus:
            reply = core_.SetStatus(session, frame.set_status().status(),
                                    frame.set_status().message(), nowMs);
            break;
        case wire::ChatClientFrame::kAddFriends:
            reply = core_.AddFriends(session, ToVector(frame.add_friends().user_ids()), nowMs);
            break;
        case wire::ChatClientFrame::kRemoveFriends:
            reply =
                core_.RemoveFriends(session, ToVector(frame.remove_friends().user_ids()), nowMs);
            break;
        case wire::ChatClientFrame::kSendPrivate:
            reply = core_.SendPrivate(session, frame.send_private().target(),
                                      frame.send_private().text(), nowMs);
            break;
        // `reply` is still the default success, also for a session that had not connected, which
        // the core ignores. The result goes out before the link closes, and the return avoids
        // sending a second one.
        case wire::ChatClientFrame::kDisconnect:
            core_.Disconnect(session);
            SendResult(session, id, reply);
            if (link_.close) link_.close(session);
            return;
        // The frame parsed, so its request id is known and the client can match the error to its
        // request.
        case wire::ChatClientFrame::BODY_NOT_SET:
            reply = ChatReply{ChatError::MalformedFrame, "the frame has no request", 0};
            break;
    }
    SendResult(session, id, reply);
}

// May follow a disconnect request or a replacement; the core no longer knows the session then and
// does nothing.
void ChatFrameServer::OnClosed(ChatSessionId session) {
    core_.Disconnect(session);
}

}  // namespace tumbora::server
