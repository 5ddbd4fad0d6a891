#pragma once
// The room core's own records: sessions, partitions (one per application id and versions),
// rooms and their members. Plain data; RoomCore keeps them consistent.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/protocol/room.pb.h"

namespace tumbora::server {

namespace roompb = protocol::room;
using SessionId = std::uint64_t;
using RoomProperties = google::protobuf::Map<std::string, roompb::PropertyValue>;

struct RoomPartition;
struct HostedRoom;

// Allows `rate` events a second with bursts of up to `burst`; a rate of 0 allows everything.
struct TokenBucket {
    double tokens = 0;
    std::int64_t lastMs = 0;
    bool Take(double rate, double burst, std::int64_t nowMs);
};

struct RoomSession {
    SessionId id = 0;
    std::int64_t openedMs = 0;
    std::int64_t lastHeardMs = 0;
    std::string address;  // the link's network address without its port; "" when unknown
    bool authenticated = false;
    std::string userId;
    std::string nickName;
    RoomPartition* partition = nullptr;
    bool inLobby = false;
    HostedRoom* room = nullptr;
    int actor = 0;
    bool asking = false;  // a create or join waits for the cluster's directory
    TokenBucket events;
    TokenBucket requests;
};

struct RoomMember {
    int actor = 0;
    std::string userId;
    std::string nickName;
    SessionId session = 0;  // 0 while inactive
    std::int64_t inactiveSinceMs = 0;
    bool active() const { return session != 0; }
};

struct HostedRoom {
    std::string name;
    std::string creator;  // the user id that created it; counted against that user's rooms
    RoomPartition* partition = nullptr;
    std::uint64_t order = 0;  // creation order: join-random fills the oldest room first
    RoomProperties properties;
    std::vector<std::string> lobbyProperties;
    int maxPlayers = 0;  // as asked; 0 = the server's own maximum
    int seatLimit = 0;   // what is enforced
    int playerTtlMs = 0;
    int emptyRoomTtlMs = 0;
    bool publishUserId = false;
    bool open = true;
    bool visible = true;
    int nextActor = 1;                // actor numbers are never reused in a room
    std::vector<RoomMember> members;  // ordered by actor number
    int masterActor = 0;              // 0 while no member is active
    std::int64_t emptySinceMs = -1;   // when the last active member went; -1 while one is active

    RoomMember* FindActor(int actor);
    RoomMember* FindUser(const std::string& userId);
    int ActiveCount() const;
    int LowestActiveActor() const;
    bool Full() const { return static_cast<int>(members.size()) >= seatLimit; }
    // Listed in the lobby and found by join-random. A hidden room (a private room is made
    // hidden) is reached only by its name.
    bool Listable() const { return open && visible && !Full(); }
};

// A room of another node of a cluster, as that node last told this one.
struct OtherNodeRoom {
    std::string node;
    roompb::RoomInfo info;     // as the lobby lists it; empty once it is not listed
    bool listed = false;       // false: it went or stopped being listable
    std::int64_t heardMs = 0;  // when it stopped being listed
};

// Clients meet only inside one partition: the same application id, application version and
// game version.
struct RoomPartition {
    std::string key;
    std::unordered_map<std::string, std::unique_ptr<HostedRoom>> rooms;
    std::map<std::uint64_t, HostedRoom*> byAge;
    std::vector<SessionId> lobby;            // sessions in the default lobby
    std::set<std::string> listed;            // room names the lobby was last told are listed
    std::set<std::string> lobbyChanges;      // rooms to report to the lobby at the next tick
    std::set<std::string> directoryChanges;  // rooms to report to a cluster's directory
    // Other nodes' rooms, as heard from them or read with a full list. One that went is kept
    // a little while, so that a full list read from the directory before it went does not
    // bring it back.
    std::unordered_map<std::string, OtherNodeRoom> others;
    std::deque<std::pair<std::int64_t, std::string>> othersGone;  // when, oldest first
};

}  // namespace tumbora::server
