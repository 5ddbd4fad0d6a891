#pragma once
// The keys of a UDP link and the sealing of its Data datagrams. The handshake agrees them
// (libsodium's crypto_kx): the listening host has a long-term X25519 key pair, shows its public
// key in the Challenge, and the connecting side answers with a public key made for the link;
// each side derives one key for each direction. A client told the server's key (from the
// server's /health) refuses a Challenge showing another one.
//
// After the handshake every Data datagram, whatever its frames, is sealed with
// ChaCha20-Poly1305 (IETF) under the sender's key: its type and the receiver's link id stay in
// clear (they find the link) and are authenticated with the datagram's counter, which follows
// them and is the nonce; the rest (acknowledgements and frames) is encrypted, and the 16-byte
// tag ends it. A datagram that does not open is refused, and so is one whose counter was seen
// already or is older than the last 64 (a replay). The Welcome carries a tag under the
// server's key (counter 0), so only the holder of the server's secret key can open a link.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/transport/UdpDatagram.hpp"

namespace tumbora::transport::udp {

constexpr std::size_t kLinkKeyBytes = kKeyBytes;
constexpr std::size_t kSealCounterBytes = 8;
constexpr std::size_t kSealTagBytes = kWelcomeTagBytes;
constexpr std::size_t kSealBytes = kSealCounterBytes + kSealTagBytes;  // what sealing adds
static_assert(kSealBytes == kSealOverheadBytes);
constexpr std::size_t kSealClearBytes = 1 + 4;  // type and link id, authenticated, not hidden

using LinkKey = std::array<std::uint8_t, kLinkKeyBytes>;

// A listening host's long-term key pair.
struct LinkKeyPair {
    LinkKey publicKey{}, secretKey{};
    static LinkKeyPair Generate();
    // The pair of a kept secret key (32 bytes); false when it is not one.
    static bool FromSecret(std::string_view secret, LinkKeyPair& out);
};

// Wipes a key held in memory.
void Wipe(LinkKey& key);

class LinkSeal {
  public:
    LinkSeal() = default;
    ~LinkSeal();
    LinkSeal(const LinkSeal&) = delete;
    LinkSeal& operator=(const LinkSeal&) = delete;

    // The listening side's keys from the connecting side's public key; false for a key that
    // gives no shared secret (a low-order point).
    bool AgreeAsServer(const LinkKeyPair& server, const LinkKey& clientPublic);
    bool AgreeAsClient(const LinkKeyPair& client, const LinkKey& serverPublic);
    bool Ready() const { return ready_; }

    // Seals the open Data datagram at `datagram` (`length` bytes: type, link id, the rest) in
    // place; the buffer must hold kSealBytes more. Returns the sealed length.
    std::size_t Seal(std::uint8_t* datagram, std::size_t length);
    // Opens a sealed Data datagram into `out` (room for kMaxDatagramBytes) as the open layout;
    // its length, or 0 when it does not open or is a replay (the window moves only for one
    // that opens).
    std::size_t Open(std::string_view sealed, std::uint8_t* out);

    // The Welcome's tag over its other bytes (`length` of them at `handshake`), and its check.
    void TagWelcome(const std::uint8_t* handshake, std::size_t length, std::uint8_t* tag) const;
    bool WelcomeHolds(const std::uint8_t* handshake, std::size_t length,
                      const std::uint8_t* tag) const;

  private:
    LinkKey rx_{}, tx_{};
    std::uint64_t sent_ = 0;     // the last counter sealed; 0 is the Welcome's
    std::uint64_t highest_ = 0;  // the highest counter opened
    std::uint64_t seen_ = 0;     // bit i: counter highest_ - i opened
    bool ready_ = false;
};

}  // namespace tumbora::transport::udp
