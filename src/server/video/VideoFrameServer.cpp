/*
 * Translates between wire frames and the signalling core, and relays media by the core's routes. A
 * request enters through OnFrame, runs in the core and leaves as a result frame; while it runs,
 * the core may call back into Push to notify other sessions. Media enters through OnMedia and
 * leaves through sendMedia, with route_ as scratch space shared with AskKeyFrames, so the two must
 * not overlap and sendMedia must not call back into either.
 */
#include "server/video/VideoFrameServer.hpp"

#include "platform/protocol/MediaPacket.hpp"
#include "platform/protocol/video.pb.h"

namespace tumbora::server {
namespace {

namespace wire = tumbora::protocol::video;

// The cast relies on both enums having the same numbers; a value added or moved in one must be
// changed in the other as well.
wire::VideoErrorCode ToWire(VideoError error) {
    return static_cast<wire::VideoErrorCode>(static_cast<int>(error));
}

}  // namespace

// The core receives this object as its outbox while it is still being built; that works because
// the core's constructor only stores the reference.
VideoFrameServer::VideoFrameServer(VideoSettings settings, const TokenVerifier& tokens,
                                   VideoLink link)
    : link_(std::move(link)), core_(std::move(settings), tokens, *this) {}

void VideoFrameServer::Push(VideoSessionId session, const VideoPush& push) {
    wire::VideoServerFrame frame;
    if (const auto* joined = std::get_if<VideoUserJoinedPush>(&push)) {
        frame.mutable_user_joined()->set_uid(joined->uid);
    } else {
        // Anything but a join is taken to be an offline push; with a third kind in the variant,
        // std::get would throw here.
        const auto& offline = std::get<VideoUserOfflinePush>(push);
        frame.mutable_user_offline()->set_uid(offline.uid);
        frame.mutable_user_offline()->set_reason(static_cast<std::uint32_t>(offline.reason));
    }
    link_.send(session, frame.SerializeAsString());
}

void VideoFrameServer::SendResult(VideoSessionId session, std::uint32_t requestId,
                                  const VideoReply& reply) {
    wire::VideoServerFrame frame;
    auto* result = frame.mutable_result();
    result->set_request_id(requestId);
    result->set_error(ToWire(reply.error));
    result->set_message(reply.message);
    result->set_channel(reply.channel);
    result->set_uid(reply.uid);
    link_.send(session, frame.SerializeAsString());
    // Members already present are announced with the same push as later arrivals, so a client
    // needs just one way to learn of a member. A refused request has an empty list and sends the
    // result alone.
    for (const std::uint32_t uid : reply.present)
        Push(session, VideoUserJoinedPush{uid});
}

void VideoFrameServer::OnFrame(VideoSessionId session, std::string_view bytes) {
    // Checked before parsing, which also keeps the size well within the int that ParseFromArray
    // takes.
    if (bytes.size() > kMaxVideoFrameBytes) {
        VideoReply tooLarge;
        tooLarge.error = VideoError::TooLarge;
        tooLarge.message = "a frame holds at most 1024 bytes";
        // The request id is still unread at this point, so the answer carries 0.
        return SendResult(session, 0, tooLarge);
    }
    wire::VideoClientFrame frame;
    if (!frame.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
        VideoReply malformed;
        malformed.error = VideoError::MalformedFrame;
        malformed.message = "the frame cannot be read";
        return SendResult(session, 0, malformed);
    }
    VideoReply reply;
    switch (frame.body_case()) {
        case wire::VideoClientFrame::kJoin: {
            const auto& j = frame.join();
            reply = core_.Join(session, VideoJoinRequest{j.application_id(), j.user_id(), j.token(),
                                                         j.channel(), j.uid()});
            if (reply.ok()) {
                // The result goes out before the key frames are requested, so the joiner's answer
                // is sent ahead of any media its arrival prompts.
                SendResult(session, frame.request_id(), reply);
                return AskKeyFrames(session);
            }
            break;
        }
        case wire::VideoClientFrame::kLeave:
            reply = core_.Leave(session);
            break;
        // The untouched reply has no error, so a ping is answered with an empty success result
        // under its own request id.
        case wire::VideoClientFrame::kPing:
            break;
        case wire::VideoClientFrame::BODY_NOT_SET:
            reply.error = VideoError::MalformedFrame;
            reply.message = "the frame has no request";
            break;
    }
    SendResult(session, frame.request_id(), reply);
}

void VideoFrameServer::AskKeyFrames(VideoSessionId joiner) {
    if (!link_.sendMedia || !core_.Route(joiner, route_)) return;
    protocol::MediaPacket ask;
    ask.kind = protocol::MediaKind::KeyFrameRequest;
    ask.uid = route_.uid;  // as if the joiner asked
    const std::string bytes = protocol::FormatMediaPacket(ask);
    // One request goes to each other member: joining a channel of two adds 2 to both
    // keyFrameRequests and packetsOut.
    for (const VideoSessionId other : route_.others) {
        ++relay_.keyFrameRequests;
        ++relay_.packetsOut;
        relay_.bytesOut += bytes.size();
        link_.sendMedia(other, bytes);
    }
}

void VideoFrameServer::OnMedia(VideoSessionId session, std::string_view bytes) {
    ++relay_.packetsIn;
    relay_.bytesIn += bytes.size();
    protocol::MediaKind kind{};
    std::uint32_t named = 0;
    // Route comes last, so route_ is filled only for datagrams that passed the cheaper checks.
    // Refused ones still count in packetsIn and bytesIn.
    if (!link_.sendMedia || bytes.size() > protocol::kMaxMediaPacketBytes ||
        !protocol::PeekMediaHeader(bytes, kind, named) || !core_.Route(session, route_)) {
        ++relay_.refused;
        return;
    }
    std::string out(bytes);
    protocol::SetMediaUid(out, route_.uid);  // whoever it claims to be, it is the sender
    if (kind == protocol::MediaKind::KeyFrameRequest) {
        // In a key frame request the header's uid names the publisher wanted. It was read into
        // `named` before the sender's uid replaced it in the copy, so the publisher sees who is
        // asking.
        const VideoSessionId publisher = core_.MemberSession(session, named);
        if (publisher == 0) {
            ++relay_.refused;
            return;
        }
        ++relay_.keyFrameRequests;
        ++relay_.packetsOut;
        relay_.bytesOut += out.size();
        return link_.sendMedia(publisher, std::move(out));
    }
    for (std::size_t i = 0; i < route_.others.size(); ++i) {
        ++relay_.packetsOut;
        // The size is added before the send, since the last recipient gets the buffer itself. With
        // three others, the first two get copies and the third takes the original.
        relay_.bytesOut += out.size();
        link_.sendMedia(route_.others[i], i + 1 == route_.others.size() ? std::move(out) : out);
    }
}

void VideoFrameServer::OnClosed(VideoSessionId session) {
    // Does nothing for a session that has already left, so the others are not told twice.
    core_.Disconnect(session);
}

}  // namespace tumbora::server
