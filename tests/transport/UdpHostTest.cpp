// Our reliable UDP links over loopback: whole messages in order through loss, reordering and
// duplicates (a lossy relay between the hosts), graceful close, silent far ends, handshakes
// that do not hold up, and datagrams that are not ours.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "platform/transport/UdpDatagram.hpp"
#include "platform/transport/UdpHost.hpp"
#include "platform/transport/UdpSeal.hpp"

namespace tumbora::transport {
namespace {

using Kind = UdpHost::Event::Kind;
using namespace std::chrono_literals;

// Runs real UDP hosts against each other over loopback and checks which events, messages and
// counters come out at each end. Hosts work in real time, so tests poll for a result through
// WaitFor and sleep where they must show that nothing more happens. Heard collects a host's
// events, LossyRelay sits between two hosts to damage the traffic, and Socket speaks raw datagrams
// to a host. Most tests first wait until both ends report Opened, since the server's id for a link
// is known from that event. The datagram reader and writers are also tested directly, without a
// host.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(2ms);
    }
    // One last look after the deadline, so that a condition met during the final sleep still
    // counts.
    return done();
}

// Options for the end that others connect to. The upper time-out is six times the lower one, so
// 300 gives 300 and 1800 ms. No port is set; tests ask the host for it through Port().
UdpHostOptions Listening(std::uint32_t timeoutMs = 5000) {
    UdpHostOptions o;
    o.bindAddress = "127.0.0.1";
    o.timeoutMinimumMs = timeoutMs;
    o.timeoutMaximumMs = 6 * timeoutMs;
    return o;
}

// Sets the same time-outs as the listening end but leaves the bind address at its default.
UdpHostOptions Client(std::uint32_t timeoutMs = 5000) {
    UdpHostOptions o;
    o.timeoutMinimumMs = timeoutMs;
    o.timeoutMaximumMs = 6 * timeoutMs;
    return o;
}

// A plain UDP socket on loopback, for relays and for speaking raw datagrams.
struct Socket {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Zeroed, so the port passed to bind is 0 and the system picks a free one.
    sockaddr_in address{};
    Socket() {
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Reads the chosen port back into address. Without this Port() would return 0.
        socklen_t n = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &n);
    }
    ~Socket() { ::close(fd); }
    std::uint16_t Port() const { return ntohs(address.sin_port); }
    void SendTo(std::uint16_t port, std::string_view bytes) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // The next datagram within `waitMs`, or empty.
    std::string Receive(int waitMs = 1000) const {
        pollfd p{fd, POLLIN, 0};
        // A time-out and a poll error both end as an empty string. So does an empty datagram,
        // which a caller cannot tell from silence.
        if (::poll(&p, 1, waitMs) <= 0) return {};
        char buffer[2048];
        const auto n = ::recv(fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
};

// Sits between one client and the server and spoils the traffic both ways by a fixed pattern:
// drops some datagrams, sends some twice, and holds some back until after the next.
class LossyRelay {
  public:
    explicit LossyRelay(std::uint16_t serverPort)
        : serverPort_(serverPort), thread_([this] { Run(); }) {}
    // The thread must be joined before the socket goes away. Run waits at most 5 ms in poll, so it
    // sees the flag soon even when no traffic comes.
    ~LossyRelay() {
        stop_ = true;
        thread_.join();
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(socket_.Port()); }
    // Everything is dropped from now on, as when a cable is pulled.
    void Cut() { cut_ = true; }
    // The numbers count the datagrams of both directions together. The 5th is dropped, the 7th
    // sent twice, and the 11th held and sent after the 12th. Dropping is tested first, so the 35th
    // is dropped and not doubled.
    int dropEvery = 5, doubleEvery = 7, holdEvery = 11;

  private:
    void Run() {
        sockaddr_in client{};
        bool haveClient = false;
        std::string held;
        sockaddr_in heldTo{};
        unsigned count = 0;
        while (!stop_) {
            pollfd p{socket_.fd, POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0) continue;
            char buffer[2048];
            sockaddr_in from{};
            socklen_t n = sizeof from;
            const auto size = ::recvfrom(socket_.fd, buffer, sizeof buffer, 0,
                                         reinterpret_cast<sockaddr*>(&from), &n);
            // Reading goes on after a cut, so datagrams are taken from the socket and thrown away.
            // Empty ones are skipped too, which lets an empty held string mean that nothing is
            // held.
            if (size <= 0 || cut_) continue;
            // The sender is told apart by port alone, which is enough since every party is on
            // loopback.
            const bool fromServer = ntohs(from.sin_port) == serverPort_;
            if (!fromServer) {
                // The client's port is not known in advance; it is learned from its latest
                // datagram, and the server's answers go there.
                client = from;
                haveClient = true;
            }
            // Before the client has spoken there is no address to pass a server datagram on to.
            if (fromServer && !haveClient) continue;
            sockaddr_in to = client;
            if (!fromServer) {
                to.sin_family = AF_INET;
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                to.sin_port = htons(serverPort_);
            }
            const std::string datagram(buffer, static_cast<std::size_t>(size));
            auto send = [&](const std::string& d, const sockaddr_in& t) {
                ::sendto(socket_.fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&t),
                         sizeof t);
            };
            // Counted after the checks above, so datagrams discarded there do not shift the
            // pattern.
            ++count;
            if (count % dropEvery == 0) continue;
            // At most one datagram is held at a time. If the one after it is dropped, it waits on:
            // the 44th is held, the 45th dropped, and the 44th follows the 46th.
            if (held.empty() && count % holdEvery == 0) {
                // The destination is kept with the bytes, since the datagram that releases it may
                // be going the other way.
                held = datagram;
                heldTo = to;
                continue;
            }
            send(datagram, to);
            if (count % doubleEvery == 0) send(datagram, to);
            // Sent after the current datagram, never before it; this is what makes the reordering.
            if (!held.empty()) {
                send(held, heldTo);
                held.clear();
            }
        }
    }

    Socket socket_;
    std::uint16_t serverPort_;
    // Set by the test's thread and read by the relay's, hence atomic.
    std::atomic<bool> stop_{false}, cut_{false};
    // Must stay the last member. Members are built in order of declaration, and the thread starts
    // using the socket, the port, the flags and the pattern as soon as it exists.
    std::thread thread_;
};

