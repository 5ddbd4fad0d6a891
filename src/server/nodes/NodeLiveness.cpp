/*
 * Keeps the node's lease key alive in Redis from the bus thread and, when a renewal finds no old
 * value, hands the registered rebuild callbacks to the loop.
 */
#include "server/nodes/NodeLiveness.hpp"

namespace tumbora::server::nodes {

NodeLiveness::NodeLiveness(cluster::ClusterBus& bus, Post post, std::function<std::string()> lease,
                           LivenessTimes times)
    : bus_(bus), post_(std::move(post)), lease_(std::move(lease)), times_(times) {}

std::string NodeLiveness::LeaseKey(std::string_view node) const {
    return bus_.Key({"lease", node});
}

void NodeLiveness::Register() {
    bus_.Every(times_.renew, [this](cluster::RedisConnection& redis) {
        // SET ... GET answers the old value: nil when the key had lapsed or was never there.
        const auto reply = redis.Command({"SET", LeaseKey(bus_.nodeId()), lease_(), "PX",
                                          std::to_string(times_.lapse.count()), "GET"});
        if (reply.error()) throw cluster::RedisError("renewing the node's lease: " + reply.text);
        // An old value means the lease was still alive, so the rebuilds are skipped. They go
        // through post_ because this lambda runs on the bus thread.
        if (!reply.nil()) return;
        post_([this] {
            for (auto& rebuild : rebuilds_)
                rebuild();
        });
    });
}

}  // namespace tumbora::server::nodes
