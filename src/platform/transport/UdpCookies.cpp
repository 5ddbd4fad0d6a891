/*
 * Makes handshake cookies and checks them without storing any: the issue second travels in the
 * clear, and Valid recomputes the hash from that second and the sender's address and link id.
 */
#include "platform/transport/UdpCookies.hpp"

#include <cstring>

namespace tumbora::transport::udp {

std::uint64_t CookieJar::Hash(const sockaddr_in& from, std::uint32_t clientId,
                              std::uint32_t issued) const {
    // Packed by hand, 4 + 2 + 4 + 4 bytes, so no struct padding enters the hash.
    std::uint8_t data[14];
    std::memcpy(data, &from.sin_addr.s_addr, 4);
    std::memcpy(data + 4, &from.sin_port, 2);
    std::memcpy(data + 6, &clientId, 4);
    std::memcpy(data + 10, &issued, 4);
    return KeyedHash(key_, data, sizeof data);
}

Cookie CookieJar::Make(const sockaddr_in& from, std::uint32_t clientId, std::int64_t nowUs) const {
    Cookie c{};
    const std::uint32_t issued = Seconds(nowUs);
    const std::uint64_t hash = Hash(from, clientId, issued);
    std::memcpy(c.data(), &issued, 4);
    std::memcpy(c.data() + 4, &hash, 8);
    return c;
}

bool CookieJar::Valid(const Cookie& c, const sockaddr_in& from, std::uint32_t clientId,
                      std::int64_t nowUs) const {
    std::uint32_t issued;
    std::uint64_t hash;
    std::memcpy(&issued, c.data(), 4);
    std::memcpy(&hash, c.data() + 4, 8);
    const std::uint32_t seconds = Seconds(nowUs);
    // A cookie of second 5 holds through second 15 and fails at 16.
    return issued <= seconds && seconds - issued <= kLifetimeS &&
           hash == Hash(from, clientId, issued);
}

}  // namespace tumbora::transport::udp
