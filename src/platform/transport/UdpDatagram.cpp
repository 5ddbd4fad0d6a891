/*
 * Lays out handshakes and data datagrams byte by byte and reads them back. WriteHandshake and
 * ReadHandshake mirror each other at fixed offsets, while DataReader checks the header once and
 * then walks the frames behind it until End or Bad. The writers do not check the room in the
 * output buffer, so the caller must provide it. Frames handed out are views into the datagram,
 * which must outlive them.
 */
#include "platform/transport/UdpDatagram.hpp"

#include <cstring>

namespace tumbora::transport::udp {

namespace {

// Shifting instead of copying memory keeps the wire order the same on machines of either byte
// order.
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Get32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    // Starts at the highest byte, so p[0] ends up lowest: 10 27 00 00 reads as 0x2710, or 10000.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}
std::uint64_t Get64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}
const std::uint8_t* Bytes(std::string_view s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}
bool CarriesAckDelay(DatagramType t) {
    return t == DatagramType::Hello || t == DatagramType::Answer || t == DatagramType::Welcome;
}

bool CarriesKey(DatagramType t) {
    return t == DatagramType::Challenge || t == DatagramType::Answer;
}
// The 11 is type (1), magic (4), client id (4) and acknowledgement delay (2). With the 12-byte
// cookie the key starts at 23, the tag at 55, and the datagram ends at 71, which the assertion
// below holds to.
constexpr std::size_t kKeyAt = 11 + kCookieBytes;
constexpr std::size_t kTagAt = kKeyAt + kKeyBytes;
static_assert(kTagAt + kWelcomeTagBytes == kHandshakeBytes);

// b must lie between 1 and 63, since shifting a 64-bit value by 64 is undefined.
std::uint64_t Rotl(std::uint64_t x, int b) {
    return (x << b) | (x >> (64 - b));
}

}  // namespace

std::size_t WriteHandshake(const Handshake& h, std::uint8_t* out) {
    // Fields a type does not use go out as zeros, and no earlier contents of the buffer are sent
    // along.
    std::memset(out, 0, kHandshakeBytes);
    out[0] = static_cast<std::uint8_t>(h.type);
    Put32(out + 1, kMagic);
    Put32(out + 5, h.clientId);
    if (h.type == DatagramType::Welcome) {
        Put32(out + 9, h.serverId);
    } else if (h.type == DatagramType::Challenge || h.type == DatagramType::Answer) {
        std::memcpy(out + 9, h.cookie.data(), kCookieBytes);
    }
    if (CarriesAckDelay(h.type)) {
        out[9 + kCookieBytes] = static_cast<std::uint8_t>(h.ackDelayMs & 0xFF);
        out[10 + kCookieBytes] = static_cast<std::uint8_t>(h.ackDelayMs >> 8);
    }
    if (CarriesKey(h.type)) std::memcpy(out + kKeyAt, h.key.data(), kKeyBytes);
    // LinkEngine::SendHandshake leaves this tag empty and fills it in afterwards in the written
    // datagram, because the tag covers the bytes before it.
    if (h.type == DatagramType::Welcome) std::memcpy(out + kTagAt, h.tag.data(), kWelcomeTagBytes);
    return kHandshakeBytes;
}

bool PeekType(std::string_view datagram, DatagramType& type) {
    if (datagram.empty()) return false;
    const auto t = static_cast<std::uint8_t>(datagram[0]);
    // The bounds are the first and last DatagramType values; a new type must widen them or it is
    // dropped here.
    if (t < 1 || t > 6) return false;
    type = static_cast<DatagramType>(t);
    return true;
}

bool ReadHandshake(std::string_view datagram, Handshake& out) {
    DatagramType type;
    // The exact size is checked first, which keeps every fixed offset read below inside the
    // datagram.
    if (datagram.size() != kHandshakeBytes || !PeekType(datagram, type) ||
        type == DatagramType::Data)
        return false;
    const auto* p = Bytes(datagram);
    if (Get32(p + 1) != kMagic) return false;
    // From here on a refusal can leave out partly filled, so its contents count only when the
    // result is true.
    out = {};
    out.type = type;
    out.clientId = Get32(p + 5);
    if (type == DatagramType::Welcome) out.serverId = Get32(p + 9);
    if (type == DatagramType::Challenge || type == DatagramType::Answer)
        std::memcpy(out.cookie.data(), p + 9, kCookieBytes);
    if (CarriesAckDelay(type)) {
        out.ackDelayMs =
            static_cast<std::uint16_t>(p[9 + kCookieBytes] | (p[10 + kCookieBytes] << 8));
        // LearnAckDelay adds this delay to the resend time-out, so a far end may not announce more
        // than the limit.
        if (out.ackDelayMs > kMaxAckDelayMs) return false;
    }
    if (CarriesKey(type)) std::memcpy(out.key.data(), p + kKeyAt, kKeyBytes);
    if (type == DatagramType::Welcome) std::memcpy(out.tag.data(), p + kTagAt, kWelcomeTagBytes);
    // Zero is no valid link id; Connect likewise takes a zero from NewLocalId as failure.
    return out.clientId != 0 && (type != DatagramType::Welcome || out.serverId != 0);
}

