#pragma once
// The chat core's side on the other nodes of a cluster (ChatPeers over the cluster bus).
//
// In Redis, for each user with a chat session: where it is (`chat:where:<user>`: the node and a
// generation, raised by each new session of the user anywhere, so the newest session wins the
// "Replaced" rule across nodes whatever order the news arrives in), and on the node's own hash
// (`chat:users:<node>`: the user's generation, status and status message), which lapses with
// the node's sign of life. Each node writes only its own sessions, and writes them all again
// when Redis lost them (NodeLiveness).
//
// On the bus: a user's status (also when it connects and when it leaves) to every node, whose
// followers of the user hear it; channel messages to every node; private messages to the
// target's node, found in Redis. The nodes of the users followed here are looked at every
// renewal period; one whose sign of life is gone at two looks in a row is dead, and the users it
// held go to 0 for their followers here, until the node lives again and they are looked up.
#include <spdlog/logger.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/chat/ChatCore.hpp"
#include "server/cluster/ClusterBus.hpp"
#include "server/nodes/NodeLiveness.hpp"

namespace tumbora::server::nodes {

class ChatNodes final : public ChatPeers {
  public:
    // Registers the message kinds and work on the bus (before it starts) and sets itself as
    // the core's peers. Runs on the loop like the core.
    ChatNodes(NodeLiveness& liveness, ChatCore& core, std::shared_ptr<spdlog::logger> log);
    ~ChatNodes() override;
    ChatNodes(const ChatNodes&) = delete;
    ChatNodes& operator=(const ChatNodes&) = delete;

    // From the loop: looks for lapsed nodes once a renewal period.
    void Tick(std::int64_t nowMs);

    // ChatPeers
    void Connected(const std::string& userKey, ChatSessionId session) override;
    void StatusChanged(const std::string& userKey, const std::string& userId, int status,
                       const std::string& message) override;
    void Ended(const std::string& userKey, const std::string& userId) override;
    void Followed(const std::string& userKey, const std::string& userId,
                  ChatSessionId follower) override;
    void Published(const std::string& scope, const ChatChannelMessagePush& push) override;
    void SendPrivate(const std::string& targetKey, ChatSessionId sender,
                     const ChatPrivateMessagePush& push) override;

  private:
    // A user connected here; generation 0 until Redis gave it one.
    struct Here {
        ChatSessionId session = 0;
        std::uint64_t generation = 0;
    };
    // A user elsewhere that sessions here follow (or that holds a newer session elsewhere).
    struct Remote {
        std::string userId;
        std::string node;
        std::uint64_t generation = 0;
        int status = 0;
        std::string message;
        bool gone = true;
        // Looks left at the user once its node, taken for dead, has a lease again: the node's
        // news of its users may have gone out while this node's bus was away.
        int relooks = 0;
        // Shown gone because its node was taken for dead, not because it left: the same
        // session's record, found again, brings it back.
        bool takenForDead = false;
    };
    struct Lookup {
        std::string userId;
        std::vector<ChatSessionId> followers;
        bool told = false;  // news of the user reached them while it was out
    };

    std::string WhereKey(const std::string& userKey) const;
    std::string UsersKey(std::string_view node) const;
    void Registered(const std::string& userKey, ChatSessionId session,
                    const cluster::ClusterBus::Replies& replies);
    void Announce(const std::string& userKey, const std::string& userId);
    void Forget(const std::string& userKey, const std::string& userId, std::uint64_t generation,
                bool tell);
    void HeardStatus(std::string_view from, std::string_view body);
    void Apply(const std::string& userKey, Remote news);
    void Found(const std::string& userKey, const cluster::ClusterBus::Replies& replies);
    void Lapsed(const std::vector<std::string>& nodes, const cluster::ClusterBus::Replies& replies);
    void Rebuild();
    // The user's status in Redis's reply to a lookup; nullopt when it is not connected.
    std::optional<Remote> ReadLookup(const cluster::ClusterBus::Replies& replies) const;
    std::vector<std::string> LookupCommand(const std::string& userKey) const;

    NodeLiveness& liveness_;
    cluster::ClusterBus& bus_;
    ChatCore& core_;
    std::shared_ptr<spdlog::logger> log_;
    std::unordered_map<std::string, Here> here_;
    std::unordered_map<std::string, Remote> remote_;
    std::unordered_map<std::string, Lookup> lookups_;
    std::unordered_map<std::string, int> missed_;  // nodes found gone at the last check
    std::int64_t nextCheckMs_ = 0;
    bool checking_ = false;
};

}  // namespace tumbora::server::nodes
