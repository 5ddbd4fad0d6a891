// The handshake of a UDP link. The client says Hello; a listening host answers with a
// Challenge carrying a cookie and keeps nothing; the client's Answer echoes the cookie, and only
// then does the host make the link and say Welcome. A host that takes no links says Refused, and
// so does one whose caps on links not yet trusted (per address, in all) are reached. Handshake
// datagrams past the host's rate are ignored: their senders say them again with back-off.
// Each side announces its acknowledgement delay, which the other's resend time-out allows for.
// The Challenge shows the host's long-term public key and the Answer the client's key for the
// link; both sides derive the link's keys from them (UdpSeal.hpp), and the Welcome's tag proves
// the host holds its secret key. A client told the server's key ignores a Challenge with another.
#include <cstring>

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
    peer->ownKey = LinkKeyPair::Generate();
    SendHandshake(address, {DatagramType::Hello, peer->clientId, 0, {}});
    peers_.byLink[c.link] = peer.get();
    Keep(std::move(peer));
}

void LinkEngine::SendHandshake(const sockaddr_in& to, Handshake h, const LinkSeal* seal) {
    if (h.type == DatagramType::Hello || h.type == DatagramType::Answer ||
        h.type == DatagramType::Welcome)
        h.ackDelayMs = ackDelayMs_;
    std::uint8_t* p = socket_.NewDatagram(to);
    const std::size_t n = WriteHandshake(h, p);
    if (h.type == DatagramType::Welcome && seal)
        seal->TagWelcome(p, n - kWelcomeTagBytes, p + n - kWelcomeTagBytes);
    socket_.Commit(n);
}

void LinkEngine::SendAnswer(const Peer& p) {
    Handshake answer{DatagramType::Answer, p.clientId, 0, p.cookie};
    answer.key = p.ownKey.publicKey;
    SendHandshake(p.address, answer);
}

void LinkEngine::LearnAckDelay(Peer& p, std::uint16_t ms) {
    p.farAckDelay = Micros{ms} * 1000;
    p.rto = kInitialRtoUs + p.farAckDelay;
}

void LinkEngine::OnHandshake(DatagramType type, const Handshake& h, std::string_view datagram,
                             const sockaddr_in& from, Micros now) {
    const bool listening = !options_.bindAddress.empty();
    switch (type) {
        case DatagramType::Hello:
            if (!listening || !TakeHandshakeToken(from, now)) return;
            if (!shared_.accepting || LivePeers() >= options_.maxPeers) {
                SendHandshake(from, {DatagramType::Refused, h.clientId, 0, {}});
            } else {
                Handshake challenge{DatagramType::Challenge, h.clientId, 0,
                                    cookies_.Make(from, h.clientId, now)};
                challenge.key = hostKey_.publicKey;
                SendHandshake(from, challenge);
            }
            return;
        case DatagramType::Answer: {
            if (!listening || !cookies_.Valid(h.cookie, from, h.clientId, now)) return;
            auto known = peers_.byHello.find({from.sin_addr.s_addr, from.sin_port, h.clientId});
            if (known != peers_.byHello.end()) {  // our welcome was lost
                if (!known->second->dead && known->second->state == PeerState::Open)
                    SendHandshake(from,
                                  {DatagramType::Welcome, h.clientId, known->second->localId, {}},
                                  &known->second->seal);
                return;
            }
            if (!TakeHandshakeToken(from, now)) return;
            std::uint32_t local = 0;
            const bool room = UntrustedRoom(from);
            if (!room) ++shared_.untrustedRefused;
            if (!shared_.accepting || !room || LivePeers() >= options_.maxPeers ||
                (local = peers_.NewLocalId()) == 0) {
                SendHandshake(from, {DatagramType::Refused, h.clientId, 0, {}});
                return;
            }
            auto peer = std::make_unique<Peer>();
            // A key that gives no shared secret opens nothing (and costs no more than this).
            if (!peer->seal.AgreeAsServer(hostKey_, h.key)) return;
            peer->id = shared_.nextLink++;
            peer->localId = local;
            peer->remoteId = peer->clientId = h.clientId;
            peer->address = from;
            peer->incoming = true;
            peer->state = PeerState::Open;
            peer->lastHeard = peer->lastReliableSent = now;
            LearnAckDelay(*peer, h.ackDelayMs);
            SendHandshake(from, {DatagramType::Welcome, h.clientId, peer->localId, {}},
                          &peer->seal);
            ready_.push_back({Event::Kind::Opened, peer->id, {}, AddressText(from)});
            peers_.byLink[peer->id] = peer.get();
            peers_.byHello[{from.sin_addr.s_addr, from.sin_port, h.clientId}] = peer.get();
            CountUntrusted(*peer);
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
                if (serverKey_ && *serverKey_ != h.key) return;  // not the server we were told of
                if (!p.seal.AgreeAsClient(p.ownKey, h.key)) return;
                p.cookie = h.cookie;
                p.state = PeerState::Answering;
                p.handshakeSent = now;
                SendAnswer(p);
            } else if (type == DatagramType::Welcome) {
                // Only the holder of the key the Challenge showed can say it.
                const auto* raw = reinterpret_cast<const std::uint8_t*>(datagram.data());
                if (p.state != PeerState::Answering ||
                    !p.seal.WelcomeHolds(raw, kHandshakeBytes - kWelcomeTagBytes,
                                         raw + kHandshakeBytes - kWelcomeTagBytes))
                    return;
                Wipe(p.ownKey.secretKey);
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
