#include "platform/transport/UdpLinkEngine.hpp"

#include <algorithm>
#include <random>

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
    ackDelayMs_ = static_cast<std::uint16_t>(
        std::min<std::uint32_t>((options.ackDelayUs + 999) / 1000, kMaxAckDelayMs));
    ackDelay_ = std::min<Micros>(options.ackDelayUs, Micros{ackDelayMs_} * 1000);
    peers_.random.seed(std::random_device{}());
}

void LinkEngine::Apply(Command& command, Micros now) {
    if (auto* c = std::get_if<ConnectCommand>(&command)) {
        Connect(*c, now);
        shared_.connectsQueued--;  // counted among the open links now, or reported lost
    } else if (auto* s = std::get_if<SendCommand>(&command)) {
        std::shared_ptr<const std::string> bytes;
        Send(s->link, bytes, s->bytes);
    } else if (auto* m = std::get_if<SendSharedCommand>(&command)) {
        std::shared_ptr<const std::string> bytes;
        for (LinkId link : m->links)
            Send(link, bytes, m->bytes);
    } else if (auto* x = std::get_if<CloseCommand>(&command)) {
        auto it = peers_.byLink.find(x->link);
        if (it != peers_.byLink.end()) CloseLocal(*it->second);
    }
}

void LinkEngine::ApplyCloseAll() {
    if (!shared_.closingAll.exchange(false)) return;
    std::vector<Peer*> open;
    for (auto& [id, p] : peers_.byLink)
        open.push_back(p);
    for (Peer* p : open)
        CloseLocal(*p);
}

void LinkEngine::Receive(Micros now) {
    for (int call = 0; call < kReceiveCallsPerPass; ++call) {
        const std::size_t n = socket_.Receive();
        for (std::size_t i = 0; i < n; ++i)
            if (socket_.Whole(i)) OnDatagram(socket_.At(i), socket_.From(i), now);
        if (n < DatagramSocket::kBatch) return;
    }
}

void LinkEngine::OnDatagram(std::string_view datagram, const sockaddr_in& from, Micros now) {
    DatagramType type;
    if (!PeekType(datagram, type)) return;
    if (type == DatagramType::Data) return OnData(datagram, from, now);
    Handshake h;
    if (ReadHandshake(datagram, h)) OnHandshake(type, h, from, now);
}

void LinkEngine::Reap() {
    peers_.Reap();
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

void LinkEngine::MarkDirty(Peer& p) {
    if (!p.dirty) {
        p.dirty = true;
        dirty_.push_back(&p);
    }
}

void LinkEngine::Uncount(Peer& p) {
    if (p.counted) {
        p.counted = false;
        --shared_.openLinks;
    }
}

void LinkEngine::Drop(Peer& p, Event::Kind report) {
    if (p.dead) return;
    if (p.id != 0) {
        ready_.push_back({report, p.id, {}, {}});
        peers_.byLink.erase(p.id);
        p.id = 0;
    }
    Bury(p);
    Uncount(p);
}

void LinkEngine::Bury(Peer& p) {
    p.dead = true;
    peers_.dead.push_back(p.localId);
}

}  // namespace tumbora::transport::udp
