#pragma once
// Our reliable, ordered UDP links: one UDP socket with its links, driven by a network thread
// of its own (the datagrams are in UdpDatagram.hpp). The thread only moves bytes: it sends
// what was queued, receives, keeps acknowledgements, resends, pings and time-outs going, and
// hands what arrived over in bulk.
//
// A link opens with a cookie handshake, so a spoofed source costs the listening host no state.
// Every message is cut into numbered pieces that are acknowledged cumulatively and
// selectively; acknowledgements wait a little to ride on data going the same way, and the
// pieces of every message queued for a link in one pass share its datagrams. What is not
// acknowledged within the measured time-out is sent again, up to a window of pieces in flight.
//
// Links are numbered by the host. A link closed from this side ends gracefully once what was
// queued before has been delivered; the far end is told (Closed). A far end that goes silent
// past the time-outs is reported as Lost.
//
// The parts, by role: this file's UdpHost takes its users' commands and runs the network thread;
// UdpLinkEngine the links' protocol (UdpHandshake, UdpReliability, UdpTimers), UdpPeers the
// links' state, UdpCookies the handshake cookies, UdpSocket the batched socket I/O.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Clock.hpp"

namespace tumbora::transport {

// "host:port" with a numeric IPv4 address or a name that resolves; false when it does not.
bool ParseHostPort(std::string_view address, std::string& host, std::uint16_t& port);

struct UdpHostOptions {
    std::string bindAddress;  // empty: a client host that only connects out
    std::uint16_t port = 0;   // with a bind address; 0 takes any free port
    std::size_t maxPeers = 64;
    std::size_t maxPacketBytes = 1 << 20;   // larger incoming messages are refused
    std::size_t maxWaitingBytes = 4 << 20;  // per peer, incoming data not yet whole
    // Per link, outgoing data not yet acknowledged: a far end that takes nothing is dropped
    // (Lost) once it owes this much, so no link holds more of the host's memory.
    std::size_t maxQueuedBytes = 4 << 20;
    // Incoming links the user has not trusted yet (Trust: the far end proved who it is). At most
    // this many from one address and in all, 0: no cap; past them a new link is refused. Until
    // trusted, a link holds at most untrustedWaitingBytes of incoming data not yet whole (0:
    // maxWaitingBytes, as a trusted one).
    std::size_t maxUntrustedPerAddress = 0;
    std::size_t maxUntrusted = 0;
    std::size_t untrustedWaitingBytes = 0;
    // Handshake datagrams answered a second (challenges and new links), with a burst; past them
    // a handshake datagram is ignored and its sender says it again later. 0: no limit.
    double handshakesPerSecond = 0;
    double handshakeBurst = 0;
    // The same from one address, taken first, so one sender's flood does not use up the rate
    // that everyone else shares (its burst is twice the rate). 0: no limit.
    double handshakesPerAddressPerSecond = 0;
    // A link whose far end has been silent this long while data waits for its
    // acknowledgement is lost; one whose oldest data has waited the maximum is lost however
    // much else is heard.
    std::uint32_t timeoutMinimumMs = 5000;
    std::uint32_t timeoutMaximumMs = 30000;
    // Kernel socket buffers (both ways); 0 keeps the system's. A host needs room for bursts of
    // datagrams (a large message is a window of them at once), or the kernel drops them and
    // the resends add their delay. Capped by net.core.rmem_max / wmem_max.
    int socketBufferBytes = 2 << 20;
    // Past those caps when the process may: for a host that stands for many devices, whose
    // bursts one socket must hold.
    bool forceSocketBuffer = false;
    // Longest time an acknowledgement waits for data going the same way to ride on (at most
    // 1 s; the far end is told, so its resend time-out allows for it). A host that hears far
    // more than it says, as a room client does, sets it longer than its own sending period:
    // then one acknowledgement covers all it heard and rides on its next message.
    std::uint32_t ackDelayUs = 10'000;
    int pollIntervalMs = 5;  // longest wait of the network thread when nothing happens
    // Shortest time between two full passes of the network thread; 0 runs a pass as soon as
    // anything happens. A busy host sets this to read many datagrams in one system call and
    // answer a pass's worth of messages to a link in one datagram. What the user hands over
    // between full passes still goes out at once.
    int minPassIntervalUs = 0;
    // The links' keys (UdpSeal.hpp): every Data datagram after the handshake is sealed. A
    // listening host's long-term secret key, 32 bytes (empty: one made for this host's
    // lifetime); a connecting host's server's public key, 32 bytes, as the server's /health
    // shows it (empty: the key the server shows in its Challenge is taken, so the links are
    // sealed but a machine on the path could stand in for the server).
    std::string linkSecretKey;
    std::string serverLinkKey;
    // The time the network thread goes by: its waits, its passes and every link's timers. Null:
    // a RealClock of its own.
    std::shared_ptr<const engine::Clock> clock;
};

class UdpHost {
  public:
    using LinkId = std::uint64_t;
    struct Event {
        enum class Kind { Opened, Message, Closed, Lost };
        Kind kind = Kind::Message;
        LinkId link = 0;
        std::string bytes;        // Message: the message
        std::string from;         // Opened: the far end's address, "ip:port"
        bool unreliable = false;  // Message: sent with SendUnreliable
    };

