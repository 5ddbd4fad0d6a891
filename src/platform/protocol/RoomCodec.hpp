#pragma once
// Framing of room service messages: one protobuf frame per link message, with the size limits
// both sides hold to. Decoding takes untrusted bytes and never throws or crashes; a frame that
// is too large or does not parse gives an empty result.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/protocol/room.pb.h"

namespace tumbora::protocol {

// What one frame may hold. The server refuses requests past the field limits with
// ROOM_INVALID_PARAMS or ROOM_CONTENT_TOO_LARGE; frames past the frame limits are not decoded.
struct RoomLimits {
    static constexpr std::size_t kMaxClientFrameBytes = 32 * 1024;
    // A full lobby list of many rooms travels in one frame.
    static constexpr std::size_t kMaxServerFrameBytes = 4 * 1024 * 1024;
    static constexpr std::size_t kMaxUserIdBytes = 64;
    static constexpr std::size_t kMaxTokenBytes = 1024;
    static constexpr std::size_t kMaxNickNameBytes = 64;
    static constexpr std::size_t kMaxIdentifierBytes = 64;  // application id, versions, region
    static constexpr std::size_t kMaxAuthParameters = 8;
    static constexpr std::size_t kMaxAuthParameterBytes = 256;
    static constexpr std::size_t kMaxRoomNameBytes = 64;
    static constexpr std::size_t kMaxProperties = 32;
    static constexpr std::size_t kMaxPropertyKeyBytes = 64;
    static constexpr std::size_t kMaxPropertyTextBytes = 4096;
    static constexpr std::size_t kMaxPropertiesBytes = 16 * 1024;  // keys and texts together
    static constexpr std::size_t kMaxEventContentBytes = 4096;  // default; the server may lower it
    static constexpr std::uint32_t kMaxEventCode = 255;
};

std::optional<room::RoomClientFrame> DecodeRoomClientFrame(std::string_view bytes);
std::optional<room::RoomServerFrame> DecodeRoomServerFrame(std::string_view bytes);

std::string EncodeRoomFrame(const room::RoomClientFrame& frame);
std::string EncodeRoomFrame(const room::RoomServerFrame& frame);

// Stable names for logs.
std::string_view RoomErrorName(room::RoomError error);

}  // namespace tumbora::protocol
