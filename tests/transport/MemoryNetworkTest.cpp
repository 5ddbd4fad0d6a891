// In-memory links on the virtual clock: latency, order, closing, cutting and hosts going off
// the network.
#include <gtest/gtest.h>

#include "platform/transport/LinkHost.hpp"
#include "platform/transport/MemoryNetwork.hpp"

namespace tumbora::transport {
namespace {

using Kind = LinkEvent::Kind;

// Checks simulated links by moving a virtual clock by hand and looking at what has arrived at each
// end after every step. A connect takes one latency to reach the listener and a second one to be
// reported back, which OpenPair does for tests that need a ready link. Events wait in a link until
// Drain polls them out, so each Drain shows what came since the previous one. The fixture's
// network, listener and phone connector share one clock, and no real time passes.
class MemoryNetworkTest : public ::testing::Test {
  public:
    // Every event that has arrived at `link` by now, as text: "open", "close" or the message.
    static std::vector<std::string> Drain(Link& link) {
        std::vector<std::string> got;
        // Polling takes events out until none is due, so a second Drain at the same moment gives
        // an empty list.
        while (auto e = link.Poll())
            got.push_back(e->kind == Kind::Opened   ? "open"
                          : e->kind == Kind::Closed ? "close"
                                                    : e->bytes);
        return got;
    }
    using Strings = std::vector<std::string>;

    // A link from "phone" to "rooms", open at both ends.
    std::pair<std::shared_ptr<Link>, std::shared_ptr<Link>> OpenPair() {
        // The order matters: the request needs one latency before Accept can return it, and the
        // answer needs another before the client is open. Draining the "open" here leaves both
        // ends with nothing pending for the test.
        auto client = phone->Connect("rooms");
        clock.Advance(latency);
        auto server = listener->Accept();
        clock.Advance(latency);
        EXPECT_EQ(Drain(*client), Strings{"open"});
        return {client, server};
    }

    // Members are built in this order: the network needs the clock and the latency, and the
    // listener and connector come from the network.
    engine::VirtualClock clock;
    const double latency = 0.05;
    MemoryNetwork net{clock, latency};
    std::shared_ptr<Listener> listener = net.Listen("rooms");
    std::shared_ptr<Connector> phone = net.Host("phone");
};

TEST_F(MemoryNetworkTest, OpeningTakesARoundTripAndMessagesArriveAfterTheLatencyInOrder) {
    auto client = phone->Connect("rooms");
    EXPECT_EQ(client->State(), LinkState::Connecting);
    // A link that is still connecting refuses the message; it is not queued, as the later drains
    // show.
    EXPECT_FALSE(client->Send("too early"));
    EXPECT_EQ(listener->Accept(), nullptr);
    clock.Advance(latency);
    auto server = listener->Accept();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->State(), LinkState::Open);
    EXPECT_TRUE(Drain(*client).empty());
    clock.Advance(latency);
    EXPECT_EQ(Drain(*client), Strings{"open"});

