/*
 * Serves reads and writes of a player's part of the JSON tree. Both pass through Admit first,
 * which yields either a normalised node path or the error to answer with. A read then takes the
 * leaves from the store and assembles them into text, while a write checks size and depth,
 * flattens the JSON into leaves and hands the store a replacement. A read returns its result
 * directly; a write answers through its callback, at once when refused early and otherwise from
 * the store's completion callback.
 */
#include "server/database/DatabaseCore.hpp"

#include <spdlog/spdlog.h>

#include <memory>
#include <optional>

#include "platform/protocol/BackendJson.hpp"
#include "server/database/JsonTree.hpp"

namespace tumbora::server {

using protocol::BackendErrorCode;
using protocol::BackendResult;
using protocol::Empty;
using protocol::MakeBackendError;

namespace {

constexpr std::string_view kUsersNode = "Users";

// Rethrows to get at the message, which goes to the log alone; the caller sees only the
// StorageFailure code.
protocol::BackendError StorageError(spdlog::logger& log, std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        log.error("database: storage failed: {}", e.what());
    } catch (...) {
        log.error("database: storage failed");
    }
    return MakeBackendError(BackendErrorCode::StorageFailure);
}

}  // namespace

DatabaseCore::DatabaseCore(DatabaseSettings settings, Store& store, const TokenVerifier& tokens)
    : settings_(std::move(settings)), store_(store), tokens_(tokens), perUser_(settings_.perUser) {
    // Later code dereferences the logger without a check, so it has to be filled in here.
    if (!settings_.log) settings_.log = spdlog::default_logger();
}

BackendResult<std::string> DatabaseCore::Admit(const DatabaseCall& call, std::string_view path) {
    // The token comes before the rate limit, so a call that merely names a player does not draw on
    // that player's allowance.
    if (call.userId.empty() || !tokens_.Verify(call.userId, call.token)) {
        return MakeBackendError(BackendErrorCode::NotAuthenticated);
    }
    if (const auto wait = perUser_.Take(call.userId, call.nowMs); wait > 0) {
        return MakeBackendError(BackendErrorCode::TooManyRequests, {}, wait);
    }
    const auto keys = protocol::ParseDatabasePath(path);
    if (!keys) return MakeBackendError(BackendErrorCode::InvalidPath);
    // The size test must stay first, as it guards both index accesses. For user ABC, "Users" alone
    // is refused and "Users/ABC/name" passes.
    if (keys->size() < 2 || (*keys)[0] != kUsersNode || (*keys)[1] != call.userId) {
        return MakeBackendError(BackendErrorCode::PermissionDenied,
                                "a player may only use the node Users/<own id> and below");
    }
    return protocol::JoinDatabasePath(*keys);
}

BackendResult<std::string> DatabaseCore::Read(const DatabaseCall& call, std::string_view path) {
    auto node = Admit(call, path);
    if (!node) return node.error();
    try {
        std::vector<TreeLeaf> leaves;
        store_.Read([&](StoreReader& r) { leaves = r.Tree(node.value()); });
        return AssembleJson(node.value(), leaves, *settings_.log);
    } catch (...) {
        return StorageError(*settings_.log, std::current_exception());
    }
}

void DatabaseCore::Write(const DatabaseCall& call, std::string_view path, std::string_view json,
                         DatabaseReply reply) {
    auto node = Admit(call, path);
    if (!node) return reply(node.error());
    if (json.size() > settings_.maxWriteBytes) {
        return reply(MakeBackendError(
            BackendErrorCode::DataTooLarge,
            "a write holds at most " + std::to_string(settings_.maxWriteBytes) + " bytes"));
    }
    // Flattening recurses once per nesting level, so this check has to come before it to bound the
    // stack it uses.
    if (protocol::JsonNestingDepth(json, protocol::kMaxDatabaseJsonDepth) >
        protocol::kMaxDatabaseJsonDepth) {
        return reply(
            MakeBackendError(BackendErrorCode::DataTooLarge, "the value is nested too deeply"));
    }
    std::string error;
    auto leaves = FlattenJson(node.value(), json, settings_.maxLeavesPerWrite, error);
    if (!leaves) {
        // FlattenJson reports both kinds of failure only as text, so the wording decides which
        // code the caller gets.
        const bool tooMany = error.find("more than") != std::string::npos;
        return reply(MakeBackendError(
            tooMany ? BackendErrorCode::DataTooLarge : BackendErrorCode::InvalidJson, error));
    }

    const std::string userRoot = std::string(kUsersNode) + "/" + call.userId;
    // The work sets the outcome and the completion callback reads it. Both may run after this
    // method has returned, hence shared ownership and captures by value.
    auto outcome = std::make_shared<std::optional<BackendResult<Empty>>>();
    store_.Write(
        [outcome, userRoot, path = node.value(), leaves = std::move(*leaves),
         limit = settings_.maxLeavesPerUser](StoreWriter& w) {
            // Leaves under `path` are about to be replaced, so they do not count. With a limit of
            // 5000, 4990 stored and 100 of them under `path`, 4890 are kept: 110 new leaves still
            // fit, 111 do not. `path` lies at or below `userRoot`, so the difference does not go
            // below zero.
            const std::size_t kept = w.TreeLeafCount(userRoot) - w.TreeLeafCount(path);
            if (kept + leaves.size() > limit) {
                outcome->emplace(MakeBackendError(
                    BackendErrorCode::DataTooLarge,
                    "a player's node holds at most " + std::to_string(limit) + " entries"));
                // Nothing has been replaced yet, so the old node stays as it was; the refusal
                // travels in `outcome`.
                return;
            }
            w.ReplaceTree(path, leaves);
            outcome->emplace(Empty{});
        },
        [outcome, log = settings_.log, reply = std::move(reply)](std::exception_ptr e) {
            if (e || !*outcome) return reply(StorageError(*log, e));
            reply(std::move(**outcome));
        });
}

}  // namespace tumbora::server
