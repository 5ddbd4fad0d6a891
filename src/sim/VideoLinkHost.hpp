#pragma once
// The video signalling service on the world's in-memory network: links from a listener feed the
// video core's frame server. A cut link goes silent without a word, so a session not heard from
// for the idle time-out is closed as if its link had ended (the others see its uid dropped);
// clients ping quiet links well within it.
#include <map>
#include <memory>

#include "platform/transport/LinkHost.hpp"
#include "server/video/VideoFrameServer.hpp"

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

private:
    transport::LinkHost links_;
    double idleTimeout_;
    std::map<transport::LinkHost::LinkId, double> lastHeard_;
    server::VideoFrameServer server_;
};

}  // namespace tumbora::sim
