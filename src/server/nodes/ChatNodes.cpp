#include "server/nodes/ChatNodes.hpp"

#include <charconv>
#include <set>

namespace tumbora::server::nodes {
namespace {

using Replies = cluster::ClusterBus::Replies;

constexpr char kField = '\x1f';  // between the parts of a user's record (never in a user key)
constexpr int kWhereSeconds = 7 * 24 * 3600;

// A new session of a user here: its generation (above every earlier one, and above the time in
// microseconds, so that it stays above what nodes remember when Redis forgot), where the record
// goes, and the record of the session it replaces on another node that still lives (its status
// carries over). Generations go as decimal text: Lua's numbers print short.
constexpr const char* kConnectScript = R"(
local old = redis.call('HGET', KEYS[1], 'node')
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000000 + tonumber(t[2])
local gen = string.format('%.0f', math.max(tonumber(redis.call('HGET', KEYS[1], 'gen') or '0') + 1, now))
local prev = false
if old and old ~= ARGV[1] and redis.call('EXISTS', ARGV[4] .. old) == 1 then
  prev = redis.call('HGET', ARGV[3] .. old, ARGV[2])
end
redis.call('HSET', KEYS[1], 'node', ARGV[1], 'gen', gen)
redis.call('EXPIRE', KEYS[1], ARGV[5])
redis.call('HSET', KEYS[2], ARGV[2], gen .. '\31' .. '0' .. '\31')
redis.call('PEXPIRE', KEYS[2], ARGV[6])
if prev then return {gen, prev} end
return {gen}
)";

// The user's record, written again (a status change, or a rebuild after Redis lost it); 0 when
// a newer session of the user is on another node.
constexpr const char* kWriteScript = R"(
local node = redis.call('HGET', KEYS[1], 'node')
local known = tonumber(redis.call('HGET', KEYS[1], 'gen') or '0')
local mine = tonumber(ARGV[3])
if node and node ~= ARGV[1] and known > mine then return '0' end
local gen = ARGV[3]
if ARGV[7] == '1' then
  local t = redis.call('TIME')
  gen = string.format('%.0f', math.max(known, mine, tonumber(t[1]) * 1000000 + tonumber(t[2])) + 1)
end
if ARGV[7] == '1' or known < mine then redis.call('HSET', KEYS[1], 'gen', gen) end
redis.call('HSET', KEYS[1], 'node', ARGV[1])
redis.call('EXPIRE', KEYS[1], ARGV[4])
redis.call('HSET', KEYS[2], ARGV[2], gen .. '\31' .. ARGV[5] .. '\31' .. ARGV[6])
redis.call('PEXPIRE', KEYS[2], ARGV[8])
return gen
)";

// The session of this generation ended: its record goes, and where points to nothing (the
// generation stays, so later sessions are newer).
constexpr const char* kEndScript = R"(
local rec = redis.call('HGET', KEYS[2], ARGV[2])
if rec and string.sub(rec, 1, #ARGV[3] + 1) == ARGV[3] .. '\31' then
  redis.call('HDEL', KEYS[2], ARGV[2])
end
if redis.call('HGET', KEYS[1], 'node') == ARGV[1] and redis.call('HGET', KEYS[1], 'gen') == ARGV[3] then
  redis.call('HDEL', KEYS[1], 'node')
end
return 1
)";

// Where the user is connected and its record, when its node lives.
constexpr const char* kLookupScript = R"(
local node = redis.call('HGET', KEYS[1], 'node')
if not node or redis.call('EXISTS', ARGV[3] .. node) == 0 then return {} end
local rec = redis.call('HGET', ARGV[1] .. node, ARGV[2])
if not rec then return {} end
return {node, rec}
)";

// The body's first `n - 1` lines and the rest (the free text, which may hold newlines).
std::optional<std::vector<std::string_view>> Split(std::string_view body, std::size_t n) {
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < n) {
        const auto end = body.find('\n');
        if (end == std::string_view::npos) return std::nullopt;
        parts.push_back(body.substr(0, end));
        body.remove_prefix(end + 1);
    }
    parts.push_back(body);
    return parts;
}

