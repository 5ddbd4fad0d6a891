// Hostile frames for the video signalling server: the input is split into frames (a length byte,
// a session byte, then the frame) fed to one server; tokens equal to "ok" are accepted so the
// fuzzer reaches joined sessions. Every frame the server sends must be one a client can read, and
// no channel may ever hold two members with one uid.
#include <cstdint>
#include <cstdlib>
#include <set>

#include "platform/protocol/video.pb.h"
#include "server/video/VideoFrameServer.hpp"

namespace {

class OkToken final : public tumbora::server::TokenVerifier {
  public:
    bool Verify(std::string_view, std::string_view token) const override { return token == "ok"; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static OkToken tokens;
    using tumbora::server::VideoSessionId;
    tumbora::server::VideoFrameServer server({}, tokens,
                                             {[](VideoSessionId, std::string bytes) {
                                                  tumbora::protocol::video::VideoServerFrame frame;
                                                  if (!frame.ParseFromString(bytes)) std::abort();
                                              },
                                              {}});
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 2);
        const VideoSessionId session = data[at + 1] % 8;
        tumbora::protocol::video::VideoClientFrame frame;
        const std::string_view bytes(reinterpret_cast<const char*>(data) + at + 2, length);
        server.OnFrame(session, bytes);
        if (frame.ParseFromArray(bytes.data(), int(bytes.size())) && frame.has_join()) {
            const auto members =
                server.core().Members(frame.join().application_id(), frame.join().channel());
            if (std::set<std::uint32_t>(members.begin(), members.end()).size() != members.size())
                std::abort();
        }
        at += 2 + length;
    }
    for (VideoSessionId s = 0; s < 8; ++s)
        server.OnClosed(s);
    if (server.core().SessionCount() != 0) std::abort();
    return 0;
}
