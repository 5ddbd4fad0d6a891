// UDP links on loopback: opening, order, size, closing and silence, as the room client relies on.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/transport/UdpLinks.hpp"

namespace tumbora::transport {
namespace {

UdpHostOptions Loopback(std::uint32_t timeoutMs = 5000) {
    UdpHostOptions o;
    o.bindAddress = "127.0.0.1";
    o.timeoutMinimumMs = timeoutMs;
    o.timeoutMaximumMs = 2 * timeoutMs;
    return o;
}

UdpHostOptions ClientWithTimeout(std::uint32_t timeoutMs) {
    UdpHostOptions o;
    o.timeoutMinimumMs = timeoutMs;
    o.timeoutMaximumMs = 2 * timeoutMs;
    return o;
}

// Polls until `done` holds, for at most a few seconds of real time.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct Pair {
    UdpListener listener{Loopback()};
    UdpConnector connector;
    std::shared_ptr<Link> client, server;
    std::vector<LinkEvent> atClient, atServer;

    void Open() {
        client = connector.Connect("127.0.0.1:" + std::to_string(listener.Port()));
        ASSERT_TRUE(WaitFor([&] {
            if (!server) server = listener.Accept();
            Drain();
            return server && client->State() == LinkState::Open;
        }));
    }
    void Drain() {
        while (auto e = client->Poll())
            atClient.push_back(*e);
        if (server)
            while (auto e = server->Poll())
                atServer.push_back(*e);
    }
    std::size_t Messages(const std::vector<LinkEvent>& events) const {
        return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [](auto& e) {
            return e.kind == LinkEvent::Kind::Message;
        }));
    }
};

TEST(UdpLinks, MessagesArriveWholeAndInOrderBothWays) {
    Pair p;
    p.Open();
    ASSERT_EQ(p.atClient.size(), 1u);
    EXPECT_EQ(p.atClient[0].kind, LinkEvent::Kind::Opened);
    // Sizes across the pieces a message is cut into, and an empty message.
    const std::vector<std::size_t> sizes = {0, 1, 1399, 1400, 5000, 100000};
    constexpr int kRounds = 200;
    for (int i = 0; i < kRounds; ++i) {
        const std::size_t n = sizes[static_cast<std::size_t>(i) % sizes.size()];
        std::string m(n, static_cast<char>('a' + i % 26));
        if (n >= 4) m.replace(0, 4, std::to_string(1000 + i));
        ASSERT_TRUE(p.client->Send(m));
        ASSERT_TRUE(p.server->Send(m));
    }
    ASSERT_TRUE(WaitFor([&] {
        p.Drain();
        return p.Messages(p.atServer) == kRounds && p.Messages(p.atClient) == kRounds;
    }));
    std::size_t k = 0;
    for (const auto* events : {&p.atServer, &p.atClient}) {
        int i = 0;
        for (const auto& e : *events) {
            if (e.kind != LinkEvent::Kind::Message) continue;
            const std::size_t n = sizes[static_cast<std::size_t>(i) % sizes.size()];
            ASSERT_EQ(e.bytes.size(), n) << "message " << i;
            if (n >= 4) {
                EXPECT_EQ(e.bytes.substr(0, 4), std::to_string(1000 + i));
            }
            ++i;
            ++k;
        }
    }
    EXPECT_EQ(k, 2u * kRounds);
}

TEST(UdpLinks, CloseDeliversWhatWasSentThenClosed) {
    Pair p;
    p.Open();
    for (int i = 0; i < 50; ++i)
        p.server->Send("m" + std::to_string(i));
    p.server->Close();
    EXPECT_EQ(p.server->State(), LinkState::Closed);
    EXPECT_FALSE(p.server->Send("late"));
    ASSERT_TRUE(WaitFor([&] {
        p.Drain();
        return !p.atClient.empty() && p.atClient.back().kind == LinkEvent::Kind::Closed;
    }));
    EXPECT_EQ(p.Messages(p.atClient), 50u);
    EXPECT_EQ(p.client->State(), LinkState::Closed);
}