template <typename T>
std::optional<T> Number(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string Lines(std::initializer_list<std::string_view> parts) {
    std::string out;
    bool first = true;
    for (const auto p : parts) {
        if (!first) out += '\n';
        out += p;
        first = false;
    }
    return out;
}

// "generation<US>status<US>message"
bool ReadRecord(std::string_view record, std::uint64_t& generation, int& status,
                std::string& message) {
    const auto a = record.find(kField);
    if (a == std::string_view::npos) return false;
    const auto b = record.find(kField, a + 1);
    if (b == std::string_view::npos) return false;
    const auto g = Number<std::uint64_t>(record.substr(0, a));
    const auto s = Number<int>(record.substr(a + 1, b - a - 1));
    if (!g || !s) return false;
    generation = *g;
    status = *s;
    message = std::string(record.substr(b + 1));
    return true;
}

// Looks at each user of a node that was taken for dead, once it lives again.
constexpr int kRelooks = 3;

}  // namespace

ChatNodes::ChatNodes(NodeLiveness& liveness, ChatCore& core, std::shared_ptr<spdlog::logger> log)
    : liveness_(liveness), bus_(liveness.bus()), core_(core), log_(std::move(log)) {
    bus_.On("chat.status",
            [this](std::string_view from, std::string_view body) { HeardStatus(from, body); });
    bus_.On("chat.channel", [this](std::string_view, std::string_view body) {
        const auto p = Split(body, 4);
        if (!p) return;
        core_.DeliverChannel(std::string((*p)[0]),
                             ChatChannelMessagePush{std::string((*p)[1]), std::string((*p)[2]),
                                                    std::string((*p)[3])});
    });
    bus_.On("chat.private", [this](std::string_view, std::string_view body) {
        const auto p = Split(body, 4);
        if (!p) return;
        // Not here any more: lost, as a message to a user who just left is.
        core_.DeliverPrivate(std::string((*p)[0]),
                             ChatPrivateMessagePush{std::string((*p)[1]), std::string((*p)[2]),
                                                    std::string((*p)[3])});
    });
    bus_.Every(liveness_.times().renew, [this](cluster::RedisConnection& redis) {
        redis.Command(
            {"PEXPIRE", UsersKey(bus_.nodeId()), std::to_string(liveness_.times().lapse.count())});
    });
    liveness_.OnRebuild([this] { Rebuild(); });
    core_.SetPeers(this);
}

ChatNodes::~ChatNodes() {
    core_.SetPeers(nullptr);
}

std::string ChatNodes::WhereKey(const std::string& userKey) const {
    return bus_.Key({"chat", "where", userKey});
}

std::string ChatNodes::UsersKey(std::string_view node) const {
    return bus_.Key({"chat", "users", node});
}

std::vector<std::string> ChatNodes::LookupCommand(const std::string& userKey) const {
    return {"EVAL",  kLookupScript,          "1", WhereKey(userKey), UsersKey(""),
            userKey, liveness_.LeasePrefix()};
}

void ChatNodes::Connected(const std::string& userKey, ChatSessionId session) {
    here_[userKey] = Here{session, 0};
    bus_.Ask({{"EVAL", kConnectScript, "2", WhereKey(userKey), UsersKey(bus_.nodeId()),
               bus_.nodeId(), userKey, UsersKey(""), liveness_.LeasePrefix(),
               std::to_string(kWhereSeconds), std::to_string(liveness_.times().lapse.count())}},
             [this, userKey, session](Replies replies) { Registered(userKey, session, replies); });
}

void ChatNodes::Registered(const std::string& userKey, ChatSessionId session,
                           const Replies& replies) {
    std::uint64_t generation = 0;
    std::string previous;
    if (replies && !replies->empty() && replies->front().type == cluster::RedisReply::Type::Array &&
        !replies->front().elements.empty()) {
        const auto& e = replies->front().elements;
        generation = Number<std::uint64_t>(e[0].text).value_or(0);
        if (e.size() > 1) previous = e[1].text;
    }
    const auto local = core_.Local(userKey);
    auto here = here_.find(userKey);
    if (!local || local->session != session || here == here_.end() ||
        here->second.session != session) {
        // The session ended (or a newer one here took over) before Redis answered.
        if (generation != 0 && (!local || here == here_.end())) {
            const auto user = userKey.substr(userKey.rfind(kField) + 1);
            Forget(userKey, user, generation, true);
        }
        return;
    }
    if (generation == 0) {
        log_->warn("chat: Redis did not record a session; other nodes do not see it");
        return;
    }
    here->second.generation = generation;
    const std::string userId = userKey.substr(userKey.rfind(kField) + 1);
    // A newer session of the user elsewhere was heard of meanwhile: that one wins.
    if (auto r = remote_.find(userKey);
        r != remote_.end() && !r->second.gone && r->second.generation > generation) {
        core_.ReplacedElsewhere(userKey);
        here_.erase(here);
        Forget(userKey, userId, generation, false);
        return;
    }
    Remote carried;
    if (!previous.empty() &&
        ReadRecord(previous, carried.generation, carried.status, carried.message))
        core_.CarryStatus(userKey, carried.status, carried.message);
    Announce(userKey, userId);
}

