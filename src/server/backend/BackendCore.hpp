#pragma once
// The back-end service: accounts and logins, session tickets, per-player user data, friends,
// realtime tokens and the recovery-mail outbox. It knows no transport: a host decodes a request,
// passes it with the caller's ticket, address and the time, and sends back what the reply gets.
//
// Replies: a call that only reads answers before Handle returns; a call that writes answers once
// the write is durable, which with a background store writer is on that writer's thread. A host
// must therefore accept a reply on any thread (or run the store without a background writer).
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "platform/protocol/BackendMessages.hpp"
#include "server/auth/RateLimiter.hpp"
#include "server/auth/SignedTokens.hpp"
#include "server/auth/SocialVerifier.hpp"
#include "server/backend/Passwords.hpp"
#include "server/store/Store.hpp"

namespace tumbora::server {

struct BackendSettings {
    std::string secret;         // signs session tickets; from the server's settings, never logged
    std::string titleId;        // when set, logins and recovery requests must name this title
    std::string applicationId;  // when set, realtime token requests must name this application
    std::int64_t sessionLifetimeMs = 24LL * 3600 * 1000;
    std::int64_t recoveryCodeLifetimeMs = 3600LL * 1000;
    PasswordCost passwordCost = PasswordCost::Interactive();
    RateLimit perPlayer{30, 200};            // every call with a ticket
    RateLimit perAddress{100, 400};          // every call
    RateLimit credentialsPerAddress{2, 20};  // password, social and recovery calls
    std::size_t maxKeyBytes = 64;
    std::size_t maxValueBytes = 4096;
    std::size_t maxKeysPerPlayer = 100;
    std::size_t maxFriends = 500;
    // New accounts' player ids; null takes them from the system's random source. The simulation
    // world draws them from its seed, since ids decide the seat order and so the whole game.
    std::function<std::string()> newPlayerId;
    // Where the core logs (the server's logger); null: spdlog's default logger.
    std::shared_ptr<spdlog::logger> log;
    // Told (on any thread) once a mail is queued durably, so that delivery takes it.
    std::function<void()> onMailQueued;
};

// Who calls and when. `address` is the caller's network address ("" for in-process callers,
// which skips the per-address limits).
struct BackendCall {
    std::string sessionTicket;
    std::string address;
    std::int64_t nowMs = 0;
};

template <class Result>
using BackendReply = std::function<void(protocol::BackendResult<Result>)>;

class BackendCore {
  public:
    // `social` may be null: social logins then answer SocialLoginUnavailable. Throws
    // std::invalid_argument for a secret shorter than kMinSecretBytes.
    BackendCore(BackendSettings settings, Store& store, const RealtimeTokens& realtimeTokens,
                const SocialVerifier* social);
    // Waits until the store has answered every write (they refer to this core).
    ~BackendCore();
    BackendCore(const BackendCore&) = delete;
    BackendCore& operator=(const BackendCore&) = delete;

    void Handle(const BackendCall& call, const protocol::LoginWithCustomIdRequest& request,
                BackendReply<protocol::LoginResult> reply);
    void Handle(const BackendCall& call, const protocol::LoginWithEmailAddressRequest& request,
                BackendReply<protocol::LoginResult> reply);
    void Handle(const BackendCall& call, const protocol::RegisterUserRequest& request,
                BackendReply<protocol::LoginResult> reply);
    void Handle(const BackendCall& call, const protocol::LoginWithSocialRequest& request,
                BackendReply<protocol::LoginResult> reply);
    void Handle(const BackendCall& call, const protocol::LinkSocialAccountRequest& request,
                BackendReply<protocol::Empty> reply);
    void Handle(const BackendCall& call, const protocol::SendAccountRecoveryEmailRequest& request,
                BackendReply<protocol::Empty> reply);
    void Handle(const BackendCall& call, const protocol::ResetPasswordRequest& request,
                BackendReply<protocol::Empty> reply);
    void Handle(const BackendCall& call, const protocol::UpdateUserTitleDisplayNameRequest& request,
                BackendReply<protocol::UpdateUserTitleDisplayNameResult> reply);
    void Handle(const BackendCall& call, const protocol::GetUserDataRequest& request,
                BackendReply<protocol::GetUserDataResult> reply);
    void Handle(const BackendCall& call, const protocol::UpdateUserDataRequest& request,
                BackendReply<protocol::Empty> reply);
    void Handle(const BackendCall& call, const protocol::AddFriendRequest& request,
                BackendReply<protocol::Empty> reply);
    void Handle(const BackendCall& call, const protocol::RemoveFriendRequest& request,
                BackendReply<protocol::Empty> reply);
    void Handle(const BackendCall& call, const protocol::GetFriendsListRequest& request,
                BackendReply<protocol::GetFriendsListResult> reply);
    void Handle(const BackendCall& call, const protocol::GetRealtimeTokenRequest& request,
                BackendReply<protocol::GetRealtimeTokenResult> reply);