    // Throws std::runtime_error when no socket can be had or the address cannot be bound.
    // `onEvents` runs on the network thread whenever new events are ready to drain.
    explicit UdpHost(UdpHostOptions options, std::function<void()> onEvents = {});
    // Stops the thread and drops every peer without a word (far ends notice by silence).
    ~UdpHost();
    UdpHost(const UdpHost&) = delete;
    UdpHost& operator=(const UdpHost&) = delete;

    // The port bound; 0 for a client host.
    std::uint16_t Port() const { return port_; }

    // Thread-safe. A new link toward "host:port"; 0 when the address is not one.
    LinkId Connect(std::string_view address);
    void Send(LinkId link, std::string_view bytes);
    // Many messages under one lock: the server's way of sending a pass's worth at once.
    void SendBatch(std::vector<std::pair<LinkId, std::string>>& messages);
    // One message to many links, queued in order with everything else; every link shares its
    // one copy of the bytes (a room event's bytes are the same for all members).
    struct SharedMessage {
        std::vector<LinkId> links;
        std::string bytes;
    };
    void SendShared(std::vector<SharedMessage>& messages);
    // Sent once, outside the link's reliable stream, in the next pass; never resent. Dropped
    // (and counted) when larger than kMaxUnreliableBytes or the link holds too many already.
    void SendUnreliable(LinkId link, std::string_view bytes);
    void SendUnreliableBatch(std::vector<std::pair<LinkId, std::string>>& messages);
    void Close(LinkId link);
    // The far end of an incoming link proved who it is: the link leaves the caps on untrusted
    // links and may hold the full maxWaitingBytes. Links this host opened are trusted already.
    void Trust(LinkId link);
    // Incoming links are refused from now on; the links there are stay.
    void StopAccepting();
    // Closes every link gracefully and waits up to `timeoutMs` for the goodbyes to go out.
    void CloseAll(int timeoutMs);
    // Stops the network thread: nothing is sent or received any more, nobody is told.
    void Halt();
    // Moves every event that has arrived into `out` (appending), in arrival order.
    void Drain(std::vector<Event>& out);

    // Links being opened (from the moment Connect returns), open or closing.
    std::size_t OpenLinks() const;
    // What the socket moved, and the pieces sent again: for the server's metrics.
    std::uint64_t DatagramsIn() const;
    std::uint64_t DatagramsOut() const;
    std::uint64_t Resends() const;
    // Unreliable messages sent, dropped unsent, received, and lost on the way here (numbers
    // the far ends skipped).
    std::uint64_t UnreliableSent() const;
    std::uint64_t UnreliableDropped() const;
    std::uint64_t UnreliableReceived() const;
    std::uint64_t UnreliableLost() const;
    // Handshake datagrams ignored over the rate, and links refused over the untrusted caps.
    std::uint64_t HandshakesShed() const;
    std::uint64_t UntrustedRefused() const;
    // Data datagrams refused: they did not open under the link's key, or were replays.
    std::uint64_t DatagramsRefused() const;
    // The public key of this host's links (a listening host's long-term one), 32 bytes.
    std::string LinkPublicKey() const;

  private:
    struct Impl;
    void Run();
    void Wake();

    UdpHostOptions options_;
    std::function<void()> onEvents_;
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_ = 0;
};

}  // namespace tumbora::transport