// Writes the user's current record and tells every node.
void ChatNodes::Announce(const std::string& userKey, const std::string& userId) {
    const auto local = core_.Local(userKey);
    const auto here = here_.find(userKey);
    if (!local || here == here_.end() || here->second.generation == 0) return;
    const std::string generation = std::to_string(here->second.generation);
    const std::string status = std::to_string(local->status);
    bus_.Ask({{"EVAL", kWriteScript, "2", WhereKey(userKey), UsersKey(bus_.nodeId()), bus_.nodeId(),
               userKey, generation, std::to_string(kWhereSeconds), status, local->message, "0",
               std::to_string(liveness_.times().lapse.count())}});
    bus_.Broadcast("chat.status",
                   Lines({userKey, userId, generation, status, "0", local->message}));
}

void ChatNodes::StatusChanged(const std::string& userKey, const std::string& userId, int,
                              const std::string&) {
    Announce(userKey, userId);  // before Redis gave a generation: once it does
}

void ChatNodes::Ended(const std::string& userKey, const std::string& userId) {
    const auto here = here_.find(userKey);
    if (here == here_.end()) return;
    const std::uint64_t generation = here->second.generation;
    here_.erase(here);
    if (generation != 0) Forget(userKey, userId, generation, true);
    // Otherwise Registered forgets it when Redis answers.
}

void ChatNodes::Forget(const std::string& userKey, const std::string& userId,
                       std::uint64_t generation, bool tell) {
    const std::string g = std::to_string(generation);
    bus_.Ask({{"EVAL", kEndScript, "2", WhereKey(userKey), UsersKey(bus_.nodeId()), bus_.nodeId(),
               userKey, g}});
    if (tell) bus_.Broadcast("chat.status", Lines({userKey, userId, g, "0", "1", ""}));
}

void ChatNodes::HeardStatus(std::string_view from, std::string_view body) {
    const auto p = Split(body, 6);
    if (!p) return;
    const auto generation = Number<std::uint64_t>((*p)[2]);
    const auto status = Number<int>((*p)[3]);
    if (!generation || !status) return;
    Remote news{std::string((*p)[1]), std::string(from), *generation, *status,
                std::string((*p)[5]), (*p)[4] == "1"};
    Apply(std::string((*p)[0]), std::move(news));
}

void ChatNodes::Apply(const std::string& userKey, Remote news) {
    bool keep = core_.HasFollowers(userKey);
    if (const auto here = here_.find(userKey); here != here_.end()) {
        const std::uint64_t mine = here->second.generation;
        if (mine != 0 && news.generation <= mine) return;  // an older session, replaced by ours
        if (mine == 0) {
            keep = true;  // Registered compares once Redis answers
        } else if (!news.gone) {
            // A newer session of the user on another node: ours is replaced. The followers
            // here saw our status; they hear of the new one only when it differs.
            const auto local = core_.Local(userKey);
            core_.ReplacedElsewhere(userKey);
            here_.erase(here);
            Forget(userKey, news.userId, mine, false);
            if (local && keep) {
                remote_[userKey] =
                    Remote{news.userId, bus_.nodeId(), mine, local->status, local->message, false};
            }
        } else {
            return;
        }
    }
    if (!keep) return;
    auto [it, fresh] = remote_.try_emplace(userKey);
    Remote& known = it->second;
    // A leave heard of this session ends it; a node taken for dead did not end its sessions.
    const bool left = known.gone && !known.takenForDead;
    if (!fresh &&
        (news.generation < known.generation || (news.generation == known.generation && left)))
        return;
    const int shownStatus = known.gone ? 0 : known.status;
    const std::string shownMessage = known.gone ? std::string() : known.message;
    if (news.gone) {
        news.status = 0;
        news.message.clear();
    }
    known = std::move(news);
    const bool changed = known.status != shownStatus || known.message != shownMessage;
    // A lookup out for new followers: they hear the newest now, with the others.
    if (const auto lookup = lookups_.find(userKey); lookup != lookups_.end()) {
        if (!changed && !lookup->second.told)
            for (const ChatSessionId f : lookup->second.followers)
                core_.RemoteStatus(userKey, {known.userId, known.status, known.message}, f);
        lookup->second.told = true;
    }
    if (changed)
        core_.RemoteStatus(userKey, ChatStatusPush{known.userId, known.status, known.message});
}

