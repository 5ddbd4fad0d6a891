/*
 * Checks session tickets and rate limits, issues tickets and realtime tokens, revokes them by
 * generation, and keeps recovery mails sealed in the store. The constructor derives the mail key,
 * loads the stored generations and finishes the display-name keys, so the core is consistent
 * before its first call. A call with a ticket goes through Authenticate, which turns the ticket
 * into a player id or an error. Tickets and realtime tokens share one table of generations, held
 * by realtimeTokens_, so raising an account's generation there revokes both kinds at once.
 */
#include "server/backend/BackendCore.hpp"

#include <sodium.h>
#include <spdlog/spdlog.h>

#include "server/backend/BackendStorage.hpp"
#include "server/backend/Validation.hpp"

namespace tumbora::server {

using protocol::BackendErrorCode;
using protocol::MakeBackendError;

// settings_ is declared before the members built from it, so tickets_, passwords_ and the limiters
// read the stored copy; the parameter has been moved from by then.
BackendCore::BackendCore(BackendSettings settings, Store& store,
                         const RealtimeTokens& realtimeTokens, const SocialVerifier* social)
    : settings_(std::move(settings)),
      store_(store),
      realtimeTokens_(realtimeTokens),
      social_(social),
      tickets_(settings_.secret, "session"),
      passwords_(settings_.passwordCost),
      perPlayer_(settings_.perPlayer),
      perAddress_(settings_.perAddress),
      credentials_(settings_.credentialsPerAddress) {
    if (!settings_.log) settings_.log = spdlog::default_logger();
    if (settings_.sessionLifetimeMs <= 0)
        throw std::invalid_argument("session lifetime must be positive");
    // HMAC-SHA256 of this label under the secret gives the 32 bytes of mailKey_, a key separate
    // from the one that signs tickets. With another label or another secret, bodies already sealed
    // in the store can no longer be opened.
    const std::string label = "tumbora-mail-key";
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state,
                                reinterpret_cast<const unsigned char*>(settings_.secret.data()),
                                settings_.secret.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(label.data()),
                                  label.size());
    crypto_auth_hmacsha256_final(&state, mailKey_.data());
    // The state still holds material derived from the secret, so it is wiped before the stack is
    // reused.
    sodium_memzero(&state, sizeof state);
    // Tokens of a generation an account has left must not hold again after a restart.
    store_.Read([&](StoreReader& r) {
        for (const auto& [playerId, epoch] : r.TokenEpochs())
            realtimeTokens_.epochs().Raise(playerId, epoch);
    });
    KeyKeptDisplayNames();
}

// Names kept from before names had comparison keys get theirs, a batch at a time. Of
// look-alikes kept apart until now the first keeps the key; each other keeps its name, under a
// key no name can have (its player id after a control character), and is logged.
void BackendCore::KeyKeptDisplayNames() {
    // Each pass takes up to 500 accounts: 1,200 of them go as 500, 500 and 200, and a fourth,
    // empty read ends the loop. It ends because every record handled leaves with a non-empty key
    // and so is not read again.
    for (;;) {
        std::vector<AccountRecord> pending;
        store_.Read([&](StoreReader& r) { pending = r.AccountsWithoutDisplayKey(500); });
        if (pending.empty()) return;
        bool failed = false;
        // The write may run on the store's own thread, so it owns copies of the batch and the
        // logger. Only `failed` is shared by reference, which is sound because the flush below
        // waits for the completion callback before this frame goes on.
        store_.Write(
            [pending, log = settings_.log](StoreWriter& w) {
                for (AccountRecord a : pending) {
                    a.displayKey = DisplayNameKey(a.displayName);
                    // The lookup goes through the writer, record by record, after the updates made
                    // before it in the loop. An empty key is never looked up; it goes straight to
                    // the substitute key below.
                    const auto holder = a.displayKey.empty()
                                            ? std::nullopt
                                            : w.FindAccount(AccountKey::DisplayName, a.displayKey);
                    if (a.displayKey.empty() || (holder && holder->playerId != a.playerId)) {
                        log->warn(
                            "backend: the display name of {} looks like that of {}; it is kept "
                            "but no longer reserves its look-alikes",
                            a.playerId, holder ? holder->playerId : std::string("nobody"));
                        a.displayKey = "\x01" + a.playerId;
                    }
                    w.UpdateAccount(a);
                }
            },
            [&failed](std::exception_ptr error) { failed = error != nullptr; });
        store_.Flush();
        // Without this throw a failing store would hand back the same batch on each pass and the
        // loop would not end. The exception leaves the constructor, so no core starts with names
        // half keyed.
        if (failed) throw StoreFailure("the display names kept could not be given their keys");
    }
}

