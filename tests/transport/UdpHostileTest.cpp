// A listening UDP host against hostile far ends on loopback, speaking raw datagrams: a far end
// that opens a link and never acknowledges, one address opening link after link without ever
// being trusted, a flood of opening datagrams, and data sent ahead of a gap by a link nobody has
// trusted. Each shows the limit holding and what a well-behaved peer still gets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/transport/UdpDatagram.hpp"
#include "platform/transport/UdpHost.hpp"
#include "platform/transport/UdpSeal.hpp"

namespace tumbora::transport {
namespace {

using Kind = UdpHost::Event::Kind;
using namespace std::chrono_literals;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return done();
}

UdpHostOptions Listening() {
    UdpHostOptions o;
    o.bindAddress = "127.0.0.1";
    o.timeoutMinimumMs = 3000;
    o.timeoutMaximumMs = 20000;
    return o;
}

// A raw UDP socket on a loopback address of its own (127.0.0.x), speaking our datagrams by hand.
struct RawPeer {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    std::uint16_t serverPort;
    explicit RawPeer(std::uint16_t server, const char* address = "127.0.0.1") : serverPort(server) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &a.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~RawPeer() { ::close(fd); }
    void Send(std::string_view bytes) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(serverPort);
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    std::string Receive(int waitMs = 1000) const {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) return {};
        char buffer[2048];
        const auto n = ::recv(fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
    // The next handshake datagram within the wait (data datagrams in between are skipped).
    std::optional<udp::Handshake> Handshake(int waitMs = 1000) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (std::chrono::steady_clock::now() < end) {
            const std::string d = Receive(waitMs);
            udp::Handshake h;
            if (!d.empty() && udp::ReadHandshake(d, h)) return h;
        }
        return std::nullopt;
    }
    void SendHandshake(const udp::Handshake& h) const {
        std::uint8_t bytes[udp::kHandshakeBytes];
        Send(std::string(reinterpret_cast<const char*>(bytes), udp::WriteHandshake(h, bytes)));
    }
    // Hello, Challenge, Answer (with the link's keys agreed): the server's id for the new
    // link, or 0 when it was refused.
    std::uint32_t Open(std::uint32_t clientId) {
        SendHandshake({udp::DatagramType::Hello, clientId, 0, {}});
        auto challenge = Handshake();
        if (!challenge || challenge->type != udp::DatagramType::Challenge) return 0;
        const auto pair = udp::LinkKeyPair::Generate();
        auto seal = std::make_unique<udp::LinkSeal>();
        if (!seal->AgreeAsClient(pair, challenge->key)) return 0;
        udp::Handshake answer{udp::DatagramType::Answer, clientId, 0, challenge->cookie};
        answer.key = pair.publicKey;
        SendHandshake(answer);
        auto welcome = Handshake();
        if (!welcome || welcome->type != udp::DatagramType::Welcome) return 0;
        seals[welcome->serverId] = std::move(seal);
        return welcome->serverId;
    }
    // One data datagram on the link with a single piece of the given sequence number, sealed
    // as the link's far end seals it.
    void SendPiece(std::uint32_t serverId, std::uint32_t seq, udp::FrameKind kind,
                   std::size_t size) const {
        std::uint8_t d[udp::kMaxDatagramBytes];
        std::size_t n = udp::WriteDataHeader({serverId, 0, 0}, d);
        n += udp::WriteFrameHeader(seq, kind, static_cast<std::uint16_t>(size), d + n);
        std::memset(d + n, 'x', size);
        n = seals.at(serverId)->Seal(d, n + size);
        Send(std::string(reinterpret_cast<const char*>(d), n));
    }
    std::map<std::uint32_t, std::unique_ptr<udp::LinkSeal>> seals;  // by the server's link id
};

struct Heard {
    explicit Heard(UdpHost& h) : host(h) {}
    UdpHost& host;
    std::vector<UdpHost::Event> events;
    std::size_t Count(Kind kind) {
        host.Drain(events);
        return static_cast<std::size_t>(
            std::count_if(events.begin(), events.end(), [&](auto& e) { return e.kind == kind; }));
    }
    std::vector<UdpHost::LinkId> Opened() {
        host.Drain(events);
        std::vector<UdpHost::LinkId> links;
        for (auto& e : events)
            if (e.kind == Kind::Opened) links.push_back(e.link);
        return links;
    }
};

TEST(UdpHostile, AFarEndThatNeverAcknowledgesIsDroppedOnceItOwesTheCapAndItsLinkGoes) {
    auto options = Listening();
    options.maxQueuedBytes = 256 << 10;
    UdpHost server(options);
    Heard atServer{server};
    RawPeer silent(server.Port());
    ASSERT_NE(silent.Open(9), 0u);
    ASSERT_TRUE(WaitFor([&] { return atServer.Opened().size() == 1; }));
    const auto link = atServer.Opened()[0];
    // Messages well under the cap each, never acknowledged: what is owed grows until the cap.
    const std::string chunk(32 << 10, 'm');
    for (int i = 0; i < 7; ++i)
        server.Send(link, chunk);  // 224 KiB: still within
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(atServer.Count(Kind::Lost), 0u);
    EXPECT_EQ(server.OpenLinks(), 1u);
    server.Send(link, chunk);
    server.Send(link, chunk);  // 288 KiB owed: over
    ASSERT_TRUE(WaitFor([&] { return atServer.Count(Kind::Lost) == 1; }, 3s));
    EXPECT_TRUE(WaitFor([&] { return server.OpenLinks() == 0; }));
}

TEST(UdpHostile, UntrustedLinksAreCappedPerAddressAndInAllWhileOthersAndTrustedOnesGetIn) {
    auto options = Listening();
    options.maxUntrustedPerAddress = 3;
    options.maxUntrusted = 5;
    UdpHost server(options);
    Heard atServer{server};
    RawPeer attacker(server.Port(), "127.0.0.2"), second(server.Port(), "127.0.0.3"),
        player(server.Port(), "127.0.0.4");
    for (std::uint32_t id = 1; id <= 3; ++id)
        EXPECT_NE(attacker.Open(id), 0u) << id;
    EXPECT_EQ(attacker.Open(4), 0u);  // a fourth from the same address is refused
    EXPECT_EQ(attacker.Open(5), 0u);
    EXPECT_EQ(server.UntrustedRefused(), 2u);
    // Another address still gets in, up to the cap in all.
    EXPECT_NE(second.Open(1), 0u);
    EXPECT_NE(second.Open(2), 0u);
    EXPECT_EQ(player.Open(1), 0u);  // five untrusted links: the host takes no sixth
    // The user trusts the second address's links (they authenticated): room again, for the
    // player, but not for the attacker, who holds its three.
    ASSERT_TRUE(WaitFor([&] { return atServer.Opened().size() == 5; }));
    const auto opened = atServer.Opened();
    server.Trust(opened[3]);
    server.Trust(opened[4]);
    ASSERT_TRUE(WaitFor([&] { return player.Open(2) != 0; }, 3s));
    EXPECT_EQ(attacker.Open(6), 0u);
    EXPECT_EQ(server.OpenLinks(), 6u);
    // A link that goes gives its place back.
    server.Close(opened[0]);
    ASSERT_TRUE(WaitFor([&] { return attacker.Open(7) != 0; }, 3s));
}

TEST(UdpHostile, AFloodOfOpeningDatagramsIsAnsweredOnlyAtTheHandshakeRate) {
    auto options = Listening();
    options.handshakesPerSecond = 20;
    options.handshakeBurst = 10;
    UdpHost server(options);
    RawPeer flood(server.Port(), "127.0.0.5");
    const auto start = std::chrono::steady_clock::now();
    for (std::uint32_t id = 1; id <= 400; ++id)
        flood.SendHandshake({udp::DatagramType::Hello, id, 0, {}});
    int challenges = 0;
    while (flood.Handshake(200))
        ++challenges;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The burst, and what the rate refilled while the flood was read (the last wait heard none).
    EXPECT_GE(challenges, 10);
    EXPECT_LE(challenges, 10 + static_cast<int>(20 * seconds) + 1);
    EXPECT_GE(server.HandshakesShed(), 400u - static_cast<unsigned>(challenges));
    // A well-behaved peer that says Hello again after the flood is answered.
    std::this_thread::sleep_for(300ms);
    RawPeer player(server.Port(), "127.0.0.6");
    EXPECT_NE(player.Open(1), 0u);
}

TEST(UdpHostile, OneAddressFloodingHandshakesUsesItsOwnShareNotEveryonesRate) {
    auto options = Listening();
    options.handshakesPerSecond = 1000;
    options.handshakeBurst = 1000;
    options.handshakesPerAddressPerSecond = 5;  // a burst of 10
    UdpHost server(options);
    RawPeer flood(server.Port(), "127.0.0.9");
    const auto start = std::chrono::steady_clock::now();
    for (std::uint32_t id = 1; id <= 500; ++id)
        flood.SendHandshake({udp::DatagramType::Hello, id, 0, {}});
    int challenges = 0;
    while (flood.Handshake(200))
        ++challenges;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(challenges, 10);
    EXPECT_LE(challenges, 10 + static_cast<int>(5 * seconds) + 1);
    // Everyone else's share is whole: another address opens its links at once.
    RawPeer player(server.Port(), "127.0.0.10");
    for (std::uint32_t id = 1; id <= 4; ++id)
        EXPECT_NE(player.Open(id), 0u) << id;
}

TEST(UdpHostile, DataAheadOfAGapIsCappedForAnUntrustedLinkNotForATrustedOne) {
    auto options = Listening();
    options.maxWaitingBytes = 1 << 20;
    options.untrustedWaitingBytes = 16 << 10;
    UdpHost server(options);
    Heard atServer{server};
    RawPeer stranger(server.Port(), "127.0.0.7"), member(server.Port(), "127.0.0.8");
    const auto strangerId = stranger.Open(1);
    const auto memberId = member.Open(1);
    ASSERT_NE(strangerId, 0u);
    ASSERT_NE(memberId, 0u);
    ASSERT_TRUE(WaitFor([&] { return atServer.Opened().size() == 2; }));
    server.Trust(atServer.Opened()[1]);
    std::this_thread::sleep_for(50ms);  // the trust is a command: let the network thread take it
    // 40 pieces of 1,000 bytes past a missing first one: 40 KB held for each.
    for (std::uint32_t seq = 1; seq <= 40; ++seq) {
        stranger.SendPiece(strangerId, seq, udp::FrameKind::Piece, 1000);
        member.SendPiece(memberId, seq, udp::FrameKind::Piece, 1000);
    }
    ASSERT_TRUE(WaitFor([&] { return atServer.Count(Kind::Lost) == 1; }, 3s));
    EXPECT_EQ(atServer.events.back().link, atServer.Opened()[0]);
    // The trusted link fills its gap and gets its whole message.
    member.SendPiece(memberId, 0, udp::FrameKind::Piece, 1000);
    member.SendPiece(memberId, 41, udp::FrameKind::LastPiece, 10);
    ASSERT_TRUE(WaitFor([&] { return atServer.Count(Kind::Message) == 1; }, 3s));
    for (auto& e : atServer.events)
        if (e.kind == Kind::Message) {
            EXPECT_EQ(e.bytes.size(), 41u * 1000 + 10);
        }
    EXPECT_EQ(atServer.Count(Kind::Lost), 1u);
}

// A relay on the path between a client and the server: it forwards both ways, keeps what the
// client sent, and sends datagrams of its own to the server from the address the server knows
// as the client's, which is what a spoofed source amounts to.
struct Relay {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    std::uint16_t port = 0, serverPort;
    explicit Relay(std::uint16_t server) : serverPort(server) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t length = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
        thread = std::thread([this] { Run(); });
    }
    ~Relay() {
        stop = true;
        thread.join();
        ::close(fd);
    }
    void Inject(std::string_view bytes) const { SendTo(serverPort, bytes); }
    std::vector<std::string> FromClient() {
        std::lock_guard lock(mutex);
        return fromClient;
    }