void ChatNodes::Followed(const std::string& userKey, const std::string& userId,
                         ChatSessionId follower) {
    // Known online: answered at once. Known gone is asked again: news of its return may have
    // been lost while Redis was away.
    if (const auto it = remote_.find(userKey); it != remote_.end() && !it->second.gone) {
        const Remote& r = it->second;
        core_.RemoteStatus(userKey, ChatStatusPush{userId, r.status, r.message}, follower);
        return;
    }
    auto [lookup, fresh] = lookups_.try_emplace(userKey);
    lookup->second.userId = userId;
    if (!fresh && lookup->second.told) {
        // The news came while the question was out: it is the newest there is.
        const Remote& r = remote_.at(userKey);
        core_.RemoteStatus(userKey, {userId, r.gone ? 0 : r.status, r.gone ? "" : r.message},
                           follower);
        return;
    }
    lookup->second.followers.push_back(follower);
    if (!fresh) return;  // one question in flight answers every follower
    bus_.Ask({LookupCommand(userKey)},
             [this, userKey](Replies replies) { Found(userKey, replies); });
}

std::optional<ChatNodes::Remote> ChatNodes::ReadLookup(const Replies& replies) const {
    if (!replies || replies->empty()) return std::nullopt;
    const auto& e = replies->front().elements;
    if (replies->front().type != cluster::RedisReply::Type::Array || e.size() != 2)
        return std::nullopt;
    Remote r;
    r.node = e[0].text;
    r.gone = false;
    if (!ReadRecord(e[1].text, r.generation, r.status, r.message)) return std::nullopt;
    return r;
}

void ChatNodes::Found(const std::string& userKey, const Replies& replies) {
    auto lookup = lookups_.find(userKey);
    if (lookup == lookups_.end()) return;
    Lookup asked = std::move(lookup->second);
    lookups_.erase(lookup);
    if (core_.Local(userKey)) {
        // Connected here meanwhile: the core tells its followers itself from now on; these
        // followers hear its status now.
        const auto local = core_.Local(userKey);
        for (const ChatSessionId f : asked.followers)
            core_.RemoteStatus(userKey, {asked.userId, local->status, local->message}, f);
        return;
    }
    if (!replies) {
        log_->warn("chat: Redis did not answer where {} is; shown offline", asked.userId);
        for (const ChatSessionId f : asked.followers)
            core_.RemoteStatus(userKey, {asked.userId, 0, {}}, f);
        return;
    }
    auto news = ReadLookup(replies);
    auto [it, fresh] = remote_.try_emplace(userKey);
    Remote& known = it->second;
    const int shownStatus = known.gone ? 0 : known.status;
    const std::string shownMessage = known.gone ? std::string() : known.message;
    bool newer = false;
    const bool takenForDead = known.gone && known.takenForDead;
    if (news && news->node != bus_.nodeId() &&
        (fresh || news->generation > known.generation ||
         (takenForDead && news->generation == known.generation))) {
        news->userId = asked.userId;
        known = std::move(*news);
        newer = !fresh;
    } else if (fresh) {
        known.userId = asked.userId;  // offline: gone, generation 0
    }
    const ChatStatusPush push{asked.userId, known.gone ? 0 : known.status,
                              known.gone ? std::string() : known.message};
    if (newer && (push.status != shownStatus || push.message != shownMessage)) {
        core_.RemoteStatus(userKey, push);  // news the others here missed too
        return;
    }
    if (asked.told) return;  // heard with the news meanwhile
    for (const ChatSessionId f : asked.followers)
        core_.RemoteStatus(userKey, push, f);
}

void ChatNodes::Published(const std::string& scope, const ChatChannelMessagePush& push) {
    bus_.Broadcast("chat.channel", Lines({scope, push.channel, push.sender, push.text}));
}

void ChatNodes::SendPrivate(const std::string& targetKey, ChatSessionId sender,
                            const ChatPrivateMessagePush& push) {
    bus_.Ask({LookupCommand(targetKey)}, [this, targetKey, sender, push](Replies replies) {
        if (!replies) {
            // Neither delivered nor queued: no echo, as a message the server never took.
            log_->warn("chat: Redis did not answer where {} is; a private message was lost",
                       push.target);
            return;
        }
        const auto where = ReadLookup(replies);
        if (core_.Local(targetKey) || (where && where->node == bus_.nodeId())) {
            core_.DeliverPrivate(targetKey, push);
        } else if (where) {
            bus_.SendTo(where->node, "chat.private",
                        Lines({targetKey, push.sender, push.target, push.text}));
        }
        // Echoed as a message to a user who is offline is, on a single server too.
        core_.EchoPrivate(sender, push);
    });
}