// The key is wiped only after the flush, so no write still in the queue can run with a zeroed key.
BackendCore::~BackendCore() {
    store_.Flush();
    sodium_memzero(mailKey_.data(), mailKey_.size());
}

namespace {
constexpr std::string_view kSealedPrefix = "sealed:";
}  // namespace

// A recovery mail's body holds its code: in the store it is sealed (XSalsa20-Poly1305) under a key
// derived from the server's secret, which is kept apart from the store, so whoever reads the
// database alone learns no code.
std::string SealMailBody(const std::array<unsigned char, 32>& key, const std::string& body) {
    // The layout is nonce (24 bytes), authentication tag (16), then ciphertext as long as the
    // body. A 10-byte body makes 50 bytes, which become 100 hex digits, or 107 characters with the
    // prefix. OpenMailBody relies on the same layout.
    std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + body.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    // All mails share one key, so each needs its own nonce. At 24 bytes a random one will in
    // practice not repeat, and no counter has to be kept across restarts.
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(body.data()), body.size(), out,
                          key.data());
    // sodium_bin2hex also writes a terminating zero, hence the extra byte here and the pop_back
    // after it.
    std::string hex(sealed.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), out, sealed.size());
    hex.pop_back();
    return std::string(kSealedPrefix) + hex;
}

std::optional<std::string> OpenMailBody(const std::array<unsigned char, 32>& key,
                                        const std::string& stored) {
    if (stored.rfind(kSealedPrefix, 0) != 0) return std::nullopt;
    const std::string_view hex = std::string_view(stored).substr(kSealedPrefix.size());
    std::string raw(hex.size() / 2, '\0');
    std::size_t len = 0;
    // With no end pointer given, sodium_hex2bin fails on any character that is not a hex digit and
    // on an odd count. The length test must come before the subtraction below, which would wrap
    // around for fewer than 40 bytes.
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), hex.data(),
                       hex.size(), nullptr, &len, nullptr) != 0 ||
        len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(raw.data());
    std::string body(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    // The tag is checked as part of opening, so a body sealed under another key or changed in the
    // store gives nullopt, not garbled text.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(body.data()),
                                   in + crypto_secretbox_NONCEBYTES,
                                   len - crypto_secretbox_NONCEBYTES, in, key.data()) != 0)
        return std::nullopt;
    return body;
}

namespace {

// A wait of 0 means the call may go on. Any other value is handed to the caller inside the
// TooManyRequests error, so it can tell how long to hold off.
std::optional<protocol::BackendError> Limited(RateLimiter& limiter, const std::string& key,
                                              std::int64_t nowMs) {
    const auto wait = limiter.Take(key, nowMs);
    if (wait == 0) return std::nullopt;
    return MakeBackendError(BackendErrorCode::TooManyRequests, {}, wait);
}

}  // namespace

std::optional<protocol::BackendError> BackendCore::CheckAddress(const BackendCall& call) {
    if (call.address.empty()) return std::nullopt;
    return Limited(perAddress_, call.address, call.nowMs);
}

std::optional<protocol::BackendError> BackendCore::CheckCredentialsRate(const BackendCall& call) {
    if (call.address.empty()) return std::nullopt;
    return Limited(credentials_, call.address, call.nowMs);
}

std::optional<protocol::BackendError> BackendCore::CheckTitle(const std::string& titleId) const {
    if (settings_.titleId.empty() || titleId == settings_.titleId) return std::nullopt;
    return MakeBackendError(BackendErrorCode::InvalidTitleId);
}

// The order matters: the address limit comes first, so calls with bad tickets are charged to their
// address too, and the player limit comes last because only a checked ticket yields an id to
// charge.
protocol::BackendResult<std::string> BackendCore::Authenticate(const BackendCall& call) {
    if (auto limited = CheckAddress(call)) return *limited;
    // Passing the generations makes a ticket fail once its account has moved to a later one, even
    // if it has not expired.
    auto playerId = tickets_.Check(call.sessionTicket, call.nowMs, &realtimeTokens_.epochs());
    if (!playerId) return MakeBackendError(BackendErrorCode::NotAuthenticated);
    if (auto limited = Limited(perPlayer_, *playerId, call.nowMs)) return *limited;
    return std::move(*playerId);
}