TEST(UdpLinks, NobodyListeningLeavesTheLinkConnecting) {
    std::uint16_t port = 0;
    {
        UdpListener probe(Loopback());
        port = probe.Port();
    }  // the port is free again, and nobody answers there
    UdpConnector connector(ClientWithTimeout(300));
    auto link = connector.Connect("127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(connector.OpenLinks(), 1u);
    // The host gives the handshake up after its time-out; the link says nothing of it, as a
    // silent network would not.
    ASSERT_TRUE(WaitFor([&] {
        EXPECT_FALSE(link->Poll().has_value());
        return connector.OpenLinks() == 0u;
    }));
    EXPECT_FALSE(link->Poll().has_value());
    EXPECT_EQ(link->State(), LinkState::Connecting);
    EXPECT_FALSE(link->Send("x"));
    for (const char* bad :
         {"", "nohost", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:70000", ":80", "127.0.0.1:8x"}) {
        auto l = connector.Connect(bad);
        EXPECT_EQ(l->State(), LinkState::Connecting) << bad;
        EXPECT_FALSE(l->Poll().has_value()) << bad;
    }
    EXPECT_EQ(connector.OpenLinks(), 0u);  // a bad address is never tried
}

TEST(UdpLinks, AHaltedClientIsLostAtTheServerAndItsLinkStaysSilent) {
    std::vector<UdpHost::Event> events;
    UdpHost server(Loopback(300));
    UdpConnector connector(ClientWithTimeout(300));
    auto client = connector.Connect("127.0.0.1:" + std::to_string(server.Port()));
    ASSERT_TRUE(WaitFor([&] {
        while (client->Poll()) {
        }
        return client->State() == LinkState::Open;
    }));
    // The client's machine drops off the network: no goodbye, nothing more moves.
    connector.Halt();
    ASSERT_TRUE(WaitFor([&] {
        server.Drain(events);
        return !events.empty() && events.back().kind == UdpHost::Event::Kind::Lost;
    }));
    EXPECT_EQ(events.front().kind, UdpHost::Event::Kind::Opened);
    EXPECT_EQ(server.OpenLinks(), 0u);
    // The halted side learns nothing either: its user notices by the silence.
    EXPECT_FALSE(client->Poll().has_value());
    EXPECT_EQ(client->State(), LinkState::Open);
}

TEST(UdpLinks, ServerRefusesOversizedMessagesAndNewLinksWhenNotAccepting) {
    std::vector<UdpHost::Event> events;
    UdpHostOptions small = Loopback();
    small.maxPacketBytes = 1000;
    UdpHost server(small);
    UdpConnector connector;
    const std::string address = "127.0.0.1:" + std::to_string(server.Port());
    auto a = connector.Connect(address);
    ASSERT_TRUE(WaitFor([&] {
        while (a->Poll()) {
        }
        return a->State() == LinkState::Open;
    }));
    // The client sees its link open before the server has taken it in: wait for the server too,
    // or the refusal below would also catch this link.
    ASSERT_TRUE(WaitFor([&] {
        server.Drain(events);
        return server.OpenLinks() == 1u;
    }));
    events.clear();
    a->Send(std::string(5000, 'x'));
    a->Send("small");
    server.StopAccepting();
    auto b = connector.Connect(address);
    // The small message comes after the large one on the same link: once it is here, the large
    // one has been refused, not merely delayed.
    ASSERT_TRUE(WaitFor([&] {
        server.Drain(events);
        return std::any_of(events.begin(), events.end(), [](const UdpHost::Event& e) {
            return e.kind == UdpHost::Event::Kind::Message && e.bytes == "small";
        });
    }));
    for (const auto& e : events)
        EXPECT_NE(e.kind == UdpHost::Event::Kind::Message ? e.bytes.size() : 0u, 5000u);
    // The refused link is told, and closes without ever opening.
    std::vector<LinkEvent> atB;
    ASSERT_TRUE(WaitFor([&] {
        while (auto e = b->Poll())
            atB.push_back(*e);
        return b->State() == LinkState::Closed;
    }));
    ASSERT_EQ(atB.size(), 1u);
    EXPECT_EQ(atB[0].kind, LinkEvent::Kind::Closed);
    EXPECT_EQ(server.OpenLinks(), 1u);
    EXPECT_EQ(a->State(), LinkState::Open);
}

// A room port sends each event once for all its receivers, every pass gathered for half a
// millisecond: each receiver gets it once, in order with what was sent to it alone, and a
// receiver gone meanwhile is passed over. A message past the MTU goes out in pieces that all
// share the one copy of its bytes.
TEST(UdpLinks, ASharedMessageReachesEveryReceiverOnceAndInOrder) {
    UdpHostOptions o = Loopback();
    o.minPassIntervalUs = 500;
    UdpHost server(o);
    UdpConnector connector;
    const std::string address = "127.0.0.1:" + std::to_string(server.Port());
    std::vector<std::shared_ptr<Link>> clients;
    for (int i = 0; i < 4; ++i)
        clients.push_back(connector.Connect(address));
    std::vector<UdpHost::Event> events;
    std::vector<UdpHost::LinkId> links;
    ASSERT_TRUE(WaitFor([&] {
        server.Drain(events);
        for (auto& e : events)
            if (e.kind == UdpHost::Event::Kind::Opened) links.push_back(e.link);
        events.clear();
        for (auto& c : clients)
            while (c->Poll()) {
            }
        return links.size() == 4u;
    }));
    // The last one goes away before the shared sends; the others must not notice.
    clients.back()->Close();
    clients.pop_back();
    const std::string big(5000, 'b');
    std::vector<std::pair<UdpHost::LinkId, std::string>> alone = {{links[0], "first"}};
    server.SendBatch(alone);
    std::vector<UdpHost::SharedMessage> shared = {
        {links, "shared-1"}, {{links[2], links[1]}, "shared-2"}, {links, big}};
    server.SendShared(shared);
    EXPECT_TRUE(shared.empty());
    server.Send(links[1], "last");
    const std::vector<std::vector<std::string>> want = {{"first", "shared-1", big},
                                                        {"shared-1", "shared-2", big, "last"},
                                                        {"shared-1", "shared-2", big}};
    std::vector<std::vector<std::string>> got(3);
    ASSERT_TRUE(WaitFor([&] {
        for (std::size_t i = 0; i < 3; ++i)
            while (auto e = clients[i]->Poll())
                if (e->kind == LinkEvent::Kind::Message) got[i].push_back(e->bytes);
        return got == want;
    })) << got[0].size()
        << " " << got[1].size() << " " << got[2].size();
    // Nothing more comes before a last message sent to each afterwards, which the ordered links
    // deliver after anything queued earlier: no receiver got a message twice.
    for (std::size_t i = 0; i < 3; ++i)
        server.Send(links[i], "end");
    for (std::size_t i = 0; i < 3; ++i) {
        std::vector<std::string> after;
        ASSERT_TRUE(WaitFor([&] {
            while (auto e = clients[i]->Poll())
                if (e->kind == LinkEvent::Kind::Message) after.push_back(e->bytes);
            return !after.empty();
        }));
        EXPECT_EQ(after, std::vector<std::string>{"end"}) << i;
    }
}

}  // namespace
}  // namespace tumbora::transport
