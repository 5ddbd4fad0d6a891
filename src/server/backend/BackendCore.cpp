#include "server/backend/BackendCore.hpp"

#include "server/backend/BackendStorage.hpp"

namespace tumbora::server {

using protocol::BackendErrorCode;
using protocol::MakeBackendError;

BackendCore::BackendCore(BackendSettings settings, Store& store, const RealtimeTokens& realtimeTokens,
                         const SocialVerifier* social)
    : settings_(std::move(settings)),
      store_(store),
      realtimeTokens_(realtimeTokens),
      social_(social),
      tickets_(settings_.secret, "session"),
      passwords_(settings_.passwordCost),
      perPlayer_(settings_.perPlayer),
      perAddress_(settings_.perAddress),
      credentials_(settings_.credentialsPerAddress) {
    if (settings_.sessionLifetimeMs <= 0) throw std::invalid_argument("session lifetime must be positive");
}

BackendCore::~BackendCore() { store_.Flush(); }

namespace {

std::optional<protocol::BackendError> Limited(RateLimiter& limiter, const std::string& key, std::int64_t nowMs) {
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

protocol::BackendResult<std::string> BackendCore::Authenticate(const BackendCall& call) {
    if (auto limited = CheckAddress(call)) return *limited;
    auto playerId = tickets_.Check(call.sessionTicket, call.nowMs);
    if (!playerId) return MakeBackendError(BackendErrorCode::NotAuthenticated);
    if (auto limited = Limited(perPlayer_, *playerId, call.nowMs)) return *limited;
    return std::move(*playerId);
}

protocol::LoginResult BackendCore::LoginOf(const std::string& playerId, std::int64_t nowMs, bool created) const {
    return protocol::LoginResult{playerId, tickets_.Issue(playerId, nowMs + settings_.sessionLifetimeMs), created};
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

std::vector<MailRecord> BackendCore::Outbox(std::int64_t afterId, std::size_t limit) {
    std::vector<MailRecord> mails;
    store_.Read([&](StoreReader& reader) { mails = reader.Mails(afterId, limit); });
    return mails;
}

}  // namespace tumbora::server
