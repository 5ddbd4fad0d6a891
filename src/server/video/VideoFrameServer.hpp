#pragma once
// The video signalling core behind the wire: decodes client frames (video.proto), calls the
// core, answers each request with a result frame (a join's result before the members already
// there) and encodes the core's pushes. The host owns the links: it hands in received bytes and
// link ends, and gets bytes to send and sessions to close.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "server/video/VideoCore.hpp"

namespace tumbora::server {

inline constexpr std::size_t kMaxVideoFrameBytes = 1024;

struct VideoLink {
    std::function<void(VideoSessionId, std::string bytes)> send;
};

class VideoFrameServer final : private VideoOutbox {
  public:
    VideoFrameServer(VideoSettings settings, const TokenVerifier& tokens, VideoLink link);

    // Never throws on hostile bytes: a frame that cannot be read gets a MalformedFrame result.
    void OnFrame(VideoSessionId session, std::string_view bytes);
    // The host's link to the session ended.
    void OnClosed(VideoSessionId session);

    const VideoCore& core() const { return core_; }

  private:
    void Push(VideoSessionId session, const VideoPush& push) override;
    void SendResult(VideoSessionId session, std::uint32_t requestId, const VideoReply& reply);

    VideoLink link_;
    VideoCore core_;
};

}  // namespace tumbora::server
