#pragma once
// The rooms of a cluster in Redis: every node's lease, the directory of which node hosts which
// room, the rooms join-random may pick, and the seats claimed in them. The room core asks it
// through RoomDirectory. The node's lease (LeaseJson) is written by its one sign of life
// (nodes::NodeLiveness); the directory reads every node's on the bus's thread. What changes in
// the lobby's view of a node's rooms is also broadcast, for the other nodes' lobbies
// (`ServeLobby`).
//
// Keys (after the bus's prefix; <p> is a digest of the room core's partition key):
//   lease:<node>      the node's lease (JSON), lapsing unless renewed
//   nodes             the ids of nodes that took a lease
//   room:<p>:<name>   a room: its node, seats (limit, taken), flags, lobby-listed values, info
//   claims:<p>:<name> seats claimed for users on their way in, each with its expiry
//   open:<p>          the rooms join-random may pick, oldest first
//   noderooms:<node>  "<p>:<name>" of each of the node's rooms, for cleaning up after it
// A seat is only ever given through a script that counts taken seats and live claims together,
// so two nodes never place more players than a room has seats.
#include <spdlog/logger.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "server/auth/SignedTokens.hpp"
#include "server/cluster/ClusterBus.hpp"
#include "server/room/RoomCore.hpp"

namespace tumbora::server::cluster {

// What a node's lease says about it.
struct NodeLease {
    std::string id;
    std::string host;  // where clients reach its ports
    std::uint16_t httpPort = 0;
    std::vector<std::uint16_t> roomPorts;
    std::uint64_t rooms = 0;
    std::uint64_t users = 0;  // room sessions
    bool draining = false;

    std::string ToJson() const;
    static std::optional<NodeLease> FromJson(std::string_view text);
};

struct ClusterRoomsSettings {
    std::string secret;  // the token secret every node shares: tickets are signed with it
    NowFn now;           // wall clock: tickets' expiry
    std::chrono::milliseconds renew{1000};  // how often the leases are read
    std::int64_t ticketLifetimeMs = 30000;
    std::int64_t claimLifetimeMs = 15000;  // a claimed seat unused this long is free again
};

struct ClusterRoomsCounters {
    std::atomic<std::uint64_t> placedHere{0}, placedAway{0}, seatsHere{0}, seatsAway{0};
    std::atomic<std::uint64_t> refusedFull{0}, unanswered{0}, nodesForgotten{0};
    std::atomic<std::uint64_t> lobbyUpdatesHeard{0};  // other nodes' rooms, for the lobby here
};

class ClusterRooms final : public RoomDirectory {
  public:
    // `self` is called on the bus thread (LeaseJson) for what this node's lease tells.
    ClusterRooms(ClusterBus& bus, ClusterRoomsSettings settings, std::function<NodeLease()> self,
                 std::shared_ptr<spdlog::logger> log);

    // Registers the reading of the leases on the bus (before the bus starts).
    void Register();
    // This node's lease as it stands (any thread).
    std::string LeaseJson() const;
    void SetDraining(bool draining) { draining_ = draining; }
    // The lobby of `core` hears the other nodes' rooms: what they broadcast when one changes or
    // goes, and that the rooms of a node whose lease lapsed went. Before the bus starts; `post`
    // runs work on the core's loop.
    void ServeLobby(RoomCore& core, ClusterBus::Post post);

    // RoomDirectory (on the loop)
    void PlaceRoom(const std::string& partition, const std::string& name, const std::string& userId,
                   Done done) override;
    void ClaimSeat(const std::string& partition, const std::string& name, const std::string& userId,
                   Done done) override;
    void ClaimRandom(const std::string& partition, const std::string& userId,
                     const roompb::JoinRandomRoom& request, Done done) override;
    void FindRoom(const std::string& partition, const std::string& name,
                  std::function<void(std::optional<roompb::RoomInfo>)> done) override;
    void ListRooms(const std::string& partition, std::size_t max,
                   std::function<void(std::vector<ListedRoom>)> done) override;
    bool TicketHolds(const std::string& userId, const std::string& roomName,
                     const std::string& ticket) const override;
    void RoomChanged(const std::string& partition, const HostedRoom& room,
                     const roompb::RoomInfo& info, bool listed) override;
    void RoomRemoved(const std::string& partition, const std::string& name) override;
    bool Draining() const override { return draining_; }

    // The live nodes as their leases were last read (any thread), this node among them.
    std::vector<NodeLease> Nodes() const;
    // {"nodes":[{"id":..,"rooms":..,"users":..,...}]}: the cluster view.
    std::string ViewJson() const;
    const ClusterRoomsCounters& counters() const { return counters_; }
    const std::string& nodeId() const { return bus_.nodeId(); }

  private:
    void Renew(RedisConnection& redis);
    std::string Digest(const std::string& partition) const;
    std::string RoomKey(const std::string& p, const std::string& name) const;
    std::string ClaimsKey(const std::string& p, const std::string& name) const;
    std::string LeasePrefix() const;
    // The answer for a seat on `node`: Here, or There with an address and a ticket.
    Placed SeatOn(const std::string& node, const std::string& room, const std::string& userId);
    std::string Ticket(const std::string& userId, const std::string& room) const;

    ClusterBus& bus_;
    ClusterRoomsSettings settings_;
    std::function<NodeLease()> self_;
    std::shared_ptr<spdlog::logger> log_;
    TokenSigner tickets_;
    std::atomic<bool> draining_{false};
    ClusterRoomsCounters counters_;
    // Rooms of this node the other nodes were told are listed ("<p>:<name>"; the loop's).
    std::set<std::string> announced_;
    std::set<std::string> lobbyNodes_;  // the live nodes at the last look (bus thread)
    bool cleanedOwn_ = false;  // bus thread: what an earlier run under this id left is gone

    mutable std::mutex mutex_;
    std::vector<NodeLease> nodes_;
    // Rooms placed on each node since its lease was last read, so that a burst of new rooms
    // spreads over the nodes instead of all going to the one that was least loaded.
    std::map<std::string, std::uint64_t> placedSince_;
};

}  // namespace tumbora::server::cluster
