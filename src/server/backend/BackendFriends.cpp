// Friend lists: explicit friends by player id, and social-network friends who play too.
#include <algorithm>

#include "server/backend/BackendCore.hpp"
#include "server/backend/BackendStorage.hpp"

namespace tumbora::server {

using protocol::BackendErrorCode;
using protocol::BackendResult;
using protocol::Empty;
using protocol::MakeBackendError;

// What needs no store, the ticket, the form of the id and the self check, is settled first, so
// such errors are answered at once without queuing a write.
void BackendCore::Handle(const BackendCall& call, const protocol::AddFriendRequest& request,
                         BackendReply<Empty> reply) {
    auto playerId = Authenticate(call);
    if (!playerId) return reply(playerId.error());
    if (!protocol::IsPlayerId(request.friendPlayerId)) {
        return reply(
            MakeBackendError(BackendErrorCode::InvalidParams,
                             "FriendPlayerId must be 16 upper-case hexadecimal characters"));
    }
    if (request.friendPlayerId == playerId.value()) {
        return reply(
            MakeBackendError(BackendErrorCode::InvalidParams, "a player cannot befriend itself"));
    }
    // The write can run after Handle has returned and on another thread, when `call` and `request`
    // may be gone. It therefore captures copies of the ids and the limit.
    WriteWith<Empty>(
        [player = playerId.value(), friendId = request.friendPlayerId,
         maxFriends = settings_.maxFriends](StoreWriter& w) -> BackendResult<Empty> {
            if (!w.FindAccount(AccountKey::PlayerId, friendId))
                return BackendErrorCode::AccountNotFound;
            // The list is read in the same write that extends it, so the checks apply to the state
            // being changed. Each error returns before AddFriend, as WriteWith requires.
            const auto friends = w.Friends(player);
            if (std::find(friends.begin(), friends.end(), friendId) != friends.end()) {
                return BackendErrorCode::UsersAlreadyFriends;
            }
            // This comes after the duplicate check, so a player with a full list who adds an
            // existing friend hears UsersAlreadyFriends, not TooManyFriends. With a limit of 500,
            // a list of 499 takes one more and a list of 500 takes none.
            if (friends.size() >= maxFriends) return BackendErrorCode::TooManyFriends;
            w.AddFriend(player, friendId);
            return Empty{};
        },
        std::move(reply));
}

// Unlike adding, this does not ask whether the friend's account exists: being on the list is
// enough, so an entry whose account cannot be found can still be removed. The player's own id gets
// no special case and ends as NotFriends when it is not listed.
void BackendCore::Handle(const BackendCall& call, const protocol::RemoveFriendRequest& request,
                         BackendReply<Empty> reply) {
    auto playerId = Authenticate(call);
    if (!playerId) return reply(playerId.error());
    if (!protocol::IsPlayerId(request.friendPlayerId)) {
        return reply(
            MakeBackendError(BackendErrorCode::InvalidParams,
                             "FriendPlayerId must be 16 upper-case hexadecimal characters"));
    }
    WriteWith<Empty>(
        [player = playerId.value(),
         friendId = request.friendPlayerId](StoreWriter& w) -> BackendResult<Empty> {
            const auto friends = w.Friends(player);
            if (std::find(friends.begin(), friends.end(), friendId) == friends.end())
                return BackendErrorCode::NotFriends;
            w.RemoveFriend(player, friendId);
            return Empty{};
        },
        std::move(reply));
}

void BackendCore::Handle(const BackendCall& call, const protocol::GetFriendsListRequest& request,
                         BackendReply<protocol::GetFriendsListResult> reply) {
    auto playerId = Authenticate(call);
    if (!playerId) return reply(playerId.error());
    const std::string& self = playerId.value();
    // Filled as a side effect of the first read, so that the player's social id and explicit
    // friends come from one view of the store. It stays empty when the account is not found or has
    // no social id.
    std::string socialId;
    auto explicitFriends = ReadWith<protocol::GetFriendsListResult>(
        [&](StoreReader& r) -> BackendResult<protocol::GetFriendsListResult> {
            protocol::GetFriendsListResult result;
            for (const auto& id : r.Friends(self)) {
                // An id without an account is left out of the answer rather than failing the whole
                // list.
                if (auto account = r.FindAccount(AccountKey::PlayerId, id)) {
                    result.friends.push_back(
                        protocol::FriendInfo{account->playerId, account->displayName, {}});
                }
            }
            if (const auto me = r.FindAccount(AccountKey::PlayerId, self)) socialId = me->socialId;
            return result;
        });
    // This also passes on a failed first read, so explicitFriends holds a value from here on.
    if (!explicitFriends || !request.includeSocialFriends || !social_ || socialId.empty())
        return reply(std::move(explicitFriends));
    // The social core reads the same store: asked between the reads, never inside one, whose
    // lock it would wait for.
    const auto socialFriends = social_->FriendsOf(socialId);
    // Capturing by reference works because ReadWith returns its result directly, while these
    // locals are alive. If this second read fails, the whole call answers with the error, not with
    // the explicit friends alone.
    reply(ReadWith<protocol::GetFriendsListResult>(
        [&](StoreReader& r) -> BackendResult<protocol::GetFriendsListResult> {
            protocol::GetFriendsListResult result = std::move(explicitFriends.value());
            // The search covers the growing result, so it stops repeats among the social friends
            // as well as those already explicit. If A is an explicit friend and the network
            // returns A and B, A keeps its first entry, with the social field empty, and only B is
            // added with its social id.
            auto listed = [&](const std::string& id) {
                return id == self ||
                       std::any_of(result.friends.begin(), result.friends.end(),
                                   [&](const protocol::FriendInfo& f) { return f.playerId == id; });
            };
            for (const auto& socialFriend : socialFriends) {
                // A social friend without an account here has no player id to report and is
                // skipped.
                auto account = r.FindAccount(AccountKey::SocialId, socialFriend);
                if (!account || listed(account->playerId)) continue;
                result.friends.push_back(
                    protocol::FriendInfo{account->playerId, account->displayName, socialFriend});
            }
            return result;
        }));
}

}  // namespace tumbora::server
