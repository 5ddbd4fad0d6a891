#pragma once
// The chat service on the world's in-memory network: links from a listener feed the chat core's
// frame server; a session idle past the time-out is closed as if its link had ended (its user
// goes to status 0 for its followers).
#include <memory>

#include "server/chat/ChatFrameServer.hpp"
#include "sim/IdleLinks.hpp"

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
    IdleLinks links_;
    server::ChatFrameServer server_;
};

}  // namespace tumbora::sim
