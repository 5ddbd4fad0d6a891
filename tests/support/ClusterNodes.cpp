/*
 * Starts server processes that form one cluster by sharing a store, a token secret file and a
 * Redis server, while each has its own data folder and node id. The constructor prepares the
 * shared parts, then has Make build a node's command line and starts that node before making the
 * next. Kill leaves the ended process's object in its slot, so the indices of the other nodes do
 * not shift.
 */
#include "ClusterNodes.hpp"

#include <signal.h>
#include <unistd.h>

#include <random>

namespace tumbora::testing {

ClusterNodes::ClusterNodes(int nodes, std::vector<std::string> extraArgs)
    : extraArgs_(std::move(extraArgs)) {
    std::random_device random;
    // The process id keeps test processes apart; the random number does the same for clusters made
    // within one process.
    dir_ = std::filesystem::temp_directory_path() /
           ("tumbora-cluster-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(dir_);
    // The nodes' data folders (and the secret) are the owner's alone, or a node refuses them.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    auto& postgres = PostgresServer::Shared();
    store_ = postgres.ConnectionString(postgres.NewDatabase());
    // One after the other: the first makes the store's tables and the shared token secret.
    for (int i = 0; i < nodes; ++i) {
        nodes_.push_back(Make(i));
        nodes_.back()->Start();
    }
}

ClusterNodes::~ClusterNodes() {
    // The process objects go first because their data lies inside the folder; left to member
    // destruction, they would outlive it.
    nodes_.clear();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::unique_ptr<tools::ServerProcess> ClusterNodes::Make(int i) {
    const auto data = dataDir(i);
    std::vector<std::string> args = {"--data-dir",
                                     data.string(),
                                     "--store",
                                     store_,
                                     "--token-secret-file",
                                     (dir_ / "token-secret").string(),
                                     "--cluster",
                                     redis_.Url(),
                                     "--node-id",
                                     NodeId(i),
                                     "--http-port",
                                     "0",
                                     "--room-port",
                                     "0",
                                     "--chat-port",
                                     "0",
                                     "--video-port",
                                     "0"};
    // Copied, not moved: the next node needs the same extra arguments.
    args.insert(args.end(), extraArgs_.begin(), extraArgs_.end());
    return std::make_unique<tools::ServerProcess>(TUMBORA_SERVER, std::move(args));
}

void ClusterNodes::Kill(int i) {
    node(i).Signal(SIGKILL);
    node(i).Wait();
}

}  // namespace tumbora::testing
