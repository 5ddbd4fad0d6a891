#include "server/cluster/ClusterRooms.hpp"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

namespace tumbora::server::cluster {
namespace {

using Answer = RoomDirectory::Answer;

// Reserves a new room's name for the node chosen to host it, unless a live node hosts a room of
// that name. The reservation is not joinable (open 0) and lapses unless the room is made.
// KEYS: room, claims. ARGV: lease prefix, node, lifetime ms.
constexpr const char* kReserve = R"lua(
local node = redis.call('HGET', KEYS[1], 'node')
if node and redis.call('EXISTS', ARGV[1] .. node) == 1 then return 0 end
redis.call('DEL', KEYS[1], KEYS[2])
redis.call('HSET', KEYS[1], 'node', ARGV[2], 'limit', '0', 'taken', '0', 'open', '0')
redis.call('PEXPIRE', KEYS[1], ARGV[3])
return 1
)lua";

// The seat-claim rule, shared by both claim scripts: expired claims go, a user's own claim is
// renewed, and a new one is taken only while taken seats and live claims leave one free.
constexpr const char* kClaimFunction = R"lua(
local function claim(roomKey, claimsKey, user, lifetime)
  local f = redis.call('HMGET', roomKey, 'limit', 'taken')
  local t = redis.call('TIME')
  local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
  redis.call('ZREMRANGEBYSCORE', claimsKey, '-inf', now)
  if not redis.call('ZSCORE', claimsKey, user) then
    if tonumber(f[2]) + redis.call('ZCARD', claimsKey) >= tonumber(f[1]) then return false end
  end
  redis.call('ZADD', claimsKey, now + lifetime, user)
  redis.call('PEXPIRE', claimsKey, 2 * lifetime)
  return true
end
)lua";

// A seat in one room by its name. KEYS: room, claims. ARGV: lease prefix, user, lifetime ms.
// Returns {answer, node}.
constexpr const char* kClaim = R"lua(
local node = redis.call('HGET', KEYS[1], 'node')
if not node or redis.call('EXISTS', ARGV[1] .. node) == 0 then return {'none'} end
if redis.call('HGET', KEYS[1], 'open') ~= '1' then return {'closed', node} end
if not claim(KEYS[1], KEYS[2], ARGV[2], tonumber(ARGV[3])) then return {'full', node} end
return {'ok', node}
)lua";

// A seat in the oldest listed room whose lobby-listed values hold every expected one.
// KEYS: open. ARGV: room prefix, claims prefix, lease prefix, user, lifetime ms, max players
// (0: any), then pairs of property name and encoded value. Returns {answer, room, node}.
constexpr const char* kRandom = R"lua(
local names = redis.call('ZRANGE', KEYS[1], 0, 199)
for _, name in ipairs(names) do
  local roomKey = ARGV[1] .. name
  local f = redis.call('HMGET', roomKey, 'node', 'open', 'maxp')
  if f[1] and f[2] == '1' and redis.call('EXISTS', ARGV[3] .. f[1]) == 1 and
     (ARGV[6] == '0' or f[3] == ARGV[6]) then
    local match = true
    for i = 7, #ARGV, 2 do
      if redis.call('HGET', roomKey, 'p:' .. ARGV[i]) ~= ARGV[i + 1] then
        match = false
        break
      end
    end
    if match and claim(roomKey, ARGV[2] .. name, ARGV[4], tonumber(ARGV[5])) then
      return {'ok', name, f[1]}
    end
  elseif not f[1] then
    redis.call('ZREM', KEYS[1], name)
  end
end
return {'none'}
)lua";

// The nodes and infos of the oldest listed rooms on live nodes, {node, info, node, info...}.
// KEYS: open. ARGV: room prefix, lease prefix, how many.
constexpr const char* kList = R"lua(
local names = redis.call('ZRANGE', KEYS[1], 0, tonumber(ARGV[3]) - 1)
local out = {}
for _, name in ipairs(names) do
  local f = redis.call('HMGET', ARGV[1] .. name, 'node', 'info')
  if f[1] and f[2] and redis.call('EXISTS', ARGV[2] .. f[1]) == 1 then
    table.insert(out, f[1])
    table.insert(out, f[2])
  end
