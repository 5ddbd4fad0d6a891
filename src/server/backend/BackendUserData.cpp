// Title display names and per-player user data.
#include "server/backend/BackendCore.hpp"
#include "server/backend/BackendStorage.hpp"
#include "server/backend/Validation.hpp"

namespace tumbora::server {

using protocol::BackendErrorCode;
using protocol::BackendResult;
using protocol::Empty;
using protocol::IsCleanText;
using protocol::MakeBackendError;

// Sets the caller's own display name. Player 0123456789ABCDEF may take "0123456789abcdef", while
// anyone else gets NameNotAvailable. A full-width spelling of the id is refused even to its owner,
// because the shape test folds it but AsciiUpper does not.
void BackendCore::Handle(const BackendCall& call,
                         const protocol::UpdateUserTitleDisplayNameRequest& request,
                         BackendReply<protocol::UpdateUserTitleDisplayNameResult> reply) {
    auto playerId = Authenticate(call);
    if (!playerId) return reply(playerId.error());
    const std::string name = request.displayName;
    if (!IsValidDisplayName(name)) return reply(BackendErrorCode::InvalidDisplayName);
    // Friends are looked up by display name, which the game sets to the player's own id: a
    // name shaped like a player id (in any case, as names compare) is only the owner's to take.
    if (IsPlayerIdShaped(name) && AsciiUpper(name) != playerId.value())
        return reply(BackendErrorCode::NameNotAvailable);

    WriteWith<protocol::UpdateUserTitleDisplayNameResult>(
        [player = playerId.value(),
         name](StoreWriter& w) -> BackendResult<protocol::UpdateUserTitleDisplayNameResult> {
            auto self = w.FindAccount(AccountKey::PlayerId, player);
            if (!self) return BackendErrorCode::AccountNotFound;
            // Asking for the name already held succeeds without a write.
            if (self->displayName != name) {
                // Look-alikes are one name: only its holder may take another form of it.
                const std::string key = DisplayNameKey(name);
                // The holder may be the player: someone named "Anna" who asks for "ANNA" finds
                // their own account under the key "anna" and may change the spelling.
                const auto holder = w.FindAccount(AccountKey::DisplayName, key);
                // An empty key means that folding failed or left nothing. Such a name could not be
                // compared with others, so it is refused.
                if (key.empty() || (holder && holder->playerId != self->playerId))
                    return BackendErrorCode::NameNotAvailable;
                // Name and key have to change together, since lookups go by the key while players
                // see the name.
                self->displayName = name;
                self->displayKey = key;
                w.UpdateAccount(*self);
            }
            return protocol::UpdateUserTitleDisplayNameResult{name};
        },
        std::move(reply));
}

// Reads the caller's data or another player's. It changes nothing, so the result of ReadWith goes
// straight to reply.
void BackendCore::Handle(const BackendCall& call, const protocol::GetUserDataRequest& request,
                         BackendReply<protocol::GetUserDataResult> reply) {
    auto playerId = Authenticate(call);
    if (!playerId) return reply(playerId.error());
    // An empty PlayerId means the caller. Naming one's own id counts as own too, so private keys
    // are included either way.
    const bool own = request.playerId.empty() || request.playerId == playerId.value();
    if (!own && !protocol::IsPlayerId(request.playerId)) {
        return reply(MakeBackendError(BackendErrorCode::InvalidParams,
                                      "PlayerId must be 16 upper-case hexadecimal characters"));
    }
    // Each stored key is searched for in this list one entry after another, so the bound keeps a
    // long list from making the read slow.
    if (request.keys.size() > settings_.maxKeysPerPlayer) {
        return reply(MakeBackendError(BackendErrorCode::InvalidParams,
                                      "Keys names more keys than a player can hold"));
    }
    const std::string& target = own ? playerId.value() : request.playerId;
    reply(ReadWith<protocol::GetUserDataResult>([&](StoreReader& r)
                                                    -> BackendResult<protocol::GetUserDataResult> {
        // Tells a player who does not exist from one who has stored nothing; the second gets an
        // empty result and no error.
        if (!r.FindAccount(AccountKey::PlayerId, target)) return BackendErrorCode::AccountNotFound;
        protocol::GetUserDataResult result;
        for (auto& [key, stored] : r.UserData(target)) {
            // A private key is left out without an error, so the caller cannot tell it from one
            // that does not exist.
            if (!own && !stored.isPublic) continue;  // other players see public keys only
            // An empty list asks for everything. A requested key the player does not hold is
            // simply missing from the result.
            if (!request.keys.empty() &&
                std::find(request.keys.begin(), request.keys.end(), key) == request.keys.end()) {
                continue;
            }
            const auto permission = stored.isPublic ? protocol::UserDataPermission::Public
                                                    : protocol::UserDataPermission::Private;
            result.data.emplace(key, protocol::UserDataRecord{std::move(stored.value), permission});
        }
        return result;
    }));
}

// Returns the first fault found, or nullopt when the update may go on. It runs before the write,
// so one bad entry refuses the whole update and nothing of it is stored. The total a player may
// hold is checked later, as that needs the store.
std::optional<protocol::BackendError> BackendCore::CheckUserDataUpdate(
    const protocol::UpdateUserDataRequest& request) const {
    if (request.data.empty() || request.data.size() > protocol::kMaxUserDataKeysPerUpdate) {
        return MakeBackendError(BackendErrorCode::InvalidParams, "Data must hold 1 to 10 keys");
    }
    for (const auto& [key, value] : request.data) {
        if (key.empty() || !IsCleanText(key)) {
            return MakeBackendError(BackendErrorCode::InvalidParams,
                                    "a key must be non-empty text without control characters");
        }
        // Limits count bytes, not characters. The message quotes only the first 32 bytes, so an
        // overlong key is not sent back whole.
        if (key.size() > settings_.maxKeyBytes) {
            return MakeBackendError(BackendErrorCode::DataTooLarge,
                                    "the key " + key.substr(0, 32) + "... is longer than " +
                                        std::to_string(settings_.maxKeyBytes) + " bytes");
        }
        if (value.size() > settings_.maxValueBytes) {
            return MakeBackendError(BackendErrorCode::DataTooLarge,
                                    "the value of " + key + " is longer than " +
                                        std::to_string(settings_.maxValueBytes) + " bytes");
        }
        // The size was tested first, so this scan never runs over more than maxValueBytes.
        if (!protocol::IsValidUtf8(value)) {
            return MakeBackendError(BackendErrorCode::InvalidParams,
                                    "the value of " + key + " is not valid UTF-8");
        }
    }
    return std::nullopt;
}

// Writes the keys to the caller's own data; the request has no way to name another player here.
// One permission covers the whole update, so a key that was public becomes private when it is
// rewritten by a private update.
void BackendCore::Handle(const BackendCall& call, const protocol::UpdateUserDataRequest& request,
                         BackendReply<Empty> reply) {
    auto playerId = Authenticate(call);
    if (!playerId) return reply(playerId.error());
    if (auto e = CheckUserDataUpdate(request)) return reply(*e);

    const bool isPublic = request.permission == protocol::UserDataPermission::Public;
    const std::size_t maxKeys = settings_.maxKeysPerPlayer;
    WriteWith<Empty>(
        [player = playerId.value(), data = request.data, isPublic,
         maxKeys](StoreWriter& w) -> BackendResult<Empty> {
            // The exact count of new keys is only needed near the limit.
            const std::size_t held = w.UserDataCount(player);
            // The sum counts each key as new, so it can only be too high. With a limit of 100, 95
            // keys held and 10 sent, 105 calls for the exact count: if 6 are already held, 4 are
            // added and 99 passes; if only 3 are, 102 is refused.
            if (held + data.size() > maxKeys) {
                const auto current = w.UserData(player);
                std::size_t added = 0;
                for (const auto& entry : data)
                    added += current.count(entry.first) == 0 ? 1 : 0;
                if (held + added > maxKeys) {
                    return MakeBackendError(
                        BackendErrorCode::DataTooLarge,
                        "a player holds at most " + std::to_string(maxKeys) + " keys");
                }
            }
            // Reached only after the limit check, so a refused update leaves the stored keys
            // untouched. A key already held is overwritten in value and permission.
            for (const auto& [key, value] : data)
                w.PutUserData(player, key, StoredValue{value, isPublic});
            return Empty{};
        },
        std::move(reply));
}

}  // namespace tumbora::server