    // The mails queued for delivery after mail `afterId`, oldest first. The store keeps their
    // bodies sealed (they carry recovery codes); these are opened.
    std::vector<MailRecord> Outbox(std::int64_t afterId, std::size_t limit);
    // Mail `id` has left: it is taken off the queue.
    void ForgetMail(std::int64_t id);

    // Told of every raise of an account's token generation (a reset, an account switch) once it
    // is stored, so that the other nodes of a cluster revoke the account's tickets and tokens
    // too. Called on the thread that ran the call. Set before the first call.
    void OnTokenEpochRaised(std::function<void(const std::string&, std::int64_t)> listener) {
        epochRaised_ = std::move(listener);
    }
    // Another node raised it: its earlier tickets and tokens are refused here too.
    void RaiseTokenEpoch(const std::string& playerId, std::int64_t epoch);

  private:
    using Error = protocol::BackendError;

    // At the start: the display names kept without a comparison key get theirs.
    void KeyKeptDisplayNames();

    // Rate limits and ticket checks; each returns the error to answer with, if any.
    std::optional<Error> CheckAddress(const BackendCall& call);
    std::optional<Error> CheckCredentialsRate(const BackendCall& call);
    std::optional<Error> CheckTitle(const std::string& titleId) const;
    // The caller's player id from a valid ticket, after the per-player limit.
    protocol::BackendResult<std::string> Authenticate(const BackendCall& call);

    protocol::LoginResult LoginOf(const std::string& playerId, std::int64_t nowMs,
                                  bool created) const;
    // Finds the account by `key`, or creates it with `fill` when `create` is set.
    void LoginOrCreate(const BackendCall& call, AccountKey key, const std::string& value,
                       bool create, BackendReply<protocol::LoginResult> reply);
    std::optional<Error> CheckUserDataUpdate(const protocol::UpdateUserDataRequest& request) const;
    // The generation an account's tokens move to when its earlier ones are revoked.
    std::int64_t NextTokenEpoch(const AccountRecord& account) const;
    // `reply`, after the accounts' generations that the write raised (in `raised`) are in force:
    // from then on their earlier tickets and tokens are refused everywhere.
    BackendReply<protocol::Empty> RaisingEpochs(
        std::shared_ptr<std::vector<std::pair<std::string, std::int64_t>>> raised,
        BackendReply<protocol::Empty> reply);

    // Runs `work` against committed data; a storage failure becomes StorageFailure.
    template <class T>
    protocol::BackendResult<T> ReadWith(
        const std::function<protocol::BackendResult<T>(StoreReader&)>& work);
    // Runs `work` as a store write and replies once it is durable. `work` must return its error
    // before writing anything.
    template <class T>
    void WriteWith(std::function<protocol::BackendResult<T>(StoreWriter&)> work,
                   BackendReply<T> reply);

    BackendSettings settings_;
    Store& store_;
    const RealtimeTokens& realtimeTokens_;
    std::function<void(const std::string&, std::int64_t)> epochRaised_;
    const SocialVerifier* social_;
    TokenSigner tickets_;
    PasswordHasher passwords_;
    std::array<unsigned char, 32> mailKey_{};  // seals mail bodies in the store; from the secret
    RateLimiter perPlayer_, perAddress_, credentials_;
};

}  // namespace tumbora::server
