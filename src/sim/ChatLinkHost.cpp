#include "sim/ChatLinkHost.hpp"

namespace tumbora::sim {

ChatLinkHost::ChatLinkHost(std::shared_ptr<transport::Listener> listener, server::ChatSettings settings,
                           const server::TokenVerifier& tokens, double idleTimeout)
    : links_(std::move(listener)),
      idleTimeout_(idleTimeout),
      server_(std::move(settings), tokens,
              server::ChatLink{[this](server::ChatSessionId id, std::string bytes) { links_.Send(id, bytes); },
                               [this](server::ChatSessionId id) { Forget(id); }}) {}

void ChatLinkHost::Forget(transport::LinkHost::LinkId link) {
    links_.Close(link);
    lastHeard_.erase(link);
}

void ChatLinkHost::Poll(double now, std::int64_t nowMs) {
    using Kind = transport::LinkHost::Event::Kind;
    for (auto& e : links_.Poll()) {
        switch (e.kind) {
            case Kind::Opened: lastHeard_[e.link] = now; break;
            case Kind::Message:
                // A link the server already closed may still have frames in this batch.
                if (auto it = lastHeard_.find(e.link); it != lastHeard_.end()) {
                    it->second = now;
                    server_.OnFrame(e.link, e.bytes, nowMs);
                }
                break;
            case Kind::Closed:
                lastHeard_.erase(e.link);
                server_.OnClosed(e.link);
                break;
        }
    }
    for (auto it = lastHeard_.begin(); it != lastHeard_.end();) {
        if (now - it->second < idleTimeout_) {
            ++it;
            continue;
        }
        const auto link = it->first;
        it = lastHeard_.erase(it);
        links_.Close(link);
        server_.OnClosed(link);
    }
}

}  // namespace tumbora::sim
