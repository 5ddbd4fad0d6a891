#include "platform/transport/UdpHost.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

#include "platform/transport/UdpDatagram.hpp"

namespace tumbora::transport {

using namespace udp;

namespace {

using Micros = std::int64_t;

Micros NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr std::uint32_t kWindow = 1024;          // pieces in flight per link, at most
// Pieces in flight at first, and never fewer after a loss: a burst larger than the far
// end's socket buffer would only be dropped there and wait for its resends.
constexpr std::uint32_t kFirstWindow = 64;
constexpr std::uint32_t kSmallestWindow = 16;
constexpr Micros kSweepUs = 10'000;              // timers are looked at this often
constexpr Micros kAckDelayUs = 10'000;           // the far end's acknowledgement delay until it says otherwise
constexpr std::uint32_t kAckEveryFrames = 16;    // ...unless this many frames wait for it
constexpr Micros kPingIntervalUs = 500'000;      // an idle link is pinged this often
constexpr Micros kInitialRtoUs = 250'000;
constexpr Micros kMinRtoUs = 20'000;
constexpr Micros kMaxRtoUs = 2'000'000;
constexpr Micros kLingerUs = 2'000'000;          // a link closed by the far end answers its resends this long
constexpr std::uint32_t kCookieLifetimeS = 10;
constexpr std::size_t kBatch = 64;               // datagrams per recvmmsg / sendmmsg
constexpr int kReceiveCallsPerPass = 16;

// Serial-number order, so sequence numbers may wrap.
std::int32_t SeqDiff(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b); }

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

std::string AddressText(const sockaddr_in& a) {
    char ip[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

bool Resolve(const std::string& host, std::uint16_t port, sockaddr_in& out) {
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    if (host.empty()) return false;
    if (::inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    out.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

}  // namespace

bool ParseHostPort(std::string_view address, std::string& host, std::uint16_t& port) {
    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == address.size()) return false;
    const auto digits = address.substr(colon + 1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535) return false;
    host = std::string(address.substr(0, colon));
    port = static_cast<std::uint16_t>(value);
    return true;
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
        for (std::size_t i = 0; i < size_; ++i) bigger[i] = std::move((*this)[i]);
        slots_ = std::move(bigger);
        head_ = 0;
    }
    std::vector<T> slots_;  // a power of two long
    std::size_t head_ = 0, size_ = 0;
};

struct UdpHost::Impl {
    enum class State { Connecting, Answering, Open, Closing, Lingering };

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
        State state = State::Connecting;
        bool incoming = false;
        bool dead = false;
        bool dirty = false;
        bool counted = true;  // counts in openLinks_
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
        Micros ackDueAt = 0;
        // Receiving.
        std::uint32_t recvNext = 0;
        std::size_t earlyBytes = 0;
        std::map<std::uint32_t, std::pair<FrameKind, std::string>> early;  // arrived ahead of a gap
        std::string partial;  // the pieces of the message being put together
        Micros srtt = 0, rttvar = 0, rto = kInitialRtoUs;
        Micros farAckDelay = kAckDelayUs;  // what the far end announced in its handshake
        // Rarely touched.
        std::size_t slot = 0;  // in `all`
        std::uint32_t clientId = 0;
        Cookie cookie{};
        Micros handshakeStart = 0, handshakeSent = 0, handshakeRto = kInitialRtoUs;
        Micros lingerUntil = 0;
    };

    UdpHost& host;
    int socket = -1;
    // Peers by our id for the link: its low bits are the peer's index here, the high bits
    // random, so a datagram finds its peer in one step and an old id does not find a new peer.
    static constexpr int kIndexBits = 20;
    static constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1;
    std::vector<std::unique_ptr<Peer>> byLocal;
    std::vector<std::uint32_t> freeIndexes;
    std::vector<Peer*> all;  // every peer, for the sweep of the timers
    // When the sweep must next look at all[i]: never later than any of its timers, sometimes
    // earlier (it looks, finds nothing due and sets the next time). Kept apart from the peers
    // so a sweep reads one dense array instead of every peer.
    std::vector<Micros> wakeAt;
    std::unordered_map<LinkId, Peer*> byLink;
    std::map<std::tuple<std::uint32_t, std::uint16_t, std::uint32_t>, Peer*> byHello;  // incoming, by who asked
    std::vector<Peer*> dirty;
    std::vector<std::uint32_t> dead;  // local ids of the peers to remove at the end of the pass
    std::vector<Command> running;
    std::vector<Event> ready;
    std::array<std::uint8_t, 16> cookieKey{};
    std::mt19937 random;
    Micros start = NowUs();
    std::uint16_t ackDelayMs = 0;  // our own, as announced
    Micros ackDelay = 0;

    // Outgoing datagrams of the pass, sent kBatch at a time.
    std::array<std::array<std::uint8_t, kMaxDatagramBytes>, kBatch> outData{};
    std::array<sockaddr_in, kBatch> outTo{};
    std::array<iovec, kBatch> outIov{};
    std::array<mmsghdr, kBatch> outMsg{};
    std::size_t outCount = 0;
    // Incoming.
    std::array<std::array<std::uint8_t, 2048>, kBatch> inData{};
    std::array<sockaddr_in, kBatch> inFrom{};
    std::array<iovec, kBatch> inIov{};
    std::array<mmsghdr, kBatch> inMsg{};

    explicit Impl(UdpHost& h) : host(h) {
        ackDelayMs = static_cast<std::uint16_t>(std::min<std::uint32_t>((h.options_.ackDelayUs + 999) / 1000, kMaxAckDelayMs));
        ackDelay = std::min<Micros>(h.options_.ackDelayUs, Micros{ackDelayMs} * 1000);
        std::random_device seed;
        random.seed(seed());
        for (auto& b : cookieKey) b = static_cast<std::uint8_t>(seed());
    }

    const UdpHostOptions& Options() const { return host.options_; }

    // ---- sending datagrams ----
    void FlushDatagrams() {
        std::size_t done = 0;
        while (done < outCount) {
            for (std::size_t i = done; i < outCount; ++i) {
                outMsg[i].msg_hdr.msg_name = &outTo[i];
                outMsg[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
                outMsg[i].msg_hdr.msg_iov = &outIov[i];
                outMsg[i].msg_hdr.msg_iovlen = 1;
            }
            const int n = ::sendmmsg(socket, &outMsg[done], static_cast<unsigned>(outCount - done), 0);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                // The kernel's buffer is full or the network refuses: what is lost is resent.
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        host.datagramsOut_ += done;
        outCount = 0;
    }
    std::uint8_t* NewDatagram(const sockaddr_in& to) {
        if (outCount == kBatch) FlushDatagrams();
        outTo[outCount] = to;
        return outData[outCount].data();
    }
    void Commit(std::size_t length) {
        outIov[outCount].iov_base = outData[outCount].data();
        outIov[outCount].iov_len = length;
        ++outCount;
    }
    void SendHandshake(const sockaddr_in& to, Handshake h) {
        if (h.type == DatagramType::Hello || h.type == DatagramType::Answer || h.type == DatagramType::Welcome)
            h.ackDelayMs = ackDelayMs;
        std::uint8_t* p = NewDatagram(to);
        Commit(WriteHandshake(h, p));
    }
    static void LearnAckDelay(Peer& p, std::uint16_t ms) {
        p.farAckDelay = Micros{ms} * 1000;
        p.rto = kInitialRtoUs + p.farAckDelay;
    }

    // ---- cookies ----
    std::uint32_t Seconds(Micros now) const { return static_cast<std::uint32_t>((now - start) / 1'000'000); }
    std::uint64_t CookieHash(const sockaddr_in& from, std::uint32_t clientId, std::uint32_t issued) const {
        std::uint8_t data[14];
        std::memcpy(data, &from.sin_addr.s_addr, 4);
        std::memcpy(data + 4, &from.sin_port, 2);
        std::memcpy(data + 6, &clientId, 4);
        std::memcpy(data + 10, &issued, 4);
        return KeyedHash(cookieKey, data, sizeof data);
    }
    Cookie MakeCookie(const sockaddr_in& from, std::uint32_t clientId, Micros now) const {
        Cookie c{};
        const std::uint32_t issued = Seconds(now);
        const std::uint64_t hash = CookieHash(from, clientId, issued);
        std::memcpy(c.data(), &issued, 4);
        std::memcpy(c.data() + 4, &hash, 8);
        return c;
    }
    bool CookieValid(const Cookie& c, const sockaddr_in& from, std::uint32_t clientId, Micros now) const {
        std::uint32_t issued;
        std::uint64_t hash;
        std::memcpy(&issued, c.data(), 4);
        std::memcpy(&hash, c.data() + 4, 8);
        const std::uint32_t seconds = Seconds(now);
        return issued <= seconds && seconds - issued <= kCookieLifetimeS && hash == CookieHash(from, clientId, issued);
    }

    // ---- peers ----
    // 0 when every index is taken.
    std::uint32_t NewLocalId() {
        std::uint32_t index;
        if (!freeIndexes.empty()) {
            index = freeIndexes.back();
            freeIndexes.pop_back();
        } else if (byLocal.size() <= kIndexMask) {
            index = static_cast<std::uint32_t>(byLocal.size());
            byLocal.emplace_back();
        } else {
            return 0;
        }
        std::uint32_t tag = 0;
        while (tag == 0) tag = random() >> kIndexBits;
        return tag << kIndexBits | index;
    }
    Peer* FindLocal(std::uint32_t local) const {
        const std::uint32_t index = local & kIndexMask;
        if (index >= byLocal.size()) return nullptr;
        Peer* p = byLocal[index].get();
        return p && p->localId == local ? p : nullptr;
    }
    // Links being opened, open or closing: what counts against the host's limit.
    std::size_t LivePeers() const { return host.openLinks_.load(); }
    void Keep(std::unique_ptr<Peer> peer) {
        ++host.openLinks_;
        peer->slot = all.size();
        all.push_back(peer.get());
        wakeAt.push_back(0);
        const std::uint32_t local = peer->localId;
        byLocal[local & kIndexMask] = std::move(peer);
    }
    void MarkDirty(Peer& p) {
        if (!p.dirty) {
            p.dirty = true;
            dirty.push_back(&p);
        }
    }
    void Uncount(Peer& p) {
        if (p.counted) {
            p.counted = false;
            --host.openLinks_;
        }
    }
    // Removes the peer at the end of the pass; `report` tells its user it was lost.
    void Drop(Peer& p, Event::Kind report) {
        if (p.dead) return;
        if (p.id != 0) {
            ready.push_back({report, p.id, {}});
            byLink.erase(p.id);
            p.id = 0;
        }
        Bury(p);
        Uncount(p);
    }
    void Bury(Peer& p) {
        p.dead = true;
        dead.push_back(p.localId);
    }
    void Reap() {
        for (std::uint32_t local : dead) {
            Peer* found = FindLocal(local);
            if (!found) continue;
            Peer& p = *found;
            if (p.incoming) byHello.erase({p.address.sin_addr.s_addr, p.address.sin_port, p.clientId});
            all[p.slot] = all.back();
            all[p.slot]->slot = p.slot;
            all.pop_back();
            wakeAt[p.slot] = wakeAt.back();
            wakeAt.pop_back();
            byLocal[local & kIndexMask].reset();
            freeIndexes.push_back(local & kIndexMask);
        }
        dead.clear();
    }

    void Queue(Peer& p, FrameKind kind, std::shared_ptr<const std::string> bytes, std::uint32_t offset, std::uint16_t length) {
        OutFrame f;
        f.bytes = std::move(bytes);
        f.offset = offset;
        f.length = length;
        f.kind = kind;
        f.seq = p.sendNext++;
        p.out.push_back(std::move(f));
        p.queuedBytes += length;
        MarkDirty(p);
    }
    void QueueMessage(Peer& p, const std::shared_ptr<const std::string>& bytes) {
        const std::size_t size = bytes->size();
        std::size_t offset = 0;
        do {
            const std::size_t length = std::min(kMaxPieceBytes, size - offset);
            const bool last = offset + length == size;
            Queue(p, last ? FrameKind::LastPiece : FrameKind::Piece, bytes, static_cast<std::uint32_t>(offset),
                  static_cast<std::uint16_t>(length));
            offset += length;
        } while (offset < size);
        if (p.queuedBytes > Options().maxQueuedBytes) Drop(p, Event::Kind::Lost);  // the far end takes nothing
    }
    void CloseLocal(Peer& p) {
        if (p.state == State::Open) {
            byLink.erase(p.id);
            p.id = 0;
            p.state = State::Closing;
            Queue(p, FrameKind::Goodbye, nullptr, 0, 0);
        } else {
            byLink.erase(p.id);
            p.id = 0;
            Drop(p, Event::Kind::Lost);
        }
    }
    void Linger(Peer& p, Micros now) {
        if (p.id != 0) {
            ready.push_back({Event::Kind::Closed, p.id, {}});
            byLink.erase(p.id);
            p.id = 0;
        }
        Uncount(p);
        p.state = State::Lingering;
        p.out.clear();
        p.unsent = 0;
        p.queuedBytes = 0;
        p.partial.clear();
        p.early.clear();
        p.lingerUntil = now + kLingerUs;
        p.ackNow = true;
        MarkDirty(p);
    }

    // ---- commands from the user's threads ----
    void ApplyCommands(Micros now) {
        {
            std::lock_guard lock(host.commandsMutex_);
            running.swap(host.commands_);
        }
        for (auto& c : running) {
            if (c.kind == Command::Kind::Connect) {
                std::string name;
                std::uint16_t port = 0;
                sockaddr_in address{};
                std::uint32_t local = 0;
                if (!ParseHostPort(c.text, name, port) || !Resolve(name, port, address) || LivePeers() >= Options().maxPeers ||
                    (local = NewLocalId()) == 0) {
                    ready.push_back({Event::Kind::Lost, c.link, {}});
                    continue;
                }
                auto peer = std::make_unique<Peer>();
                peer->id = c.link;
                peer->localId = peer->clientId = local;
                peer->address = address;
                peer->handshakeStart = peer->handshakeSent = now;
                SendHandshake(address, {DatagramType::Hello, peer->clientId, 0, {}});
                byLink[c.link] = peer.get();
                Keep(std::move(peer));
                continue;
            }
            if (c.kind == Command::Kind::Send) {
                std::shared_ptr<const std::string> bytes;
                auto sendTo = [&](LinkId link) {
                    auto it = byLink.find(link);
                    // Gone already, or not open yet: the message has nowhere to go.
                    if (it == byLink.end() || it->second->state != State::Open) return;
                    if (!bytes) bytes = std::make_shared<const std::string>(std::move(c.text));
                    QueueMessage(*it->second, bytes);
                    ++host.packetsOut_;
                };
                if (c.more.empty()) sendTo(c.link);
                for (LinkId link : c.more) sendTo(link);
                continue;
            }
            auto it = byLink.find(c.link);
            if (it != byLink.end()) CloseLocal(*it->second);
        }
        running.clear();
        if (host.closingAll_.exchange(false)) {
            std::vector<Peer*> open;
            for (auto& [id, p] : byLink) open.push_back(p);
            for (Peer* p : open) CloseLocal(*p);
        }
    }

    // ---- receiving ----
    void Receive(Micros now) {
        for (int call = 0; call < kReceiveCallsPerPass; ++call) {
            for (std::size_t i = 0; i < kBatch; ++i) {
                inIov[i] = {inData[i].data(), inData[i].size()};
                std::memset(&inMsg[i], 0, sizeof inMsg[i]);
                inMsg[i].msg_hdr.msg_name = &inFrom[i];
                inMsg[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
                inMsg[i].msg_hdr.msg_iov = &inIov[i];
                inMsg[i].msg_hdr.msg_iovlen = 1;
            }
            const int n = ::recvmmsg(socket, inMsg.data(), kBatch, MSG_DONTWAIT, nullptr);
            if (n <= 0) return;
            host.datagramsIn_ += static_cast<std::uint64_t>(n);
            for (int i = 0; i < n; ++i) {
                if (inMsg[i].msg_hdr.msg_namelen != sizeof(sockaddr_in) || (inMsg[i].msg_hdr.msg_flags & MSG_TRUNC)) continue;
                const std::string_view datagram(reinterpret_cast<const char*>(inData[i].data()), inMsg[i].msg_len);
                OnDatagram(datagram, inFrom[i], now);
            }
            if (static_cast<std::size_t>(n) < kBatch) return;
        }
    }

    void OnDatagram(std::string_view datagram, const sockaddr_in& from, Micros now) {
        DatagramType type;
        if (!PeekType(datagram, type)) return;
        if (type == DatagramType::Data) return OnData(datagram, from, now);
        Handshake h;
        if (!ReadHandshake(datagram, h)) return;
        const bool listening = !Options().bindAddress.empty();
        switch (type) {
            case DatagramType::Hello:
                if (!listening) return;
                if (!host.accepting_ || LivePeers() >= Options().maxPeers) {
                    SendHandshake(from, {DatagramType::Refused, h.clientId, 0, {}});
                } else {
                    SendHandshake(from, {DatagramType::Challenge, h.clientId, 0, MakeCookie(from, h.clientId, now)});
                }
                return;
            case DatagramType::Answer: {
                if (!listening || !CookieValid(h.cookie, from, h.clientId, now)) return;
                auto known = byHello.find({from.sin_addr.s_addr, from.sin_port, h.clientId});
                if (known != byHello.end()) {  // our welcome was lost
                    if (!known->second->dead && known->second->state == State::Open)
                        SendHandshake(from, {DatagramType::Welcome, h.clientId, known->second->localId, {}});
                    return;
                }
                std::uint32_t local = 0;
                if (!host.accepting_ || LivePeers() >= Options().maxPeers || (local = NewLocalId()) == 0) {
                    SendHandshake(from, {DatagramType::Refused, h.clientId, 0, {}});
                    return;
                }
                auto peer = std::make_unique<Peer>();
                peer->id = host.nextLink_++;
                peer->localId = local;
                peer->remoteId = peer->clientId = h.clientId;
                peer->address = from;
                peer->incoming = true;
                peer->state = State::Open;
                peer->lastHeard = peer->lastReliableSent = now;
                LearnAckDelay(*peer, h.ackDelayMs);
                SendHandshake(from, {DatagramType::Welcome, h.clientId, peer->localId, {}});
                ready.push_back({Event::Kind::Opened, peer->id, AddressText(from)});
                byLink[peer->id] = peer.get();
                byHello[{from.sin_addr.s_addr, from.sin_port, h.clientId}] = peer.get();
                Keep(std::move(peer));
                return;
            }
            case DatagramType::Challenge:
            case DatagramType::Welcome:
            case DatagramType::Refused: {
                Peer* found = FindLocal(h.clientId);
                if (!found) return;
                Peer& p = *found;
                if (p.dead || p.incoming || !SameAddress(p.address, from)) return;
                if (p.state != State::Connecting && p.state != State::Answering) return;
                if (type == DatagramType::Challenge) {
                    p.cookie = h.cookie;
                    p.state = State::Answering;
                    p.handshakeSent = now;
                    SendHandshake(from, {DatagramType::Answer, p.clientId, 0, p.cookie});
                } else if (type == DatagramType::Welcome) {
                    p.remoteId = h.serverId;
                    p.state = State::Open;
                    LearnAckDelay(p, h.ackDelayMs);
                    p.lastHeard = p.lastReliableSent = now;
                    if (p.id != 0) ready.push_back({Event::Kind::Opened, p.id, AddressText(from)});
                } else {
                    Drop(p, Event::Kind::Closed);
                }
                return;
            }
            case DatagramType::Data: return;
        }
    }

    void OnData(std::string_view datagram, const sockaddr_in& from, Micros now) {
        DataReader reader(datagram);
        if (!reader.Ok()) return;
        Peer* found = FindLocal(reader.Header().linkId);
        if (!found) return;
        Peer& p = *found;
        // Only the far end of the link speaks on it.
        if (p.dead || !SameAddress(p.address, from) || p.state == State::Connecting || p.state == State::Answering) return;
        {
            DataReader check(datagram);
            Frame f;
            DataReader::Next next;
            while ((next = check.NextFrame(f)) == DataReader::Next::Frame) {
            }
            if (next == DataReader::Next::Bad) return;
        }
        p.lastHeard = now;
        OnAck(p, reader.Header(), now);
        Frame f;
        while (!p.dead && p.state != State::Lingering && reader.NextFrame(f) == DataReader::Next::Frame) OnFrame(p, f, now);
        if (p.state == State::Lingering) {
            // Whatever it resends, it hears again that everything has arrived.
            p.ackNow = true;
            MarkDirty(p);
        }
        Arm(p);
    }

    void OnAck(Peer& p, const DataHeader& h, Micros now) {
        if (p.out.empty()) return;
        const std::uint32_t base = p.out.front().seq;
        // An acknowledgement of what was never sent is not one.
        if (SeqDiff(h.ackNext, base) < 0 || SeqDiff(h.ackNext, base + static_cast<std::uint32_t>(p.unsent)) > 0) return;
        Micros sample = -1;
        std::uint32_t newlyAcked = 0;
        auto ack = [&](OutFrame& f) {
            if (f.acked || f.firstSent == 0) return;
            f.acked = true;
            ++newlyAcked;
            if (f.sends == 1) sample = std::max(sample, now - f.lastSent);
        };
        const std::size_t cumulative = static_cast<std::size_t>(h.ackNext - base);
        for (std::size_t i = 0; i < cumulative; ++i) ack(p.out[i]);
        std::size_t highest = 0;  // past the last piece acknowledged selectively
        for (int bit = 0; bit < 64; ++bit) {
            if (!(h.ackBits >> bit & 1)) continue;
            const std::size_t i = cumulative + 1 + static_cast<std::size_t>(bit);
            if (i >= p.unsent) break;
            ack(p.out[i]);
            highest = i;
        }
        p.window = std::min(kWindow, p.window + newlyAcked);
        // Pieces the far end skipped over were lost, most likely: send them again without
        // waiting for the time-out, once a round trip has passed since they last went.
        const Micros roundTrip = p.srtt > 0 ? p.srtt : p.rto;
        bool gaps = false;
        for (std::size_t i = cumulative; i < highest; ++i) {
            OutFrame& f = p.out[i];
            if (!f.acked && !f.resend && now - f.lastSent >= roundTrip) f.resend = gaps = true;
        }
        if (gaps) p.resends = true;
        if (sample >= 0) {
            if (p.srtt == 0) {
                p.srtt = sample;
                p.rttvar = sample / 2;
            } else {
                const Micros delta = sample > p.srtt ? sample - p.srtt : p.srtt - sample;
                p.rttvar = (3 * p.rttvar + delta) / 4;
                p.srtt = (7 * p.srtt + sample) / 8;
            }
            // The far end may hold its acknowledgement for the delay and a sweep.
            p.rto = std::clamp(p.srtt + 4 * p.rttvar + p.farAckDelay + kSweepUs, kMinRtoUs, kMaxRtoUs);
        }
        while (!p.out.empty() && p.out.front().acked) {
            p.queuedBytes -= p.out.front().length;
            p.out.pop_front();
            --p.unsent;
        }
        if (p.state == State::Closing && p.out.empty()) Drop(p, Event::Kind::Closed);
        else if (p.resends || p.unsent < p.out.size()) MarkDirty(p);  // resends, or the window moved on
    }

    void OnFrame(Peer& p, const Frame& f, Micros now) {
        ++p.framesSinceAck;
        if (!p.ackDue) {
            p.ackDue = true;
            p.ackDueAt = now + ackDelay;
        }
        const std::int32_t ahead = SeqDiff(f.seq, p.recvNext);
        if (ahead < 0) {  // again: our acknowledgement was lost, or came late
            p.ackNow = true;
        } else if (ahead == 0) {
            Deliver(p, f.kind, f.bytes, now);
            ++p.recvNext;
            while (!p.dead && p.state != State::Lingering && !p.early.empty() && p.early.begin()->first == p.recvNext) {
                auto node = p.early.extract(p.early.begin());
                p.earlyBytes -= node.mapped().second.size();
                Deliver(p, node.mapped().first, node.mapped().second, now);
                ++p.recvNext;
            }
        } else if (static_cast<std::uint32_t>(ahead) < kWindow) {
            // A gap: say so at once, so the sender learns what is missing.
            p.ackNow = true;
            if (p.early.emplace(f.seq, std::make_pair(f.kind, std::string(f.bytes))).second) {
                p.earlyBytes += f.bytes.size();
                if (p.earlyBytes + p.partial.size() > Options().maxWaitingBytes) Drop(p, Event::Kind::Lost);
            }
        }
        if (p.framesSinceAck >= kAckEveryFrames) p.ackNow = true;
        if (p.ackNow) MarkDirty(p);
    }

    void Deliver(Peer& p, FrameKind kind, std::string_view bytes, Micros now) {
        switch (kind) {
            case FrameKind::Ping: return;
            case FrameKind::Goodbye: return Linger(p, now);
            case FrameKind::Piece:
            case FrameKind::LastPiece:
                // A message larger than this host takes is refused, the link stays.
                if (p.skipping || p.partial.size() + bytes.size() > Options().maxPacketBytes) {
                    p.partial = std::string();
                    p.skipping = kind == FrameKind::Piece;
                    return;
                }
                if (kind == FrameKind::Piece) {
                    p.partial.append(bytes);
                    if (p.earlyBytes + p.partial.size() > Options().maxWaitingBytes) Drop(p, Event::Kind::Lost);
                    return;
                }
                ++host.packetsIn_;
                if (p.id == 0) {
                    p.partial.clear();
                    return;
                }
                if (p.partial.empty()) {
                    ready.push_back({Event::Kind::Message, p.id, std::string(bytes)});
                } else {
                    p.partial.append(bytes);
                    ready.push_back({Event::Kind::Message, p.id, std::move(p.partial)});
                    p.partial = std::string();
                }
                return;
        }
    }

    // ---- timers ----
    // The earliest time any timer of the peer can be due, as the sweep checks them.
    Micros NextWake(const Peer& p) {
        const Micros minimum = static_cast<Micros>(Options().timeoutMinimumMs) * 1000;
        const Micros maximum = static_cast<Micros>(Options().timeoutMaximumMs) * 1000;
        switch (p.state) {
            case State::Connecting:
            case State::Answering: return std::min(p.handshakeStart + minimum, p.handshakeSent + p.handshakeRto);
            case State::Lingering: return p.lingerUntil;
            case State::Open:
            case State::Closing: break;
        }
        Micros t = std::numeric_limits<Micros>::max();
        if (p.unsent > 0) {
            const OutFrame& f = p.out.front();
            t = std::min({f.firstSent + maximum, std::max(f.firstSent, p.lastHeard) + minimum, f.lastSent + p.rto});
        } else if (p.state == State::Open && p.out.empty()) {
            t = p.lastReliableSent + kPingIntervalUs;
        }
        if (p.ackDue) t = std::min(t, p.ackDueAt);
        return t;
    }
    void Arm(const Peer& p) {
        if (!p.dead) wakeAt[p.slot] = std::min(wakeAt[p.slot], NextWake(p));
    }

    void Sweep(Micros now) {
        const Micros minimum = static_cast<Micros>(Options().timeoutMinimumMs) * 1000;
        const Micros maximum = static_cast<Micros>(Options().timeoutMaximumMs) * 1000;
        for (std::size_t slot = 0; slot < all.size(); ++slot) {
            if (wakeAt[slot] > now) continue;
            Peer& p = *all[slot];
            if (p.dead) continue;
            Visit(p, now, minimum, maximum);
            if (!p.dead) wakeAt[slot] = NextWake(p);
        }
    }

    void Visit(Peer& p, Micros now, Micros minimum, Micros maximum) {
        {
            switch (p.state) {
                case State::Connecting:
                case State::Answering:
                    if (now - p.handshakeStart >= minimum) {
                        Drop(p, Event::Kind::Lost);
                    } else if (now - p.handshakeSent >= p.handshakeRto) {
                        p.handshakeSent = now;
                        p.handshakeRto = std::min(2 * p.handshakeRto, kMaxRtoUs);
                        if (p.state == State::Connecting) SendHandshake(p.address, {DatagramType::Hello, p.clientId, 0, {}});
                        else SendHandshake(p.address, {DatagramType::Answer, p.clientId, 0, p.cookie});
                    }
                    break;
                case State::Lingering:
                    if (now >= p.lingerUntil) Bury(p);
                    break;
                case State::Open:
                case State::Closing: {
                    if (p.unsent > 0) {
                        const Micros waited = now - p.out.front().firstSent;
                        if (waited >= maximum || (waited >= minimum && now - p.lastHeard >= minimum)) {
                            Drop(p, Event::Kind::Lost);
                            break;
                        }
                        // One timer a link, on its oldest piece: only when that one is due
                        // are the others looked at.
                        bool timedOut = false;
                        if (now - p.out.front().lastSent >= p.rto) {
                            for (std::size_t i = 0; i < p.unsent; ++i) {
                                OutFrame& f = p.out[i];
                                if (!f.acked && !f.resend && now - f.lastSent >= p.rto) {
                                    f.resend = true;
                                    timedOut = true;
                                }
                            }
                        }
                        if (timedOut) {
                            p.resends = true;
                            p.rto = std::min(2 * p.rto, kMaxRtoUs);  // back off while nothing comes back
                            p.window = std::max(kSmallestWindow, p.window / 2);
                            MarkDirty(p);
                        }
                    } else if (p.state == State::Open && p.out.empty() && now - p.lastReliableSent >= kPingIntervalUs) {
                        Queue(p, FrameKind::Ping, nullptr, 0, 0);
                    }
                    if (p.ackDue && now >= p.ackDueAt) {
                        p.ackNow = true;
                        MarkDirty(p);
                    }
                    break;
                }
            }
        }
    }

    // ---- putting datagrams together ----
    void Flush(Peer& p, Micros now) {
        if (p.dead || p.state == State::Connecting || p.state == State::Answering) return;
        std::uint8_t* datagram = nullptr;
        std::size_t used = 0;
        auto finish = [&] {
            if (datagram) Commit(used);
            datagram = nullptr;
        };
        auto start = [&] {
            datagram = NewDatagram(p.address);
            DataHeader h;
            h.linkId = p.remoteId;
            h.ackNext = p.recvNext;
            for (auto& [seq, frame] : p.early) {
                const std::int32_t bit = SeqDiff(seq, p.recvNext) - 1;
                if (bit >= 64) break;
                if (bit >= 0) h.ackBits |= std::uint64_t{1} << bit;
            }
            used = WriteDataHeader(h, datagram);
            p.ackDue = p.ackNow = false;
            p.framesSinceAck = 0;
        };
        auto put = [&](OutFrame& f) {
            if (!datagram || used + kFrameHeaderBytes + f.length > kMaxDatagramBytes) {
                finish();
                start();
            }
            used += WriteFrameHeader(f.seq, f.kind, f.length, datagram + used);
            if (f.length) std::memcpy(datagram + used, f.bytes->data() + f.offset, f.length);
            used += f.length;
            if (f.firstSent == 0) f.firstSent = now;
            f.lastSent = now;
            f.resend = false;
            if (f.sends < 255) ++f.sends;
            p.lastReliableSent = now;
        };
        if (p.resends) {
            p.resends = false;
            for (std::size_t i = 0; i < p.unsent; ++i)
                if (p.out[i].resend && !p.out[i].acked) {
                    put(p.out[i]);
                    ++host.resends_;
                }
        }
        while (p.unsent < p.out.size() && p.unsent < p.window) put(p.out[p.unsent++]);
        if (!datagram && p.ackNow) start();  // an acknowledgement alone
        finish();
    }

    void FlushDirty(Micros now) {
        for (Peer* p : dirty) {
            p->dirty = false;
            Flush(*p, now);
            Arm(*p);
        }
        dirty.clear();
        FlushDatagrams();
    }
};

UdpHost::UdpHost(UdpHostOptions options, std::function<void()> onEvents)
    : options_(std::move(options)), onEvents_(std::move(onEvents)), impl_(std::make_unique<Impl>(*this)) {
    const bool listening = !options_.bindAddress.empty();
    sockaddr_in bind{};
    bind.sin_family = AF_INET;
    if (listening && !Resolve(options_.bindAddress, options_.port, bind))
        throw std::runtime_error("cannot resolve bind address '" + options_.bindAddress + "'");
    impl_->socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (impl_->socket < 0) throw std::runtime_error("cannot open a UDP socket");
    if (options_.socketBufferBytes > 0) {
        ::setsockopt(impl_->socket, SOL_SOCKET, SO_RCVBUF, &options_.socketBufferBytes, sizeof options_.socketBufferBytes);
        ::setsockopt(impl_->socket, SOL_SOCKET, SO_SNDBUF, &options_.socketBufferBytes, sizeof options_.socketBufferBytes);
    }
    if (::bind(impl_->socket, reinterpret_cast<const sockaddr*>(&bind), sizeof bind) != 0) {
        ::close(impl_->socket);
        throw std::runtime_error(listening ? "cannot bind UDP " + options_.bindAddress + ":" + std::to_string(options_.port)
                                           : std::string("cannot open a UDP socket"));
    }
    sockaddr_in actual{};
    socklen_t length = sizeof actual;
    ::getsockname(impl_->socket, reinterpret_cast<sockaddr*>(&actual), &length);
    if (listening) port_ = ntohs(actual.sin_port);
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    thread_ = std::thread([this] { Run(); });
}

UdpHost::~UdpHost() {
    Halt();
    ::close(impl_->socket);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void UdpHost::Halt() {
    stop_ = true;
    Wake();
    if (thread_.joinable()) thread_.join();
}

void UdpHost::Wake() {
    if (!woken_.exchange(true)) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
    }
}

UdpHost::LinkId UdpHost::Connect(std::string_view address) {
    std::string host;
    std::uint16_t port = 0;
    if (!ParseHostPort(address, host, port)) return 0;
    const LinkId id = nextLink_++;
    {
        std::lock_guard lock(commandsMutex_);
        commands_.push_back({Command::Kind::Connect, id, std::string(address), {}});
    }
    Wake();
    return id;
}

void UdpHost::Send(LinkId link, std::string_view bytes) {
    {
        std::lock_guard lock(commandsMutex_);
        commands_.push_back({Command::Kind::Send, link, std::string(bytes), {}});
    }
    Wake();
}

void UdpHost::SendBatch(std::vector<std::pair<LinkId, std::string>>& messages) {
    if (messages.empty()) return;
    {
        std::lock_guard lock(commandsMutex_);
        for (auto& [link, bytes] : messages) commands_.push_back({Command::Kind::Send, link, std::move(bytes), {}});
    }
    messages.clear();
    Wake();
}

void UdpHost::SendShared(std::vector<SharedMessage>& messages) {
    if (messages.empty()) return;
    {
        std::lock_guard lock(commandsMutex_);
        for (auto& m : messages) {
            if (m.links.empty()) continue;
            commands_.push_back({Command::Kind::Send, 0, std::move(m.bytes), std::move(m.links)});
        }
    }
    messages.clear();
    Wake();
}

void UdpHost::Close(LinkId link) {
    {
        std::lock_guard lock(commandsMutex_);
        commands_.push_back({Command::Kind::Close, link, {}, {}});
    }
    Wake();
}

void UdpHost::CloseAll(int timeoutMs) {
    accepting_ = false;
    closingAll_ = true;
    Wake();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (openLinks_.load() > 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void UdpHost::Drain(std::vector<Event>& out) {
    std::lock_guard lock(eventsMutex_);
    if (out.empty()) {
        out.swap(events_);
    } else {
        for (auto& e : events_) out.push_back(std::move(e));
        events_.clear();
    }
}

void UdpHost::Run() {
    // Named for the tools that show threads (top -H, /proc/<pid>/task).
    const std::string name = port_ != 0 ? "udp:" + std::to_string(port_) : std::string("udp-client");
    ::pthread_setname_np(::pthread_self(), name.c_str());
    Impl& m = *impl_;
    const auto minPass = std::chrono::microseconds(options_.minPassIntervalUs);
    Micros nextSweep = NowUs() + kSweepUs;
    auto takeWake = [&] {
        std::uint64_t n;
        [[maybe_unused]] auto r = ::read(wakeFd_, &n, sizeof n);
        woken_ = false;
    };
    auto publish = [&] {
        m.Reap();
        if (m.ready.empty()) return;
        {
            std::lock_guard lock(eventsMutex_);
            if (events_.empty()) {
                events_.swap(m.ready);
            } else {
                for (auto& e : m.ready) events_.push_back(std::move(e));
            }
        }
        m.ready.clear();
        if (onEvents_) onEvents_();
    };
    while (!stop_) {
        ++passes_;
        const Micros untilSweep = std::max<Micros>(0, nextSweep - NowUs());
        const int wait = std::min<int>(options_.pollIntervalMs, static_cast<int>((untilSweep + 999) / 1000));
        pollfd fds[2] = {{m.socket, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        ::poll(fds, 2, wait);
        const auto passEnd = std::chrono::steady_clock::now() + minPass;
        if (fds[1].revents & POLLIN) takeWake();
        else woken_ = false;
        Micros now = NowUs();
        m.ApplyCommands(now);
        m.Receive(now);
        now = NowUs();
        if (now >= nextSweep) {
            m.Sweep(now);
            nextSweep = now + kSweepUs;
        }
        m.FlushDirty(now);
        publish();
        // Until the next full pass, what arrives waits in the socket to be read in bulk; what
        // the user hands over (a room core's answers to this pass) goes out at once.
        while (minPass.count() > 0 && !stop_) {
            const auto left = passEnd - std::chrono::steady_clock::now();
            if (left <= std::chrono::nanoseconds::zero()) break;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            const timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
            pollfd wake{wakeFd_, POLLIN, 0};
            if (::ppoll(&wake, 1, &timeout, nullptr) <= 0) break;
            takeWake();
            now = NowUs();
            m.ApplyCommands(now);
            m.FlushDirty(now);
            publish();
        }
    }
}

}  // namespace tumbora::transport
