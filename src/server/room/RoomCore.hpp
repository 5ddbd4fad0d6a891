#pragma once
// The room service's core: sessions authenticated with a back-end token, the default lobby and its
// room lists, matchmaking, rooms with members, master role and time-to-live values, and events
// relayed between members. It knows no transport: requests arrive decoded, replies leave through
// an outbox, and time is given with every call, so the same core runs on the in-memory links of
// the simulation and on the network in the server.
#include <spdlog/logger.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "server/auth/TokenVerifier.hpp"
#include "server/room/RoomModel.hpp"

namespace tumbora::server {

class RoomOutbox {
  public:
    virtual ~RoomOutbox() = default;
    // Sends one frame to every session in `to`, in that order.
    virtual void Deliver(std::span<const SessionId> to, const roompb::RoomServerFrame& frame) = 0;
    // Ends the session's link once what was delivered to it has gone out.
    virtual void Close(SessionId session) = 0;
};

// Where the rooms of a cluster of nodes live. A core given one places new rooms on the nodes
// through it, claims every new seat through it (a room on one node is also joined from the
// others, so only a claim in the shared directory keeps the seats to what the room holds), and
// tells it what changed in its own rooms. Answers come later, on the core's loop.
class RoomDirectory {
  public:
    enum class Answer { Here, There, None, Full, Closed, Taken, NoNode, Failed };
    struct Placed {
        Answer answer = Answer::Failed;  // Here, There (address and ticket), Taken, NoNode, Failed
        std::string roomName;            // the room a seat was claimed in (join-random)
        std::string address;             // the node's room address, for There
        std::string ticket;              // for this user and room, for There
    };
    using Done = std::function<void(Placed)>;
    virtual ~RoomDirectory() = default;
    // A new room of this name, on the least-loaded node that takes new rooms.
    virtual void PlaceRoom(const std::string& partition, const std::string& name,
                           const std::string& userId, Done done) = 0;
    // A seat in the room of this name, wherever it lives: Here, There, None, Full or Closed.
    virtual void ClaimSeat(const std::string& partition, const std::string& name,
                           const std::string& userId, Done done) = 0;
    // A seat in the oldest listed room that matches: Here, There or None.
    virtual void ClaimRandom(const std::string& partition, const std::string& userId,
                             const roompb::JoinRandomRoom& request, Done done) = 0;
    // The room of this name on any node, as the lobby lists it; nullopt when there is none.
    virtual void FindRoom(const std::string& partition, const std::string& name,
                          std::function<void(std::optional<roompb::RoomInfo>)> done) = 0;
    // Up to `max` rooms join-random may pick, on any node, oldest first, as the lobby lists them,
    // each with its node.
    struct ListedRoom {
        std::string node;
        roompb::RoomInfo info;
    };
    virtual void ListRooms(const std::string& partition, std::size_t max,
                           std::function<void(std::vector<ListedRoom>)> done) = 0;
    // True when another node gave this ticket for this user and room, and it has not expired.
    virtual bool TicketHolds(const std::string& userId, const std::string& roomName,
                             const std::string& ticket) const = 0;
    // A room of this node changed (made, members, flags) or went. `listed`: join-random may
    // pick it.
    virtual void RoomChanged(const std::string& partition, const HostedRoom& room,
                             const roompb::RoomInfo& info, bool listed) = 0;
    virtual void RoomRemoved(const std::string& partition, const std::string& name) = 0;
    // A node that drains takes no new rooms and lists none for join-random.
    virtual bool Draining() const = 0;
};

// The per-account limits as the other nodes of a cluster share them; a core without one counts
// its own sessions only.
class RoomAccountLimits {
  public:
    virtual ~RoomAccountLimits() = default;
    // An authenticated session of the account began or ended here.
    virtual void SessionBegan(const std::string& userId, SessionId session) = 0;
    virtual void SessionEnded(const std::string& userId, SessionId session) = 0;
    // A try at a room name: whether the account's tries across the nodes allow it, and the try,
    // counted once this core's own budgets allowed it too.
    virtual bool CodeTryAllowed(const std::string& userId, std::int64_t nowMs) = 0;
    virtual void CodeTried(const std::string& userId, std::int64_t nowMs) = 0;
};

struct RoomCoreConfig {
    std::vector<std::string> applicationIds;  // accepted application ids; empty: any
    std::vector<std::string> regions;         // accepted regions; empty: any
    std::size_t maxSessions = 10000;          // authenticated sessions at once
    std::size_t maxSessionsPerUser = 4;       // of one account at once
    std::size_t maxRooms = 5000;
    std::size_t maxRoomsPerUser = 8;  // rooms one account created that still exist, empty or not
    int maxMembersPerRoom = 16;
    std::size_t maxEventContentBytes = 4096;
    double eventsPerSecond = 60;  // per session; 0: no limit
    double eventBurst = 120;
    double requestsPerSecond = 30;  // lobby, room and flag requests per session; 0: no limit
    double requestBurst = 60;
    // Rooms looked up, joined or created by a name the caller gives: per account and per network
    // address, so room codes cannot be guessed quickly from many sessions. 0: no limit.
    double codeTriesPerSecond = 1;
    double codeTryBurst = 10;
    double codeTriesPerAddressPerSecond = 4;
    double codeTryBurstPerAddress = 40;
    // A full lobby list holds at most this many rooms (the oldest) and this many bytes, so that
    // a lobby join costs the server little whatever the number of rooms; updates past the byte
    // budget go out in several frames.
    std::size_t maxListedRooms = 100;
    std::size_t lobbyFrameBudgetBytes = 32 * 1024;
    std::int64_t sessionTimeoutMs = 10000;  // silence after which a session is dropped, and the
                                            // time a new link has to authenticate
    int maxPlayerTtlMs = 24 * 3600 * 1000;
    int maxEmptyRoomTtlMs = 300000;
    std::int64_t scanIntervalMs = 100;  // how often time-outs and time-to-live values are checked
    std::uint64_t seed = 0;             // for the names the service gives rooms
    // The game takes a member's nick name for its player id: members are then shown under their
    // authenticated user id, whatever nick name the client asks for, so none can pose as another.
    bool nickNamesAreUserIds = true;
};

class RoomCore {
  public:
    RoomCore(RoomCoreConfig config, const TokenVerifier& verifier, RoomOutbox& outbox,
             std::shared_ptr<spdlog::logger> log = nullptr);
    ~RoomCore();
    RoomCore(const RoomCore&) = delete;
    RoomCore& operator=(const RoomCore&) = delete;

