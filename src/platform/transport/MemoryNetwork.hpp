#pragma once
// Links inside one process, delivered on a (virtual) clock: every message, the opening and the
// closing of a link reach the far end after the link's one-way latency, in order. A link can be
// cut and a host taken off the network: nothing more gets through, and neither end is told, so
// both find out by time-out as they would on a real network. Unreliable messages travel the
// same way but a share of them, drawn from a seeded generator, can be made to vanish.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Clock.hpp"
#include "platform/transport/Link.hpp"

namespace tumbora::transport {

class MemoryNetwork {
  public:
    explicit MemoryNetwork(const engine::Clock& clock, double defaultLatency = 0.02);
    ~MemoryNetwork();
    MemoryNetwork(const MemoryNetwork&) = delete;
    MemoryNetwork& operator=(const MemoryNetwork&) = delete;

    // A server's listener at `address`. One per address; connecting elsewhere goes nowhere.
    std::shared_ptr<Listener> Listen(const std::string& address);
    // A host's way onto the network: its links carry the host's latency.
    std::shared_ptr<Connector> Host(const std::string& host);

    // One-way latency of the host's links, in seconds, for its current and future links.
    void SetLatency(const std::string& host, double seconds);
    // Off: every link of the host is cut and its new links never open. On again: new links work.
    void SetOnline(const std::string& host, bool online);
    bool Online(const std::string& host) const;
    // Cuts the host's current links without taking it off the network. Returns how many.
    std::size_t CutLinks(const std::string& host);
    // The share (0 to 1) of unreliable messages lost on the host's links, both ways; the draws
    // come from `seed`, so a run repeats. Reliable messages are never lost.
    void SetUnreliableLoss(const std::string& host, double share, std::uint64_t seed = 1);
    // Unreliable messages the network dropped so far.
    std::uint64_t UnreliableLost() const;

    // Implementation records, shared by the links and listeners this network hands out.
    struct Pipe;
    struct Hub;

  private:
    std::shared_ptr<Hub> hub_;
};

}  // namespace tumbora::transport
