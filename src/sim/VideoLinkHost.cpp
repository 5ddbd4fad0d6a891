/*
 * Joins a listener's links to the video frame server: Poll passes arrived bytes and closed links
 * to the server, whose sinks send back over the same links, with the link id as session id.
 */
#include "sim/VideoLinkHost.hpp"

namespace tumbora::sim {

// links_ is declared before server_, so it exists before the sinks that use it and outlives them.
VideoLinkHost::VideoLinkHost(std::shared_ptr<transport::Listener> listener,
                             server::VideoSettings settings, const server::TokenVerifier& tokens,
                             double idleTimeout)
    : links_(std::move(listener), idleTimeout),
      server_(std::move(settings), tokens,
              server::VideoLink{
                  [this](server::VideoSessionId id, std::string bytes) { links_.Send(id, bytes); },
                  [this](server::VideoSessionId id, std::string bytes) {
                      links_.SendUnreliable(id, bytes);
                  }}) {}

void VideoLinkHost::Poll(double now) {
    links_.Poll(
        now,
        [&](IdleLinks::LinkId link, const std::string& bytes, bool unreliable) {
            if (unreliable)
                server_.OnMedia(link, bytes);
            else
                server_.OnFrame(link, bytes);
        },
        [&](IdleLinks::LinkId link) { server_.OnClosed(link); });
}

}  // namespace tumbora::sim
