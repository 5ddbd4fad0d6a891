#pragma once
// The realtime database: a JSON tree kept in the store as one row per scalar. A read returns a
// node with its children; a write replaces a node with raw JSON (null or an empty object removes
// it; arrays are kept as objects keyed "0", "1", ...). A player reads and writes only under
// "Users/<own id>", which holds the player's directory record, e-mail included. Callers
// authenticate with the back-end's realtime token.
//
// Replies of writes come once the write is durable, which with a background store writer is on
// that writer's thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

#include "platform/protocol/BackendDatabase.hpp"
#include "platform/protocol/BackendMessages.hpp"
#include "server/auth/RateLimiter.hpp"
#include "server/auth/TokenVerifier.hpp"
#include "server/store/Store.hpp"

namespace tumbora::server {

struct DatabaseSettings {
    std::size_t maxWriteBytes = protocol::kMaxDatabaseWriteBytes;
    std::size_t maxLeavesPerWrite = 1000;
    std::size_t maxLeavesPerUser = 5000;
    RateLimit perUser{20, 100};
    // Where the core logs (the server's logger); null: spdlog's default logger.
    std::shared_ptr<spdlog::logger> log;
};

struct DatabaseCall {
    std::string userId;
    std::string token;
    std::int64_t nowMs = 0;
};

using DatabaseReply = std::function<void(protocol::BackendResult<protocol::Empty>)>;

class DatabaseCore {
  public:
    DatabaseCore(DatabaseSettings settings, Store& store, const TokenVerifier& tokens);

    // The node's JSON text, "null" when nothing is stored there.
    protocol::BackendResult<std::string> Read(const DatabaseCall& call, std::string_view path);
    void Write(const DatabaseCall& call, std::string_view path, std::string_view json,
               DatabaseReply reply);

  private:
    // The node's path when the caller may use it.
    protocol::BackendResult<std::string> Admit(const DatabaseCall& call, std::string_view path);

    DatabaseSettings settings_;
    Store& store_;
    const TokenVerifier& tokens_;
    RateLimiter perUser_;
};

}  // namespace tumbora::server
