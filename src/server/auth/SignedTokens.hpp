#pragma once
// Signed tokens: "<user id>.<expiry ms>.<hex HMAC-SHA256>". The MAC covers the user id and the
// expiry under a key derived from the server's secret and a purpose label, so a token made for
// one purpose (a back-end session ticket) is refused for another (a room or chat token). The
// secret comes from the server's settings; it is never logged and never leaves this class.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "server/auth/TokenVerifier.hpp"

namespace tumbora::server {

// Milliseconds on the server's clock (real or virtual); every core takes time from outside.
using NowFn = std::function<std::int64_t()>;

// The system's wall clock, in milliseconds since 1970: the NowFn of the programs (tickets and
// tokens carry expiry times that must survive a restart). The one reader of the system time on
// the server's side; the simulation hands its virtual clock instead.
std::int64_t SystemTimeMs();

inline constexpr std::size_t kMinSecretBytes = 16;
inline constexpr std::size_t kMaxTokenUserIdBytes = 64;

class TokenSigner {
public:
    // Throws std::invalid_argument when the secret is shorter than kMinSecretBytes.
    TokenSigner(std::string_view secret, std::string_view purpose);
    ~TokenSigner();
    TokenSigner(const TokenSigner&) = delete;
    TokenSigner& operator=(const TokenSigner&) = delete;

    // Throws std::invalid_argument for an empty or over-long id, or one containing '.'.
    std::string Issue(std::string_view userId, std::int64_t expiresAtMs) const;
    // The token's user id when the signature holds and nowMs is before its expiry.
    std::optional<std::string> Check(std::string_view token, std::int64_t nowMs) const;

private:
    using Mac = std::array<unsigned char, 32>;
    Mac Sign(std::string_view userId, std::string_view expiry) const;

    std::array<unsigned char, 32> key_{};
};

// Room and chat tokens: issued by the back-end over the player id with a lifetime, verified by
// the realtime cores through the TokenVerifier interface.
class RealtimeTokens final : public TokenVerifier {
public:
    RealtimeTokens(std::string_view secret, std::int64_t lifetimeMs, NowFn now);

    std::string Issue(std::string_view userId) const;
    bool Verify(std::string_view userId, std::string_view token) const override;

private:
    TokenSigner signer_;
    std::int64_t lifetimeMs_;
    NowFn now_;
};

}  // namespace tumbora::server
