/*
 * Keeps the table of links and routes work to them: commands from users come in through Apply,
 * datagrams through Receive, and both end in the handshake, delivery or closing code. Methods that
 * have something to report append to ready_, which the host collects with TakeEvents. A link that
 * ends is taken out of the lookup by link number at once but freed later by Reap, so pointers to
 * it hold for the rest of the pass. The open and untrusted counts are guarded by flags on the
 * peer, so that ending a link twice lowers them once.
 */
#include "platform/transport/UdpLinkEngine.hpp"

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>

namespace tumbora::transport::udp {

namespace {

std::array<std::uint8_t, 16> RandomKey() {
    std::random_device seed;
    std::array<std::uint8_t, 16> key{};
    for (auto& b : key)
        b = static_cast<std::uint8_t>(seed());
    return key;
}

}  // namespace

LinkEngine::LinkEngine(const UdpHostOptions& options, HostShared& shared, DatagramSocket& socket,
                       Micros now)
    : options_(options), shared_(shared), socket_(socket), cookies_(RandomKey(), now) {
    // The announced delay is rounded up to milliseconds and capped: 10'500 us is announced as 11
    // ms while the engine itself waits 10'500 us. Taking the smaller value below keeps the real
    // wait within what the far end was told.
    ackDelayMs_ = static_cast<std::uint16_t>(
        std::min<std::uint32_t>((options.ackDelayUs + 999) / 1000, kMaxAckDelayMs));
    ackDelay_ = std::min<Micros>(options.ackDelayUs, Micros{ackDelayMs_} * 1000);
    peers_.random.seed(std::random_device{}());
    // The shared bucket starts full, so a burst is accepted right after the start.
    handshakes_ = {options.handshakeBurst, now};
    // Only a listening host gets a long-term pair. A secret of the wrong size throws here, during
    // construction, before the network thread exists.
    if (!options.bindAddress.empty()) {
        if (options.linkSecretKey.empty())
            hostKey_ = LinkKeyPair::Generate();
        else if (!LinkKeyPair::FromSecret(options.linkSecretKey, hostKey_))
            throw std::runtime_error("the link key must be 32 bytes");
    }
    if (!options.serverLinkKey.empty()) {
        // The size is checked first because the copy below reads exactly kLinkKeyBytes.
        if (options.serverLinkKey.size() != kLinkKeyBytes)
            throw std::runtime_error("the server's link key must be 32 bytes");
        serverKey_.emplace();
        std::memcpy(serverKey_->data(), options.serverLinkKey.data(), kLinkKeyBytes);
    }
}

LinkEngine::~LinkEngine() {
    Wipe(hostKey_.secretKey);
}

std::string LinkEngine::PublicKey() const {
    return {reinterpret_cast<const char*>(hostKey_.publicKey.data()), hostKey_.publicKey.size()};
}

void LinkEngine::Apply(Command& command, Micros now) {
    if (auto* c = std::get_if<ConnectCommand>(&command)) {
        Connect(*c, now);
        shared_.connectsQueued--;  // counted among the open links now, or reported lost
    } else if (auto* s = std::get_if<SendCommand>(&command)) {
        std::shared_ptr<const std::string> bytes;
        Send(s->link, bytes, s->bytes);
    } else if (auto* m = std::get_if<SendSharedCommand>(&command)) {
        // Declared outside the loop so that all links are handed the same pointer and can share
        // one copy of the bytes.
        std::shared_ptr<const std::string> bytes;
        for (LinkId link : m->links)
            Send(link, bytes, m->bytes);
    } else if (auto* u = std::get_if<SendUnreliableCommand>(&command)) {
        SendUnreliable(u->link, u->bytes);
    } else if (auto* x = std::get_if<CloseCommand>(&command)) {
        // A link may have ended while its command was queued; an unknown number is ignored.
        auto it = peers_.byLink.find(x->link);
        if (it != peers_.byLink.end()) CloseLocal(*it->second);
    } else if (auto* t = std::get_if<TrustCommand>(&command)) {
        auto it = peers_.byLink.find(t->link);
        if (it != peers_.byLink.end()) Trust(*it->second);
    }
}

void LinkEngine::ApplyCloseAll() {
    // The exchange consumes the request, so one CloseAll closes the links once and not in every
    // pass.
    if (!shared_.closingAll.exchange(false)) return;
    // Collected first, since ending a link erases it from byLink, which would disturb a walk over
    // that map. The peers themselves stay allocated until Reap.
    std::vector<Peer*> open;
    for (auto& [id, p] : peers_.byLink)
        open.push_back(p);
    for (Peer* p : open)
        CloseLocal(*p);
}

void LinkEngine::Receive(Micros now) {
    // The number of calls is bounded so that steady traffic cannot keep commands, timers and
    // flushes waiting. A batch that is not full means the socket had no more to give.
    for (int call = 0; call < kReceiveCallsPerPass; ++call) {
        const std::size_t n = socket_.Receive();
        for (std::size_t i = 0; i < n; ++i)
            if (socket_.Whole(i)) OnDatagram(socket_.At(i), socket_.From(i), now);
        if (n < DatagramSocket::kBatch) return;
    }
}

// A datagram whose type or handshake cannot be read is dropped without an answer.
void LinkEngine::OnDatagram(std::string_view datagram, const sockaddr_in& from, Micros now) {
    DatagramType type;
    if (!PeekType(datagram, type)) return;
    if (type == DatagramType::Data) return OnData(datagram, from, now);
    Handshake h;
    if (ReadHandshake(datagram, h)) OnHandshake(type, h, datagram, from, now);
}

void LinkEngine::Reap() {
    // What the links that went held goes back to the system in bulk, not left to the allocator:
    // a burst of links that never drained would keep the process at its peak.
    constexpr std::size_t kTrimBytes = 16 << 20;
    releasedBytes_ += peers_.Reap();
    // The bytes add up across passes: three links of 6 MiB reach 18 MiB, so the third triggers the
    // trim and the sum starts again at 0.
    if (releasedBytes_ >= kTrimBytes) {
        releasedBytes_ = 0;
        ::malloc_trim(0);
    }
}

// The cap on the total is tested first, then the one per address. With a per-address cap of 2, an
// address holding two untrusted links is refused, and one not in the map has room.
bool LinkEngine::UntrustedRoom(const sockaddr_in& from) const {
    if (options_.maxUntrusted != 0 && untrusted_ >= options_.maxUntrusted) return false;
    if (options_.maxUntrustedPerAddress == 0) return true;
    auto it = untrustedByAddress_.find(from.sin_addr.s_addr);
    return it == untrustedByAddress_.end() || it->second < options_.maxUntrustedPerAddress;
}

void LinkEngine::CountUntrusted(Peer& p) {
    p.trusted = false;
    p.untrustedCounted = true;
    ++untrusted_;
    ++untrustedByAddress_[p.address.sin_addr.s_addr];
}

void LinkEngine::ForgetUntrusted(Peer& p) {
    // Both Trust and Uncount come through here, so a link trusted first and ended later is
    // subtracted once.
    if (!p.untrustedCounted) return;
    p.untrustedCounted = false;
    --untrusted_;
    auto it = untrustedByAddress_.find(p.address.sin_addr.s_addr);
    // Entries go when they reach zero, so the map does not grow with addresses whose links are
    // gone.
    if (it != untrustedByAddress_.end() && --it->second == 0) untrustedByAddress_.erase(it);
}

void LinkEngine::Trust(Peer& p) {
    ForgetUntrusted(p);
    p.trusted = true;
}

// The smaller limit wins, so an untrusted link never gets more than a trusted one even if its
// option is set higher.
std::size_t LinkEngine::WaitingLimit(const Peer& p) const {
    return p.trusted || options_.untrustedWaitingBytes == 0
               ? options_.maxWaitingBytes
               : std::min(options_.maxWaitingBytes, options_.untrustedWaitingBytes);
}

bool LinkEngine::TakeHandshakeToken(const sockaddr_in& from, Micros now) {
    auto take = [now](Bucket& b, double rate, double burst) {
        // Tokens grow with the time passed, up to the burst: at 10 a second, 0.25 s adds 2.5,
        // which pays for two datagrams and leaves a half.
        b.tokens = std::min(burst, b.tokens + static_cast<double>(now - b.refilled) * 1e-6 * rate);
        b.refilled = now;
        if (b.tokens < 1) return false;
        b.tokens -= 1;
        return true;
    };
    const double perAddress = options_.handshakesPerAddressPerSecond;
    if (perAddress > 0) {
        // Addresses seen once are forgotten in bulk, so a flood of spoofed sources cannot
        // grow the table past this.
        if (handshakesByAddress_.size() >= 65536) handshakesByAddress_.clear();
        auto [it, fresh] = handshakesByAddress_.try_emplace(from.sin_addr.s_addr);
        // A new address starts with a full bucket: at 5 a second it may send 10 at once.
        if (fresh) it->second = {2 * perAddress, now};
        if (!take(it->second, perAddress, 2 * perAddress)) {
            ++shared_.handshakesShed;
            return false;
        }
    }
    // The burst is raised to at least 1, because with the default of 0 the bucket could never hold
    // the whole token a datagram costs.
    if (options_.handshakesPerSecond > 0 &&
        !take(handshakes_, options_.handshakesPerSecond, std::max(1.0, options_.handshakeBurst))) {
        ++shared_.handshakesShed;
        return false;
    }
    return true;
}

void LinkEngine::TakeEvents(std::vector<Event>& out) {
    if (out.empty()) {
        out.swap(ready_);
    } else {
        for (auto& e : ready_)
            out.push_back(std::move(e));
        ready_.clear();
    }
}

void LinkEngine::Keep(std::unique_ptr<Peer> peer) {
    ++shared_.openLinks;
    peers_.Keep(std::move(peer));
}

// The flag keeps a peer from being listed twice, however many messages it gets in a pass.
void LinkEngine::MarkDirty(Peer& p) {
    if (!p.dirty) {
        p.dirty = true;
        dirty_.push_back(&p);
    }
}

// May run more than once for a peer: the flags make a repeated call change nothing.
void LinkEngine::Uncount(Peer& p) {
    ForgetUntrusted(p);
    if (p.counted) {
        p.counted = false;
        --shared_.openLinks;
    }
}

void LinkEngine::Drop(Peer& p, Event::Kind report) {
    if (p.dead) return;
    // The id is the key in byLink, so it is cleared after the erase. A peer whose id is already 0
    // is buried without an event, as there is no link number left to report.
    if (p.id != 0) {
        ready_.push_back({report, p.id, {}, {}});
        peers_.byLink.erase(p.id);
        p.id = 0;
    }
    Bury(p);
    Uncount(p);
}

// Lists the peer for Reap rather than freeing it, since dirty_ and callers further up may still
// hold its pointer.
void LinkEngine::Bury(Peer& p) {
    p.dead = true;
    peers_.dead.push_back(p.localId);
}

}  // namespace tumbora::transport::udp
