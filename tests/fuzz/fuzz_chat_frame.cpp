// Hostile frames for the chat server: the input is split into frames (a length byte, a session
// byte, then the frame) fed to one server; tokens equal to "ok" are accepted so the fuzzer reaches
// connected sessions. Every frame the server sends must be one a client can read.
#include <cstdint>
#include <cstdlib>

#include "platform/protocol/chat.pb.h"
#include "server/chat/ChatFrameServer.hpp"

namespace {

class OkToken final : public tumbora::server::TokenVerifier {
  public:
    bool Verify(std::string_view, std::string_view token) const override { return token == "ok"; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static OkToken tokens;
    using tumbora::server::ChatSessionId;
    tumbora::server::ChatFrameServer server({}, tokens,
                                            {[](ChatSessionId, std::string bytes) {
                                                 tumbora::protocol::chat::ChatServerFrame frame;
                                                 if (!frame.ParseFromString(bytes)) std::abort();
                                             },
                                             [](ChatSessionId) {}});
    std::size_t at = 0;
    std::int64_t now = 0;
    while (at + 2 <= size) {
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 2);
        const ChatSessionId session = data[at + 1] % 8;
        server.OnFrame(session,
                       std::string_view(reinterpret_cast<const char*>(data) + at + 2, length), now);
        now += 7;
        at += 2 + length;
    }
    for (ChatSessionId s = 0; s < 8; ++s)
        server.OnClosed(s);
    return 0;
}
