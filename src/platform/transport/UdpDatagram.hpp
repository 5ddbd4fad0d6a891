#pragma once
// The datagrams of our reliable, ordered UDP links, and their decoder. Every number is
// little-endian. A datagram starts with its type:
//   Hello       client -> server: asks for a link; padded so the answer is never larger
//   Challenge   server -> client: a cookie to echo; the server keeps no state until it is echoed
//   Answer      client -> server: Hello again, with the cookie
//   Welcome     server -> client: the link is open; gives the server's id for the link
//   Refused     server -> client: the server takes no links now
//   Data        either way: the receiver's link id, the cumulative and selective
//               acknowledgement of what the sender has received, then any number of frames;
//               on the wire sealed under the link's keys (UdpSeal.hpp), which adds a counter
//               after the link id and a tag at the end; the layout here is the opened one
// A frame carries one sequence number: a piece of a message (the last piece ends it), a ping
// (only to be acknowledged) or the goodbye of a graceful close. An unreliable frame is outside
// that sequence: a whole message sent once and never acknowledged, numbered in a sequence of its
// own so that the receiver can count what was lost.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/transport/Link.hpp"

namespace tumbora::transport::udp {

enum class DatagramType : std::uint8_t {
    Hello = 1,
    Challenge = 2,
    Answer = 3,
    Welcome = 4,
    Refused = 5,
    Data = 6
};
enum class FrameKind : std::uint8_t {
    Piece = 0,
    LastPiece = 1,
    Ping = 2,
    Goodbye = 3,
    Unreliable = 4
};

constexpr std::uint32_t kMagic = 0x54554450;     // marks our handshakes
constexpr std::size_t kMaxDatagramBytes = 1400;  // under the usual path MTU
constexpr std::size_t kCookieBytes = 12;         // issue time (4) + keyed hash (8)
constexpr std::size_t kKeyBytes = 32;            // a public key of the key exchange
constexpr std::size_t kWelcomeTagBytes = 16;
constexpr std::size_t kHandshakeBytes =
    1 + 4 + 4 + kCookieBytes + 2 + kKeyBytes + kWelcomeTagBytes;  // every handshake's size
constexpr std::size_t kDataHeaderBytes = 1 + 4 + 4 + 8;
constexpr std::size_t kFrameHeaderBytes = 4 + 1 + 2;
constexpr std::size_t kSealOverheadBytes = 8 + 16;  // a sealed Data datagram's counter and tag
// An opened Data datagram is at most this long, so that sealed it fits kMaxDatagramBytes.
constexpr std::size_t kMaxOpenDataBytes = kMaxDatagramBytes - kSealOverheadBytes;
constexpr std::size_t kMaxPieceBytes = kMaxOpenDataBytes - kDataHeaderBytes - kFrameHeaderBytes;

using Cookie = std::array<std::uint8_t, kCookieBytes>;

// Hello, Challenge, Answer, Welcome and Refused share one layout:
// type, magic, the client's link id, then the cookie (Challenge, Answer) or the server's link
// id (Welcome, first 4 bytes), zeros otherwise; last the sender's acknowledgement delay in
// milliseconds (Hello, Answer, Welcome; zero otherwise), so the far end's resend time-out
// allows for it; then a public key (Challenge: the server's long-term one; Answer: the one
// the client made for the link; zeros otherwise), and last the Welcome's tag under the link's
// key over every byte before it (zeros otherwise). Hello is as long as the others, so no
// answer is larger than what asked for it.
struct Handshake {
    DatagramType type = DatagramType::Hello;
    std::uint32_t clientId = 0;
    std::uint32_t serverId = 0;                        // Welcome
    Cookie cookie{};                                   // Challenge, Answer
    std::uint16_t ackDelayMs = 0;                      // Hello, Answer, Welcome
    std::array<std::uint8_t, kKeyBytes> key{};         // Challenge, Answer
    std::array<std::uint8_t, kWelcomeTagBytes> tag{};  // Welcome
};
constexpr std::uint16_t kMaxAckDelayMs = 1000;

struct DataHeader {
    std::uint32_t linkId = 0;   // the receiver's id for the link
    std::uint32_t ackNext = 0;  // every frame before this one has arrived
    std::uint64_t ackBits = 0;  // bit i: frame ackNext + 1 + i has arrived too
};

struct Frame {
    std::uint32_t seq = 0;
    FrameKind kind = FrameKind::Piece;
    std::string_view bytes;  // a piece's bytes, inside the datagram
};

// The sizes above are the fields' sizes on the wire, in the order the layouts name them.
static_assert(kCookieBytes == sizeof(std::uint32_t) + sizeof(std::uint64_t),
              "a cookie is its issue time and its keyed hash");
static_assert(kCookieBytes >= sizeof(Handshake::serverId),
              "Welcome carries the server's link id in the cookie's place");
static_assert(kHandshakeBytes ==
              sizeof(DatagramType) + sizeof(kMagic) + sizeof(Handshake::clientId) + kCookieBytes +
                  sizeof(Handshake::ackDelayMs) + sizeof(Handshake::key) + sizeof(Handshake::tag));
static_assert(kDataHeaderBytes == sizeof(DatagramType) + sizeof(DataHeader::linkId) +
                                      sizeof(DataHeader::ackNext) + sizeof(DataHeader::ackBits));
static_assert(kFrameHeaderBytes == sizeof(Frame::seq) + sizeof(FrameKind) + sizeof(std::uint16_t),
              "a frame header is its sequence number, kind and two-byte length");
static_assert(kMaxPieceBytes <= 0xFFFF, "a piece's length fits the frame header's two bytes");
static_assert(kMaxUnreliableBytes <= kMaxPieceBytes,
              "an unreliable message is one frame of one datagram");

// Writes a handshake datagram into `out` (kHandshakeBytes); returns the size.
std::size_t WriteHandshake(const Handshake& h, std::uint8_t* out);
// False unless `datagram` is a well-formed handshake.
bool ReadHandshake(std::string_view datagram, Handshake& out);

// The type of a datagram, or false when it is empty or of no known type.
bool PeekType(std::string_view datagram, DatagramType& type);

std::size_t WriteDataHeader(const DataHeader& h, std::uint8_t* out);
std::size_t WriteFrameHeader(std::uint32_t seq, FrameKind kind, std::uint16_t length,
                             std::uint8_t* out);

// Reads a Data datagram: its header, then its frames one by one. Any malformed part (a
// truncated header, an unknown kind, a length past the end, bytes on a ping) ends it with
// Bad; what was read before stays valid, but the caller drops the whole datagram.
class DataReader {
  public:
    explicit DataReader(std::string_view datagram);
    bool Ok() const { return ok_; }
    const DataHeader& Header() const { return header_; }
    enum class Next { Frame, End, Bad };
    Next NextFrame(Frame& out);

  private:
    std::string_view rest_;
    DataHeader header_;
    bool ok_ = false;
};

// Keyed 64-bit hash (SipHash-2-4) for the handshake cookies.
std::uint64_t KeyedHash(const std::array<std::uint8_t, 16>& key, const std::uint8_t* data,
                        std::size_t size);

}  // namespace tumbora::transport::udp
