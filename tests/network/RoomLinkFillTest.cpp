// A link fill against the room service: one address opens link after link with the cookie
// handshake and never authenticates; the server takes only its few, and a new player still
// signs in and reaches the lobby.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "NetFixture.hpp"
#include "platform/transport/UdpDatagram.hpp"
#include "platform/transport/UdpSeal.hpp"
#include "server/host/ServerHost.hpp"

namespace tumbora::network_test {
namespace {

// Opens room links by hand from 127.0.0.x: Hello, Challenge, Answer; Welcome or Refused.
struct LinkFiller {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in server{};
    LinkFiller(const char* from, const std::string& roomAddress) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &a.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        server.sin_family = AF_INET;
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server.sin_port = htons(
            static_cast<std::uint16_t>(std::stoi(roomAddress.substr(roomAddress.rfind(':') + 1))));
    }
    ~LinkFiller() { ::close(fd); }
    void Say(const transport::udp::Handshake& h) const {
        std::uint8_t bytes[transport::udp::kHandshakeBytes];
        const auto n = transport::udp::WriteHandshake(h, bytes);
        ::sendto(fd, bytes, n, 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
    }
    std::optional<transport::udp::Handshake> Hear() const {
        for (int i = 0; i < 50; ++i) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) return std::nullopt;
            char buffer[2048];
            const auto n = ::recv(fd, buffer, sizeof buffer, 0);
            transport::udp::Handshake h;
            if (n > 0 && transport::udp::ReadHandshake(
                             std::string_view(buffer, static_cast<std::size_t>(n)), h))
                return h;
        }
        return std::nullopt;
    }
    bool Open(std::uint32_t id) const {
        using transport::udp::DatagramType;
        Say({DatagramType::Hello, id, 0, {}});
        auto c = Hear();
        if (!c || c->type != DatagramType::Challenge) return false;
        transport::udp::Handshake answer{DatagramType::Answer, id, 0, c->cookie};
        answer.key = transport::udp::LinkKeyPair::Generate().publicKey;  // the link's key
        Say(answer);
        auto w = Hear();
        return w && w->type == DatagramType::Welcome;
    }
};

TEST(RoomLinkFill, OneAddressGetsOnlyItsFewUnauthenticatedLinksAndANewPlayerStillGetsIn) {
    TempDir dir;
    server::ServerConfig c;
    c.dataDir = dir.path();
    c.httpPort = c.roomPort = c.chatPort = c.videoPort = 0;
    c.roomHosts = 1;
    c.usersPerRoomHost = 100;
    c.untrustedLinksPerAddress = 4;
    server::ServerHost host(c);
    host.Start();
    const auto addresses = host.Addresses();
    LinkFiller filler("127.0.0.2", addresses.rooms[0]);
    int opened = 0;
    for (std::uint32_t id = 1; id <= 60; ++id)
        opened += filler.Open(id) ? 1 : 0;
    EXPECT_EQ(opened, 4);
    NetPhone phone("phone", addresses);
    ASSERT_TRUE(phone.SignIn("after-the-fill"));
    EXPECT_TRUE(phone.journal.Has("JoinedLobby"));
    // Authenticated, the player's link no longer counts: another address still has its four.
    LinkFiller other("127.0.0.3", addresses.rooms[0]);
    for (std::uint32_t id = 1; id <= 4; ++id)
        EXPECT_TRUE(other.Open(id)) << id;
    EXPECT_FALSE(other.Open(5));
    host.Stop();
}

}  // namespace
}  // namespace tumbora::network_test
