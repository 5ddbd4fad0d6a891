#pragma once
// What a UDP host's network thread runs: the links' protocol, handed the time of each step and
// the commands of the host's users, over the host's socket. It reads no clock and takes no lock;
// the host (UdpHost.cpp) runs it on its thread and passes the events it raised to the users.
//
// Its work is split by role: the handshake (UdpHandshake.cpp), the reliable delivery of each
// link's pieces (UdpReliability.cpp), the timers (UdpTimers.cpp); this file's own part takes
// the commands and the datagrams in and keeps the table of links.
#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/transport/UdpCookies.hpp"
#include "platform/transport/UdpHost.hpp"
#include "platform/transport/UdpPeers.hpp"
#include "platform/transport/UdpSeal.hpp"
#include "platform/transport/UdpSocket.hpp"

namespace tumbora::transport::udp {

// What the host's users ask of the network thread.
struct ConnectCommand {
    LinkId link = 0;  // the number Connect gave
    std::string address;
};
struct SendCommand {
    LinkId link = 0;
    std::string bytes;
};
// One message to many links, its bytes shared by all of them.
struct SendSharedCommand {
    std::vector<LinkId> links;
    std::string bytes;
};
// Sent once, outside the reliable stream.
struct SendUnreliableCommand {
    LinkId link = 0;
    std::string bytes;
};
struct CloseCommand {
    LinkId link = 0;
};
struct TrustCommand {
    LinkId link = 0;
};
using Command = std::variant<ConnectCommand, SendCommand, SendSharedCommand, SendUnreliableCommand,
                             CloseCommand, TrustCommand>;

// What the host and the engine share across threads.
struct HostShared {
    std::atomic<bool> accepting{true};
    std::atomic<bool> closingAll{false};
    std::atomic<LinkId> nextLink{1};
    // Links being opened, open or closing: what counts against maxPeers. Connects not yet
    // taken by the network thread are counted apart.
    std::atomic<std::size_t> openLinks{0};
    std::atomic<std::size_t> connectsQueued{0};
    std::atomic<std::uint64_t> resends{0};
    // Unreliable messages: sent, dropped before sending (too large, or the link's queue was
    // full), received, and missing from the far end's sequence when later ones arrived.
    std::atomic<std::uint64_t> unreliableSent{0};
    std::atomic<std::uint64_t> unreliableDropped{0};
    std::atomic<std::uint64_t> unreliableReceived{0};
    std::atomic<std::uint64_t> unreliableLost{0};
    std::atomic<std::uint64_t> handshakesShed{0};
    std::atomic<std::uint64_t> untrustedRefused{0};
    std::atomic<std::uint64_t> datagramsRefused{0};
};

class LinkEngine {
  public:
    using Event = UdpHost::Event;

    LinkEngine(const UdpHostOptions& options, HostShared& shared, DatagramSocket& socket,
               Micros now);
    ~LinkEngine();
    LinkEngine(const LinkEngine&) = delete;
    LinkEngine& operator=(const LinkEngine&) = delete;

    void Apply(Command& command, Micros now);
    // After the commands of a pass: closes every link when the host was told to.
    void ApplyCloseAll();
    // Reads and handles what the socket has, a few batches at most.
    void Receive(Micros now);
    // Runs the timers that are due.
    void Sweep(Micros now);
    // Sends what the links have to send, and every datagram made in the pass.
    void FlushDirty(Micros now);
    // Removes the links that ended in the pass.
    void Reap();
    bool HasEvents() const { return !ready_.empty(); }
    // Moves the events raised since the last time into `out` (appending), in order.
    void TakeEvents(std::vector<Event>& out);
    // The host's long-term public key (a connecting host's is only its links'), 32 bytes.
    std::string PublicKey() const;

  private:
    // ---- the table of links (UdpLinkEngine.cpp)
    std::size_t LivePeers() const { return shared_.openLinks.load(); }
    void Keep(std::unique_ptr<Peer> peer);
    void MarkDirty(Peer& p);
    void Uncount(Peer& p);
    // Removes the peer at the end of the pass; `report` is what its user is told.
    void Drop(Peer& p, Event::Kind report);
    void Bury(Peer& p);
    // The caps on untrusted incoming links (UdpLinkEngine.cpp).
    bool UntrustedRoom(const sockaddr_in& from) const;
    void CountUntrusted(Peer& p);
    void ForgetUntrusted(Peer& p);
    void Trust(Peer& p);
    std::size_t WaitingLimit(const Peer& p) const;
    // A token for one handshake datagram from `from` answered; false over either rate.
    bool TakeHandshakeToken(const sockaddr_in& from, Micros now);
    void OnDatagram(std::string_view datagram, const sockaddr_in& from, Micros now);

    // ---- the handshake (UdpHandshake.cpp)
    void Connect(const ConnectCommand& c, Micros now);
    // `seal`: the link's, for the tag of a Welcome.
    void SendHandshake(const sockaddr_in& to, Handshake h, const LinkSeal* seal = nullptr);
    // The Answer to the peer's Challenge, with its key for the link (again on a resend).
    void SendAnswer(const Peer& p);
    void OnHandshake(DatagramType type, const Handshake& h, std::string_view datagram,
                     const sockaddr_in& from, Micros now);
    static void LearnAckDelay(Peer& p, std::uint16_t ms);

    // ---- reliable delivery (UdpReliability.cpp)
    void Send(LinkId link, std::shared_ptr<const std::string>& bytes, std::string& text);
    void Queue(Peer& p, FrameKind kind, std::shared_ptr<const std::string> bytes,
               std::uint32_t offset, std::uint16_t length);
    void QueueMessage(Peer& p, const std::shared_ptr<const std::string>& bytes);
    void SendUnreliable(LinkId link, std::string& bytes);
    void OnUnreliable(Peer& p, const Frame& f);
    void CloseLocal(Peer& p);
    void Linger(Peer& p, Micros now);
    void OnData(std::string_view datagram, const sockaddr_in& from, Micros now);
    void OnAck(Peer& p, const DataHeader& h, Micros now);
    void OnFrame(Peer& p, const Frame& f, Micros now);
    void Deliver(Peer& p, FrameKind kind, std::string_view bytes, Micros now);
    void Flush(Peer& p, Micros now);

    // ---- timers (UdpTimers.cpp)
    // The earliest time any timer of the peer can be due, as the sweep checks them.
    Micros NextWake(const Peer& p) const;
    void Arm(const Peer& p);
    void Visit(Peer& p, Micros now, Micros minimum, Micros maximum);

    const UdpHostOptions& options_;
    HostShared& shared_;
    DatagramSocket& socket_;
    PeerTable peers_;
    CookieJar cookies_;
    LinkKeyPair hostKey_;               // a listening host's long-term pair
    std::optional<LinkKey> serverKey_;  // the key a connecting host's server must show
    std::array<std::uint8_t, kMaxDatagramBytes> opened_{};  // the Data datagram being read
    std::vector<Peer*> dirty_;
    std::vector<Event> ready_;
    std::unordered_map<std::uint32_t, std::uint32_t> untrustedByAddress_;  // by IPv4 address
    std::size_t untrusted_ = 0;
    struct Bucket {
        double tokens = 0;
        Micros refilled = 0;
    };
    Bucket handshakes_;
    std::unordered_map<std::uint32_t, Bucket> handshakesByAddress_;
    std::size_t releasedBytes_ = 0;  // by links reaped since memory was last handed back
    std::uint16_t ackDelayMs_ = 0;   // our own, as announced
    Micros ackDelay_ = 0;
};

}  // namespace tumbora::transport::udp