    // A link came up; it must authenticate before anything else. `address` is where it comes
    // from ("host:port" or "host"; "" when unknown), for the limits per address.
    void Open(SessionId session, std::int64_t nowMs, std::string_view address = {});
    void Receive(SessionId session, const roompb::RoomClientFrame& frame, std::int64_t nowMs);
    // Bytes from the session that are not a frame: the session is dropped.
    void Malformed(SessionId session, std::int64_t nowMs);
    // The link went away (closed by the far side or lost): a member in a room becomes inactive.
    void Closed(SessionId session, std::int64_t nowMs);
    // Time-outs, time-to-live values and lobby updates.
    void Tick(std::int64_t nowMs);

    std::size_t SessionCount() const { return sessions_.size(); }
    // Accounts with something held here: a session, a room, or a budget still refilling.
    std::size_t AccountsHeld() const { return users_.size(); }
    bool Authenticated(SessionId id) const {
        auto it = sessions_.find(id);
        return it != sessions_.end() && it->second.authenticated;
    }
    std::size_t RoomCount() const { return roomCount_; }
    // True when the user holds a seat (active or kept for its time-to-live) in a room of this
    // name, in any partition: what the video service asks before letting it into the room's
    // channel.
    bool HasSeat(std::string_view userId, std::string_view roomName) const;
    const RoomCoreConfig& config() const { return config_; }
    // Makes this core one node of a cluster (before the first session; null: alone).
    void SetDirectory(RoomDirectory* directory) { directory_ = directory; }
    // Tells the directory about every room again at the next tick (a drain began, or the
    // directory lost what it held).
    void ReportAllRooms();

