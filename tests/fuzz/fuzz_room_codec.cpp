// Room frames from untrusted bytes: both decoders must refuse or accept without crashing, and
// what they accept must survive a round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/protocol/RoomCodec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using namespace tumbora::protocol;
    if (auto client = DecodeRoomClientFrame(bytes)) {
        auto again = DecodeRoomClientFrame(EncodeRoomFrame(*client));
        if (!again || again->body_case() != client->body_case()) std::abort();
    }
    if (auto server = DecodeRoomServerFrame(bytes)) {
        auto again = DecodeRoomServerFrame(EncodeRoomFrame(*server));
        if (!again || again->body_case() != server->body_case()) std::abort();
    }
    return 0;
}
