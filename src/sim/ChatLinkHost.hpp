#pragma once
// The chat service on the world's in-memory network: links from a listener feed the chat core's
// frame server. A cut link goes silent without a word, so a session not heard from for the idle
// time-out is closed as if its link had ended (its user goes to status 0 for its followers);
// clients keep quiet links alive well within it.
#include <map>
#include <memory>

#include "platform/transport/LinkHost.hpp"
#include "server/chat/ChatFrameServer.hpp"

namespace tumbora::sim {

class ChatLinkHost {
public:
    ChatLinkHost(std::shared_ptr<transport::Listener> listener, server::ChatSettings settings,
                 const server::TokenVerifier& tokens, double idleTimeout);
    ChatLinkHost(const ChatLinkHost&) = delete;
    ChatLinkHost& operator=(const ChatLinkHost&) = delete;

    // Serves what arrived, then closes sessions idle since `now - idleTimeout` (seconds).
    void Poll(double now, std::int64_t nowMs);

    const server::ChatCore& core() const { return server_.core(); }
    std::size_t LinkCount() const { return links_.LinkCount(); }

private:
    void Forget(transport::LinkHost::LinkId link);

    transport::LinkHost links_;
    double idleTimeout_;
    std::map<transport::LinkHost::LinkId, double> lastHeard_;
    server::ChatFrameServer server_;
};

}  // namespace tumbora::sim
