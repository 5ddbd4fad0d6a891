// A far end that falls behind: two link engines over loopback sockets, stepped on a virtual
// clock, with a receiver that reads a bounded number of datagrams a millisecond (as a busy
// device does) and stops reading for a while. What it lost comes again, and once it reads
// again the sender's resends die out instead of feeding on themselves.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/transport/UdpLinkEngine.hpp"

namespace tumbora::transport::udp {
namespace {

using Kind = UdpHost::Event::Kind;

// One host's network thread, without the thread: the test runs its passes.
struct Side {
    explicit Side(UdpHostOptions o, Micros now)
        : options(std::move(o)),
          socket(options.bindAddress, options.port, options.socketBufferBytes),
          engine(options, shared, socket, now) {}
    UdpHostOptions options;
    HostShared shared;
    DatagramSocket socket;
    LinkEngine engine;
    std::vector<Command> commands;
    std::vector<UdpHost::Event> events;
    Micros nextSweep = 0;

    // A pass as the host's thread runs it; `read` false: the socket is left alone.
    void Pass(Micros now, bool read) {
        for (auto& c : commands)
            engine.Apply(c, now);
        commands.clear();
        if (read) engine.Receive(now);
        if (now >= nextSweep) {
            engine.Sweep(now);
            nextSweep = now + kSweepUs;
        }
        engine.FlushDirty(now);
        engine.Reap();
        engine.TakeEvents(events);
    }
    LinkId Connect(std::uint16_t port) {
        const LinkId id = shared.nextLink++;
        ++shared.connectsQueued;
        commands.push_back(ConnectCommand{id, "127.0.0.1:" + std::to_string(port)});
        return id;
    }
};

struct Figures {
    std::uint64_t resendsAfter = 0;  // pieces sent again after the receiver read again
    Micros settledAfter = 0;         // from then until the last resend
    std::size_t delivered = 0, expected = 0, lost = 0;
    std::size_t outOfOrder = 0;  // a link's message that came after a later one
};

// `links` links, each sent a message every `periodMs`; the receiver reads every `readEveryMs`
// (at most a pass's worth of datagrams each time) and not at all for `stallMs` from `stallAtMs`.
Figures RunBehind(int links, int periodMs, int readEveryMs, int stallAtMs, int stallMs,
                  int totalMs) {
    const Micros start = 1'000'000;
    UdpHostOptions so;
    so.bindAddress = "127.0.0.1";
    so.maxPeers = static_cast<std::size_t>(links) + 8;
    so.socketBufferBytes = 1 << 20;
    UdpHostOptions co;
    co.maxPeers = so.maxPeers;
    co.socketBufferBytes = 1 << 20;
    co.ackDelayUs = 150'000;  // as a room member's: it hears far more than it says
    Side server(so, start), client(co, start);
    for (int i = 0; i < links; ++i)
        client.Connect(server.socket.Port());
    std::vector<LinkId> open;
    Micros now = start;
    for (int step = 0; step < 2000 && static_cast<int>(open.size()) < links; ++step) {
        now += 1000;
        client.Pass(now, true);
        server.Pass(now, true);
        for (auto& e : server.events)
            if (e.kind == Kind::Opened) open.push_back(e.link);
        server.events.clear();
    }
    client.events.clear();
    Figures f;
    if (static_cast<int>(open.size()) != links) return f;
    const Micros t0 = now;
    std::uint64_t resendsAtResume = 0;
    Micros lastResend = 0;
    std::uint64_t seen = 0;
    std::map<LinkId, int> lastSent;  // by the receiver's link: the send time of its last message
    for (int ms = 0; ms < totalMs; ++ms) {
        now = t0 + Micros{ms} * 1000;
        // The offered load: every link a message each period, spread evenly over the period.
        for (int i = ms % periodMs; i < links; i += periodMs) {
            if (ms + periodMs > totalMs - 2000) break;  // the last two seconds drain
            std::string m = std::to_string(ms) + ":" + std::string(60, 'x');
            server.commands.push_back(SendCommand{open[static_cast<std::size_t>(i)], m});
            ++f.expected;
        }
        server.Pass(now, true);
        const bool stalled = ms >= stallAtMs && ms < stallAtMs + stallMs;
        client.Pass(now, !stalled && ms % readEveryMs == 0);
        if (ms == stallAtMs + stallMs) resendsAtResume = server.shared.resends.load();
        const std::uint64_t r = server.shared.resends.load();
        if (r != seen) {
            seen = r;
            lastResend = now;
        }
        for (auto& e : client.events) {
            if (e.kind == Kind::Message) {
                ++f.delivered;
                const int sent = std::stoi(e.bytes);
                auto [it, first] = lastSent.emplace(e.link, sent);
                if (!first && sent <= it->second) ++f.outOfOrder;
                it->second = sent;
            }
            if (e.kind == Kind::Lost || e.kind == Kind::Closed) ++f.lost;
        }
        client.events.clear();
    }
    f.resendsAfter = seen - resendsAtResume;
    const Micros resume = t0 + Micros{stallAtMs + stallMs} * 1000;
    f.settledAfter = lastResend > resume ? lastResend - resume : 0;
    return f;
}

TEST(UdpRecovery, AReceiverThatStoppedReadingGetsEverythingAndTheResendsDieOut) {
    // 500 links, a message each every 10 ms (50,000 a second); the receiver reads every 4 ms
    // and not at all for half a second, far longer than its socket holds.
    const Figures f = RunBehind(500, 10, 4, 500, 500, 4000);
    ASSERT_GT(f.expected, 0u) << "the links did not open";
    EXPECT_EQ(f.delivered, f.expected);
    EXPECT_EQ(f.lost, 0u);
    EXPECT_EQ(f.outOfOrder, 0u);
    EXPECT_GT(f.resendsAfter, 0u) << "nothing was lost: the stall did not overflow the socket";
    EXPECT_LT(f.settledAfter, Micros{1'000'000}) << f.resendsAfter << " resends";
}

int ReceiveBuffer(const DatagramSocket& socket) {
    int bytes = 0;
    socklen_t size = sizeof bytes;
    ::getsockopt(socket.fd(), SOL_SOCKET, SO_RCVBUF, &bytes, &size);
    return bytes;
}

// A host that stands for many devices asks for more than the system's cap: it gets it when the
// process may, and the capped size (not an error) when it may not.
TEST(UdpRecovery, AForcedSocketBufferPassesTheSystemCapOnlyWhenAllowed) {
    const int asked = 32 << 20;
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    const bool allowed = ::setsockopt(probe, SOL_SOCKET, SO_RCVBUFFORCE, &asked, sizeof asked) == 0;
    ::close(probe);
    DatagramSocket capped("127.0.0.1", 0, asked), forced("127.0.0.1", 0, asked, true);
    if (allowed)
        EXPECT_GE(ReceiveBuffer(forced), asked);  // the kernel counts its overhead on top
    else
        EXPECT_EQ(ReceiveBuffer(forced), ReceiveBuffer(capped));
    EXPECT_GE(ReceiveBuffer(forced), ReceiveBuffer(capped));
}

}  // namespace
}  // namespace tumbora::transport::udp
