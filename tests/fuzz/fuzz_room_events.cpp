// A room event's code and content come from another device. Whatever they hold, the one parser
// must not crash, and an event it accepts must carry its code and format to a content that reads
// back as the same event and formats to itself again.
//
// Input: byte 0 is the code; byte 1 picks the content: 0 none, 1 an integer from the next four
// bytes (big-endian), anything else a text of the remaining bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/protocol/RoomEvents.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tumbora::protocol;
    if (size < 2) return 0;
    const std::uint8_t code = data[0];
    EventContent content;
    if (data[1] == 1) {
        std::uint32_t value = 0;
        for (size_t i = 2; i < std::min<size_t>(size, 6); ++i)
            value = value << 8 | data[i];
        content = std::int32_t(value);
    } else if (data[1] != 0) {
        content = std::string(reinterpret_cast<const char*>(data + 2), size - 2);
    }
    const auto event = ParseRoomEvent(code, content);
    if (!event) return 0;
    if (CodeOf(*event) != code) std::abort();
    const EventContent sent = FormatRoomEvent(*event);
    const auto again = ParseRoomEvent(code, sent);
    if (!again || !(*again == *event)) std::abort();
    if (FormatRoomEvent(*again) != sent) std::abort();
    return 0;
}
