/*
 * Hands out link ids and uses the index inside each to store, find and remove its peer. An id
 * comes from NewLocalId, is set on the peer and then goes to Keep; Reap frees the index for reuse.
 */
#include "platform/transport/UdpPeers.hpp"

namespace tumbora::transport::udp {

std::uint32_t PeerTable::NewLocalId() {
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
    // Zero is drawn again, so no id equals the 0 of a full table. Tag 3 with index 5 gives 3 << 20
    // | 5 = 3145733.
    while (tag == 0)
        tag = random() >> kIndexBits;
    return tag << kIndexBits | index;
}

Peer* PeerTable::FindLocal(std::uint32_t local) const {
    const std::uint32_t index = local & kIndexMask;
    if (index >= byLocal.size()) return nullptr;
    Peer* p = byLocal[index].get();
    return p && p->localId == local ? p : nullptr;
}

void PeerTable::Keep(std::unique_ptr<Peer> peer) {
    peer->slot = all.size();
    all.push_back(peer.get());
    // Zero makes the next sweep look at the new peer.
    wakeAt.push_back(0);
    const std::uint32_t local = peer->localId;
    byLocal[local & kIndexMask] = std::move(peer);
}

void PeerTable::Reap() {
    for (std::uint32_t local : dead) {
        Peer* found = FindLocal(local);
        // Already removed, as when an id is listed twice.
        if (!found) continue;
        Peer& p = *found;
        if (p.incoming) byHello.erase({p.address.sin_addr.s_addr, p.address.sin_port, p.clientId});
        // The last entry fills the hole, in wakeAt too, so both arrays keep matching indexes.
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

}  // namespace tumbora::transport::udp
