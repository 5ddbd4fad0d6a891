#pragma once
// A node's sign of life in Redis for what its users hold there (their chat sessions and the
// counts of their room sessions): a key that lapses a few seconds after the node stops renewing
// it. Readers count what a node holds only while its key lives, so a dead node's users leave
// within seconds without anyone cleaning up after it. When the key was found gone at a renewal
// (the node's first start, a stall past the lapse, or a Redis that lost everything), what this
// node holds is written again (`OnRebuild`, on the loop).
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
    NodeLiveness(cluster::ClusterBus& bus, Post post, LivenessTimes times = {});
    // Work to do on the loop when what this node holds must be written again. Before Start.
    void OnRebuild(std::function<void()> rebuild) { rebuilds_.push_back(std::move(rebuild)); }
    // Registers the renewal on the bus (before the bus starts).
    void Register();

    // The key that lives while `node` does.
    std::string AliveKey(std::string_view node) const;
    // The prefix of every node's alive key, for scripts that check other nodes.
    std::string AlivePrefix() const { return AliveKey(""); }
    const LivenessTimes& times() const { return times_; }
    cluster::ClusterBus& bus() { return bus_; }

  private:
    cluster::ClusterBus& bus_;
    Post post_;
    LivenessTimes times_;
    std::vector<std::function<void()>> rebuilds_;
};

}  // namespace tumbora::server::nodes
