#pragma once
// The chat core behind the wire: decodes client frames (chat.proto), calls the core, answers each
// request with a result frame and encodes the core's pushes. The host owns the links: it hands in
// received bytes and link ends, and gets bytes to send and sessions to close.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "server/chat/ChatCore.hpp"

namespace tumbora::server {

inline constexpr std::size_t kMaxChatFrameBytes = 4096;

struct ChatLink {
    std::function<void(ChatSessionId, std::string bytes)> send;
    std::function<void(ChatSessionId)> close;  // after the session's last frame was sent
};

class ChatFrameServer final : private ChatOutbox {
  public:
    ChatFrameServer(ChatSettings settings, const TokenVerifier& tokens, ChatLink link);

    // Never throws on hostile bytes: a frame that cannot be read gets a MalformedFrame result.
    void OnFrame(ChatSessionId session, std::string_view bytes, std::int64_t nowMs);
    // The host's link to the session ended.
    void OnClosed(ChatSessionId session);

    const ChatCore& core() const { return core_; }
    ChatCore& core() { return core_; }

  private:
    void Push(ChatSessionId session, const ChatPush& push) override;
    void SendResult(ChatSessionId session, std::uint32_t requestId, const ChatReply& reply);

    ChatLink link_;
    ChatCore core_;
};

}  // namespace tumbora::server