    // The limits shared across nodes (set before the first session; null: this core's own).
    void SetAccountLimits(RoomAccountLimits* limits) { limits_ = limits; }
    // The account's sessions across the nodes are past its limit: this one, the newest, goes
    // as one refused at its start would. Nothing when it already went.
    void DropOverAccountLimit(SessionId session, const std::string& userId, std::int64_t nowMs);
    // The authenticated sessions of each account here.
    std::vector<std::pair<std::string, std::size_t>> SessionsPerAccount() const;

    // A room of another node of the cluster changed or went, as that node tells (`listed`: its
    // lobby lists it; `info` then as the lobby shows it). The lobby of the partition hears it at
    // the next tick, as for this node's rooms; a room of this node of the same name wins.
    // Nothing for a partition no session here ever used: its first lobby join reads the
    // directory.
    void OtherNodeRoomChanged(const std::string& node, const std::string& partition,
                              const roompb::RoomInfo& info, bool listed);
    // These nodes lost their lease: the lobbies here hear that their rooms went.
    void OtherNodesGone(const std::vector<std::string>& nodes);

  private:
    using Frame = roompb::RoomClientFrame;

    // sessions (RoomCore.cpp)
    RoomSession* FindSession(SessionId id);
    void Authenticate(RoomSession& s, const roompb::Authenticate& a, std::int64_t nowMs);
    void Drop(RoomSession& s, roompb::DisconnectReason reason, const std::string& message,
              std::int64_t nowMs);
    void Forget(RoomSession& s, std::int64_t nowMs);
    RoomPartition& PartitionFor(const std::string& key);
    void Send(SessionId to, const roompb::RoomServerFrame& frame);
    void SendToActive(const HostedRoom& room, SessionId except,
                      const roompb::RoomServerFrame& frame);
    void Fail(SessionId to, std::uint32_t requestId, roompb::RoomError error,
              const std::string& message);
    void ScanSessions(std::int64_t nowMs);
    // Queues the session's next look for its time-outs.
    void CheckSessionBy(const RoomSession& s);

    // membership (RoomMembership.cpp)
    void CreateRoom(RoomSession& s, std::uint32_t requestId, const roompb::CreateRoom& c,
                    std::int64_t nowMs);
    void JoinRoom(RoomSession& s, std::uint32_t requestId, const roompb::JoinRoom& j,
                  std::int64_t nowMs);
    void JoinRandom(RoomSession& s, std::uint32_t requestId, const roompb::JoinRandomRoom& j);
    void MakeRoom(RoomSession& s, std::uint32_t requestId, const roompb::CreateRoom& c,
                  const std::string& name);
    // What a cluster's directory answered, for the session that asked (if it is still here).
    void OnPlaced(SessionId id, std::uint32_t requestId, const roompb::RoomClientFrame& asked,
                  const RoomDirectory::Placed& placed, std::int64_t nowMs);
    void SeatHere(RoomSession& s, std::uint32_t requestId, const std::string& name,
                  const std::string& nickName, bool random, std::int64_t nowMs);
    void ReportToDirectory();
    void FindRoom(RoomSession& s, std::uint32_t requestId, const roompb::FindRoom& f,
                  std::int64_t nowMs);
    // Takes one try at a room name from the account's and the address's budgets.
    bool TakeCodeTry(const RoomSession& s, std::int64_t nowMs);
    void ForgetIdleUsers(std::int64_t nowMs);
    void Seat(RoomSession& s, HostedRoom& room, std::uint32_t requestId, bool created,
              const std::string& nickName);
    void Reseat(RoomSession& s, HostedRoom& room, RoomMember& m, std::uint32_t requestId,
                const std::string& nickName, std::int64_t nowMs);
    void Unseat(RoomSession& s, bool becomeInactive, std::int64_t nowMs);
    void MoveMasterIfGone(HostedRoom& room);
    void ExpireRoom(HostedRoom& room, std::int64_t nowMs);
    void RemoveRoom(HostedRoom& room);
    void ScanRooms(std::int64_t nowMs);
    std::string NewRoomName(const RoomPartition& p);
    void FillState(const HostedRoom& room, SessionId receiver, roompb::RoomState& out) const;
    void FillMember(const HostedRoom& room, const RoomMember& m, SessionId receiver,
                    roompb::Member& out) const;
    std::string NickName(const RoomSession& s, const std::string& asked) const;

