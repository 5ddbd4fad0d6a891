#pragma once
// Several tumbora-server processes as the nodes of one cluster on this machine: one private
// Redis, one PostgreSQL database (the shared PostgresServer), one token secret, and every
// node on ports the system picks, named "node-0", "node-1", ... A node can be killed as a
// crash would, and started again.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PostgresServer.hpp"
#include "RedisServer.hpp"
#include "tools/ServerProcess.hpp"

namespace tumbora::testing {

class ClusterNodes {
  public:
    // Throws std::runtime_error when Redis, PostgreSQL or a node cannot start.
    explicit ClusterNodes(int nodes = 3, std::vector<std::string> extraArgs = {});
    ~ClusterNodes();
    ClusterNodes(const ClusterNodes&) = delete;
    ClusterNodes& operator=(const ClusterNodes&) = delete;

    int size() const { return static_cast<int>(nodes_.size()); }
    tools::ServerProcess& node(int i) { return *nodes_.at(static_cast<std::size_t>(i)); }
    const protocol::ServerAddresses& addresses(int i) { return node(i).addresses(); }
    // Node i's data folder.
    std::filesystem::path dataDir(int i) const { return dir_ / NodeId(i); }
    static std::string NodeId(int i) { return "node-" + std::to_string(i); }
    // SIGKILL, and waits for it to end.
    void Kill(int i);
    RedisServer& redis() { return redis_; }

  private:
    std::unique_ptr<tools::ServerProcess> Make(int i);

    RedisServer redis_;
    std::filesystem::path dir_;
    std::string store_;
    std::vector<std::string> extraArgs_;
    std::vector<std::unique_ptr<tools::ServerProcess>> nodes_;
};

}  // namespace tumbora::testing
