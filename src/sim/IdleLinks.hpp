#pragma once
// A service's links on the world's in-memory network. A cut link goes silent without a word, so
// a session not heard from for the idle time-out is closed as if its link had ended; clients keep
// quiet links alive well within it. The chat and video hosts feed their frame servers from here.
#include <map>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/transport/LinkHost.hpp"

namespace tumbora::sim {

class IdleLinks {
  public:
    using LinkId = transport::LinkHost::LinkId;

    IdleLinks(std::shared_ptr<transport::Listener> listener, double idleTimeout)
        : links_(std::move(listener)), idleTimeout_(idleTimeout) {}

    bool Send(LinkId link, std::string_view bytes) { return links_.Send(link, bytes); }
    bool SendUnreliable(LinkId link, std::string_view bytes) {
        return links_.SendUnreliable(link, bytes);
    }
    // The server ends a session: its link closes and nothing more of it is delivered.
    void Forget(LinkId link) {
        links_.Close(link);
        lastHeard_.erase(link);
    }
    std::size_t LinkCount() const { return links_.LinkCount(); }

    // Hands what arrived to `frame(link, bytes)` (or `frame(link, bytes, unreliable)`, for a
    // service that takes unreliable messages too; others never see them) and `closed(link)`,
    // then closes the sessions idle
    // since `now - idleTimeout` (seconds), telling `closed` of each.
    template <class Frame, class Closed>
    void Poll(double now, Frame&& frame, Closed&& closed) {
        using Kind = transport::LinkHost::Event::Kind;
        for (auto& e : links_.Poll()) {
            switch (e.kind) {
                case Kind::Opened:
                    lastHeard_[e.link] = now;
                    break;
                case Kind::Message:
                    // A link the server already closed may still have frames in this batch.
                    if (auto it = lastHeard_.find(e.link); it != lastHeard_.end()) {
                        // Liveness is the reliable frames' (a client pings a quiet link):
                        // media comes and goes with the call.
                        if (!e.unreliable) it->second = now;
                        if constexpr (std::is_invocable_v<Frame&, LinkId, const std::string&, bool>)
                            frame(e.link, e.bytes, e.unreliable);
                        else if (!e.unreliable)
                            frame(e.link, e.bytes);
                    }
                    break;
                case Kind::Closed:
                    lastHeard_.erase(e.link);
                    closed(e.link);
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
            closed(link);
        }
    }

  private:
    transport::LinkHost links_;
    double idleTimeout_;
    std::map<LinkId, double> lastHeard_;
};

}  // namespace tumbora::sim
