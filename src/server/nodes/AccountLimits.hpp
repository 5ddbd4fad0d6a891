#pragma once
// The room service's per-account limits counted across the nodes of a cluster, without the
// relay loop ever waiting on Redis.
//
// Sessions: a session is admitted on this node's own count, as on a single server, and counted
// in Redis on the account's hash (`limit:sessions:<user>`: a count per node). The answer is the
// account's total over the nodes that live; when it is past the limit, the session just
// admitted goes (on two nodes at once, both may go: the account is never over). A dead node's
// counts stop counting when its sign of life lapses, and the next count removes them.
//
// Room-name tries: each node keeps its own budget, and every try it allows is also taken from
// the account's bucket in Redis (`limit:tries:<user>`: the same burst and rate, on Redis's
// clock). When that bucket is empty, the node refuses the account's tries until it holds one
// again; so across nodes an account gets the burst and the rate of one node, plus the tries
// already in flight when the bucket ran dry (at most one a node per round trip to Redis).
#include <spdlog/logger.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "server/cluster/ClusterBus.hpp"
#include "server/nodes/NodeLiveness.hpp"
#include "server/room/RoomCore.hpp"

namespace tumbora::server::nodes {

class AccountLimits final : public RoomAccountLimits {
  public:
    using Clock = std::function<std::int64_t()>;
    // Sets itself as the core's limits. `elapsed` is the core's clock (what its calls get).
    AccountLimits(NodeLiveness& liveness, RoomCore& core, Clock elapsed,
                  std::shared_ptr<spdlog::logger> log);
    ~AccountLimits() override;
    AccountLimits(const AccountLimits&) = delete;
    AccountLimits& operator=(const AccountLimits&) = delete;

    void SessionBegan(const std::string& userId, SessionId session) override;
    void SessionEnded(const std::string& userId, SessionId session) override;
    bool CodeTryAllowed(const std::string& userId, std::int64_t nowMs) override;
    void CodeTried(const std::string& userId, std::int64_t nowMs) override;

  private:
    std::string SessionsKey(const std::string& userId) const;
    void Rebuild();

    NodeLiveness& liveness_;
    cluster::ClusterBus& bus_;
    RoomCore& core_;
    Clock elapsed_;
    std::shared_ptr<spdlog::logger> log_;
    std::unordered_map<std::string, std::int64_t> triesSpentUntil_;  // by account
};

}  // namespace tumbora::server::nodes
