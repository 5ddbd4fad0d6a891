/*
 * Derives a key for each direction of a link from a key exchange, then uses them to encrypt and
 * authenticate datagrams. An Agree call comes first: it fills rx_ and tx_ and sets ready_, which
 * Open and WelcomeHolds check. Seal and TagWelcome use tx_, Open and WelcomeHolds use rx_, so what
 * one end seals only the other end's matching key opens. The counter ties the datagrams together:
 * Seal numbers them from 1, and Open uses the number both as nonce and as position in its replay
 * window.
 */
#include "platform/transport/UdpSeal.hpp"

#include <sodium.h>

#include <cstring>
#include <stdexcept>

#include "platform/transport/UdpDatagram.hpp"

namespace tumbora::transport::udp {

namespace {

// One array type serves as public, secret, session and cipher key, and its raw pointer goes to
// libsodium, which reads and writes its own fixed sizes.
static_assert(kLinkKeyBytes == crypto_kx_PUBLICKEYBYTES &&
              kLinkKeyBytes == crypto_kx_SECRETKEYBYTES &&
              kLinkKeyBytes == crypto_kx_SESSIONKEYBYTES &&
              kLinkKeyBytes == crypto_aead_chacha20poly1305_ietf_KEYBYTES);
static_assert(kSealTagBytes == crypto_aead_chacha20poly1305_ietf_ABYTES);

void Sodium() {
    // The static runs sodium_init once, even with several threads; it returns 1 when already
    // initialised, hence >= 0. A failure is remembered, so later calls throw too.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium cannot start");
}

// The nonce: four zero bytes, then the counter (each direction has its own key).
std::array<std::uint8_t, crypto_aead_chacha20poly1305_ietf_NPUBBYTES> Nonce(std::uint64_t counter) {
    std::array<std::uint8_t, crypto_aead_chacha20poly1305_ietf_NPUBBYTES> n{};
    // Low byte first: counter 258 gives n[4] = 2 and n[5] = 1.
    for (int i = 0; i < 8; ++i)
        n[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(counter >> (8 * i));
    return n;
}

void PutCounter(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint64_t GetCounter(const std::uint8_t* p) {
    std::uint64_t v = 0;
    // Starts from the highest byte, undoing PutCounter on a host of either byte order.
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

}  // namespace

LinkKeyPair LinkKeyPair::Generate() {
    Sodium();
    LinkKeyPair pair;
    crypto_kx_keypair(pair.publicKey.data(), pair.secretKey.data());
    return pair;
}

bool LinkKeyPair::FromSecret(std::string_view secret, LinkKeyPair& out) {
    Sodium();
    // A wrong size leaves `out` untouched.
    if (secret.size() != kLinkKeyBytes) return false;
    std::memcpy(out.secretKey.data(), secret.data(), kLinkKeyBytes);
    return crypto_scalarmult_base(out.publicKey.data(), out.secretKey.data()) == 0;
}

void Wipe(LinkKey& key) {
    // Unlike a plain memset, sodium_memzero is not optimised away when the key is about to die.
    sodium_memzero(key.data(), key.size());
}

LinkSeal::~LinkSeal() {
    Wipe(rx_);
    Wipe(tx_);
}

bool LinkSeal::AgreeAsServer(const LinkKeyPair& server, const LinkKey& clientPublic) {
    Sodium();
    // The server's rx_ equals the client's tx_ and the reverse, which is why each role has its own
    // libsodium call.
    ready_ = crypto_kx_server_session_keys(rx_.data(), tx_.data(), server.publicKey.data(),
                                           server.secretKey.data(), clientPublic.data()) == 0;
    return ready_;
}

bool LinkSeal::AgreeAsClient(const LinkKeyPair& client, const LinkKey& serverPublic) {
    Sodium();
    ready_ = crypto_kx_client_session_keys(rx_.data(), tx_.data(), client.publicKey.data(),
                                           client.secretKey.data(), serverPublic.data()) == 0;
    return ready_;
}

// `length` must be at least kSealClearBytes, or the subtraction below wraps.
std::size_t LinkSeal::Seal(std::uint8_t* d, std::size_t length) {
    // type | link id | counter | sealed(the rest) | tag
    const std::size_t body = length - kSealClearBytes;
    std::uint8_t* counter = d + kSealClearBytes;
    std::uint8_t* text = counter + kSealCounterBytes;
    // Moves the body eight bytes up before the counter is written over its old start; the ranges
    // can overlap, so memcpy would not do.
    std::memmove(text, d + kSealClearBytes, body);
    // Incremented before use, so the first datagram gets 1 and no nonce repeats under tx_, counter
    // 0 being taken by TagWelcome.
    PutCounter(counter, ++sent_);
    const auto nonce = Nonce(sent_);
    unsigned long long tagLength = 0;
    // Encrypts in place and puts the tag right after the text. The 13 bytes before it, counter
    // included, are authenticated as additional data.
    crypto_aead_chacha20poly1305_ietf_encrypt_detached(text, text + body, &tagLength, text, body, d,
                                                       kSealClearBytes + kSealCounterBytes, nullptr,
                                                       nonce.data(), tx_.data());
    return length + kSealBytes;
}

std::size_t LinkSeal::Open(std::string_view sealed, std::uint8_t* out) {
    // The lower bound, 5 + 24 = 29 bytes, also keeps the body length below from wrapping.
    if (!ready_ || sealed.size() < kSealClearBytes + kSealBytes ||
        sealed.size() > kMaxDatagramBytes)
        return 0;
    const auto* in = reinterpret_cast<const std::uint8_t*>(sealed.data());
    const std::uint64_t counter = GetCounter(in + kSealClearBytes);
    // Seen already, or older than the window: a replay (or too late to matter).
    if (counter == 0) return 0;
    // With highest_ at 10, counter 7 is bit 3 of seen_: refused if set, otherwise a late arrival
    // that may still open. Counter 0 would need no bit, as it was refused above.
    if (counter <= highest_) {
        const std::uint64_t back = highest_ - counter;
        if (back >= 64 || ((seen_ >> back) & 1) != 0) return 0;
    }
    const std::size_t body = sealed.size() - kSealClearBytes - kSealBytes;
    const std::uint8_t* text = in + kSealClearBytes + kSealCounterBytes;
    const auto nonce = Nonce(counter);
    // Nothing in the window changes before this succeeds, so a datagram with a made-up high
    // counter cannot push genuine ones out.
    if (crypto_aead_chacha20poly1305_ietf_decrypt_detached(
            out + kSealClearBytes, nullptr, text, body, text + body, in,
            kSealClearBytes + kSealCounterBytes, nonce.data(), rx_.data()) != 0)
        return 0;
    std::memcpy(out, in, kSealClearBytes);
    if (counter > highest_) {
        const std::uint64_t ahead = counter - highest_;
        // Shifting a 64-bit value by 64 or more is undefined, so a big jump clears the bits. Going
        // from 10 to 12 shifts by 2, and counter 10 moves from bit 0 to bit 2.
        seen_ = ahead >= 64 ? 0 : seen_ << ahead;
        highest_ = counter;
    }
    seen_ |= std::uint64_t{1} << (highest_ - counter);
    return kSealClearBytes + body;
}

void LinkSeal::TagWelcome(const std::uint8_t* handshake, std::size_t length,
                          std::uint8_t* tag) const {
    const auto nonce = Nonce(0);
    unsigned long long tagLength = 0;
    // Gives the call a valid pointer for its empty text.
    std::uint8_t none = 0;  // no text: the tag covers the handshake's bytes alone
    crypto_aead_chacha20poly1305_ietf_encrypt_detached(&none, tag, &tagLength, &none, 0, handshake,
                                                       length, nullptr, nonce.data(), tx_.data());
}

bool LinkSeal::WelcomeHolds(const std::uint8_t* handshake, std::size_t length,
                            const std::uint8_t* tag) const {
    if (!ready_) return false;
    const auto nonce = Nonce(0);
    std::uint8_t none = 0;
    return crypto_aead_chacha20poly1305_ietf_decrypt_detached(
               &none, nullptr, &none, 0, tag, handshake, length, nonce.data(), rx_.data()) == 0;
}

}  // namespace tumbora::transport::udp
