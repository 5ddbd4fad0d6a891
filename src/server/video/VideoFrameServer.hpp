#pragma once
// The video signalling core behind the wire: decodes client frames (video.proto), calls the
// core, answers each request with a result frame (a join's result before the members already
// there) and encodes the core's pushes. The host owns the links: it hands in received bytes and
// link ends, and gets bytes to send and sessions to close.
//
// Media (the unreliable datagrams of protocol/MediaPacket) is relayed without decoding, as a
// selective forwarding unit: a member's video and audio go to every other member of its channel
// with the sender's uid written in by the server, a key frame request goes to the publisher it
// names only, and a member who joins asks every publisher already there for a key frame. What
// comes from a session in no channel, or is no media datagram, is dropped and counted.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "server/video/VideoCore.hpp"

namespace tumbora::server {

inline constexpr std::size_t kMaxVideoFrameBytes = 1024;

struct VideoLink {
    std::function<void(VideoSessionId, std::string bytes)> send;
    // Media, unreliably; unset: media is not relayed.
    std::function<void(VideoSessionId, std::string bytes)> sendMedia;
};

struct VideoRelayStats {
    std::uint64_t packetsIn = 0, bytesIn = 0;
    std::uint64_t packetsOut = 0, bytesOut = 0;
    std::uint64_t refused = 0;  // not media, or from a session in no channel
    std::uint64_t keyFrameRequests = 0;
};

class VideoFrameServer final : private VideoOutbox {
  public:
    VideoFrameServer(VideoSettings settings, const TokenVerifier& tokens, VideoLink link);

    // Never throws on hostile bytes: a frame that cannot be read gets a MalformedFrame result.
    void OnFrame(VideoSessionId session, std::string_view bytes);
    // The host's link to the session ended.
    void OnClosed(VideoSessionId session);
    // A media datagram from the session's link.
    void OnMedia(VideoSessionId session, std::string_view bytes);
    const VideoRelayStats& relayStats() const { return relay_; }

    const VideoCore& core() const { return core_; }

  private:
    void Push(VideoSessionId session, const VideoPush& push) override;
    void SendResult(VideoSessionId session, std::uint32_t requestId, const VideoReply& reply);

    void AskKeyFrames(VideoSessionId joiner);

    VideoLink link_;
    VideoCore core_;
    VideoRelayStats relay_;
    VideoCore::MediaRoute route_;  // kept: its list's room is reused for every datagram
};

}  // namespace tumbora::server
