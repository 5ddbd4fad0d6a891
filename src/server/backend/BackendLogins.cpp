// Logins, registration, social links and account recovery.
#include <sodium.h>

#include "server/backend/BackendCore.hpp"
#include "server/backend/BackendStorage.hpp"
#include "server/backend/Validation.hpp"

namespace tumbora::server {

using protocol::BackendErrorCode;
using protocol::BackendResult;
using protocol::Empty;
using protocol::IsCleanText;
using protocol::LoginResult;
using protocol::MakeBackendError;

namespace {

// The division drops any part of a minute: 1,800,000 ms is announced as 30 minutes, 90,000 ms as
// 1.
std::string RecoveryMailBody(const std::string& code, std::int64_t lifetimeMs) {
    return "Someone asked to recover the Tumbora account of this address.\n\n"
           "Recovery code: " +
           code +
           "\n\n"
           "The code is valid for " +
           std::to_string(lifetimeMs / 60000) +
           " minutes. If you did not ask for it, ignore this mail; nothing changes.\n";
}

// The sizes are compared first because sodium_memcmp reads a.size() bytes from both buffers and
// would run past the end of a shorter b. The comparison takes the same time wherever the first
// difference lies, so its duration does not tell how much of a digest matched.
bool SameDigest(const std::string& a, const std::string& b) {
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// Shared end of the custom-id and the social login. A returning player is served by a read alone;
// only a missing account with create set goes on to the write. The key must be CustomId or
// SocialId, since any key but SocialId puts the value in customId. The value is stored as given,
// so the callers check it or have it verified first.
void BackendCore::LoginOrCreate(const BackendCall& call, AccountKey key, const std::string& value,
                                bool create, BackendReply<LoginResult> reply) {
    auto existing = ReadWith<std::string>([&](StoreReader& r) -> BackendResult<std::string> {
        auto account = r.FindAccount(key, value);
        if (!account) return BackendErrorCode::AccountNotFound;
        return account->playerId;
    });
    if (existing) return reply(LoginOf(existing.value(), call.nowMs, false));
    // Only a missing account may lead to a new one. A failed read is returned as it is, since
    // taking it for "not found" could give a player who already has an account a second one.
    if (existing.error().code != BackendErrorCode::AccountNotFound || !create)
        return reply(existing.error());

    // The work for the write captures values only, so it does not depend on call or on this stack
    // frame still being there when the store runs it.
    const std::int64_t nowMs = call.nowMs;
    WriteWith<LoginResult>(
        [this, key, value, nowMs](StoreWriter& w) -> BackendResult<LoginResult> {
            // Another login may have created it since the read.
            if (auto account = w.FindAccount(key, value))
                return LoginOf(account->playerId, nowMs, false);
            AccountRecord account;
            // Draws ids until one is free, in the same write that inserts the account. A generator
            // set in the settings must therefore yield an unused id sooner or later, or the loop
            // does not end.
            do {
                account.playerId = settings_.newPlayerId ? settings_.newPlayerId() : NewPlayerId();
            } while (w.FindAccount(AccountKey::PlayerId, account.playerId));
            (key == AccountKey::SocialId ? account.socialId : account.customId) = value;
            account.createdAtMs = nowMs;
            w.InsertAccount(account);
            return LoginOf(account.playerId, nowMs, true);
        },
        [log = settings_.log, reply = std::move(reply)](BackendResult<LoginResult> result) {
            // A login that lost the race to another one carries newlyCreated false, so a new
            // account is logged once, by the write that inserted it.
            if (result && result.value().newlyCreated) {
                log->info("backend: created account {}", result.value().playerId);
            }
            reply(std::move(result));
        });
}

// Checks the request by itself, then leaves the account work to LoginOrCreate. The limit counts
// bytes and not characters: 60 letters of two bytes each make 120 bytes and are refused under the
// limit of 100.
void BackendCore::Handle(const BackendCall& call, const protocol::LoginWithCustomIdRequest& request,
                         BackendReply<LoginResult> reply) {
    if (auto e = CheckAddress(call)) return reply(*e);
    if (auto e = CheckTitle(request.titleId)) return reply(*e);
    if (request.customId.empty() || request.customId.size() > protocol::kMaxCustomIdBytes ||
        !IsCleanText(request.customId)) {
        return reply(MakeBackendError(BackendErrorCode::InvalidParams,
                                      "CustomId must be 1 to 100 bytes of text"));
    }
    LoginOrCreate(call, AccountKey::CustomId, request.customId, request.createAccount,
                  std::move(reply));
}

// Only reads the store. The rate check stands before the password work, so a refused call costs no
// Argon2id run. The normalized address is what registration stores, so the lookup finds the
// account whatever case the player typed.
void BackendCore::Handle(const BackendCall& call,
                         const protocol::LoginWithEmailAddressRequest& request,
                         BackendReply<LoginResult> reply) {
    if (auto e = CheckAddress(call)) return reply(*e);
    if (auto e = CheckCredentialsRate(call)) return reply(*e);
    if (auto e = CheckTitle(request.titleId)) return reply(*e);
    const auto email = NormalizeEmail(request.email);
    if (!email) return reply(BackendErrorCode::InvalidEmailAddress);

    // The record is taken out of the read, so the slow password check below runs after the store's
    // read has ended.
    auto account = ReadWith<AccountRecord>([&](StoreReader& r) -> BackendResult<AccountRecord> {
        auto found = r.FindAccount(AccountKey::Email, *email);
        if (!found) return BackendErrorCode::AccountNotFound;
        return std::move(*found);
    });
    // A storage failure is reported as such; passing it on as a wrong password would send players
    // off to reset a good one.
    if (!account && account.error().code != BackendErrorCode::AccountNotFound)
        return reply(account.error());
    // An unknown address costs the same time and gets the same answer as a wrong password.
    bool accepted = false;
    // An account without a password hash takes the decoy branch as well, so no password, not even
    // an empty one, opens it.
    if (account && !account.value().passwordHash.empty()) {
        accepted = passwords_.Verify(account.value().passwordHash, request.password);
    } else {
        passwords_.VerifyNothing(request.password);
    }
    if (!accepted) {
        // The log line names the caller's address but not the e-mail that was tried.
        settings_.log->info("backend: e-mail login refused (from '{}')", call.address);
        return reply(BackendErrorCode::InvalidEmailOrPassword);
    }
    reply(LoginOf(account.value().playerId, call.nowMs, false));
}

// Works in three steps: checks that need no store, then the password hash, then one write that
// tests for duplicates and inserts. Hashing comes before the write so that the store's writer is
// not held up by Argon2id.
void BackendCore::Handle(const BackendCall& call, const protocol::RegisterUserRequest& request,
                         BackendReply<LoginResult> reply) {
    if (auto e = CheckAddress(call)) return reply(*e);
    if (auto e = CheckCredentialsRate(call)) return reply(*e);
    if (auto e = CheckTitle(request.titleId)) return reply(*e);
    const auto email = NormalizeEmail(request.email);
    if (!email) return reply(BackendErrorCode::InvalidEmailAddress);
    if (!IsValidPassword(request.password)) return reply(BackendErrorCode::InvalidPassword);
    const std::string displayName = request.displayName;
    // A display name is optional. An empty one skips this check and the uniqueness test in the
    // write, so many accounts can be without a name.
    if (!displayName.empty() && !IsValidDisplayName(displayName))
        return reply(BackendErrorCode::InvalidDisplayName);
    // A name shaped like a player id is kept for that player.
    if (IsPlayerIdShaped(displayName)) return reply(BackendErrorCode::NameNotAvailable);

    std::string hash;
    // Hash throws when it cannot get its memory. The exception is turned into a reply here,
    // because otherwise it would leave the handler and the client would get no answer from it.
    try {
        hash = passwords_.Hash(request.password);
    } catch (const std::exception& e) {
        settings_.log->error("backend: {}", e.what());
        return reply(BackendErrorCode::StorageFailure);
    }
    const std::int64_t nowMs = call.nowMs;
    WriteWith<LoginResult>(
        [this, email = *email, hash = std::move(hash), displayName,
         nowMs](StoreWriter& w) -> BackendResult<LoginResult> {
            // Address and name are looked up in the write that inserts, since the answer of an
            // earlier read could be out of date by then.
            if (w.FindAccount(AccountKey::Email, email))
                return BackendErrorCode::EmailAddressNotAvailable;
            // Names compare by their folded key: once "Anna" is taken, "ANNA" gives the same key
            // "anna" and is refused. The spelling the player chose is kept in displayName.
            const std::string displayKey = displayName.empty() ? "" : DisplayNameKey(displayName);
            if (!displayKey.empty() && w.FindAccount(AccountKey::DisplayName, displayKey))
                return BackendErrorCode::NameNotAvailable;
            AccountRecord account;
            do {
                account.playerId = settings_.newPlayerId ? settings_.newPlayerId() : NewPlayerId();
            } while (w.FindAccount(AccountKey::PlayerId, account.playerId));
            account.email = email;
            account.passwordHash = hash;
            account.displayName = displayName;
            account.displayKey = displayKey;
            account.createdAtMs = nowMs;
            w.InsertAccount(account);
            return LoginOf(account.playerId, nowMs, true);
        },
        [log = settings_.log, reply = std::move(reply)](BackendResult<LoginResult> result) {
            // Success here can only mean a new account, so unlike LoginOrCreate this needs no look
            // at newlyCreated.
            if (result) log->info("backend: registered account {}", result.value().playerId);
            reply(std::move(result));
        });
}

// The player is identified by the user id the verifier returns for the token, not by anything the
// client claims. The token's size is checked before the verifier is called, so an empty or
// oversized one costs no verification.
void BackendCore::Handle(const BackendCall& call, const protocol::LoginWithSocialRequest& request,
                         BackendReply<LoginResult> reply) {
    if (auto e = CheckAddress(call)) return reply(*e);
    if (auto e = CheckCredentialsRate(call)) return reply(*e);
    if (auto e = CheckTitle(request.titleId)) return reply(*e);
    if (!social_) return reply(BackendErrorCode::SocialLoginUnavailable);
    if (request.accessToken.empty() ||
        request.accessToken.size() > protocol::kMaxAccessTokenBytes) {
        return reply(BackendErrorCode::InvalidSocialToken);
    }
    const auto identity = social_->VerifyAccessToken(request.accessToken);
    // An empty socialId marks an account without a link, so an empty user id must not get through:
    // as a lookup value it could stand for every unlinked account.
    if (!identity || identity->userId.empty()) return reply(BackendErrorCode::InvalidSocialToken);
    LoginOrCreate(call, AccountKey::SocialId, identity->userId, request.createAccount,
                  std::move(reply));
}

// Ties a social account to the logged-in player. If B holds social id S and A asks for it, A gets
// LinkedAccountAlreadyClaimed; with forceLink, B loses S and gets a new token epoch, and A
// receives S. A's own epoch is left as it was.
void BackendCore::Handle(const BackendCall& call, const protocol::LinkSocialAccountRequest& request,
                         BackendReply<Empty> reply) {
    auto playerId = Authenticate(call);
    if (!playerId) return reply(playerId.error());
    if (auto e = CheckCredentialsRate(call)) return reply(*e);
    if (!social_) return reply(BackendErrorCode::SocialLoginUnavailable);
    if (request.accessToken.empty() ||
        request.accessToken.size() > protocol::kMaxAccessTokenBytes) {
        return reply(BackendErrorCode::InvalidSocialToken);
    }
    const auto identity = social_->VerifyAccessToken(request.accessToken);
    if (!identity || identity->userId.empty()) return reply(BackendErrorCode::InvalidSocialToken);

    // Pairs of player id and new token epoch. The work fills the list and RaisingEpochs receives
    // the same one with the reply, so it is shared and not a local of this function.
    auto raised = std::make_shared<std::vector<std::pair<std::string, std::int64_t>>>();
    WriteWith<Empty>(
        [this, raised, player = playerId.value(), socialId = identity->userId,
         force = request.forceLink](StoreWriter& w) -> BackendResult<Empty> {
            auto self = w.FindAccount(AccountKey::PlayerId, player);
            if (!self) return BackendErrorCode::AccountNotFound;
            // Repeating a link that already stands succeeds without a write. This has to come
            // before the next test, which would refuse the repeat as already linked.
            if (self->socialId == socialId) return Empty{};
            // forceLink does not help here: it takes a social account from another player but does
            // not replace the link this player already has.
            if (!self->socialId.empty()) return BackendErrorCode::AccountAlreadyLinked;
            auto other = w.FindAccount(AccountKey::SocialId, socialId);
            if (other && !force) return BackendErrorCode::LinkedAccountAlreadyClaimed;
            // Starts from an empty list, so pairs from an earlier run of this work could not stay
            // behind.
            raised->clear();
            if (other) {  // a forced link moves the social account to this player
                // Whoever logged in to the other account through it is logged out of that one.
                other->socialId.clear();
                other->tokenEpoch = NextTokenEpoch(*other);
                // The former holder is saved before the new one, so at no point do two stored
                // accounts carry the same social id.
                w.UpdateAccount(*other);
                raised->emplace_back(other->playerId, other->tokenEpoch);
            }
            self->socialId = socialId;
            w.UpdateAccount(*self);
            return Empty{};
        },
        RaisingEpochs(raised, std::move(reply)));
}

// The code is made before the account is looked up, and the write stores the recovery record and
// the mail together, so neither exists without the other. Delivery is not awaited: success means
// that the mail is queued.
void BackendCore::Handle(const BackendCall& call,
                         const protocol::SendAccountRecoveryEmailRequest& request,
                         BackendReply<Empty> reply) {
    if (auto e = CheckAddress(call)) return reply(*e);
    if (auto e = CheckCredentialsRate(call)) return reply(*e);
    if (auto e = CheckTitle(request.titleId)) return reply(*e);
    const auto email = NormalizeEmail(request.email);
    if (!email) return reply(BackendErrorCode::InvalidEmailAddress);

    const std::string code = NewRecoveryCode();
    const std::int64_t nowMs = call.nowMs;
    const std::int64_t lifetime = settings_.recoveryCodeLifetimeMs;
    // Digest and sealed body are computed here, while the captures are built, so the work handed
    // to the store never holds the readable code.
    WriteWith<Empty>(
        [email = *email, digest = DigestRecoveryCode(code),
         body = SealMailBody(mailKey_, RecoveryMailBody(code, lifetime)), nowMs,
         lifetime](StoreWriter& w) -> BackendResult<Empty> {
            auto account = w.FindAccount(AccountKey::Email, email);
            if (!account) return BackendErrorCode::AccountNotFound;
            // The store keeps the code's digest to check it by, and the mail only sealed until
            // it has left.
            w.PutRecovery(RecoveryRecord{account->playerId, digest, nowMs + lifetime});
            w.AddMail(MailRecord{0, account->email, "Tumbora account recovery", body, nowMs});
            return Empty{};
        },
        [this, reply = std::move(reply)](BackendResult<Empty> result) {
            // The hook is optional and runs only after the write has succeeded, so whoever it
            // wakes finds the mail in the store.
            if (result) {
                settings_.log->info("backend: account recovery mail queued for delivery");
                if (settings_.onMailQueued) settings_.onMailQueued();
            }
            reply(std::move(result));
        });
}

// Checks the code, hashes the new password, then checks the code again in the write that uses it
// up. Success gives no login; the player logs in afterwards with the new password.
void BackendCore::Handle(const BackendCall& call, const protocol::ResetPasswordRequest& request,
                         BackendReply<Empty> reply) {
    if (auto e = CheckAddress(call)) return reply(*e);
    if (auto e = CheckCredentialsRate(call)) return reply(*e);
    const auto email = NormalizeEmail(request.email);
    if (!email) return reply(BackendErrorCode::InvalidEmailAddress);
    if (!IsValidPassword(request.password)) return reply(BackendErrorCode::InvalidPassword);
    // The code is digested exactly as typed, so a lower-case letter or a stray blank gives another
    // digest and does not match.
    const std::string digest = DigestRecoveryCode(request.recoveryCode);
    const std::int64_t nowMs = call.nowMs;
    // Gives the account if the code is good for it. It captures by value because the write keeps a
    // copy. An unknown address, no stored code, an expired one and a wrong one all end in nullopt,
    // so the client gets the same InvalidRecoveryCode for each.
    auto codeHolds = [email = *email, digest,
                      nowMs](StoreReader& r) -> std::optional<AccountRecord> {
        auto account = r.FindAccount(AccountKey::Email, email);
        if (!account) return std::nullopt;
        const auto recovery = r.Recovery(account->playerId);
        // The expiry instant itself is already too late: a code with expiresAtMs 5000 works at
        // 4999 and fails at 5000. Both checks use the same nowMs, so a code cannot expire while
        // the password is being hashed.
        if (!recovery || recovery->expiresAtMs <= nowMs || !SameDigest(recovery->codeHash, digest))
            return std::nullopt;
        return account;
    };
    // Checked before the costly hash, and again in the write in case the code was used meanwhile.
    auto checked = ReadWith<Empty>([&](StoreReader& r) -> BackendResult<Empty> {
        if (!codeHolds(r)) return BackendErrorCode::InvalidRecoveryCode;
        return Empty{};
    });
    if (!checked) return reply(checked.error());
    std::string hash;
    try {
        hash = passwords_.Hash(request.password);
    } catch (const std::exception& e) {
        settings_.log->error("backend: {}", e.what());
        return reply(BackendErrorCode::StorageFailure);
    }
    auto raised = std::make_shared<std::vector<std::pair<std::string, std::int64_t>>>();
    WriteWith<Empty>(
        [this, raised, codeHolds, hash = std::move(hash)](StoreWriter& w) -> BackendResult<Empty> {
            // Two resets with the same code can both pass the first check. The one that writes
            // second finds the record deleted and is refused here. The account is also read
            // afresh, so changes made during the hashing are not overwritten.
            auto account = codeHolds(w);
            if (!account) return BackendErrorCode::InvalidRecoveryCode;
            account->passwordHash = hash;
            // Whoever held the account before the reset (a thief's ticket too) is logged out.
            account->tokenEpoch = NextTokenEpoch(*account);
            w.UpdateAccount(*account);
            w.DeleteRecovery(account->playerId);  // a code works once
            *raised = {{account->playerId, account->tokenEpoch}};
            return Empty{};
        },
        RaisingEpochs(raised, std::move(reply)));
}

}  // namespace tumbora::server
