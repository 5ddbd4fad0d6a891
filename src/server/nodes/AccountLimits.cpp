#include "server/nodes/AccountLimits.hpp"

#include <algorithm>

namespace tumbora::server::nodes {
namespace {

using Replies = cluster::ClusterBus::Replies;
constexpr int kCountSeconds = 24 * 3600;  // an account's counts outlive no day of silence

// Counts a session on this node and answers the account's sessions on the nodes that live;
// the counts of nodes that do not are removed.
constexpr const char* kBeganScript = R"(
redis.call('HINCRBY', KEYS[1], ARGV[1], 1)
redis.call('EXPIRE', KEYS[1], ARGV[3])
local all = redis.call('HGETALL', KEYS[1])
local total = 0
for i = 1, #all, 2 do
  if all[i] == ARGV[1] or redis.call('EXISTS', ARGV[2] .. all[i]) == 1 then
    total = total + tonumber(all[i + 1])
  else
    redis.call('HDEL', KEYS[1], all[i])
  end
end
return total
)";

constexpr const char* kEndedScript = R"(
if redis.call('HINCRBY', KEYS[1], ARGV[1], -1) <= 0 then redis.call('HDEL', KEYS[1], ARGV[1]) end
return 1
)";

// One try from the account's bucket on Redis's clock (burst ARGV[2], refilled at ARGV[1] a
// second): 1 when a try was left, else 0; and the milliseconds until one is.
constexpr const char* kTriedScript = R"(
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
local rate = tonumber(ARGV[1]) / 1000
local burst = tonumber(ARGV[2])
local b = redis.call('HMGET', KEYS[1], 'tokens', 'at')
local tokens = tonumber(b[1] or ARGV[2])
local at = tonumber(b[2] or now)
tokens = math.min(burst, tokens + math.max(0, now - at) * rate)
local took = 0
if tokens >= 1 then
  tokens = tokens - 1
  took = 1
end
redis.call('HSET', KEYS[1], 'tokens', tostring(tokens), 'at', now)
redis.call('PEXPIRE', KEYS[1], math.ceil(burst / rate) + 1000)
local wait = 0
if tokens < 1 then wait = math.ceil((1 - tokens) / rate) end
return {took, wait}
)";

}  // namespace

AccountLimits::AccountLimits(NodeLiveness& liveness, RoomCore& core, Clock elapsed,
                             std::shared_ptr<spdlog::logger> log)
    : liveness_(liveness),
      bus_(liveness.bus()),
      core_(core),
      elapsed_(std::move(elapsed)),
      log_(std::move(log)) {
    liveness_.OnRebuild([this] { Rebuild(); });
    core_.SetAccountLimits(this);
}

AccountLimits::~AccountLimits() {
    core_.SetAccountLimits(nullptr);
}

std::string AccountLimits::SessionsKey(const std::string& userId) const {
    return bus_.Key({"limit", "sessions", userId});
}

void AccountLimits::SessionBegan(const std::string& userId, SessionId session) {
    bus_.Ask({{"EVAL", kBeganScript, "1", SessionsKey(userId), bus_.nodeId(),
               liveness_.LeasePrefix(), std::to_string(kCountSeconds)}},
             [this, userId, session](Replies replies) {
                 if (!replies || replies->empty() || replies->front().error()) return;
                 const auto total = replies->front().Integer();
                 if (total > static_cast<std::int64_t>(core_.config().maxSessionsPerUser))
                     core_.DropOverAccountLimit(session, userId, elapsed_());
             });
}

void AccountLimits::SessionEnded(const std::string& userId, SessionId) {
    bus_.Ask({{"EVAL", kEndedScript, "1", SessionsKey(userId), bus_.nodeId()}});
}

bool AccountLimits::CodeTryAllowed(const std::string& userId, std::int64_t nowMs) {
    const auto it = triesSpentUntil_.find(userId);
    if (it == triesSpentUntil_.end()) return true;
    if (nowMs < it->second) return false;
    triesSpentUntil_.erase(it);
    return true;
}

void AccountLimits::CodeTried(const std::string& userId, std::int64_t nowMs) {
    const auto& c = core_.config();
    if (c.codeTriesPerSecond <= 0) return;
    bus_.Ask(
        {{"EVAL", kTriedScript, "1", bus_.Key({"limit", "tries", userId}),
          std::to_string(c.codeTriesPerSecond), std::to_string(std::max(c.codeTryBurst, 1.0))}},
        [this, userId, nowMs](Replies replies) {
            if (!replies || replies->empty()) return;
            const auto& r = replies->front();
            if (r.type != cluster::RedisReply::Type::Array || r.elements.size() != 2) return;
            const std::int64_t wait = r.elements[1].integer;
            if (wait <= 0) return;
            // Spent across the nodes: refused here until the bucket holds a try again.
            auto& until = triesSpentUntil_[userId];
            until = std::max(until, nowMs + wait);
        });
}

// Redis lost the counts (or this node's lapsed and the others dropped them): this node's are
// written again.
void AccountLimits::Rebuild() {
    for (const auto& [user, sessions] : core_.SessionsPerAccount())
        bus_.Ask({{"HSET", SessionsKey(user), bus_.nodeId(), std::to_string(sessions)},
                  {"EXPIRE", SessionsKey(user), std::to_string(kCountSeconds)}});
}

}  // namespace tumbora::server::nodes