end
return out
)lua";

// What a node tells the others' lobbies of one of its rooms: "L" (listed) or "R" (not), the
// partition key's length, a newline, the key, then the room's info as the lobby lists it (its
// name alone when not listed, so a hidden room's name never travels).
constexpr const char* kLobbyKind = "lobby.room";
constexpr const char* kLobbyResetKind = "lobby.reset";  // a node starting: it lists nothing yet

std::string LobbyNews(const std::string& partition, const roompb::RoomInfo& info, bool listed) {
    std::string body = listed ? "L" : "R";
    body += std::to_string(partition.size());
    body += '\n';
    body += partition;
    info.AppendToString(&body);
    return body;
}

struct HeardRoom {
    std::string partition;
    roompb::RoomInfo info;
    bool listed = false;
};

std::optional<HeardRoom> ReadLobbyNews(std::string_view body) {
    if (body.empty() || (body[0] != 'L' && body[0] != 'R')) return std::nullopt;
    const auto cut = body.find('\n');
    if (cut == std::string_view::npos) return std::nullopt;
    std::size_t size = 0;
    const auto digits = body.substr(1, cut - 1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (ec != std::errc() || end != digits.data() + digits.size() || size > body.size() - cut - 1)
        return std::nullopt;
    HeardRoom heard;
    heard.listed = body[0] == 'L';
    heard.partition = std::string(body.substr(cut + 1, size));
    const auto info = body.substr(cut + 1 + size);
    if (!heard.info.ParseFromArray(info.data(), static_cast<int>(info.size())) ||
        heard.info.name().empty())
        return std::nullopt;
    return heard;
}

// Forgets a node's rooms, unless it holds a lease again (or `force`: the node itself, starting).
// KEYS: noderooms, nodes. ARGV: key prefix, node, lease key, force.
constexpr const char* kForget = R"lua(
if ARGV[4] ~= '1' and redis.call('EXISTS', ARGV[3]) == 1 then return -1 end
local rooms = redis.call('SMEMBERS', KEYS[1])
for _, r in ipairs(rooms) do
  local at = string.find(r, ':', 1, true)
  if at then
    local p = string.sub(r, 1, at - 1)
    local name = string.sub(r, at + 1)
    local roomKey = ARGV[1] .. 'room:' .. p .. ':' .. name
    if redis.call('HGET', roomKey, 'node') == ARGV[2] then
      redis.call('DEL', roomKey, ARGV[1] .. 'claims:' .. p .. ':' .. name)
    end
    redis.call('ZREM', ARGV[1] .. 'open:' .. p, name)
  end
end
redis.call('DEL', KEYS[1])
if ARGV[4] ~= '1' then redis.call('SREM', KEYS[2], ARGV[2]) end
return #rooms
)lua";

std::string Hex(const unsigned char* bytes, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::string Sha256Hex(std::string_view text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return Hex(digest, sizeof digest);
}

// What a reply array's element says, or "" when it is not there.
std::string Element(const RedisReply& r, std::size_t i) {
    if (r.type != RedisReply::Type::Array || i >= r.elements.size()) return {};
    const auto& e = r.elements[i];
    return e.type == RedisReply::Type::String || e.type == RedisReply::Type::Status ? e.text : "";
}

}  // namespace

std::string NodeLease::ToJson() const {
    nlohmann::json j{
        {"id", id},       {"host", host},   {"http_port", httpPort}, {"room_ports", roomPorts},
        {"rooms", rooms}, {"users", users}, {"draining", draining}};
    return j.dump();
}