  private:
    void SendTo(std::uint16_t to, std::string_view bytes) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(to);
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    void Run() {
        char buffer[2048];
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0) continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const auto n = ::recvfrom(fd, buffer, sizeof buffer, 0,
                                      reinterpret_cast<sockaddr*>(&from), &length);
            if (n <= 0) continue;
            const std::string_view d(buffer, static_cast<std::size_t>(n));
            if (ntohs(from.sin_port) == serverPort) {
                if (clientPort != 0) SendTo(clientPort, d);
                continue;
            }
            clientPort = ntohs(from.sin_port);
            {
                std::lock_guard lock(mutex);
                fromClient.emplace_back(d);
            }
            SendTo(serverPort, d);
        }
    }
    std::uint16_t clientPort = 0;  // the relay's thread alone
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<std::string> fromClient;
    std::thread thread;
};

std::vector<std::string> MessagesOf(Heard& heard) {
    heard.host.Drain(heard.events);
    std::vector<std::string> out;
    for (auto& e : heard.events)
        if (e.kind == Kind::Message) out.push_back(e.bytes);
    return out;
}

TEST(UdpHostile, DatagramsForgedAlteredOrReplayedOnAnOpenLinkAreRefusedAndNeverDelivered) {
    UdpHost server(Listening());
    UdpHostOptions c;
    c.serverLinkKey = server.LinkPublicKey();
    UdpHost client(c);
    Heard atServer{server}, atClient{client};
    Relay relay(server.Port());
    const auto link = client.Connect("127.0.0.1:" + std::to_string(relay.port));
    ASSERT_TRUE(WaitFor([&] { return atClient.Count(Kind::Opened) == 1; }));
    client.Send(link, "genuine");
    ASSERT_TRUE(WaitFor([&] { return MessagesOf(atServer).size() == 1; }));
    std::vector<std::string> data;  // the client's Data datagrams as the path saw them
    for (auto& d : relay.FromClient())
        if (!d.empty() && d[0] == static_cast<char>(udp::DatagramType::Data)) data.push_back(d);
    ASSERT_FALSE(data.empty());
    const std::string linkId = data[0].substr(1, 4);  // in clear: it finds the link
    std::uint32_t serverId = 0;
    std::memcpy(&serverId, linkId.data(), 4);  // little-endian, as this machine
    const auto refusedBefore = server.DatagramsRefused();
    std::size_t injected = 0;
    // Forged: a whole message in each plausible sequence number, the open layout anyone on the
    // path could write, from the client's address.
    for (std::uint32_t seq = 0; seq < 64; ++seq, ++injected) {
        std::uint8_t d[udp::kMaxDatagramBytes];
        std::size_t n = udp::WriteDataHeader({serverId, 0, 0}, d);
        n += udp::WriteFrameHeader(seq, udp::FrameKind::LastPiece, 6, d + n);
        std::memcpy(d + n, "forged", 6);
        relay.Inject({reinterpret_cast<const char*>(d), n + 6});
    }
    // Altered: a genuine datagram with one bit of its sealed part turned, or its counter moved.
    for (std::size_t at : {std::size_t{20}, data.back().size() - 1, std::size_t{5}}) {
        std::string altered = data.back();
        altered[at] = static_cast<char>(altered[at] ^ 1);
        relay.Inject(altered);
        ++injected;
    }
    // Replayed: every genuine datagram again, as it was.
    for (const auto& d : data) {
        relay.Inject(d);
        ++injected;
    }
    ASSERT_TRUE(WaitFor([&] { return server.DatagramsRefused() - refusedBefore == injected; }))
        << server.DatagramsRefused() - refusedBefore << " of " << injected;
    client.Send(link, "after");
    ASSERT_TRUE(WaitFor([&] { return MessagesOf(atServer).size() >= 2; }));
    EXPECT_EQ(MessagesOf(atServer), (std::vector<std::string>{"genuine", "after"}));
    EXPECT_EQ(atServer.Count(Kind::Lost), 0u);
    EXPECT_EQ(server.OpenLinks(), 1u);
}

TEST(UdpHostile, AClientToldTheServersKeyOpensNoLinkToAnotherKey) {
    UdpHost server(Listening());
    UdpHost impostor(Listening());  // answers every handshake, with a key of its own
    UdpHostOptions c;
    c.serverLinkKey = server.LinkPublicKey();
    c.timeoutMinimumMs = 1000;
    UdpHost client(c);
    Heard atClient{client}, atImpostor{impostor}, atServer{server};
    client.Connect("127.0.0.1:" + std::to_string(impostor.Port()));
    const auto real = client.Connect("127.0.0.1:" + std::to_string(server.Port()));
    ASSERT_TRUE(WaitFor([&] { return atClient.Count(Kind::Lost) == 1; }, 20s));
    EXPECT_EQ(atClient.Opened(), std::vector<UdpHost::LinkId>{real});
    EXPECT_EQ(atImpostor.Count(Kind::Opened), 0u);
    EXPECT_EQ(atServer.Count(Kind::Opened), 1u);
}

}  // namespace
}  // namespace tumbora::transport
