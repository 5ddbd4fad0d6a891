// The handshake of a UDP link. The client says Hello; a listening host answers with a
// Challenge carrying a cookie and keeps nothing; the client's Answer echoes the cookie, and only
// then does the host make the link and say Welcome. A host that takes no links says Refused.
// Each side announces its acknowledgement delay, which the other's resend time-out allows for.
#include "platform/transport/UdpLinkEngine.hpp"

namespace tumbora::transport::udp {

void LinkEngine::Connect(const ConnectCommand& c, Micros now) {
    std::string name;
    std::uint16_t port = 0;
    sockaddr_in address{};
    std::uint32_t local = 0;
    if (!ParseHostPort(c.address, name, port) || !Resolve(name, port, address) ||
        LivePeers() >= options_.maxPeers || (local = peers_.NewLocalId()) == 0) {
        ready_.push_back({Event::Kind::Lost, c.link, {}, {}});
        return;
    }
    auto peer = std::make_unique<Peer>();
    peer->id = c.link;
    peer->localId = peer->clientId = local;
    peer->address = address;
    peer->handshakeStart = peer->handshakeSent = now;
    SendHandshake(address, {DatagramType::Hello, peer->clientId, 0, {}});
    peers_.byLink[c.link] = peer.get();
    Keep(std::move(peer));
}

void LinkEngine::SendHandshake(const sockaddr_in& to, Handshake h) {
    if (h.type == DatagramType::Hello || h.type == DatagramType::Answer ||
        h.type == DatagramType::Welcome)
        h.ackDelayMs = ackDelayMs_;
    std::uint8_t* p = socket_.NewDatagram(to);
    socket_.Commit(WriteHandshake(h, p));
}

void LinkEngine::LearnAckDelay(Peer& p, std::uint16_t ms) {
    p.farAckDelay = Micros{ms} * 1000;
    p.rto = kInitialRtoUs + p.farAckDelay;
}

void LinkEngine::OnHandshake(DatagramType type, const Handshake& h, const sockaddr_in& from,
                             Micros now) {
    const bool listening = !options_.bindAddress.empty();
    switch (type) {
        case DatagramType::Hello:
            if (!listening) return;
            if (!shared_.accepting || LivePeers() >= options_.maxPeers) {
                SendHandshake(from, {DatagramType::Refused, h.clientId, 0, {}});
            } else {
                SendHandshake(from, {DatagramType::Challenge, h.clientId, 0,
                                     cookies_.Make(from, h.clientId, now)});
            }
            return;
        case DatagramType::Answer: {
            if (!listening || !cookies_.Valid(h.cookie, from, h.clientId, now)) return;
            auto known = peers_.byHello.find({from.sin_addr.s_addr, from.sin_port, h.clientId});
            if (known != peers_.byHello.end()) {  // our welcome was lost
                if (!known->second->dead && known->second->state == PeerState::Open)
                    SendHandshake(from,
                                  {DatagramType::Welcome, h.clientId, known->second->localId, {}});
                return;
            }
            std::uint32_t local = 0;
            if (!shared_.accepting || LivePeers() >= options_.maxPeers ||
                (local = peers_.NewLocalId()) == 0) {
                SendHandshake(from, {DatagramType::Refused, h.clientId, 0, {}});
                return;
            }
            auto peer = std::make_unique<Peer>();
            peer->id = shared_.nextLink++;
            peer->localId = local;
            peer->remoteId = peer->clientId = h.clientId;
            peer->address = from;
            peer->incoming = true;
            peer->state = PeerState::Open;
            peer->lastHeard = peer->lastReliableSent = now;
            LearnAckDelay(*peer, h.ackDelayMs);
            SendHandshake(from, {DatagramType::Welcome, h.clientId, peer->localId, {}});
            ready_.push_back({Event::Kind::Opened, peer->id, {}, AddressText(from)});
            peers_.byLink[peer->id] = peer.get();
            peers_.byHello[{from.sin_addr.s_addr, from.sin_port, h.clientId}] = peer.get();
            Keep(std::move(peer));
            return;
        }
        case DatagramType::Challenge:
        case DatagramType::Welcome:
        case DatagramType::Refused: {
            Peer* found = peers_.FindLocal(h.clientId);
            if (!found) return;
            Peer& p = *found;
            if (p.dead || p.incoming || !SameAddress(p.address, from)) return;
            if (p.state != PeerState::Connecting && p.state != PeerState::Answering) return;
            if (type == DatagramType::Challenge) {
                p.cookie = h.cookie;
                p.state = PeerState::Answering;
                p.handshakeSent = now;
                SendHandshake(from, {DatagramType::Answer, p.clientId, 0, p.cookie});
            } else if (type == DatagramType::Welcome) {
                p.remoteId = h.serverId;
                p.state = PeerState::Open;
                LearnAckDelay(p, h.ackDelayMs);
                p.lastHeard = p.lastReliableSent = now;
                if (p.id != 0) ready_.push_back({Event::Kind::Opened, p.id, {}, AddressText(from)});
            } else {
                Drop(p, Event::Kind::Closed);
            }
            return;
        }
        case DatagramType::Data:
            return;
    }
}

}  // namespace tumbora::transport::udp
