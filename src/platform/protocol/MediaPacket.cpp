/*
 * Reads and writes media datagrams one byte at a time, so the layout does not depend on the host's
 * byte order or alignment. ParseMediaPacket takes the kind and uid from PeekMediaHeader, then
 * checks the length and fields its kind calls for; FormatMediaPacket writes the same order without
 * checking ranges. A parsed payload is a view into the input, so those bytes must outlive the
 * packet.
 */
#include "platform/protocol/MediaPacket.hpp"

namespace tumbora::protocol {
namespace {

// The bytes 34 12 (hex) give 0x1234. These readers check no length; the callers do that first.
std::uint16_t Get16(const unsigned char* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}
// Each byte is widened before its shift, because a top byte of 128 or more shifted by 24 would not
// fit a signed int.
std::uint32_t Get32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint64_t Get64(const unsigned char* p) {
    return std::uint64_t(Get32(p)) | std::uint64_t(Get32(p + 4)) << 32;
}
// Appends the low `bytes` bytes of v, lowest first; `bytes` may be at most 8, the width of v.
void Put(std::string& s, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        s.push_back(char(v >> (8 * i) & 0xFF));
}

}  // namespace

// kind and uid are written only when the result is true.
bool PeekMediaHeader(std::string_view bytes, MediaKind& kind, std::uint32_t& uid) {
    if (bytes.size() < kKeyFrameRequestBytes) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (p[0] < 1 || p[0] > 3) return false;
    kind = MediaKind(p[0]);
    uid = Get32(p + 1);
    return true;
}

// Replaces bytes 1 to 4, leaving the kind at byte 0 and all that follows the uid; a shorter string
// stays unchanged.
void SetMediaUid(std::string& bytes, std::uint32_t uid) {
    if (bytes.size() < kKeyFrameRequestBytes) return;
    for (int i = 0; i < 4; ++i)
        bytes[std::size_t(1 + i)] = char(uid >> (8 * i) & 0xFF);
}

std::optional<MediaPacket> ParseMediaPacket(std::string_view bytes) {
    MediaPacket m;
    if (!PeekMediaHeader(bytes, m.kind, m.uid)) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    switch (m.kind) {
        case MediaKind::KeyFrameRequest:
            if (bytes.size() != kKeyFrameRequestBytes) return std::nullopt;
            return m;
        case MediaKind::Video:
            // This must precede the reads at fixed offsets below, which reach up to byte 19.
            if (bytes.size() <= kVideoHeaderBytes || bytes.size() > kMaxMediaPacketBytes)
                return std::nullopt;
            m.seq = Get16(p + 5);
            m.frame = Get16(p + 7);
            m.piece = p[9];
            m.pieces = p[10];
            // Only bits 0 and 1 have a meaning, so a value with a higher bit set is refused.
            if (p[11] > 3) return std::nullopt;
            m.keyFrame = p[11] & 1;
            m.parity = p[11] & 2;
            // `piece` counts data pieces or parity groups: with 7 pieces, a data packet may have 0
            // to 6 and a parity packet 0 to 2, as (7 + 2) / 3 is 3.
            if (m.pieces == 0 || m.pieces > kMaxPieces ||
                m.piece >= (m.parity ? ParityGroups(m.pieces) : m.pieces))
                return std::nullopt;
            // A data piece holds at most the payload limit; a parity packet its frame's size too.
            if (bytes.size() - kVideoHeaderBytes > kMaxMediaPayloadBytes + (m.parity ? 4 : 0) ||
                (m.parity && bytes.size() - kVideoHeaderBytes < 5))
                return std::nullopt;
            m.captureMs = Get64(p + 12);
            m.payload = bytes.substr(kVideoHeaderBytes);
            return m;
        case MediaKind::Audio:
            if (bytes.size() <= kAudioHeaderBytes ||
                bytes.size() > kAudioHeaderBytes + kMaxMediaPayloadBytes)
                return std::nullopt;
            m.seq = Get16(p + 5);
            m.captureMs = Get64(p + 7);
            m.payload = bytes.substr(kAudioHeaderBytes);
            return m;
    }
    return std::nullopt;
}

std::string FormatMediaPacket(const MediaPacket& m) {
    std::string s;
    // The video header is the longest of the three, so this reserve is enough for every kind.
    s.reserve(kVideoHeaderBytes + m.payload.size());
    Put(s, std::uint8_t(m.kind), 1);
    Put(s, m.uid, 4);
    switch (m.kind) {
        case MediaKind::KeyFrameRequest:
            return s;
        case MediaKind::Video:
            Put(s, m.seq, 2);
            Put(s, m.frame, 2);
            Put(s, m.piece, 1);
            Put(s, m.pieces, 1);
            Put(s, (m.keyFrame ? 1 : 0) | (m.parity ? 2 : 0), 1);
            Put(s, m.captureMs, 8);
            break;
        case MediaKind::Audio:
            Put(s, m.seq, 2);
            Put(s, m.captureMs, 8);
            break;
    }
    s.append(m.payload);
    return s;
}

}  // namespace tumbora::protocol
