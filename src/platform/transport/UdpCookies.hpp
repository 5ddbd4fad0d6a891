#pragma once
// Handshake cookies. A listening host answers a hello with a cookie that only the asker's
// address can echo back: the second it was made and a keyed hash of the address, the asker's
// link id and that second. Checking it needs nothing but the key, so a flood of hellos from
// spoofed sources costs the host no state.
#include <netinet/in.h>

#include <array>
#include <cstdint>

#include "platform/transport/UdpDatagram.hpp"

namespace tumbora::transport::udp {

class CookieJar {
  public:
    static constexpr std::uint32_t kLifetimeS = 10;

    // `originUs`: the time the cookies' seconds count from.
    CookieJar(const std::array<std::uint8_t, 16>& key, std::int64_t originUs)
        : key_(key), originUs_(originUs) {}

    Cookie Make(const sockaddr_in& from, std::uint32_t clientId, std::int64_t nowUs) const;
    // Made by this jar for this address and link id, within its lifetime.
    bool Valid(const Cookie& cookie, const sockaddr_in& from, std::uint32_t clientId,
               std::int64_t nowUs) const;

  private:
    std::uint32_t Seconds(std::int64_t nowUs) const {
        return static_cast<std::uint32_t>((nowUs - originUs_) / 1'000'000);
    }
    std::uint64_t Hash(const sockaddr_in& from, std::uint32_t clientId, std::uint32_t issued) const;

    std::array<std::uint8_t, 16> key_;
    std::int64_t originUs_;
};

}  // namespace tumbora::transport::udp