// The ticket carries its expiry and the account's generation at this moment. With the default
// lifetime of 86,400,000 ms, a login at 1,000,000 expires at 87,400,000. A generation that is to
// be raised must be in force before this is called, or the new ticket is revoked with the old
// ones.
protocol::LoginResult BackendCore::LoginOf(const std::string& playerId, std::int64_t nowMs,
                                           bool created) const {
    return protocol::LoginResult{playerId,
                                 tickets_.Issue(playerId, nowMs + settings_.sessionLifetimeMs,
                                                realtimeTokens_.epochs().Of(playerId)),
                                 created};
}

void BackendCore::Handle(const BackendCall& call, const protocol::GetRealtimeTokenRequest& request,
                         BackendReply<protocol::GetRealtimeTokenResult> reply) {
    auto playerId = Authenticate(call);
    if (!playerId) return reply(playerId.error());
    if (!settings_.applicationId.empty() && request.applicationId != settings_.applicationId) {
        return reply(MakeBackendError(BackendErrorCode::InvalidApplicationId));
    }
    reply(protocol::GetRealtimeTokenResult{realtimeTokens_.Issue(playerId.value())});
}

// The generation in memory can be ahead of the stored one, since RaiseTokenEpoch changes memory
// only. Taking the larger avoids reusing a number: stored 3 and in memory 5 give 6, not 4.
std::int64_t BackendCore::NextTokenEpoch(const AccountRecord& account) const {
    return std::max(account.tokenEpoch, realtimeTokens_.epochs().Of(account.playerId)) + 1;
}

// `raised` is shared because the write fills it after this wrapper has been built; it is read only
// when the result arrives. A failed write raises nothing, so existing tickets stay valid. On
// success the raises come before the reply, so a client that has its answer can count on the old
// tickets being refused.
BackendReply<protocol::Empty> BackendCore::RaisingEpochs(
    std::shared_ptr<std::vector<std::pair<std::string, std::int64_t>>> raised,
    BackendReply<protocol::Empty> reply) {
    return [this, raised = std::move(raised),
            reply = std::move(reply)](protocol::BackendResult<protocol::Empty> result) {
        if (result) {
            for (const auto& [playerId, epoch] : *raised) {
                realtimeTokens_.epochs().Raise(playerId, epoch);
                settings_.log->info("backend: earlier tickets and tokens of {} revoked", playerId);
                if (epochRaised_) epochRaised_(playerId, epoch);
            }
        }
        reply(std::move(result));
    };
}

// A generation equal to or below the current one is ignored, so late or repeated notices do no
// harm. epochRaised_ is not called here, otherwise nodes would pass the same raise back and forth.
void BackendCore::RaiseTokenEpoch(const std::string& playerId, std::int64_t epoch) {
    if (epoch <= realtimeTokens_.epochs().Of(playerId)) return;
    realtimeTokens_.epochs().Raise(playerId, epoch);
    settings_.log->info("backend: earlier tickets and tokens of {} revoked by another node",
                        playerId);
}

std::vector<MailRecord> BackendCore::Outbox(std::int64_t afterId, std::size_t limit) {
    std::vector<MailRecord> mails;
    store_.Read([&](StoreReader& reader) { mails = reader.Mails(afterId, limit); });
    for (auto& mail : mails) {
        if (mail.body.rfind(kSealedPrefix, 0) != 0) continue;  // written before bodies were sealed
        // A body that cannot be opened is replaced by a notice and the mail stays in the list with
        // its id, so one such mail neither hides those after it nor stops the caller from
        // advancing `afterId`.
        if (auto body = OpenMailBody(mailKey_, mail.body))
            mail.body = std::move(*body);
        else
            mail.body = "(this mail cannot be opened with this server's secret)";
    }
    return mails;
}

void BackendCore::ForgetMail(std::int64_t id) {
    store_.Write([id](StoreWriter& w) { w.DeleteMail(id); },
                 [id](std::exception_ptr error) {
                     // Kept, it is only sent again at the next start.
                     if (error) spdlog::warn("backend: mail {} stays queued after it left", id);
                 });
}

}  // namespace tumbora::server
