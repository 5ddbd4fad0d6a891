/*
 * Issues and checks expiring tokens signed with HMAC-SHA256. TokenSigner derives its key once from
 * the secret and a purpose; Issue and Check both compute the MAC through Sign, so they agree on
 * the signed bytes. TokenEpochs holds the account generations that enter the MAC, and
 * RealtimeTokens ties a signer, a clock and those generations together.
 */
#include "server/auth/SignedTokens.hpp"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <stdexcept>

namespace tumbora::server {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// sodium_init may be called repeatedly; it returns a negative value just on failure.
void InitSodium() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

// The dot separates a token's fields, so an id containing one would make Check split the token in
// the wrong place.
bool ValidUserId(std::string_view id) {
    return !id.empty() && id.size() <= kMaxTokenUserIdBytes &&
           id.find('.') == std::string_view::npos;
}

// Uppercase digits are refused, so a MAC has a single accepted spelling, the one Issue writes.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::int64_t SystemTimeMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TokenSigner::TokenSigner(std::string_view secret, std::string_view purpose) {
    InitSodium();
    if (secret.size() < kMinSecretBytes) {
        throw std::invalid_argument("token secret must be at least " +
                                    std::to_string(kMinSecretBytes) + " bytes");
    }
    // One key per purpose: HMAC(secret, label).
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(secret.data()),
                                secret.size());
    const std::string label = "tumbora-token-key:" + std::string(purpose);
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(label.data()),
                                  label.size());
    crypto_auth_hmacsha256_final(&state, key_.data());
    // A plain memset on memory about to go out of scope may be optimised away; sodium_memzero is
    // not.
    sodium_memzero(&state, sizeof state);
}

TokenSigner::~TokenSigner() {
    sodium_memzero(key_.data(), key_.size());
}

std::int64_t TokenEpochs::Of(std::string_view userId) const {
    std::lock_guard lock(mutex_);
    auto it = epochs_.find(std::string(userId));
    // An account without an entry is at generation 0, so the map holds just the raised ones.
    return it == epochs_.end() ? 0 : it->second;
}

void TokenEpochs::Raise(std::string_view userId, std::int64_t epoch) {
    if (epoch <= 0) return;
    std::lock_guard lock(mutex_);
    auto& current = epochs_[std::string(userId)];
    // Taking the larger value makes late or repeated calls harmless: raising to 3 and then to 2
    // leaves 3.
    current = std::max(current, epoch);
}

TokenSigner::Mac TokenSigner::Sign(std::string_view userId, std::string_view expiry,
                                   std::int64_t epoch) const {
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, key_.data(), key_.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(userId.data()),
                                  userId.size());
    // The dot is part of the signed bytes, so id "ab" with expiry "12" signs differently from id
    // "ab1" with expiry "2".
    const unsigned char dot = '.';
    crypto_auth_hmacsha256_update(&state, &dot, 1);
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(expiry.data()),
                                  expiry.size());
    if (epoch != 0) {  // the first generation signs as tokens did before generations existed
        const std::string tail = "." + std::to_string(epoch);
        crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(tail.data()),
                                      tail.size());
    }
    Mac mac{};
    crypto_auth_hmacsha256_final(&state, mac.data());
    return mac;
}

std::string TokenSigner::Issue(std::string_view userId, std::int64_t expiresAtMs,
                               std::int64_t epoch) const {
    if (!ValidUserId(userId))
        throw std::invalid_argument("token user id is empty, too long or has '.'");
    const std::string expiry = std::to_string(expiresAtMs);
    const Mac mac = Sign(userId, expiry, epoch);
    std::string token;
    // Two dots plus two hex digits for each of the 32 MAC bytes.
    token.reserve(userId.size() + expiry.size() + 2 + mac.size() * 2);
    token.append(userId).append(1, '.').append(expiry).append(1, '.');
    for (unsigned char b : mac) {
        token.push_back(kHex[b >> 4]);
        token.push_back(kHex[b & 15]);
    }
    return token;
}

std::optional<std::string> TokenSigner::Check(std::string_view token, std::int64_t nowMs,
                                              const TokenEpochs* epochs) const {
    const auto firstDot = token.find('.');
    if (firstDot == std::string_view::npos) return std::nullopt;
    const auto secondDot = token.find('.', firstDot + 1);
    if (secondDot == std::string_view::npos) return std::nullopt;
    const std::string_view userId = token.substr(0, firstDot);
    const std::string_view expiry = token.substr(firstDot + 1, secondDot - firstDot - 1);
    const std::string_view macHex = token.substr(secondDot + 1);
    // 64 digits match the 32 byte MAC, which keeps the indexing below in range. 19 digits are the
    // most a positive 64-bit number can have.
    if (!ValidUserId(userId) || macHex.size() != 64 || expiry.empty() || expiry.size() > 19) {
        return std::nullopt;
    }
    std::int64_t expiresAt = 0;
    const auto [end, ec] = std::from_chars(expiry.data(), expiry.data() + expiry.size(), expiresAt);
    // Both tests are needed: the first refuses overflow, such as nineteen nines, and the second
    // refuses trailing characters, as in "12x".
    if (ec != std::errc{} || end != expiry.data() + expiry.size()) return std::nullopt;

    Mac given{};
    for (std::size_t i = 0; i < given.size(); ++i) {
        const int hi = HexValue(macHex[2 * i]);
        const int lo = HexValue(macHex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        given[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    // The expiry is signed as the text received, not as the parsed number, so rewriting it with
    // leading zeros breaks the MAC. The token doesn't carry its generation; one issued at 0 fails
    // here once the account is at 1.
    const Mac expected = Sign(userId, expiry, epochs ? epochs->Of(userId) : 0);
    // Constant time, so the comparison leaks nothing about the expected MAC.
    if (sodium_memcmp(given.data(), expected.data(), given.size()) != 0) return std::nullopt;
    // A token is already refused at the exact millisecond of its expiry.
    if (nowMs >= expiresAt) return std::nullopt;
    return std::string(userId);
}

RealtimeTokens::RealtimeTokens(std::string_view secret, std::int64_t lifetimeMs, NowFn now)
    : signer_(secret, "realtime"), lifetimeMs_(lifetimeMs), now_(std::move(now)) {
    if (lifetimeMs_ <= 0) throw std::invalid_argument("token lifetime must be positive");
    // Calling an empty std::function throws, so a missing clock is refused here and not at the
    // first Issue or Verify.
    if (!now_) throw std::invalid_argument("token clock is missing");
}

std::string RealtimeTokens::Issue(std::string_view userId) const {
    // The generation is read at the time of issue, so a later Raise ends this token before its
    // expiry.
    return signer_.Issue(userId, now_() + lifetimeMs_, epochs_->Of(userId));
}

bool RealtimeTokens::Verify(std::string_view userId, std::string_view token) const {
    const auto owner = signer_.Check(token, now_(), epochs_.get());
    // A valid token is not enough: it must also belong to the player named by the caller, or one
    // player's token would pass for another's.
    return owner && *owner == userId;
}

}  // namespace tumbora::server