std::optional<NodeLease> NodeLease::FromJson(std::string_view text) {
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    try {
        NodeLease n;
        n.id = j.at("id").get<std::string>();
        n.host = j.at("host").get<std::string>();
        n.httpPort = j.at("http_port").get<std::uint16_t>();
        n.roomPorts = j.at("room_ports").get<std::vector<std::uint16_t>>();
        n.rooms = j.at("rooms").get<std::uint64_t>();
        n.users = j.at("users").get<std::uint64_t>();
        n.draining = j.at("draining").get<bool>();
        if (n.id.empty() || n.host.empty() || n.roomPorts.empty()) return std::nullopt;
        return n;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

ClusterRooms::ClusterRooms(ClusterBus& bus, ClusterRoomsSettings settings,
                           std::function<NodeLease()> self, std::shared_ptr<spdlog::logger> log)
    : bus_(bus),
      settings_(std::move(settings)),
      self_(std::move(self)),
      log_(std::move(log)),
      tickets_(settings_.secret, "room-ticket") {}

void ClusterRooms::Register() {
    bus_.Every(settings_.renew, [this](RedisConnection& redis) { Renew(redis); });
}

std::string ClusterRooms::LeaseJson() const {
    NodeLease self = self_();
    self.id = bus_.nodeId();
    self.draining = draining_;
    return self.ToJson();
}

void ClusterRooms::ServeLobby(RoomCore& core, ClusterBus::Post post) {
    bus_.On(kLobbyKind, [this, &core](std::string_view from, std::string_view body) {
        auto heard = ReadLobbyNews(body);
        if (!heard) return;
        ++counters_.lobbyUpdatesHeard;
        core.OtherNodeRoomChanged(std::string(from), heard->partition, heard->info, heard->listed);
    });
    // A node that starts under the id of one that died may do so before that one's lease
    // lapsed: what the others list from that id is not this node's. Said before anything else
    // the node broadcasts, so it comes first.
    bus_.On(kLobbyResetKind, [&core](std::string_view from, std::string_view) {
        core.OtherNodesGone({std::string(from)});
    });
    bus_.Broadcast(kLobbyResetKind, "");
    // Each time after the leases were read: the nodes that were live at the last look and are
    // not now lost their lease, and the directory forgets their rooms.
    bus_.Every(settings_.renew, [this, &core, post = std::move(post)](RedisConnection&) {
        std::set<std::string> live;
        for (const auto& n : Nodes())
            live.insert(n.id);
        std::vector<std::string> gone;
        for (const auto& id : lobbyNodes_)
            if (!live.count(id)) gone.push_back(id);
        lobbyNodes_ = std::move(live);
        if (!gone.empty()) post([&core, gone = std::move(gone)] { core.OtherNodesGone(gone); });
    });
}

std::string ClusterRooms::LeasePrefix() const {
    return bus_.Key({"lease", ""});
}

// The partition key holds separators and versions: a digest keeps the keys plain.
std::string ClusterRooms::Digest(const std::string& partition) const {
    return Sha256Hex(partition).substr(0, 16);
}

std::string ClusterRooms::RoomKey(const std::string& p, const std::string& name) const {
    return bus_.Key({"room", p, name});
}

std::string ClusterRooms::ClaimsKey(const std::string& p, const std::string& name) const {
    return bus_.Key({"claims", p, name});
}

// On the bus thread: everyone's lease, and a clean-up after the nodes whose lease lapsed.
void ClusterRooms::Renew(RedisConnection& redis) {
    const std::string me = bus_.nodeId();
    const std::string nodesKey = bus_.Key({"nodes"});
    if (!cleanedOwn_) {
        // A node starting under the id of one that died: what that one left is not ours.
        redis
            .Command({"EVAL", kForget, "2", bus_.Key({"noderooms", me}), nodesKey, bus_.Key({""}),
                      me, bus_.Key({"lease", me}), "1"})
            .Integer();
        cleanedOwn_ = true;
    }
    const auto renewed = redis.Pipeline({{"SADD", nodesKey, me}, {"SMEMBERS", nodesKey}});
    std::vector<std::string> ids;
    for (const auto& e : renewed[1].elements)
        ids.push_back(e.text);
    std::vector<std::vector<std::string>> gets;
    for (const auto& id : ids)
        gets.push_back({"GET", bus_.Key({"lease", id})});
    const auto leases = gets.empty() ? std::vector<RedisReply>{} : redis.Pipeline(gets);
    std::vector<NodeLease> live;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (leases[i].nil()) {
            // Lapsed: its rooms leave the directory (unless it came back meanwhile).
            const auto forgotten =
                redis.Command({"EVAL", kForget, "2", bus_.Key({"noderooms", ids[i]}), nodesKey,
                               bus_.Key({""}), ids[i], bus_.Key({"lease", ids[i]}), "0"});
            if (!forgotten.error() && forgotten.integer >= 0) {
                ++counters_.nodesForgotten;
                if (log_)
                    log_->warn("cluster: node {} lost its lease; its {} rooms are forgotten",
                               ids[i], forgotten.integer);
            }
            continue;
        }
        if (auto lease = NodeLease::FromJson(leases[i].text)) live.push_back(std::move(*lease));
    }
    std::sort(live.begin(), live.end(),
              [](const NodeLease& a, const NodeLease& b) { return a.id < b.id; });
    std::lock_guard lock(mutex_);
    nodes_ = std::move(live);
    placedSince_.clear();
}

std::vector<NodeLease> ClusterRooms::Nodes() const {
    std::lock_guard lock(mutex_);
    return nodes_;
}

std::string ClusterRooms::ViewJson() const {
    nlohmann::json nodes = nlohmann::json::array();
    std::uint64_t rooms = 0, users = 0;
    for (const auto& n : Nodes()) {
        nodes.push_back(nlohmann::json::parse(n.ToJson()));
        rooms += n.rooms;
        users += n.users;
    }
    return nlohmann::json{
        {"node", bus_.nodeId()}, {"nodes", nodes}, {"rooms", rooms}, {"users", users}}
        .dump();
}

std::string ClusterRooms::Ticket(const std::string& userId, const std::string& room) const {
    return tickets_.Issue(Sha256Hex(userId + '\x1f' + room).substr(0, 48),
                          settings_.now() + settings_.ticketLifetimeMs);
}

bool ClusterRooms::TicketHolds(const std::string& userId, const std::string& roomName,
                               const std::string& ticket) const {
    const auto subject = tickets_.Check(ticket, settings_.now());
    return subject && *subject == Sha256Hex(userId + '\x1f' + roomName).substr(0, 48);
}

RoomDirectory::Placed ClusterRooms::SeatOn(const std::string& node, const std::string& room,
                                           const std::string& userId) {
    Placed placed;
    placed.roomName = room;
    if (node == bus_.nodeId()) {
        placed.answer = Answer::Here;
        return placed;
    }
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(nodes_.begin(), nodes_.end(),
                                 [&](const NodeLease& n) { return n.id == node; });
    if (it == nodes_.end()) {
        // Not yet among the leases this node read: asked again, it will be.
        placed.answer = Answer::Failed;
        return placed;
    }
    // A room's members sent there share one port of the node (rooms spread over its ports):
    // their events then come in on one thread, in the same pass, and each goes out to them in
    // shared datagrams from one copy.
    const std::size_t port = std::hash<std::string>{}(room) % it->roomPorts.size();
    placed.answer = Answer::There;
    placed.address = it->host + ":" + std::to_string(it->roomPorts[port]);
    placed.ticket = Ticket(userId, room);
    return placed;
}

void ClusterRooms::PlaceRoom(const std::string& partition, const std::string& name,
                             const std::string& userId, Done done) {
    std::string target;
    bool known = false;
    {
        std::lock_guard lock(mutex_);
        known = !nodes_.empty();
        std::uint64_t best = 0;
        for (const auto& n : nodes_) {
            const bool self = n.id == bus_.nodeId();
            if (self ? draining_.load() : n.draining) continue;
            const std::uint64_t load = n.rooms + placedSince_[n.id];
            if (target.empty() || load < best) {
                target = n.id;
                best = load;
            }
        }
        if (!target.empty()) ++placedSince_[target];
    }
    // Before the first leases were read this node knows only itself.
    if (!known && !draining_) target = bus_.nodeId();
    if (target.empty()) {
        Placed none;
        none.answer = Answer::NoNode;
        return done(none);
    }
    const std::string p = Digest(partition);
    bus_.Ask(
        {{"EVAL", kReserve, "2", RoomKey(p, name), ClaimsKey(p, name), LeasePrefix(), target,
          std::to_string(settings_.ticketLifetimeMs)}},
        [this, target, name, userId, done = std::move(done)](ClusterBus::Replies replies) {
            Placed placed;
            if (!replies || (*replies)[0].error()) {
                ++counters_.unanswered;
            } else if ((*replies)[0].integer == 0) {
                placed.answer = Answer::Taken;
            } else {
                placed = SeatOn(target, name, userId);
                ++(placed.answer == Answer::Here ? counters_.placedHere : counters_.placedAway);
            }
            done(placed);
        });
}

void ClusterRooms::ClaimSeat(const std::string& partition, const std::string& name,
                             const std::string& userId, Done done) {
    const std::string p = Digest(partition);
    bus_.Ask(
        {{"EVAL", std::string(kClaimFunction) + kClaim, "2", RoomKey(p, name), ClaimsKey(p, name),
          LeasePrefix(), userId, std::to_string(settings_.claimLifetimeMs)}},
        [this, name, userId, done = std::move(done)](ClusterBus::Replies replies) {
            Placed placed;
            if (!replies || (*replies)[0].error()) {
                ++counters_.unanswered;
                return done(placed);
            }
            const std::string answer = Element((*replies)[0], 0);
            if (answer == "ok") {
                placed = SeatOn(Element((*replies)[0], 1), name, userId);
                ++(placed.answer == Answer::Here ? counters_.seatsHere : counters_.seatsAway);
            } else if (answer == "full") {
                ++counters_.refusedFull;
                placed.answer = Answer::Full;
            } else {
                placed.answer = answer == "closed" ? Answer::Closed : Answer::None;
            }
            done(placed);
        });
}

void ClusterRooms::ClaimRandom(const std::string& partition, const std::string& userId,
                               const roompb::JoinRandomRoom& request, Done done) {
    const std::string p = Digest(partition);
    std::vector<std::string> command{"EVAL",
                                     std::string(kClaimFunction) + kRandom,
                                     "1",
                                     bus_.Key({"open", p}),
                                     bus_.Key({"room", p, ""}),
                                     bus_.Key({"claims", p, ""}),
                                     LeasePrefix(),
                                     userId,
                                     std::to_string(settings_.claimLifetimeMs),
                                     std::to_string(request.expected_max_players())};
    // In name order, so equal requests are equal commands.
    std::map<std::string, std::string> expected;
    for (const auto& [key, value] : request.expected_properties())
        expected[key] = value.SerializeAsString();
    for (auto& [key, value] : expected) {
        command.push_back(key);
        command.push_back(std::move(value));
    }
    bus_.Ask({std::move(command)},
             [this, userId, done = std::move(done)](ClusterBus::Replies replies) {
                 Placed placed;
                 if (!replies || (*replies)[0].error()) {
                     ++counters_.unanswered;
                     return done(placed);
                 }
                 if (Element((*replies)[0], 0) != "ok") {
                     placed.answer = Answer::None;
                     return done(placed);
                 }
                 placed = SeatOn(Element((*replies)[0], 2), Element((*replies)[0], 1), userId);
                 ++(placed.answer == Answer::Here ? counters_.seatsHere : counters_.seatsAway);
                 done(placed);
             });
}

void ClusterRooms::FindRoom(const std::string& partition, const std::string& name,
                            std::function<void(std::optional<roompb::RoomInfo>)> done) {
    const std::string p = Digest(partition);
    bus_.Ask({{"HMGET", RoomKey(p, name), "node", "info"}},
             [this, done = std::move(done)](ClusterBus::Replies replies) {
                 if (!replies) {
                     ++counters_.unanswered;
                     return done(std::nullopt);
                 }
                 const std::string node = Element((*replies)[0], 0);
                 const std::string info = Element((*replies)[0], 1);
                 const auto nodes = Nodes();
                 const bool live = std::any_of(nodes.begin(), nodes.end(),
                                               [&](const NodeLease& n) { return n.id == node; });
                 roompb::RoomInfo parsed;
                 if (!live || info.empty() || !parsed.ParseFromString(info))
                     return done(std::nullopt);
                 done(std::move(parsed));
             });
}

void ClusterRooms::ListRooms(const std::string& partition, std::size_t max,
                             std::function<void(std::vector<ListedRoom>)> done) {
    const std::string p = Digest(partition);
    bus_.Ask({{"EVAL", kList, "1", bus_.Key({"open", p}), bus_.Key({"room", p, ""}), LeasePrefix(),
               std::to_string(max)}},
             [this, done = std::move(done)](ClusterBus::Replies replies) {
                 std::vector<ListedRoom> rooms;
                 if (!replies || (*replies)[0].error()) {
                     ++counters_.unanswered;  // the lobby gets this node's rooms alone
                     return done(rooms);
                 }
                 const auto& e = (*replies)[0].elements;
                 for (std::size_t i = 0; i + 1 < e.size(); i += 2) {
                     ListedRoom room;
                     room.node = e[i].text;
                     if (room.info.ParseFromString(e[i + 1].text)) rooms.push_back(std::move(room));
                 }
                 done(std::move(rooms));
             });
}

void ClusterRooms::RoomChanged(const std::string& partition, const HostedRoom& room,
                               const roompb::RoomInfo& info, bool listed) {
    const std::string p = Digest(partition);
    const std::string key = RoomKey(p, room.name);
    std::vector<std::string> hset{"HSET",  key,
                                  "node",  bus_.nodeId(),
                                  "limit", std::to_string(room.seatLimit),
                                  "taken", std::to_string(room.members.size()),
                                  "open",  room.open ? "1" : "0",
                                  "maxp",  std::to_string(room.maxPlayers),
                                  "info",  info.SerializeAsString()};
    for (const auto& name : room.lobbyProperties)
        if (auto it = room.properties.find(name); it != room.properties.end()) {
            hset.push_back("p:" + name);
            hset.push_back(it->second.SerializeAsString());
        }
    // The members' claims turn into taken seats in the same step, so no seat counts twice or
    // not at all.
    std::vector<std::string> unclaim{"ZREM", ClaimsKey(p, room.name)};
    for (const auto& m : room.members)
        unclaim.push_back(m.userId);
    std::vector<std::vector<std::string>> commands{{"MULTI"}, std::move(hset), {"PERSIST", key}};
    if (unclaim.size() > 2) commands.push_back(std::move(unclaim));
    if (listed)
        // Scored when first listed: join-random fills the oldest room of the cluster first.
        commands.push_back(
            {"ZADD", bus_.Key({"open", p}), "NX", std::to_string(settings_.now()), room.name});
    else
        commands.push_back({"ZREM", bus_.Key({"open", p}), room.name});
    commands.push_back({"SADD", bus_.Key({"noderooms", bus_.nodeId()}), p + ":" + room.name});
    commands.push_back({"EXEC"});
    bus_.Ask(std::move(commands));
    // The other nodes' lobbies, after the directory (the bus keeps the order): a room that
    // stops being listed is told once, and one never listed not at all.
    const std::string announced = p + ":" + room.name;
    if (listed) {
        announced_.insert(announced);
        bus_.Broadcast(kLobbyKind, LobbyNews(partition, info, true));
    } else if (announced_.erase(announced)) {
        roompb::RoomInfo gone;
        gone.set_name(room.name);
        bus_.Broadcast(kLobbyKind, LobbyNews(partition, gone, false));
    }
}

void ClusterRooms::RoomRemoved(const std::string& partition, const std::string& name) {
    const std::string p = Digest(partition);
    bus_.Ask({{"MULTI"},
              {"DEL", RoomKey(p, name), ClaimsKey(p, name)},
              {"ZREM", bus_.Key({"open", p}), name},
              {"SREM", bus_.Key({"noderooms", bus_.nodeId()}), p + ":" + name},
              {"EXEC"}});
    if (announced_.erase(p + ":" + name)) {
        roompb::RoomInfo gone;
        gone.set_name(name);
        bus_.Broadcast(kLobbyKind, LobbyNews(partition, gone, false));
    }
}

}  // namespace tumbora::server::cluster
