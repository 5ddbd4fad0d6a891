#include "sim/VideoLinkHost.hpp"

namespace tumbora::sim {

VideoLinkHost::VideoLinkHost(std::shared_ptr<transport::Listener> listener, server::VideoSettings settings,
                             const server::TokenVerifier& tokens, double idleTimeout)
    : links_(std::move(listener)),
      idleTimeout_(idleTimeout),
      server_(std::move(settings), tokens,
              server::VideoLink{[this](server::VideoSessionId id, std::string bytes) { links_.Send(id, bytes); }}) {}

void VideoLinkHost::Poll(double now) {
    using Kind = transport::LinkHost::Event::Kind;
    for (auto& e : links_.Poll()) {
        switch (e.kind) {
            case Kind::Opened: lastHeard_[e.link] = now; break;
            case Kind::Message:
                if (auto it = lastHeard_.find(e.link); it != lastHeard_.end()) {
                    it->second = now;
                    server_.OnFrame(e.link, e.bytes);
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