void ChatNodes::Tick(std::int64_t nowMs) {
    if (nowMs < nextCheckMs_) return;
    nextCheckMs_ = nowMs + liveness_.times().renew.count();
    std::erase_if(remote_, [&](const auto& entry) {
        return !core_.HasFollowers(entry.first) && !here_.count(entry.first);
    });
    if (checking_) return;
    std::set<std::string> nodes;
    for (const auto& [key, r] : remote_)
        if ((!r.gone || r.relooks > 0) && r.node != bus_.nodeId()) nodes.insert(r.node);
    if (nodes.empty()) return;
    std::vector<std::vector<std::string>> commands;
    std::vector<std::string> asked(nodes.begin(), nodes.end());
    for (const auto& n : asked)
        commands.push_back({"EXISTS", liveness_.LeaseKey(n)});
    checking_ = true;
    bus_.Ask(std::move(commands), [this, asked](Replies replies) { Lapsed(asked, replies); });
}

void ChatNodes::Lapsed(const std::vector<std::string>& nodes, const Replies& replies) {
    checking_ = false;
    if (!replies || replies->size() != nodes.size()) return;  // Redis away: nothing is known
    // Gone at two checks in a row: a Redis that just came back empty has not heard the
    // others' renewals yet, and one check would take their users offline for a moment.
    std::set<std::string> dead, alive;
    std::unordered_map<std::string, int> missed;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if ((*replies)[i].error()) continue;
        if ((*replies)[i].integer != 0) {
            alive.insert(nodes[i]);
            continue;
        }
        const int times = missed_[nodes[i]] + 1;
        if (times >= 2)
            dead.insert(nodes[i]);
        else
            missed[nodes[i]] = times;
    }
    missed_ = std::move(missed);
    for (const auto& n : dead)
        log_->info("chat: node {} is gone; its users are offline", n);
    for (auto& [key, r] : remote_) {
        if (r.relooks > 0 && alive.count(r.node)) {
            // Back: what it held is asked again (a few times, as its own rewrite may come
            // after its lease).
            auto [lookup, fresh] = lookups_.try_emplace(key);
            lookup->second.userId = r.userId;
            if (fresh) {  // a question already out answers this one too
                --r.relooks;
                bus_.Ask({LookupCommand(key)},
                         [this, userKey = key](Replies found) { Found(userKey, found); });
            }
            continue;
        }
        if (r.gone || !dead.count(r.node)) continue;
        const bool shown = r.status != 0;
        r.gone = true;
        r.status = 0;
        r.message.clear();
        r.relooks = kRelooks;
        r.takenForDead = true;
        if (shown) core_.RemoteStatus(key, ChatStatusPush{r.userId, 0, {}});
    }
}

// Redis lost what this node wrote (or it lapsed): every session here is written again, with a
// newer generation so that nodes which took the users for gone hear them again.
void ChatNodes::Rebuild() {
    const std::string lapse = std::to_string(liveness_.times().lapse.count());
    core_.ForEachLocal([&](const std::string& userKey, const std::string& userId,
                           const ChatCore::LocalUser& local) {
        const auto here = here_.find(userKey);
        if (here == here_.end() || here->second.generation == 0) return;
        const std::string status = std::to_string(local.status);
        bus_.Ask({{"EVAL", kWriteScript, "2", WhereKey(userKey), UsersKey(bus_.nodeId()),
                   bus_.nodeId(), userKey, std::to_string(here->second.generation),
                   std::to_string(kWhereSeconds), status, local.message, "1", lapse}},
                 [this, userKey, userId, session = local.session](Replies replies) {
                     if (!replies || replies->empty() || replies->front().error()) return;
                     const auto generation =
                         Number<std::uint64_t>(replies->front().text).value_or(0);
                     auto it = here_.find(userKey);
                     if (it == here_.end() || it->second.session != session) return;
                     if (generation == 0) return;  // newer elsewhere: its news replaces ours
                     it->second.generation = generation;
                     Announce(userKey, userId);
                 });
    });
}

}  // namespace tumbora::server::nodes