    // Counting from here, "a" is due at 0.05 and "b", sent at 0.01, at 0.06. The clock then stands
    // at 0.04, where nothing has arrived, and at 0.05, where "a" has.
    client->Send("a");
    clock.Advance(0.01);
    client->Send("b");
    clock.Advance(latency - 0.02);
    EXPECT_TRUE(Drain(*server).empty());
    clock.Advance(0.01);
    EXPECT_EQ(Drain(*server), Strings{"a"});
    // Lowering the latency never lets a later message overtake an earlier one.
    net.SetLatency("phone", 0.001);
    // Sent at 0.05 with the short latency, "c" would be due at 0.051, ahead of "b" at 0.06. At
    // 0.052 nothing may show; at 0.062 both come, in the order they were sent.
    client->Send("c");
    clock.Advance(0.002);
    EXPECT_TRUE(Drain(*server).empty());
    clock.Advance(0.01);
    EXPECT_EQ(Drain(*server), (Strings{"b", "c"}));
}

TEST_F(MemoryNetworkTest, ClosingReachesTheFarEndAfterWhatWasSentBefore) {
    auto [client, server] = OpenPair();
    server->Send("bye");
    // The closing end changes state at once, while the far end learns of it one latency later,
    // behind the message already on its way.
    server->Close();
    EXPECT_EQ(server->State(), LinkState::Closed);
    EXPECT_FALSE(server->Send("after"));
    clock.Advance(latency);
    EXPECT_EQ(Drain(*client), (Strings{"bye", "close"}));
    EXPECT_EQ(client->State(), LinkState::Closed);
}

TEST_F(MemoryNetworkTest, CutLinkCarriesNothingAndTellsNoOne) {
    auto [client, server] = OpenPair();
    client->Send("in flight");
    // The result is the number of links cut. What was in flight is lost as well as what is sent
    // afterwards.
    EXPECT_EQ(net.CutLinks("phone"), 1u);
    client->Send("after");
    server->Send("reply");
    server->Close();
    clock.Advance(1);
    EXPECT_TRUE(Drain(*client).empty());
    EXPECT_TRUE(Drain(*server).empty());
    EXPECT_EQ(client->State(), LinkState::Open);  // only silence shows it
    // The host itself is still on the network.
    auto again = phone->Connect("rooms");
    clock.Advance(latency);
    EXPECT_NE(listener->Accept(), nullptr);
}

TEST_F(MemoryNetworkTest, HostOffTheNetworkLosesItsLinksAndCannotOpenNewOnes) {
    auto [client, server] = OpenPair();
    // This request is under way before the phone goes off the network, and it must still arrive:
    // one host's outage leaves another's links alone.
    auto other = net.Host("other")->Connect("rooms");
    net.SetOnline("phone", false);
    EXPECT_FALSE(net.Online("phone"));
    server->Send("lost");
    auto attempt = phone->Connect("rooms");
    clock.Advance(1);
    EXPECT_TRUE(Drain(*client).empty());
    ASSERT_NE(listener->Accept(), nullptr);  // only the other host's link
    EXPECT_EQ(listener->Accept(), nullptr);
    EXPECT_EQ(attempt->State(), LinkState::Connecting);

    // Coming back does not revive earlier requests. A new connect is needed, and it is the one the
    // listener gets.
    net.SetOnline("phone", true);
    auto back = phone->Connect("rooms");
    clock.Advance(latency);
    EXPECT_NE(listener->Accept(), nullptr);
    EXPECT_EQ(attempt->State(), LinkState::Connecting);  // the lost attempt stays lost
}

TEST_F(MemoryNetworkTest, AddressWithoutListenerNeverAnswers) {
    auto link = phone->Connect("nowhere");
    // Far longer than the 0.1 a round trip takes, so an answer would have shown by now.
    clock.Advance(10);
    EXPECT_TRUE(Drain(*link).empty());
    EXPECT_EQ(link->State(), LinkState::Connecting);
}

TEST_F(MemoryNetworkTest, LinkHostNumbersLinksAndReportsWhatArrived) {
    // The host takes over accepting from the listener: its Poll turns new links into Opened events
    // with ids, and messages and closings into events under those ids.
    LinkHost host(listener);
    auto a = phone->Connect("rooms");
    auto b = net.Host("tablet")->Connect("rooms");
    clock.Advance(latency);
    auto opened = host.Poll();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].kind, LinkHost::Event::Kind::Opened);
    const auto idA = opened[0].link, idB = opened[1].link;
    EXPECT_NE(idA, idB);
    clock.Advance(latency);
    // Takes the "open" off the client ends, so that the last drain of a holds just what the host
    // sent.
    Drain(*a);
    Drain(*b);

    a->Send("1");
    a->Send("2");
    b->Close();
    clock.Advance(latency);
    auto got = host.Poll();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].bytes, "1");
    EXPECT_EQ(got[1].bytes, "2");
    EXPECT_EQ(got[2].kind, LinkHost::Event::Kind::Closed);
    EXPECT_EQ(got[2].link, idB);
    // Reporting the Closed event also takes the link out of the count, and its id no longer
    // accepts a send.
    EXPECT_EQ(host.LinkCount(), 1u);

    EXPECT_TRUE(host.Send(idA, "x"));
    EXPECT_FALSE(host.Send(idB, "x"));
    host.Close(idA);
    clock.Advance(latency);
    EXPECT_EQ(Drain(*a), (Strings{"x", "close"}));
    // The host closed this link itself, so it gets no Closed event for it.
    EXPECT_TRUE(host.Poll().empty());
}

}  // namespace
}  // namespace tumbora::transport
