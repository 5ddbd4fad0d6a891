/*
 * Passes frames and link closings from links_ to server_, whose replies and session endings come
 * back through two callbacks that capture `this`.
 */
#include "sim/ChatLinkHost.hpp"

namespace tumbora::sim {

ChatLinkHost::ChatLinkHost(std::shared_ptr<transport::Listener> listener,
                           server::ChatSettings settings, const server::TokenVerifier& tokens,
                           double idleTimeout)
    : links_(std::move(listener), idleTimeout),
      server_(std::move(settings), tokens,
              server::ChatLink{
                  [this](server::ChatSessionId id, std::string bytes) { links_.Send(id, bytes); },
                  [this](server::ChatSessionId id) { links_.Forget(id); }}) {}

// The frame callback takes two arguments, so IdleLinks drops unreliable messages here instead of
// handing them on.
void ChatLinkHost::Poll(double now, std::int64_t nowMs) {
    links_.Poll(
        now,
        [&](IdleLinks::LinkId link, const std::string& bytes) {
            server_.OnFrame(link, bytes, nowMs);
        },
        [&](IdleLinks::LinkId link) { server_.OnClosed(link); });
}

}  // namespace tumbora::sim
