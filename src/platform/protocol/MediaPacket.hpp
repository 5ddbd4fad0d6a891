#pragma once
// A call's media datagrams, sent unreliably on the video service's link. Little-endian; every
// packet starts with its kind and a uid: the sender's own (the service overwrites it with the
// uid the sender joined as before relaying, so nobody speaks for another) or, in a key frame
// request, first the publisher asked and, relayed, the member who asks.
//   Video    kind 1, uid, seq u16, frame u16, piece u8, pieces u8, flags u8 (bit 0: key frame,
//            bit 1: parity), capture time u64 (ms), then a piece of the VP8 frame; or, with
//            the parity bit, the frame's size u32 and the XOR of the pieces of group `piece`
//            (kParityGroup pieces, each padded to the longest), so one lost piece of a group
//            is rebuilt without waiting
//   Audio    kind 2, uid, seq u16, capture time u64 (ms), then one Opus frame
//   KeyFrame kind 3, uid: asks the publisher for a key frame
// A frame larger than a datagram is cut into pieces; a receiver shows it only when every piece
// arrived.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tumbora::protocol {

enum class MediaKind : std::uint8_t { Video = 1, Audio = 2, KeyFrameRequest = 3 };

struct MediaPacket {
    MediaKind kind = MediaKind::Video;
    std::uint32_t uid = 0;
    std::uint16_t seq = 0;
    std::uint16_t frame = 0;  // video
    std::uint8_t piece = 0;   // video: index of this piece
    std::uint8_t pieces = 1;  // video: pieces of the frame, 1 to kMaxPieces
    bool keyFrame = false;    // video
    bool parity = false;      // video: a parity packet of group `piece`
    std::uint64_t captureMs = 0;
    std::string_view payload;  // inside the parsed bytes
};

inline constexpr std::size_t kVideoHeaderBytes = 1 + 4 + 2 + 2 + 1 + 1 + 1 + 8;
inline constexpr std::size_t kAudioHeaderBytes = 1 + 4 + 2 + 8;
inline constexpr std::size_t kKeyFrameRequestBytes = 1 + 4;
// A piece's payload, so a packet stays well inside one datagram.
inline constexpr std::size_t kMaxMediaPayloadBytes = 1100;
inline constexpr std::uint8_t kMaxPieces = 64;  // a frame of at most ~70 KB
inline constexpr std::size_t kMaxMediaPacketBytes = kVideoHeaderBytes + kMaxMediaPayloadBytes + 4;
inline constexpr std::size_t kParityGroup = 3;  // data pieces covered by one parity packet
inline constexpr std::size_t ParityGroups(std::size_t pieces) {
    return (pieces + kParityGroup - 1) / kParityGroup;
}

// Nothing for anything malformed: a short header, an unknown kind, piece numbers that do not
// fit, an empty media payload, bytes after a key frame request, a payload past the limit.
std::optional<MediaPacket> ParseMediaPacket(std::string_view bytes);
std::string FormatMediaPacket(const MediaPacket& packet);

// The uid of a packet, read in place; false when too short. The service rewrites it with
// SetMediaUid before relaying.
bool PeekMediaHeader(std::string_view bytes, MediaKind& kind, std::uint32_t& uid);
void SetMediaUid(std::string& bytes, std::uint32_t uid);

}  // namespace tumbora::protocol