std::size_t WriteDataHeader(const DataHeader& h, std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>(DatagramType::Data);
    Put32(out + 1, h.linkId);
    Put32(out + 5, h.ackNext);
    Put64(out + 9, h.ackBits);
    return kDataHeaderBytes;
}

std::size_t WriteFrameHeader(std::uint32_t seq, FrameKind kind, std::uint16_t length,
                             std::uint8_t* out) {
    Put32(out, seq);
    out[4] = static_cast<std::uint8_t>(kind);
    out[5] = static_cast<std::uint8_t>(length & 0xFF);
    out[6] = static_cast<std::uint8_t>(length >> 8);
    return kFrameHeaderBytes;
}

// An early return leaves ok_ false, so NextFrame then answers Bad rather than End.
DataReader::DataReader(std::string_view datagram) {
    if (datagram.size() < kDataHeaderBytes || datagram.size() > kMaxDatagramBytes ||
        static_cast<std::uint8_t>(datagram[0]) != static_cast<std::uint8_t>(DatagramType::Data))
        return;
    const auto* p = Bytes(datagram);
    header_.linkId = Get32(p + 1);
    header_.ackNext = Get32(p + 5);
    header_.ackBits = Get64(p + 9);
    rest_ = datagram.substr(kDataHeaderBytes);
    ok_ = header_.linkId != 0;
}

// Consumes one frame per call. Once a frame is Bad, ok_ stays false and later calls answer Bad
// too, as the start of the next frame can't be relied on.
DataReader::Next DataReader::NextFrame(Frame& out) {
    if (!ok_) return Next::Bad;
    if (rest_.empty()) return Next::End;
    if (rest_.size() < kFrameHeaderBytes) return ok_ = false, Next::Bad;
    const auto* p = Bytes(rest_);
    const std::uint8_t kind = p[4];
    const std::size_t length = p[5] | (static_cast<std::size_t>(p[6]) << 8);
    // The header check above keeps this subtraction from wrapping. With 20 bytes left, a length of
    // up to 13 fits behind the 7-byte header.
    if (kind > static_cast<std::uint8_t>(FrameKind::Unreliable) ||
        length > rest_.size() - kFrameHeaderBytes)
        return ok_ = false, Next::Bad;
    out.seq = Get32(p);
    out.kind = static_cast<FrameKind>(kind);
    // Only pieces carry bytes; an empty piece that does not end a message says nothing.
    if ((out.kind == FrameKind::Ping || out.kind == FrameKind::Goodbye) && length != 0)
        return ok_ = false, Next::Bad;
    // LastPiece is left out on purpose of the rule: even empty, it ends a message.
    if ((out.kind == FrameKind::Piece || out.kind == FrameKind::Unreliable) && length == 0)
        return ok_ = false, Next::Bad;
    out.bytes = rest_.substr(kFrameHeaderBytes, length);
    rest_.remove_prefix(kFrameHeaderBytes + length);
    return Next::Frame;
}

std::uint64_t KeyedHash(const std::array<std::uint8_t, 16>& key, const std::uint8_t* data,
                        std::size_t size) {
    const std::uint64_t k0 = Get64(key.data()), k1 = Get64(key.data() + 8);
    std::uint64_t v0 = k0 ^ 0x736f6d6570736575ULL, v1 = k1 ^ 0x646f72616e646f6dULL;
    std::uint64_t v2 = k0 ^ 0x6c7967656e657261ULL, v3 = k1 ^ 0x7465646279746573ULL;
    // Both lambdas work on v0 to v3 by reference. Each step feeds the next, so reordering them
    // changes every hash.
    auto round = [&] {
        v0 += v1;
        v1 = Rotl(v1, 13);
        v1 ^= v0;
        v0 = Rotl(v0, 32);
        v2 += v3;
        v3 = Rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = Rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = Rotl(v1, 17);
        v1 ^= v2;
        v2 = Rotl(v2, 32);
    };
    auto block = [&](std::uint64_t m) {
        v3 ^= m;
        round();
        round();
        v0 ^= m;
    };
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8)
        block(Get64(data + i));
    // The size's low byte takes the top of the last word, leaving room for the up to seven bytes
    // not yet hashed. A cookie's 14 bytes make one full block, then six bytes in bits 0 to 47 and
    // the 14 in bits 56 to 63. A size divisible by 8 still gets this block.
    std::uint64_t last = static_cast<std::uint64_t>(size & 0xFF) << 56;
    for (std::size_t j = 0; i + j < size; ++j)
        last |= static_cast<std::uint64_t>(data[i + j]) << (8 * j);
    block(last);
    v2 ^= 0xFF;
    for (int r = 0; r < 4; ++r)
        round();
    return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace tumbora::transport::udp
