// Reliable, ordered delivery on an open link. A message is cut into numbered pieces that share
// its one copy of the bytes; the pieces go out up to a window in flight, as many to a datagram as
// fit, with the acknowledgement of what this side received in front. The far end acknowledges
// cumulatively and selectively; what it skipped over is sent again after a round trip, what it
// does not acknowledge within the measured time-out is sent again by the timers. What arrives
// ahead of a gap waits until the gap is filled.
//
// Unreliable messages ride in the same datagrams, each whole in one frame, sent once in the pass
// after they were handed over and never acknowledged; the receiver hands them on as they come
// and counts the numbers it never saw.
#include "platform/transport/UdpLinkEngine.hpp"

#include <algorithm>
#include <cstring>

namespace tumbora::transport::udp {

void LinkEngine::Send(LinkId link, std::shared_ptr<const std::string>& bytes, std::string& text) {
    auto it = peers_.byLink.find(link);
    // Gone already, or not open yet: the message has nowhere to go.
    if (it == peers_.byLink.end() || it->second->state != PeerState::Open) return;
    if (!bytes) bytes = std::make_shared<const std::string>(std::move(text));
    QueueMessage(*it->second, bytes);
}

void LinkEngine::SendUnreliable(LinkId link, std::string& bytes) {
    auto it = peers_.byLink.find(link);
    if (it == peers_.byLink.end() || it->second->state != PeerState::Open) return;
    Peer& p = *it->second;
    if (bytes.empty() || bytes.size() > kMaxUnreliableBytes ||
        p.unreliableOut.size() >= kMaxUnreliableQueued) {
        ++shared_.unreliableDropped;
        return;
    }
    p.unreliableOut.push_back(std::move(bytes));
    MarkDirty(p);
}

void LinkEngine::OnUnreliable(Peer& p, const Frame& f) {
    if (p.id == 0) return;
    if (!p.unreliableHeard) {
        p.unreliableHeard = true;
        p.unreliableExpected = f.seq + 1;
    } else if (const std::int32_t ahead = SeqDiff(f.seq, p.unreliableExpected); ahead >= 0) {
        // The numbers skipped are lost until they turn up.
        shared_.unreliableLost += static_cast<std::uint64_t>(ahead);
        const auto skipped = static_cast<std::uint32_t>(ahead);
        p.unreliableMissing = skipped >= 63 ? ~std::uint64_t{0} << 1
                                            : (p.unreliableMissing << (skipped + 1)) |
                                                  (((std::uint64_t{1} << skipped) - 1) << 1);
        p.unreliableExpected = f.seq + 1;
    } else {
        // Late: handed on once if it was missing (and no longer counted lost); a copy of one
        // that came, or one too old to tell, is dropped.
        const auto back = static_cast<std::uint32_t>(-ahead - 1);
        if (back >= 64 || !(p.unreliableMissing >> back & 1)) return;
        p.unreliableMissing &= ~(std::uint64_t{1} << back);
        --shared_.unreliableLost;
    }
    ++shared_.unreliableReceived;
    Event e{Event::Kind::Message, p.id, std::string(f.bytes), {}};
    e.unreliable = true;
    ready_.push_back(std::move(e));
}

void LinkEngine::Queue(Peer& p, FrameKind kind, std::shared_ptr<const std::string> bytes,
                       std::uint32_t offset, std::uint16_t length) {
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

void LinkEngine::QueueMessage(Peer& p, const std::shared_ptr<const std::string>& bytes) {
    const std::size_t size = bytes->size();
    std::size_t offset = 0;
    do {
        const std::size_t length = std::min(kMaxPieceBytes, size - offset);
        const bool last = offset + length == size;
        Queue(p, last ? FrameKind::LastPiece : FrameKind::Piece, bytes,
              static_cast<std::uint32_t>(offset), static_cast<std::uint16_t>(length));
        offset += length;
    } while (offset < size);
    if (p.queuedBytes > options_.maxQueuedBytes)
        Drop(p, Event::Kind::Lost);  // the far end takes nothing
}

void LinkEngine::CloseLocal(Peer& p) {
    ForgetUntrusted(p);  // its user is done with it: what is left is a goodbye
    if (p.state == PeerState::Open) {
        peers_.byLink.erase(p.id);
        p.id = 0;
        p.state = PeerState::Closing;
        Queue(p, FrameKind::Goodbye, nullptr, 0, 0);
    } else {
        peers_.byLink.erase(p.id);
        p.id = 0;
        Drop(p, Event::Kind::Lost);
    }
}

void LinkEngine::Linger(Peer& p, Micros now) {
    if (p.id != 0) {
        ready_.push_back({Event::Kind::Closed, p.id, {}, {}});
        peers_.byLink.erase(p.id);
        p.id = 0;
    }
    Uncount(p);
    p.state = PeerState::Lingering;
    p.out.clear();
    p.unreliableOut.clear();
    p.unsent = 0;
    p.queuedBytes = 0;
    p.partial.clear();
    p.early.clear();
    p.lingerUntil = now + kLingerUs;
    p.ackNow = true;
    MarkDirty(p);
}

void LinkEngine::OnData(std::string_view sealed, const sockaddr_in& from, Micros now) {
    if (sealed.size() < kSealClearBytes) return;
    std::uint32_t linkId = 0;
    for (int i = 3; i >= 0; --i)
        linkId = (linkId << 8) | static_cast<std::uint8_t>(sealed[1 + static_cast<std::size_t>(i)]);
    Peer* found = peers_.FindLocal(linkId);
    if (!found) return;
    Peer& p = *found;
    // Only the far end of the link speaks on it.
    if (p.dead || !SameAddress(p.address, from) || p.state == PeerState::Connecting ||
        p.state == PeerState::Answering)
        return;
    // ...and only with the link's key: a forged, altered or replayed datagram is refused.
    const std::size_t opened = p.seal.Open(sealed, opened_.data());
    if (opened == 0) {
        ++shared_.datagramsRefused;
        return;
    }
    const std::string_view datagram(reinterpret_cast<const char*>(opened_.data()), opened);
    DataReader reader(datagram);
    if (!reader.Ok()) return;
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
    while (!p.dead && p.state != PeerState::Lingering &&
           reader.NextFrame(f) == DataReader::Next::Frame)
        OnFrame(p, f, now);
    if (p.state == PeerState::Lingering) {
        // Whatever it resends, it hears again that everything has arrived.
        p.ackNow = true;
        MarkDirty(p);
    }
    Arm(p);
}

void LinkEngine::OnAck(Peer& p, const DataHeader& h, Micros now) {
    if (p.out.empty()) return;
    const std::uint32_t base = p.out.front().seq;
    // An acknowledgement of what was never sent is not one.
    if (SeqDiff(h.ackNext, base) < 0 ||
        SeqDiff(h.ackNext, base + static_cast<std::uint32_t>(p.unsent)) > 0)
        return;
    Micros sample = -1;
    std::uint32_t newlyAcked = 0;
    auto ack = [&](OutFrame& f) {
        if (f.acked || f.firstSent == 0) return;
        f.acked = true;
        ++newlyAcked;
        if (f.sends == 1) sample = std::max(sample, now - f.lastSent);
    };
    const std::size_t cumulative = static_cast<std::size_t>(h.ackNext - base);
    for (std::size_t i = 0; i < cumulative; ++i)
        ack(p.out[i]);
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
    if (p.state == PeerState::Closing && p.out.empty())
        Drop(p, Event::Kind::Closed);
    else if (p.resends || p.unsent < p.out.size())
        MarkDirty(p);  // resends, or the window moved on
}

void LinkEngine::OnFrame(Peer& p, const Frame& f, Micros now) {
    if (f.kind == FrameKind::Unreliable) return OnUnreliable(p, f);
    ++p.framesSinceAck;
    if (!p.ackDue) {
        p.ackDue = true;
        p.ackDueAt = now + ackDelay_;
    }
    const std::int32_t ahead = SeqDiff(f.seq, p.recvNext);
    if (ahead < 0) {  // again: our acknowledgement was lost, or came late
        p.ackNow = true;
    } else if (ahead == 0) {
        Deliver(p, f.kind, f.bytes, now);
        ++p.recvNext;
        while (!p.dead && p.state != PeerState::Lingering && !p.early.empty() &&
               p.early.begin()->first == p.recvNext) {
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
            if (p.earlyBytes + p.partial.size() > WaitingLimit(p)) Drop(p, Event::Kind::Lost);
        }
    }
    if (p.framesSinceAck >= kAckEveryFrames) p.ackNow = true;
    if (p.ackNow) MarkDirty(p);
}

void LinkEngine::Deliver(Peer& p, FrameKind kind, std::string_view bytes, Micros now) {
    switch (kind) {
        case FrameKind::Ping:
        case FrameKind::Unreliable:  // never in the reliable sequence (OnFrame)
            return;
        case FrameKind::Goodbye:
            return Linger(p, now);
        case FrameKind::Piece:
        case FrameKind::LastPiece:
            // A message larger than this host takes is refused, the link stays.
            if (p.skipping || p.partial.size() + bytes.size() > options_.maxPacketBytes) {
                p.partial = std::string();
                p.skipping = kind == FrameKind::Piece;
                return;
            }
            if (kind == FrameKind::Piece) {
                p.partial.append(bytes);
                if (p.earlyBytes + p.partial.size() > WaitingLimit(p)) Drop(p, Event::Kind::Lost);
                return;
            }
            if (p.id == 0) {
                p.partial.clear();
                return;
            }
            if (p.partial.empty()) {
                ready_.push_back({Event::Kind::Message, p.id, std::string(bytes), {}});
            } else {
                p.partial.append(bytes);
                ready_.push_back({Event::Kind::Message, p.id, std::move(p.partial), {}});
                p.partial = std::string();
            }
            return;
    }
}

void LinkEngine::Flush(Peer& p, Micros now) {
    if (p.dead || p.state == PeerState::Connecting || p.state == PeerState::Answering) return;
    std::uint8_t* datagram = nullptr;
    std::size_t used = 0;
    auto finish = [&] {
        if (datagram) socket_.Commit(p.seal.Seal(datagram, used));
        datagram = nullptr;
    };
    auto start = [&] {
        datagram = socket_.NewDatagram(p.address);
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
        if (!datagram || used + kFrameHeaderBytes + f.length > kMaxOpenDataBytes) {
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
                ++shared_.resends;
            }
    }
    while (p.unsent < p.out.size() && p.unsent < p.window)
        put(p.out[p.unsent++]);
    if (p.state == PeerState::Open) {
        for (const std::string& message : p.unreliableOut) {
            const auto length = static_cast<std::uint16_t>(message.size());
            if (!datagram || used + kFrameHeaderBytes + length > kMaxDatagramBytes) {
                finish();
                start();
            }
            used += WriteFrameHeader(p.unreliableNext++, FrameKind::Unreliable, length,
                                     datagram + used);
            std::memcpy(datagram + used, message.data(), length);
            used += length;
        }
        shared_.unreliableSent += p.unreliableOut.size();
    }
    p.unreliableOut.clear();
    if (!datagram && p.ackNow) start();  // an acknowledgement alone
    finish();
}

void LinkEngine::FlushDirty(Micros now) {
    for (Peer* p : dirty_) {
        p->dirty = false;
        Flush(*p, now);
        Arm(*p);
    }
    dirty_.clear();
    socket_.Flush();
}

}  // namespace tumbora::transport::udp