// What one host has heard, drained as it comes.
struct Heard {
    explicit Heard(UdpHost& h) : host(h) {}
    UdpHost& host;
    std::vector<UdpHost::Event> events;
    void Pump() { host.Drain(events); }
    std::size_t Count(Kind kind) {
        Pump();
        return static_cast<std::size_t>(
            std::count_if(events.begin(), events.end(), [&](auto& e) { return e.kind == kind; }));
    }
    // Copies of all messages heard since the start, from every link of the host and of both kinds,
    // so the expected counts in the tests are running totals.
    std::vector<std::string> Messages() {
        Pump();
        std::vector<std::string> m;
        for (auto& e : events)
            if (e.kind == Kind::Message) m.push_back(e.bytes);
        return m;
    }
    // Returns 0 while no link has opened. That cannot be mistaken for a link, as 0 is also what
    // Connect returns when it fails.
    UdpHost::LinkId FirstLink() {
        Pump();
        for (auto& e : events)
            if (e.kind == Kind::Opened) return e.link;
        return 0;
    }
};

// Message i of a run: its number, then filler; every 50th is long enough to go in many pieces.
std::string MessageNumber(int i) {
    // Both the number and the length depend on i, so a lost, swapped or cut message shows in a
    // comparison. Message 0 is "0:" and eight times 'a', 10 bytes; message 49 has 20049 bytes;
    // message 298 has 308.
    std::string m = std::to_string(i) + ":";
    m.resize(i % 50 == 49 ? 20'000 + static_cast<std::size_t>(i)
                          : 10 + static_cast<std::size_t>(i % 300),
             static_cast<char>('a' + i % 26));
    return m;
}

