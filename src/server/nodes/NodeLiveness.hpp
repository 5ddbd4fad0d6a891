#pragma once
// A node's one sign of life in Redis: its lease, a key holding what the node tells of itself
// (cluster::NodeLease, for the room directory) that lapses a few seconds after the node stops
// renewing it. Readers count what a node holds (its rooms, its users' chat sessions and room
// sessions) only while its lease lives, so a dead node's rooms and users leave within seconds
// without anyone cleaning up after it. When the lease was found gone at a renewal (the node's
// first start, a stall past the lapse, or a Redis that lost everything), what this node holds is
// written again (`OnRebuild`, on the loop).
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "server/cluster/ClusterBus.hpp"

namespace tumbora::server::nodes {

struct LivenessTimes {
    std::chrono::milliseconds renew{1000};
    std::chrono::milliseconds lapse{3000};
};

class NodeLiveness {
  public:
    using Post = cluster::ClusterBus::Post;
    // `lease`: the lease's value, asked on the bus thread at every renewal.
    NodeLiveness(cluster::ClusterBus& bus, Post post, std::function<std::string()> lease,
                 LivenessTimes times = {});
    // Work to do on the loop when what this node holds must be written again. Before Start.
    void OnRebuild(std::function<void()> rebuild) { rebuilds_.push_back(std::move(rebuild)); }
    // Registers the renewal on the bus (before the bus starts).
    void Register();

    // The key that lives while `node` does.
    std::string LeaseKey(std::string_view node) const;
    // The prefix of every node's lease key, for scripts that check other nodes.
    std::string LeasePrefix() const { return LeaseKey(""); }
    const LivenessTimes& times() const { return times_; }
    cluster::ClusterBus& bus() { return bus_; }

  private:
    cluster::ClusterBus& bus_;
    Post post_;
    std::function<std::string()> lease_;
    LivenessTimes times_;
    std::vector<std::function<void()>> rebuilds_;
};

}  // namespace tumbora::server::nodes
