#pragma once
// The links of a UDP host as its network thread keeps them: each link's state (the handshake,
// the pieces in flight, what arrived ahead of a gap, its timers) and the table that finds a link
// by the id a datagram carries, by the user's link number, or by who asked for it.
#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/transport/UdpDatagram.hpp"
#include "platform/transport/UdpHost.hpp"
#include "platform/transport/UdpSeal.hpp"

namespace tumbora::transport::udp {

using Micros = std::int64_t;
using LinkId = UdpHost::LinkId;

constexpr std::uint32_t kWindow = 1024;  // pieces in flight per link, at most
// Pieces in flight at first, and never fewer after a loss: a burst larger than the far
// end's socket buffer would only be dropped there and wait for its resends.
constexpr std::uint32_t kFirstWindow = 64;
constexpr std::uint32_t kSmallestWindow = 16;
constexpr Micros kSweepUs = 10'000;  // timers are looked at this often
constexpr Micros kAckDelayUs =
    10'000;  // the far end's acknowledgement delay until it says otherwise
constexpr std::uint32_t kAckEveryFrames = 16;  // ...unless this many frames wait for it
constexpr Micros kPingIntervalUs = 500'000;    // an idle link is pinged this often
constexpr Micros kInitialRtoUs = 250'000;
constexpr Micros kMinRtoUs = 20'000;
constexpr Micros kMaxRtoUs = 2'000'000;
constexpr Micros kLingerUs =
    2'000'000;  // a link closed by the far end answers its resends this long
constexpr int kReceiveCallsPerPass = 16;
// Unreliable messages a link holds between two passes; more are dropped (they would be late).
constexpr std::size_t kMaxUnreliableQueued = 256;

// Serial-number order, so sequence numbers may wrap.
inline std::int32_t SeqDiff(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::int32_t>(a - b);
}

// A queue in one block that grows by doubling: a link's pieces in flight, read by index on
// every acknowledgement, without the indirections of a deque.
template <class T>
class Ring {
  public:
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return slots_[(head_ + i) & (slots_.size() - 1)]; }
    T& front() { return slots_[head_]; }
    const T& front() const { return slots_[head_]; }
    void push_back(T&& value) {
        if (size_ == slots_.size()) Grow();
        slots_[(head_ + size_) & (slots_.size() - 1)] = std::move(value);
        ++size_;
    }
    void pop_front() {
        slots_[head_] = T{};
        head_ = (head_ + 1) & (slots_.size() - 1);
        if (--size_ == 0 && slots_.size() > kKeep) clear();  // a burst is over: give its room back
    }
    void clear() {
        slots_ = {};
        head_ = size_ = 0;
    }

  private:
    static constexpr std::size_t kKeep = 64;
    void Grow() {
        std::vector<T> bigger(std::max<std::size_t>(8, 2 * slots_.size()));
        for (std::size_t i = 0; i < size_; ++i)
            bigger[i] = std::move((*this)[i]);
        slots_ = std::move(bigger);
        head_ = 0;
    }
    std::vector<T> slots_;  // a power of two long
    std::size_t head_ = 0, size_ = 0;
};

enum class PeerState { Connecting, Answering, Open, Closing, Lingering };

struct OutFrame {
    std::shared_ptr<const std::string> bytes;  // pieces only; shared by every link it goes to
    std::uint32_t offset = 0;
    std::uint32_t seq = 0;
    std::uint16_t length = 0;
    FrameKind kind = FrameKind::Piece;
    std::uint8_t sends = 0;
    bool acked = false;
    bool resend = false;
    Micros firstSent = 0;  // 0: not sent yet
    Micros lastSent = 0;
};

// The fields every datagram and message touches come first, so they share few cache lines;
// those of the handshake, the close and the rare paths come last.
struct Peer {
    LinkId id = 0;  // 0 once this side has closed it: nothing more is reported
    std::uint32_t localId = 0, remoteId = 0;
    sockaddr_in address{};
    PeerState state = PeerState::Connecting;
    bool incoming = false;
    bool dead = false;
    bool dirty = false;
    bool counted = true;            // counts among the host's open links
    bool trusted = true;            // an incoming link is not until its user says so
    bool untrustedCounted = false;  // counts against the caps on untrusted links
    bool resends = false;
    bool skipping = false;  // the message coming in is too large: its pieces are dropped
    bool ackDue = false;
    bool ackNow = false;
    std::uint32_t framesSinceAck = 0;
    // Sending: `out` holds the pieces from the oldest unacknowledged one on, in sequence.
    std::uint32_t sendNext = 0;
    std::uint32_t window = kFirstWindow;  // grows with every acknowledgement, halves on a time-out
    Ring<OutFrame> out;
    std::size_t unsent = 0;  // index in `out` of the first piece never sent
    std::size_t queuedBytes = 0;
    Micros lastReliableSent = 0, lastHeard = 0;
    // Unreliable messages waiting for this pass's datagrams, and their sequence both ways.
    std::vector<std::string> unreliableOut;
    std::uint32_t unreliableNext = 0;
    std::uint32_t unreliableExpected = 0;  // past the highest one heard
    std::uint64_t unreliableMissing = 0;   // bit i: expected - 1 - i has not come
    bool unreliableHeard = false;
    Micros ackDueAt = 0;
    // Receiving.
    std::uint32_t recvNext = 0;
    std::size_t earlyBytes = 0;
    std::map<std::uint32_t, std::pair<FrameKind, std::string>> early;  // arrived ahead of a gap
    std::string partial;  // the pieces of the message being put together
    Micros srtt = 0, rttvar = 0, rto = kInitialRtoUs;
    Micros farAckDelay = kAckDelayUs;  // what the far end announced in its handshake
    LinkSeal seal;                     // the link's keys, once the handshake agreed them
    // Rarely touched.
    std::size_t slot = 0;  // in PeerTable::all
    std::uint32_t clientId = 0;
    Cookie cookie{};
    LinkKeyPair ownKey;  // a link this host opens: the pair made for it, until the Welcome
    Micros handshakeStart = 0, handshakeSent = 0, handshakeRto = kInitialRtoUs;
    Micros lingerUntil = 0;
};

// Every link of the host. Peers are found by our id for the link: its low bits are the peer's
// index here, the high bits random, so a datagram finds its peer in one step and an old id does
// not find a new peer.
struct PeerTable {
    static constexpr int kIndexBits = 20;
    static constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1;

    // A new id for a link; 0 when every index is taken.
    std::uint32_t NewLocalId();
    Peer* FindLocal(std::uint32_t local) const;
    // Takes the peer in; its local id must be one NewLocalId gave.
    void Keep(std::unique_ptr<Peer> peer);
    // Removes the peers buried since the last time; the bytes they held.
    std::size_t Reap();

    std::vector<std::unique_ptr<Peer>> byLocal;
    std::vector<std::uint32_t> freeIndexes;
    std::vector<Peer*> all;  // every peer, for the sweep of the timers
    // When the sweep must next look at all[i]: never later than any of its timers, sometimes
    // earlier (it looks, finds nothing due and sets the next time). Kept apart from the peers
    // so a sweep reads one dense array instead of every peer.
    std::vector<Micros> wakeAt;
    std::unordered_map<LinkId, Peer*> byLink;
    std::map<std::tuple<std::uint32_t, std::uint16_t, std::uint32_t>, Peer*>
        byHello;                      // incoming, by who asked
    std::vector<std::uint32_t> dead;  // local ids of the peers to remove at the end of the pass
    std::mt19937 random;
};

}  // namespace tumbora::transport::udp
