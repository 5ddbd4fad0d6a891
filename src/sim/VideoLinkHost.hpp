#pragma once
// The video signalling service on the world's in-memory network: links from a listener feed the
// video core's frame server; a session idle past the time-out is closed as if its link had ended
// (the others see its uid dropped).
#include <memory>

#include "server/video/VideoFrameServer.hpp"
#include "sim/IdleLinks.hpp"

namespace tumbora::sim {

class VideoLinkHost {
  public:
    VideoLinkHost(std::shared_ptr<transport::Listener> listener, server::VideoSettings settings,
                  const server::TokenVerifier& tokens, double idleTimeout);
    VideoLinkHost(const VideoLinkHost&) = delete;
    VideoLinkHost& operator=(const VideoLinkHost&) = delete;

    // Serves what arrived, then closes sessions idle since `now - idleTimeout` (seconds).
    void Poll(double now);

    const server::VideoCore& core() const { return server_.core(); }
    const server::VideoRelayStats& relayStats() const { return server_.relayStats(); }

  private:
    IdleLinks links_;
    server::VideoFrameServer server_;
};

}  // namespace tumbora::sim