    // lobby (RoomLobby.cpp)
    void JoinLobby(RoomSession& s);
    void SendRoomList(RoomSession& s, const std::vector<RoomDirectory::ListedRoom>& others);
    void OtherNodeRoomGone(RoomPartition& p, OtherNodeRoom& room, const std::string& name);
    void ForgetGoneOthers(std::int64_t nowMs);
    void LeaveLobby(RoomSession& s, bool tell);
    void LobbyChanged(const HostedRoom& room);
    void FlushLobby(RoomPartition& p);
    HostedRoom* FindRandom(const RoomSession& s, const roompb::JoinRandomRoom& j);
    static void FillInfo(const HostedRoom& room, roompb::RoomInfo& out);

    // in-room requests (RoomEvents.cpp)
    void RaiseEvent(RoomSession& s, std::uint32_t requestId, const roompb::RaiseEvent& e,
                    std::int64_t nowMs);
    void SetFlags(RoomSession& s, std::uint32_t requestId, const roompb::SetRoomFlags& f);

    RoomCoreConfig config_;
    RoomDirectory* directory_ = nullptr;
    std::int64_t lastNowMs_ = 0;  // for directory answers, which come between calls
    RoomAccountLimits* limits_ = nullptr;
    const TokenVerifier& verifier_;
    RoomOutbox& outbox_;
    std::shared_ptr<spdlog::logger> log_;
    std::unordered_map<SessionId, RoomSession> sessions_;
    // When each session must next be looked at for its time-outs, soonest first: never later
    // than it could time out, so a scan reads the few sessions that may have, not all of them.
    using SessionCheck = std::pair<std::int64_t, SessionId>;
    std::priority_queue<SessionCheck, std::vector<SessionCheck>, std::greater<>> sessionChecks_;
    // What each account holds at once, and its budget of tries at room names. Kept while the
    // account has sessions or rooms, or its budget is not yet full again.
    struct UserUse {
        std::size_t sessions = 0;
        std::size_t rooms = 0;
        std::optional<TokenBucket> codeTries;  // from the first try on
    };
    std::unordered_map<std::string, UserUse> users_;
    // Accounts left with no session and no room: the only ones a scan may forget.
    std::unordered_set<std::string> idleUsers_;
    void NoteIfIdle(const std::string& user, const UserUse& use);
    std::unordered_map<std::string, TokenBucket> addressTries_;
    std::unordered_map<std::string, std::unique_ptr<RoomPartition>> partitions_;
    std::size_t authenticated_ = 0;
    std::size_t roomCount_ = 0;
    std::uint64_t roomOrder_ = 0;
    std::uint64_t nameState_;
    std::int64_t nextScanMs_ = 0;
    // Reused for every event, so relaying allocates nothing in the common case.
    roompb::RoomServerFrame eventFrame_;
    std::vector<SessionId> recipients_;
};

}  // namespace tumbora::server
