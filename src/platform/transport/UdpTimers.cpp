// The timers of a UDP host's links, looked at by a sweep every few milliseconds: a handshake
// said again with back-off, and given up after the minimum time-out; a link's oldest piece sent
// again after the resend time-out (then the window halves and the time-out doubles); a link lost
// when its far end stays silent past the time-outs; an idle link pinged; an acknowledgement that
// waited long enough for data to ride on sent alone; a lingering link's end.
#include "platform/transport/UdpLinkEngine.hpp"

#include <algorithm>
#include <limits>

namespace tumbora::transport::udp {

Micros LinkEngine::NextWake(const Peer& p) const {
    const Micros minimum = static_cast<Micros>(options_.timeoutMinimumMs) * 1000;
    const Micros maximum = static_cast<Micros>(options_.timeoutMaximumMs) * 1000;
    switch (p.state) {
        case PeerState::Connecting:
        case PeerState::Answering:
            return std::min(p.handshakeStart + minimum, p.handshakeSent + p.handshakeRto);
        case PeerState::Lingering:
            return p.lingerUntil;
        case PeerState::Open:
        case PeerState::Closing:
            break;
    }
    Micros t = std::numeric_limits<Micros>::max();
    if (p.unsent > 0) {
        const OutFrame& f = p.out.front();
        t = std::min({f.firstSent + maximum, std::max(f.firstSent, p.lastHeard) + minimum,
                      f.lastSent + p.rto});
    } else if (p.state == PeerState::Open && p.out.empty()) {
        t = p.lastReliableSent + kPingIntervalUs;
    }
    if (p.ackDue) t = std::min(t, p.ackDueAt);
    return t;
}

void LinkEngine::Arm(const Peer& p) {
    if (!p.dead) peers_.wakeAt[p.slot] = std::min(peers_.wakeAt[p.slot], NextWake(p));
}

void LinkEngine::Sweep(Micros now) {
    const Micros minimum = static_cast<Micros>(options_.timeoutMinimumMs) * 1000;
    const Micros maximum = static_cast<Micros>(options_.timeoutMaximumMs) * 1000;
    for (std::size_t slot = 0; slot < peers_.all.size(); ++slot) {
        if (peers_.wakeAt[slot] > now) continue;
        Peer& p = *peers_.all[slot];
        if (p.dead) continue;
        Visit(p, now, minimum, maximum);
        if (!p.dead) peers_.wakeAt[slot] = NextWake(p);
    }
}

void LinkEngine::Visit(Peer& p, Micros now, Micros minimum, Micros maximum) {
    switch (p.state) {
        case PeerState::Connecting:
        case PeerState::Answering:
            if (now - p.handshakeStart >= minimum) {
                Drop(p, Event::Kind::Lost);
            } else if (now - p.handshakeSent >= p.handshakeRto) {
                p.handshakeSent = now;
                p.handshakeRto = std::min(2 * p.handshakeRto, kMaxRtoUs);
                if (p.state == PeerState::Connecting)
                    SendHandshake(p.address, {DatagramType::Hello, p.clientId, 0, {}});
                else
                    SendAnswer(p);
            }
            break;
        case PeerState::Lingering:
            if (now >= p.lingerUntil) Bury(p);
            break;
        case PeerState::Open:
        case PeerState::Closing: {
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
            } else if (p.state == PeerState::Open && p.out.empty() &&
                       now - p.lastReliableSent >= kPingIntervalUs) {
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

}  // namespace tumbora::transport::udp