void ExpectRun(const std::vector<std::string>& got, int count) {
    // The size is checked first, so the loop cannot index past the end. A failed ASSERT leaves
    // this helper but not the test that called it.
    ASSERT_EQ(got.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(got[static_cast<std::size_t>(i)], MessageNumber(i)) << "message " << i;
}

TEST(UdpHost, MessagesArriveWholeOnceAndInOrderBothWaysIncludingEmptyAndLargeOnes) {
    UdpHost server(Listening());
    UdpHost client(Client());
    Heard atServer{server}, atClient{client};
    const auto link = client.Connect("127.0.0.1:" + std::to_string(server.Port()));
    ASSERT_NE(link, 0u);
    ASSERT_TRUE(WaitFor([&] { return atServer.FirstLink() != 0 && atClient.FirstLink() != 0; }));
    EXPECT_EQ(atClient.FirstLink(), link);
    // A prefix test: rfind with position 0 can match at the start only. The port that follows is
    // the client's own and not known here.
    EXPECT_EQ(atServer.events.front().from.rfind("127.0.0.1:", 0), 0u)
        << atServer.events.front().from;
    EXPECT_TRUE(atServer.events.front().bytes.empty());
    // Each host has its own id for the same link: the client sends on link, the server on back.
    const auto back = atServer.FirstLink();
    constexpr int kCount = 300;
    for (int i = 0; i < kCount; ++i) {
        client.Send(link, MessageNumber(i));
        server.Send(back, MessageNumber(i));
    }
    // An empty message still counts as one. Behind messages 0 to 299 it lands at index 300 and the
    // huge one at 301, so the server waits for 302 messages and the client for 300.
    client.Send(link, "");
    const std::string huge(1 << 20, 'h');  // the largest message a default host takes
    client.Send(link, huge);
    ASSERT_TRUE(WaitFor([&] {
        return atServer.Messages().size() == kCount + 2 && atClient.Messages().size() == kCount;
    }));
    auto got = atServer.Messages();
    EXPECT_EQ(got[kCount], "");
    EXPECT_EQ(got[kCount + 1], huge);
    // Takes off the two extra messages so that the numbered run can be checked by itself.
    got.resize(kCount);
    ExpectRun(got, kCount);
    ExpectRun(atClient.Messages(), kCount);
    EXPECT_EQ(server.OpenLinks(), 1u);
    EXPECT_EQ(client.OpenLinks(), 1u);
}

TEST(UdpHost, LossReorderingAndDuplicatesChangeNothingThatArrives) {
    // The client's acknowledgements wait the usual time, or long, as a room client's do.
    for (const std::uint32_t clientAckDelayUs : {10'000u, 150'000u}) {
        SCOPED_TRACE(clientAckDelayUs);
        // New hosts and a new relay for each delay, so the counters and events checked at the end
        // belong to this round.
        UdpHost server(Listening());
        auto clientOptions = Client();
        clientOptions.ackDelayUs = clientAckDelayUs;
        UdpHost client(clientOptions);
        LossyRelay relay(server.Port());
        Heard atServer{server}, atClient{client};
        const auto link = client.Connect(relay.Address());
        ASSERT_TRUE(
            WaitFor([&] { return atServer.FirstLink() != 0 && atClient.FirstLink() != 0; }));
        const auto back = atServer.FirstLink();
        constexpr int kCount = 400;
        for (int i = 0; i < kCount; ++i) {
            client.Send(link, MessageNumber(i));
            server.Send(back, MessageNumber(i));
            // A short pause at every 40th message, ten in all, spreads the sending out so that it
            // is not one single burst.
            if (i % 40 == 0) std::this_thread::sleep_for(2ms);  // several passes, several windows
        }
        ASSERT_TRUE(WaitFor(
            [&] {
                // At least, not exactly: a surplus message should fail in ExpectRun below and not
                // keep this wait from ending.
                return atServer.Messages().size() >= kCount && atClient.Messages().size() >= kCount;
            },
            30s));
        std::this_thread::sleep_for(200ms);  // a late duplicate would show now
        ExpectRun(atServer.Messages(), kCount);
        ExpectRun(atClient.Messages(), kCount);
        // Shows that the relay did its damage. Without a resend the run would prove nothing about
        // loss.
        EXPECT_GT(server.Resends() + client.Resends(), 0u);
        EXPECT_EQ(atServer.Count(Kind::Lost) + atClient.Count(Kind::Lost), 0u);
    }
}

TEST(UdpHost, ALongAcknowledgementDelayRidesOnTheNextMessageAndTheFarEndWaitsForIt) {
    UdpHost server(Listening());
    auto clientOptions = Client();
    clientOptions.ackDelayUs = 400'000;  // longer than the far end's first resend time-out
    UdpHost client(clientOptions);
    Heard atServer{server}, atClient{client};
    const auto link = client.Connect("127.0.0.1:" + std::to_string(server.Port()));
    ASSERT_TRUE(WaitFor([&] { return atServer.FirstLink() != 0 && atClient.FirstLink() != 0; }));
    const auto back = atServer.FirstLink();
    // The server says three things in three datagrams, the client answers once, a while later:
    // the answer carries the acknowledgement of all three. The last answer waits longer than
    // the server's time-out would be if it went by round trips alone.
    const std::chrono::milliseconds answerAfter[] = {30ms, 30ms, 30ms, 30ms, 30ms, 300ms};
    constexpr int kRounds = std::size(answerAfter);
    // Taken after the link is open, so handshake datagrams are not counted.
    const auto inBefore = server.DatagramsIn();
    for (int i = 0; i < kRounds; ++i) {
        for (int j = 0; j < 3; ++j) {
            // The numbering runs on over the rounds: round 2 sends news6, news7 and news8.
            server.Send(back, "news" + std::to_string(3 * i + j));
            // The pause lets each message leave in a datagram of its own instead of sharing one
            // with the next.
            std::this_thread::sleep_for(3ms);
        }
        ASSERT_TRUE(WaitFor(
            [&] { return atClient.Messages().size() == static_cast<std::size_t>(3 * i + 3); }));
        // The client must have all three messages before its pause begins, so its acknowledgements
        // are waiting during the pause and can go with the answer.
        std::this_thread::sleep_for(answerAfter[i]);
        client.Send(link, "answer" + std::to_string(i));
        ASSERT_TRUE(
            WaitFor([&] { return atServer.Messages().size() == static_cast<std::size_t>(i + 1); }));
    }
    // Six answers and one datagram to spare, so at most 7. An acknowledgement alone for each
    // message would add 18.
    EXPECT_LE(server.DatagramsIn() - inBefore, kRounds + 1u);
    // The server knew from the handshake how long the client holds its acknowledgements, so it
    // resent nothing while they waited.
    EXPECT_EQ(server.Resends(), 0u);
}

TEST(UdpHost, AcknowledgementsRideOnDataInsteadOfGoingAlone) {
    UdpHost server(Listening());
    UdpHost client(Client());
    Heard atServer{server}, atClient{client};
    const auto link = client.Connect("127.0.0.1:" + std::to_string(server.Port()));
    ASSERT_TRUE(WaitFor([&] { return atServer.FirstLink() != 0 && atClient.FirstLink() != 0; }));
    const auto back = atServer.FirstLink();
    // A request and its answer, many times: each answer carries the acknowledgement of its
    // request, so the server sends about one datagram per answer, not two.
    constexpr int kRounds = 100;
    // The baseline leaves out the handshake, which also costs the server datagrams.
    const auto before = server.DatagramsOut();
    for (int i = 0; i < kRounds; ++i) {
        client.Send(link, "ask" + std::to_string(i));
        // Strict turns: the answer goes out once the request has arrived, so there is an
        // acknowledgement due that it can carry.
        ASSERT_TRUE(
            WaitFor([&] { return atServer.Messages().size() == static_cast<std::size_t>(i + 1); }));
        server.Send(back, "answer" + std::to_string(i));
        ASSERT_TRUE(
            WaitFor([&] { return atClient.Messages().size() == static_cast<std::size_t>(i + 1); }));
    }
    // For 100 rounds fewer than 150 datagrams. Separate acknowledgements would bring it to about
    // 200, so the bound leaves room for a few that go alone.
    EXPECT_LT(server.DatagramsOut() - before, kRounds + kRounds / 2);
}

TEST(UdpHost, AThrottledHostSendsWhatItIsHandedAtOnceAndReadsInBulkAtItsPasses) {
    auto options = Listening();
    // In microseconds, so passes are at least 600 ms apart.
    options.minPassIntervalUs = 600'000;
    UdpHost server(options);
    UdpHost client(Client());
    Heard atServer{server}, atClient{client};
    const auto link = client.Connect("127.0.0.1:" + std::to_string(server.Port()));
    ASSERT_TRUE(WaitFor([&] { return atServer.FirstLink() != 0 && atClient.FirstLink() != 0; }));
    const auto back = atServer.FirstLink();
    // Each message goes out when it is handed over, not at the next pass, which is up to
    // 600 ms away; half that is time enough.
    for (int i = 0; i < 4; ++i) {
        // One message per wait: had they been sent together, one pass could have carried all four
        // and hidden a late one.
        server.Send(back, "news" + std::to_string(i));
        EXPECT_TRUE(WaitFor(
            [&] { return atClient.Messages().size() == static_cast<std::size_t>(i + 1); }, 300ms))
            << i;
    }
    // What comes in still waits for a pass, and all of it arrives.
    for (int i = 0; i < 20; ++i)
        client.Send(link, "ask" + std::to_string(i));
    // Allows several passes of 600 ms, since the messages may be read in more than one of them.
    ASSERT_TRUE(WaitFor([&] { return atServer.Messages().size() == 20; }, 5s));
    EXPECT_EQ(atServer.Messages().back(), "ask19");
}

TEST(UdpHost, CloseDeliversWhatWasSentThenClosedAndFreesBothEnds) {
    UdpHost server(Listening());
    UdpHost client(Client());
    LossyRelay relay(server.Port());
    Heard atServer{server}, atClient{client};
    const auto link = client.Connect(relay.Address());
    ASSERT_TRUE(WaitFor([&] { return atServer.FirstLink() != 0 && atClient.FirstLink() != 0; }));
    for (int i = 0; i < 60; ++i)
        client.Send(link, MessageNumber(i));
    // Called while messages are still on their way, among them number 49 with its many pieces and
    // whatever the relay has dropped. All 60 must still get through.
    client.Close(link);
    // Sent on a link that is already closing, so it must not arrive; ExpectRun would fail on a
    // 61st message.
    client.Send(link, "after the close");
    ASSERT_TRUE(WaitFor([&] { return atServer.Count(Kind::Closed) == 1; }));
    ExpectRun(atServer.Messages(), 60);
    // Closed comes after the last message, so a receiver may take it as the end of the stream.
    EXPECT_EQ(atServer.events.back().kind, Kind::Closed);
    // Waited for separately, as the server can report Closed before both hosts have let go of the
    // link.
    ASSERT_TRUE(WaitFor([&] { return server.OpenLinks() == 0 && client.OpenLinks() == 0; }));
    EXPECT_EQ(atClient.Count(Kind::Closed) + atClient.Count(Kind::Lost),
              0u);  // this side closed it: no word
}

TEST(UdpHost, CloseAllEndsEveryLinkGracefully) {
    UdpHost server(Listening());
    UdpHost client(Client());
    Heard atServer{server}, atClient{client};
    for (int i = 0; i < 5; ++i)
        client.Connect("127.0.0.1:" + std::to_string(server.Port()));
    ASSERT_TRUE(WaitFor(
        [&] { return atClient.Count(Kind::Opened) == 5 && atServer.Count(Kind::Opened) == 5; }));
    server.CloseAll(5000);
    // Checked without a wait: the links are gone by the time CloseAll returns.
    EXPECT_EQ(server.OpenLinks(), 0u);
    ASSERT_TRUE(WaitFor([&] { return atClient.Count(Kind::Closed) == 5; }));
    // Closing stops new links too.
    client.Connect("127.0.0.1:" + std::to_string(server.Port()));
    // The late attempt is answered with a Closed of its own, the sixth, and has no Opened before
    // it. That is how a client sees a refusal.
    ASSERT_TRUE(WaitFor([&] { return atClient.Count(Kind::Closed) == 6; }));
    EXPECT_EQ(atClient.Count(Kind::Opened), 5u);
}

TEST(UdpHost, ASilentFarEndIsLostAfterTheTimeOutAndNobodyAnsweringIsLostToo) {
    // Short time-outs, 300 ms at the least and 1800 ms at the most, keep the wait for a lost link
    // brief.
    UdpHost server(Listening(300));
    UdpHost client(Client(300));
    LossyRelay relay(server.Port());
    Heard atServer{server}, atClient{client};
    const auto link = client.Connect(relay.Address());
    ASSERT_TRUE(WaitFor([&] { return atServer.FirstLink() != 0 && atClient.FirstLink() != 0; }));
    // Quiet but alive: pings keep the link up well past the time-out.
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(atServer.Count(Kind::Lost) + atClient.Count(Kind::Lost), 0u);
    // From here neither end hears the other and neither is told, so each must find the loss by its
    // own time-out.
    relay.Cut();
    ASSERT_TRUE(WaitFor(
        [&] { return atServer.Count(Kind::Lost) == 1 && atClient.Count(Kind::Lost) == 1; }));
    EXPECT_EQ(atClient.events.back().link, link);
    EXPECT_EQ(server.OpenLinks(), 0u);
    EXPECT_EQ(client.OpenLinks(), 0u);

    Socket nobody;  // bound, never answers
    // The connect itself succeeds and gives an id; the failure comes later as a Lost event under
    // that id.
    const auto unanswered = client.Connect("127.0.0.1:" + std::to_string(nobody.Port()));
    ASSERT_TRUE(WaitFor([&] { return atClient.Count(Kind::Lost) == 2; }));
    EXPECT_EQ(atClient.events.back().link, unanswered);
    EXPECT_FALSE(nobody.Receive(0).empty());  // it was asked
    // An address without a port is refused on the spot with id 0, so no event follows for it.
    EXPECT_EQ(client.Connect("no port"), 0u);
}

TEST(UdpHost, AHandshakeWithoutTheRightCookieFromTheRightAddressGetsNoLink) {
    UdpHost server(Listening());
    Heard atServer{server};
    // Two sockets on one address with different ports, so the server can tell them apart by port
    // alone.
    Socket raw, other;
    std::uint8_t bytes[udp::kHandshakeBytes];
    // Every call writes into the same buffer and returns a copy, so strings made earlier stay as
    // they were.
    auto datagram = [&](const udp::Handshake& h) {
        return std::string(reinterpret_cast<const char*>(bytes), udp::WriteHandshake(h, bytes));
    };
    // 77 is the id this client picks for its link. The server's id is still 0, as it has none to
    // give yet.
    const std::string hello = datagram({udp::DatagramType::Hello, 77, 0, {}});
    raw.SendTo(server.Port(), hello);
    const std::string challenge = raw.Receive();
    udp::Handshake h;
    ASSERT_TRUE(udp::ReadHandshake(challenge, h));
    EXPECT_EQ(h.type, udp::DatagramType::Challenge);
    EXPECT_LE(challenge.size(), hello.size());  // the answer to a spoofed source is no larger
    // A hello costs no state.
    EXPECT_EQ(server.OpenLinks(), 0u);

    // An answer carries the client's key for the link.
    const auto pair = udp::LinkKeyPair::Generate();
    auto answer = [&](std::uint32_t id, const udp::Cookie& cookie) {
        udp::Handshake a{udp::DatagramType::Answer, id, 0, cookie};
        a.key = pair.publicKey;
        return datagram(a);
    };
    udp::Cookie forged = h.cookie;
    // One flipped bit is enough to make the cookie wrong.
    forged[11] ^= 1;
    raw.SendTo(server.Port(), answer(77, forged));
    other.SendTo(server.Port(), answer(77, h.cookie));  // someone else's cookie
    raw.SendTo(server.Port(), answer(78, h.cookie));    // for another id
    // The first wait gives the server 300 ms for all three answers, so the second socket needs no
    // wait of its own.
    EXPECT_TRUE(raw.Receive(300).empty());
    EXPECT_TRUE(other.Receive(0).empty());
    EXPECT_EQ(server.OpenLinks(), 0u);
    EXPECT_EQ(atServer.Count(Kind::Opened), 0u);

    // The real answer opens the link; a repeat of it (our welcome lost) opens no second one.
    raw.SendTo(server.Port(), answer(77, h.cookie));
    raw.SendTo(server.Port(), answer(77, h.cookie));
    // Both answers get a welcome, and both welcomes name the same server id. A client whose first
    // welcome was lost can therefore repeat its answer and reach the same link.
    udp::Handshake welcome, again;
    ASSERT_TRUE(udp::ReadHandshake(raw.Receive(), welcome));
    ASSERT_TRUE(udp::ReadHandshake(raw.Receive(), again));
    EXPECT_EQ(welcome.type, udp::DatagramType::Welcome);
    EXPECT_EQ(again.serverId, welcome.serverId);
    ASSERT_TRUE(WaitFor([&] { return atServer.Count(Kind::Opened) == 1; }));
    EXPECT_EQ(server.OpenLinks(), 1u);
}

TEST(UdpHost, DatagramsThatAreNotOursOrNotFromTheFarEndChangeNothing) {
    UdpHost server(Listening());
    UdpHost client(Client());
    Heard atServer{server}, atClient{client};
    const auto link = client.Connect("127.0.0.1:" + std::to_string(server.Port()));
    ASSERT_TRUE(WaitFor([&] { return atServer.FirstLink() != 0 && atClient.FirstLink() != 0; }));
    // Find the server's id for the link from a real datagram: a relay would see it too.
    Socket stranger;
    std::uint8_t header[udp::kDataHeaderBytes + udp::kFrameHeaderBytes + 4];
    // From nothing at all, through single bytes and a block of handshake size, to more than a
    // datagram of ours may hold.
    std::string junk[] = {
        "",
        std::string(1, '\x06'),
        std::string(1, '\x09'),
        std::string(udp::kHandshakeBytes, '\x03'),
        std::string(3000, '\x06'),
    };
    for (auto& j : junk)
        stranger.SendTo(server.Port(), j);
    // A well-formed data datagram for every plausible id, with a message, from a stranger:
    // ids are random, and the source address must be the link's.
    for (std::uint32_t id = 1; id < 200; ++id) {
        udp::DataHeader h{id, 0, 0};
        std::size_t n = udp::WriteDataHeader(h, header);
        // A frame of kind LastPiece with sequence number 0 is a complete message by itself,
        // needing no earlier piece.
        n += udp::WriteFrameHeader(0, udp::FrameKind::LastPiece, 4, header + n);
        std::memcpy(header + n, "evil", 4);
        stranger.SendTo(server.Port(), std::string(reinterpret_cast<const char*>(header), n + 4));
    }
    // The link must still work after the flood. Its message being the single one heard also shows
    // that no stranger's was taken.
    client.Send(link, "still fine");
    ASSERT_TRUE(WaitFor([&] { return atServer.Messages().size() == 1; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(atServer.Messages(), std::vector<std::string>{"still fine"});
    EXPECT_EQ(server.OpenLinks(), 1u);
    // The stranger gets no reply of any kind, not even a refusal.
    EXPECT_TRUE(stranger.Receive(100).empty());
}

TEST(UdpHost, LimitsRefuseOversizedMessagesExtraLinksAndLinksWhenNotAccepting) {
    auto options = Listening();
    // The limits are set on the server alone. The client keeps its defaults, so it sends the large
    // messages and the server has to turn them away.
    options.maxPacketBytes = 3000;
    options.maxPeers = 2;
    UdpHost server(options);
    UdpHost client(Client());
    Heard atServer{server}, atClient{client};
    const std::string address = "127.0.0.1:" + std::to_string(server.Port());
    const auto a = client.Connect(address);
    const auto b = client.Connect(address);
    ASSERT_TRUE(WaitFor([&] { return atClient.Count(Kind::Opened) == 2; }));
    const auto c = client.Connect(address);  // one too many
    // A refused link ends with Closed at the client, not with Lost after a time-out.
    ASSERT_TRUE(WaitFor([&] { return atClient.Count(Kind::Closed) == 1; }));
    EXPECT_EQ(atClient.events.back().link, c);
    client.Send(a, std::string(3000, 'x'));  // just fits
    client.Send(b, std::string(5000, 'y'));  // does not: it is dropped, the link stays
    client.Send(b, std::string(3001, 'y'));
    client.Send(b, "after");
    // Of the four messages two arrive. "after" follows the two dropped ones on the same link,
    // which shows that they did not block the stream.
    ASSERT_TRUE(WaitFor([&] { return atServer.Messages().size() == 2; }));
    EXPECT_EQ(atServer.Messages()[0].size(), 3000u);
    EXPECT_EQ(atServer.Messages()[1], "after");
    EXPECT_EQ(atServer.Count(Kind::Lost), 0u);
    EXPECT_EQ(server.OpenLinks(), 2u);
    server.StopAccepting();
    // Frees a place first, so that the next refusal comes from StopAccepting and not from the
    // limit of two links.
    client.Close(b);
    ASSERT_TRUE(WaitFor([&] { return server.OpenLinks() == 1; }));
    const auto d = client.Connect(address);  // room again, but no longer accepting
    ASSERT_TRUE(WaitFor([&] { return atClient.Count(Kind::Closed) == 2; }));
    EXPECT_EQ(atClient.events.back().link, d);
}

TEST(UdpHost, ASharedMessageReachesEveryReceiverOnceAndInOrderWithTheirOwnMessages) {
    UdpHost server(Listening());
    UdpHost client(Client());
    Heard atServer{server}, atClient{client};
    for (int i = 0; i < 4; ++i)
        client.Connect("127.0.0.1:" + std::to_string(server.Port()));
    ASSERT_TRUE(WaitFor(
        [&] { return atServer.Count(Kind::Opened) == 4 && atClient.Count(Kind::Opened) == 4; }));
    std::vector<UdpHost::LinkId> members;
    // Nobody has sent anything yet, so the four events are the four Opened ones and each gives a
    // member.
    for (auto& e : atServer.events)
        members.push_back(e.link);
    std::vector<UdpHost::SharedMessage> shared;
    std::vector<std::pair<UdpHost::LinkId, std::string>> own;
    for (int i = 0; i < 3; ++i) {
        shared.push_back({members, "event" + std::to_string(i)});
        // Takes the messages out of the vector, as checked below the loop, so the next round can
        // fill the same one again.
        server.SendShared(shared);
        own.emplace_back(members[1], "own" + std::to_string(i));
        server.SendBatch(own);
    }
    EXPECT_TRUE(shared.empty());
    // Three shared messages to four links make 12, and three of its own for one link make 15.
    ASSERT_TRUE(WaitFor([&] { return atClient.Messages().size() == 15; }));
    // Sorted by the client's ids, which are not the server's. Which link is members[1] is
    // therefore unknown here, and the test counts the links that got six messages instead.
    std::map<UdpHost::LinkId, std::vector<std::string>> byLink;
    for (auto& e : atClient.events)
        if (e.kind == Kind::Message) byLink[e.link].push_back(e.bytes);
    ASSERT_EQ(byLink.size(), 4u);
    std::size_t withOwn = 0;
    for (auto& [link, got] : byLink) {
        if (got.size() == 6) {
            ++withOwn;
            EXPECT_EQ(got, (std::vector<std::string>{"event0", "own0", "event1", "own1", "event2",
                                                     "own2"}));
        } else {
            EXPECT_EQ(got, (std::vector<std::string>{"event0", "event1", "event2"}));
        }
    }
    EXPECT_EQ(withOwn, 1u);
}

TEST(UdpDatagram, TheDecoderTakesWhatTheWritersWriteAndRefusesEveryMalformedPart) {
    std::uint8_t buffer[udp::kMaxDatagramBytes];
    // Values near the top of their ranges, with unequal bytes in the link id, so a swapped byte
    // order or a cut-off field would show.
    std::size_t n = udp::WriteDataHeader({0xA1B2C3D4, 0xFFFFFFFE, 0x8000000000000001ULL}, buffer);
    n += udp::WriteFrameHeader(0xFFFFFFFF, udp::FrameKind::Piece, 3, buffer + n);
    std::memcpy(buffer + n, "abc", 3);
    n += 3;
    // The sequence numbers run over the end of 32 bits: 0xFFFFFFFF, 0, 1. A last piece may be
    // empty, though a plain piece may not, as one of the cases below shows.
    n += udp::WriteFrameHeader(0, udp::FrameKind::LastPiece, 0, buffer + n);
    n += udp::WriteFrameHeader(1, udp::FrameKind::Goodbye, 0, buffer + n);
    const std::string good(reinterpret_cast<const char*>(buffer), n);

    udp::DataReader reader(good);
    ASSERT_TRUE(reader.Ok());
    EXPECT_EQ(reader.Header().linkId, 0xA1B2C3D4u);
    EXPECT_EQ(reader.Header().ackNext, 0xFFFFFFFEu);
    EXPECT_EQ(reader.Header().ackBits, 0x8000000000000001ULL);
    udp::Frame f;
    ASSERT_EQ(reader.NextFrame(f), udp::DataReader::Next::Frame);
    EXPECT_EQ(f.seq, 0xFFFFFFFFu);
    EXPECT_EQ(f.bytes, "abc");
    ASSERT_EQ(reader.NextFrame(f), udp::DataReader::Next::Frame);
    EXPECT_EQ(f.kind, udp::FrameKind::LastPiece);
    ASSERT_EQ(reader.NextFrame(f), udp::DataReader::Next::Frame);
    EXPECT_EQ(f.kind, udp::FrameKind::Goodbye);
    EXPECT_EQ(reader.NextFrame(f), udp::DataReader::Next::End);

    // The cases change single bytes counted from here: four bytes of sequence number, the kind at
    // +4, the length at +5 and +6 with the low byte first, and the frame's bytes from +7.
    const std::size_t firstFrame = udp::kDataHeaderBytes;
    struct Case {
        const char* what;
        std::function<void(std::string&)> spoil;
    } cases[] = {
        {"truncated header", [](std::string& d) { d.resize(udp::kDataHeaderBytes - 1); }},
        {"link id zero", [](std::string& d) { std::fill(d.begin() + 1, d.begin() + 5, '\0'); }},
        {"truncated frame header", [](std::string& d) { d.resize(d.size() - 2); }},
        {"length past the end", [&](std::string& d) { d[firstFrame + 5] = 4; }},
        {"unknown kind", [&](std::string& d) { d[firstFrame + 4] = 9; }},
        {"bytes on a goodbye", [](std::string& d) { d[d.size() - 2] = 1, d.push_back('x'); }},
        {"an empty piece",
         [&](std::string& d) { d[firstFrame + 5] = 0, d.erase(firstFrame + 7, 3); }},
        {"too long for a datagram",
         [](std::string& d) { d.resize(udp::kMaxDatagramBytes + 1, '\0'); }},
    };
    for (auto& c : cases) {
        // Each case spoils a new copy of the good datagram, so the faults do not add up.
        std::string d = good;
        c.spoil(d);
        udp::DataReader r(d);
        auto next = udp::DataReader::Next::Frame;
        // A fault may sit behind frames that read well, so reading goes on until something other
        // than a frame comes. A bad header gives Bad as well, without any frame.
        while (next == udp::DataReader::Next::Frame)
            next = r.NextFrame(f);
        EXPECT_EQ(next, udp::DataReader::Next::Bad) << c.what;
    }

    udp::Handshake h;
    std::uint8_t hs[udp::kHandshakeBytes];
    // The last value is the acknowledgement delay in milliseconds, read back below as ackDelayMs.
    udp::WriteHandshake({udp::DatagramType::Welcome, 5, 9, {}, 250}, hs);
    std::string welcome(reinterpret_cast<const char*>(hs), sizeof hs);
    ASSERT_TRUE(udp::ReadHandshake(welcome, h));
    EXPECT_EQ(h.serverId, 9u);
    EXPECT_EQ(h.ackDelayMs, 250u);
    // A challenge carries no delay; a delay past the limit is no handshake of ours.
    udp::WriteHandshake({udp::DatagramType::Challenge, 5, 0, {}, 250}, hs);
    ASSERT_TRUE(udp::ReadHandshake(std::string(reinterpret_cast<const char*>(hs), sizeof hs), h));
    // h still holds 250 from the welcome, so a 0 here means that the field was reset and not just
    // left alone.
    EXPECT_EQ(h.ackDelayMs, 0u);
    udp::WriteHandshake({udp::DatagramType::Answer, 5, 0, {}, udp::kMaxAckDelayMs + 1}, hs);
    EXPECT_FALSE(udp::ReadHandshake(std::string(reinterpret_cast<const char*>(hs), sizeof hs), h));
    // One byte short of a handshake; the size must match.
    EXPECT_FALSE(udp::ReadHandshake(welcome.substr(1), h));
    welcome[2] ^= 1;  // not our magic
    EXPECT_FALSE(udp::ReadHandshake(welcome, h));
    // A well-formed data datagram is refused too, so the two sorts cannot be taken for each other.
    EXPECT_FALSE(udp::ReadHandshake(good, h));
}

}  // namespace
}  // namespace tumbora::transport

namespace tumbora::transport {
namespace {

TEST(UdpHost, UnreliableMessagesGoOnceBesideTheStreamAndTheirLossIsCounted) {
    UdpHost server(Listening());
    UdpHost client(Client());
    LossyRelay relay(server.Port());
    Heard atServer{server};
    Heard atClient{client};
    const auto link = client.Connect(relay.Address());
    ASSERT_TRUE(WaitFor([&] { return atServer.FirstLink() != 0 && atClient.FirstLink() != 0; }));
    constexpr int kCount = 200;
    for (int i = 0; i < kCount; ++i) {
        client.SendUnreliable(link, "u" + std::to_string(i));
        // Ten reliable messages, at i = 0, 20 and so on up to 180, numbered 0 to 9 so that
        // ExpectRun can check them.
        if (i % 20 == 0) client.Send(link, MessageNumber(i / 20));
        std::this_thread::sleep_for(1ms);  // a datagram each, so the relay's drops hit them
    }
    // Counted as dropped at the sender and not as sent, so it takes no part in the sums at the
    // end.
    client.SendUnreliable(link, std::string(kMaxUnreliableBytes + 1, 'x'));  // too large
    // A tail, so that losses among the last of the run are seen as gaps.
    for (int i = 0; i < 5; ++i) {
        client.SendUnreliable(link, "last" + std::to_string(i));
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(WaitFor([&] {
        atServer.Pump();
        return std::count_if(atServer.events.begin(), atServer.events.end(), [](auto& e) {
                   return e.kind == Kind::Message && !e.unreliable;
               }) >= kCount / 20;
    }));
    // At least one of the tail must have arrived; the lower bound on the losses below depends on
    // it.
    ASSERT_TRUE(WaitFor([&] {
        atServer.Pump();
        return std::any_of(atServer.events.begin(), atServer.events.end(),
                           [](auto& e) { return e.bytes.rfind("last", 0) == 0; });
    }));
    std::this_thread::sleep_for(300ms);  // a resend, were there one, would show now
    std::vector<std::string> reliable;
    // Every unreliable text is different, so a set smaller than the number of events would mean
    // that a copy got through.
    std::set<std::string> unreliable;
    std::size_t unreliableEvents = 0;
    atServer.Pump();
    for (auto& e : atServer.events) {
        if (e.kind != Kind::Message) continue;
        if (!e.unreliable) {
            reliable.push_back(e.bytes);
            continue;
        }
        ++unreliableEvents;
        unreliable.insert(e.bytes);
        EXPECT_TRUE(e.bytes[0] == 'u' || e.bytes.rfind("last", 0) == 0) << e.bytes;
    }
    ExpectRun(reliable, kCount / 20);  // the stream beside them is whole and in order
    EXPECT_EQ(unreliableEvents, unreliable.size()) << "none twice: never resent, copies dropped";
    EXPECT_LT(unreliable.size(), std::size_t(kCount + 5)) << "the relay dropped some";
    // A loose lower bound: the relay drops one datagram in five, so well over half must arrive.
    EXPECT_GT(unreliable.size(), std::size_t(kCount / 2));
    EXPECT_EQ(client.UnreliableDropped(), 1u) << "the one too large for a datagram";
    EXPECT_EQ(client.UnreliableSent(), std::uint64_t(kCount + 5));
    EXPECT_EQ(server.UnreliableReceived(), unreliableEvents);
    // Every number the client used and the server never saw is counted lost, but for those
    // after the last one that arrived (no later one showed the gap).
    const std::uint64_t lost = server.UnreliableLost();
    // 205 numbers were used. One of the tail arrived, the earliest being the 201st, so everything
    // up to it is either received or counted lost and the sum is at least 201. It reaches 205 if
    // the very last one came through.
    EXPECT_GT(lost, 0u);
    EXPECT_LE(lost + unreliable.size(), std::uint64_t(kCount + 5));
    EXPECT_GE(lost + unreliable.size(), std::uint64_t(kCount + 1));
}

}  // namespace
}  // namespace tumbora::transport
