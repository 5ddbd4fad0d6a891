// Sessions: opening, authentication, the dispatch of requests, time-outs and dropping.
#include "server/room/RoomCore.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "platform/protocol/RoomCodec.hpp"
#include "server/room/RoomChecks.hpp"

namespace tumbora::server {

using protocol::RoomLimits;

// Refills by the time passed, then takes one token if a whole one is there. With rate 2, burst 5
// and no tokens left, a call 1500 ms later refills to 3 and leaves 2. A rate of zero or less
// switches the limit off.
bool TokenBucket::Take(double rate, double burst, std::int64_t nowMs) {
    if (rate <= 0) return true;
    const double elapsed = static_cast<double>(std::max<std::int64_t>(nowMs - lastMs, 0)) / 1000.0;
    // The cap is at least 1: with a burst of 0.5 the bucket could otherwise never reach the whole
    // token a take needs.
    tokens = std::min(std::max(burst, 1.0), tokens + elapsed * rate);
    // Never moves back, so a call with an older time neither refills the bucket nor lets the same
    // stretch of time be counted twice later.
    lastMs = std::max(lastMs, nowMs);
    if (tokens < 1) return false;
    tokens -= 1;
    return true;
}

RoomMember* HostedRoom::FindActor(int actor) {
    for (auto& m : members)
        if (m.actor == actor) return &m;
    return nullptr;
}

RoomMember* HostedRoom::FindUser(const std::string& userId) {
    for (auto& m : members)
        if (m.userId == userId) return &m;
    return nullptr;
}

int HostedRoom::ActiveCount() const {
    return static_cast<int>(std::count_if(members.begin(), members.end(),
                                          [](const RoomMember& m) { return m.active(); }));
}

// Returns the first active member in list order, which is the lowest actor only as long as members
// is kept in rising actor order. The result is 0 when nobody is active.
int HostedRoom::LowestActiveActor() const {
    for (const auto& m : members)
        if (m.active()) return m.actor;
    return 0;
}

RoomCore::RoomCore(RoomCoreConfig config, const TokenVerifier& verifier, RoomOutbox& outbox,
                   std::shared_ptr<spdlog::logger> log)
    : config_(std::move(config)),
      verifier_(verifier),
      outbox_(outbox),
      log_(log ? std::move(log) : spdlog::default_logger()),
      nameState_(config_.seed) {
    // Forces the configured maximum into 1 to 255, so 0 becomes 1 and 1000 becomes 255.
    config_.maxMembersPerRoom = std::clamp(config_.maxMembersPerRoom, 1, 255);
}

RoomCore::~RoomCore() = default;

RoomSession* RoomCore::FindSession(SessionId id) {
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : &it->second;
}

// The host part of "host:port" (an IPv6 host is kept whole when it has no port).
static std::string HostOf(std::string_view address) {
    // Cuts only when there is exactly one colon: "example:4000" gives "example", while a text with
    // no colon or with several comes back whole.
    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos || address.find(':') != colon) return std::string(address);
    return std::string(address.substr(0, colon));
}

void RoomCore::Open(SessionId id, std::int64_t nowMs, std::string_view address) {
    if (id == 0 || sessions_.count(id)) {
        log_->warn("rooms: link {} opened twice or with id 0; ignored", id);
        return;
    }
    RoomSession& s = sessions_[id];
    s.id = id;
    s.openedMs = nowMs;
    s.lastHeardMs = nowMs;
    s.address = HostOf(address);
    // Both buckets start full and dated now; the first requests can use the whole burst.
    s.events = {config_.eventBurst, nowMs};
    s.requests = {config_.requestBurst, nowMs};
    CheckSessionBy(s);
}

// Queues the moment the session could first be overdue. With a time-out of 10000, opened at 0 and
// last heard at 4000, an unauthenticated session is due at 10000 and an authenticated one at
// 14000. Receive does not touch the queue; ScanSessions queues the session again if it was heard
// from meanwhile.
void RoomCore::CheckSessionBy(const RoomSession& s) {
    std::int64_t due = s.lastHeardMs + config_.sessionTimeoutMs;
    if (!s.authenticated) due = std::min(due, s.openedMs + config_.sessionTimeoutMs);
    sessionChecks_.emplace(due, s.id);
}

// Only puts the account on the list of candidates. ForgetIdleUsers looks at the counts again
// before it erases anything, so an account that comes back into use in between is kept.
void RoomCore::NoteIfIdle(const std::string& user, const UserUse& use) {
    if (use.sessions == 0 && use.rooms == 0) idleUsers_.insert(user);
}

// Handles one frame in a fixed order: liveness first, then ping and disconnect, which need no
// authentication, then the authentication gate, the request budget and the dispatch. Handlers may
// drop the session, which destroys it, so s must not be used after they return.
void RoomCore::Receive(SessionId id, const Frame& frame, std::int64_t nowMs) {
    RoomSession* sp = FindSession(id);
    if (!sp) return;  // already dropped; its link is going
    RoomSession& s = *sp;
    // Any frame counts as a sign of life, even one refused below. It does not move openedMs, so
    // pings alone cannot extend the time allowed for authenticating.
    s.lastHeardMs = nowMs;
    lastNowMs_ = nowMs;
    const std::uint32_t rid = frame.request_id();

    if (frame.body_case() == Frame::kPing) {
        roompb::RoomServerFrame f;
        f.mutable_pong();
        return Send(id, f);
    }
    if (frame.body_case() == Frame::kDisconnect) {
        // Forget destroys the session behind s, so the link is closed by the id parameter.
        Forget(s, nowMs);
        return outbox_.Close(id);
    }
    if (!s.authenticated) {
        if (frame.body_case() == Frame::kAuthenticate)
            return Authenticate(s, frame.authenticate(), nowMs);
        return Fail(id, rid, roompb::ROOM_OPERATION_NOT_ALLOWED, "authenticate first");
    }
    const bool inRoom = s.room != nullptr;
    const auto body = frame.body_case();
    // Holds back a second create or join while an earlier one is still pending; inRoom alone would
    // not catch this, as the session has no seat yet.
    if (s.asking &&
        (body == Frame::kCreateRoom || body == Frame::kJoinRoom || body == Frame::kJoinRandomRoom))
        return Fail(id, rid, roompb::ROOM_OPERATION_NOT_ALLOWED,
                    "the last create or join is not answered yet");
    // Events do not draw on the request budget, so a stream of them cannot use up the tokens for
    // other requests. A refused request gets an error but keeps its session.
    if (frame.body_case() != Frame::kRaiseEvent &&
        !s.requests.Take(config_.requestsPerSecond, config_.requestBurst, nowMs))
        return Fail(id, rid, roompb::ROOM_TOO_MANY_REQUESTS, "too many requests; slow down");
    switch (frame.body_case()) {
        case Frame::kAuthenticate:
            return Fail(id, rid, roompb::ROOM_OPERATION_NOT_ALLOWED, "already authenticated");
        case Frame::kJoinLobby:
            if (inRoom) return Fail(id, rid, roompb::ROOM_OPERATION_NOT_ALLOWED, "in a room");
            return JoinLobby(s);
        case Frame::kLeaveLobby:
            return LeaveLobby(s, true);
        case Frame::kCreateRoom:
            if (inRoom)
                return Fail(id, rid, roompb::ROOM_OPERATION_NOT_ALLOWED, "already in a room");
            return CreateRoom(s, rid, frame.create_room(), nowMs);
        case Frame::kJoinRoom:
            if (inRoom)
                return Fail(id, rid, roompb::ROOM_OPERATION_NOT_ALLOWED, "already in a room");
            return JoinRoom(s, rid, frame.join_room(), nowMs);
        case Frame::kJoinRandomRoom:
            if (inRoom)
                return Fail(id, rid, roompb::ROOM_OPERATION_NOT_ALLOWED, "already in a room");
            return JoinRandom(s, rid, frame.join_random_room());
        case Frame::kFindRoom:
            return FindRoom(s, rid, frame.find_room(), nowMs);
        case Frame::kLeaveRoom: {
            if (!inRoom) return Fail(id, rid, roompb::ROOM_NOT_IN_ROOM, "not in a room");
            // The seat is given up before the reply is sent, so left_room tells the client of
            // something already done.
            Unseat(s, frame.leave_room().become_inactive(), nowMs);
            roompb::RoomServerFrame f;
            f.mutable_left_room()->set_request_id(rid);
            return Send(id, f);
        }
        case Frame::kSetRoomFlags:
            return SetFlags(s, rid, frame.set_room_flags());
        case Frame::kRaiseEvent:
            return RaiseEvent(s, rid, frame.raise_event(), nowMs);
        default:
            return Fail(id, rid, roompb::ROOM_MALFORMED_REQUEST, "empty request");
    }
}

// Runs the size and text checks first, then the configured lists and the server's capacity, then
// the token, and last the account's own limit. Each refusal goes through Drop, which destroys s,
// so the method must return at once. The session's state and the counters change only after the
// last refusal.
void RoomCore::Authenticate(RoomSession& s, const roompb::Authenticate& a, std::int64_t nowMs) {
    using R = roompb::DisconnectReason;
    // Holds the first problem found; the later checks run only while it is empty, so they do not
    // overwrite it.
    std::string problem =
        CheckIdentifier("user id", a.user_id(), RoomLimits::kMaxUserIdBytes, false);
    if (problem.empty() && a.token().size() > RoomLimits::kMaxTokenBytes)
        problem = "token is too long";
    if (problem.empty()) problem = CheckNickName(a.nick_name());
    for (const auto* field :
         {&a.application_id(), &a.application_version(), &a.game_version(), &a.region()})
        if (problem.empty() && field->size() > RoomLimits::kMaxIdentifierBytes)
            problem = "an identifier is too long";
    if (problem.empty() &&
        a.auth_parameters_size() > static_cast<int>(RoomLimits::kMaxAuthParameters))
        problem = "too many authentication parameters";
    for (const auto& [k, v] : a.auth_parameters())
        if (problem.empty() && k.size() + v.size() > RoomLimits::kMaxAuthParameterBytes)
            problem = "an authentication parameter is too long";
    if (!problem.empty()) return Drop(s, R::REASON_INVALID_AUTHENTICATION, problem, nowMs);

    // An empty configured list accepts every value.
    auto accepted = [](const std::vector<std::string>& list, const std::string& value) {
        return list.empty() || std::find(list.begin(), list.end(), value) != list.end();
    };
    if (!accepted(config_.applicationIds, a.application_id()))
        return Drop(s, R::REASON_INVALID_AUTHENTICATION, "unknown application id", nowMs);
    if (!accepted(config_.regions, a.region()))
        return Drop(s, R::REASON_INVALID_REGION, "unknown region", nowMs);
    if (authenticated_ >= config_.maxSessions)
        return Drop(s, R::REASON_MAX_CCU_REACHED, "the server is full", nowMs);
    if (!verifier_.Verify(a.user_id(), a.token())) {
        log_->warn("rooms: session {} presented a token that does not hold for user '{}'", s.id,
                   a.user_id());
        return Drop(s, R::REASON_CUSTOM_AUTHENTICATION_FAILED, "authentication failed", nowMs);
    }
    // Checked after the token, so nobody can lock another account out by naming it.
    UserUse& use = users_[a.user_id()];
    if (use.sessions >= config_.maxSessionsPerUser) {
        log_->warn("rooms: session {} refused: user '{}' has {} sessions", s.id, a.user_id(),
                   use.sessions);
        NoteIfIdle(a.user_id(), use);  // a limit of none leaves a new entry with nothing in use
        return Drop(s, R::REASON_MAX_CCU_REACHED, "this account has too many connections", nowMs);
    }

    s.authenticated = true;
    // This count and the account's below are taken back in Forget, which relies on s.authenticated
    // to know that they were raised.
    ++authenticated_;
    ++use.sessions;
    s.userId = a.user_id();
    if (limits_) limits_->SessionBegan(s.userId, s.id);
    s.nickName = NickName(s, a.nick_name());
    // The separator keeps neighbouring fields apart: "1" with "23" and "12" with "3" would
    // otherwise both join to "123" and share a partition.
    const char sep = '\x1f';
    s.partition =
        &PartitionFor(a.application_id() + sep + a.application_version() + sep + a.game_version());
    log_->debug("rooms: session {} is user '{}'", s.id, s.userId);
    roompb::RoomServerFrame f;
    f.mutable_connected()->set_user_id(s.userId);
    Send(s.id, f);
}

// Creates the partition on first use. It lives behind a unique_ptr, so the address a session
// stores in s.partition stays valid when the map grows.
RoomPartition& RoomCore::PartitionFor(const std::string& key) {
    auto& p = partitions_[key];
    if (!p) {
        p = std::make_unique<RoomPartition>();
        p->key = key;
    }
    return *p;
}

void RoomCore::Malformed(SessionId id, std::int64_t nowMs) {
    if (RoomSession* s = FindSession(id)) {
        log_->warn("rooms: session {} sent bytes that are not a frame; dropped", id);
        Drop(*s, roompb::REASON_SERVER_LOGIC, "malformed frame", nowMs);
    }
}

// The link has already ended, so nothing is sent or closed. After a Drop or a disconnect request
// the session is no longer found and the call does nothing.
void RoomCore::Closed(SessionId id, std::int64_t nowMs) {
    if (RoomSession* s = FindSession(id)) Forget(*s, nowMs);
}

// Tells the session why, then ends its link.
void RoomCore::Drop(RoomSession& s, roompb::DisconnectReason reason, const std::string& message,
                    std::int64_t nowMs) {
    roompb::RoomServerFrame f;
    f.mutable_disconnected()->set_reason(reason);
    f.mutable_disconnected()->set_message(message);
    // Copied because Forget erases the session, and s.id could not be read for the Close after it.
    const SessionId id = s.id;
    Send(id, f);
    Forget(s, nowMs);
    outbox_.Close(id);
}

// The session is gone: a member becomes inactive (its seat kept for the player time-to-live).
void RoomCore::Forget(RoomSession& s, std::int64_t nowMs) {
    // Seat and lobby are left while the session still exists; the erase at the end makes s a
    // dangling reference for the caller.
    if (s.room) Unseat(s, true, nowMs);
    if (s.inLobby) LeaveLobby(s, false);
    if (s.authenticated) {
        --authenticated_;
        // The account's entry is not erased here even at zero sessions: it may still count rooms
        // or hold a code-try budget that has to refill first.
        if (auto it = users_.find(s.userId); it != users_.end() && it->second.sessions > 0) {
            --it->second.sessions;
            NoteIfIdle(it->first, it->second);
        }
        if (limits_) limits_->SessionEnded(s.userId, s.id);
    }
    sessions_.erase(s.id);
}

void RoomCore::DropOverAccountLimit(SessionId id, const std::string& userId, std::int64_t nowMs) {
    RoomSession* s = FindSession(id);
    // The request names a session and a user; if that session is gone, is not authenticated or
    // belongs to someone else, nobody is dropped.
    if (!s || !s->authenticated || s->userId != userId) return;
    log_->warn("rooms: session {} dropped: user '{}' has too many sessions across the nodes", id,
               userId);
    Drop(*s, roompb::REASON_MAX_CCU_REACHED, "this account has too many connections", nowMs);
}

std::vector<std::pair<std::string, std::size_t>> RoomCore::SessionsPerAccount() const {
    std::vector<std::pair<std::string, std::size_t>> out;
    // Accounts can stay in users_ with no session, so those are left out.
    for (const auto& [user, use] : users_)
        if (use.sessions > 0) out.emplace_back(user, use.sessions);
    return out;
}

// Lobby changes and the directory report go out on each call, while the scans run at most once per
// scan interval.
void RoomCore::Tick(std::int64_t nowMs) {
    lastNowMs_ = nowMs;
    for (auto& [key, p] : partitions_)
        if (!p->lobbyChanges.empty()) FlushLobby(*p);
    if (directory_) ReportToDirectory();
    if (nowMs < nextScanMs_) return;
    // At least 1 ms ahead, so an interval of zero or less still allows only one scan per
    // millisecond.
    nextScanMs_ = nowMs + std::max<std::int64_t>(config_.scanIntervalMs, 1);
    ScanSessions(nowMs);
    ScanRooms(nowMs);
    ForgetIdleUsers(nowMs);
    ForgetGoneOthers(nowMs);
    // Flushed and reported a second time because the scans can drop sessions and change rooms;
    // those changes would otherwise wait for the next call.
    for (auto& [key, p] : partitions_)
        if (!p->lobbyChanges.empty()) FlushLobby(*p);
    if (directory_) ReportToDirectory();
}

// Takes the due entries off the queue and sorts them into silent sessions, late authenticators and
// those not yet overdue. It relies on the earliest due time being on top, so it can stop at the
// first entry in the future. Each live session taken off is either dropped below or queued again,
// so none goes unwatched.
void RoomCore::ScanSessions(std::int64_t nowMs) {
    std::vector<SessionId> silent;
    std::vector<SessionId> late;
    while (!sessionChecks_.empty() && sessionChecks_.top().first <= nowMs) {
        const SessionId id = sessionChecks_.top().second;
        sessionChecks_.pop();
        const RoomSession* s = FindSession(id);
        if (!s) continue;  // gone since
        if (nowMs - s->lastHeardMs >= config_.sessionTimeoutMs)
            silent.push_back(id);
        else if (!s->authenticated && nowMs - s->openedMs >= config_.sessionTimeoutMs)
            late.push_back(id);
        else
            CheckSessionBy(*s);  // heard from since it was due: due again from then
    }
    // A repeatable order for the simulation.
    std::sort(silent.begin(), silent.end());
    std::sort(late.begin(), late.end());
    // Drops happen only after collecting, and each id is looked up again because its session may
    // have gone while an earlier one was being dropped.
    for (SessionId id : silent)
        if (RoomSession* s = FindSession(id)) {
            log_->info("rooms: session {} ('{}') timed out", id, s->userId);
            Drop(*s, roompb::REASON_SERVER_TIMEOUT, "no answer", nowMs);
        }
    for (SessionId id : late)
        if (RoomSession* s = FindSession(id))
            Drop(*s, roompb::REASON_INVALID_AUTHENTICATION, "authenticate in time", nowMs);
}

namespace {

// True when the bucket has refilled to its burst by `nowMs`: forgetting it then changes nothing.
bool Refilled(const TokenBucket& b, double rate, double burst, std::int64_t nowMs) {
    // Without a rate Take never refuses, so the bucket holds nothing worth keeping.
    if (rate <= 0) return true;
    const double elapsed =
        static_cast<double>(std::max<std::int64_t>(nowMs - b.lastMs, 0)) / 1000.0;
    return b.tokens + elapsed * rate >= std::max(burst, 1.0);
}

}  // namespace

// Spends one code try for the session's account and, if its address is known, for that address.
// The limits_ object, when set, is asked first and told only once both local budgets have allowed
// the try.
bool RoomCore::TakeCodeTry(const RoomSession& s, std::int64_t nowMs) {
    if (limits_ && !limits_->CodeTryAllowed(s.userId, nowMs)) return false;
    UserUse& use = users_[s.userId];
    if (!use.codeTries) use.codeTries = TokenBucket{config_.codeTryBurst, nowMs};
    // Both budgets must hold; the account's is spent only when the address's allows too.
    TokenBucket account = *use.codeTries;
    // Works on the copy. If the account has 3 tokens and the address 0.4, the copy falls to 2, the
    // address refuses, and the stored budget stays at 3.
    if (!account.Take(config_.codeTriesPerSecond, config_.codeTryBurst, nowMs)) return false;
    if (!s.address.empty()) {
        // A new address starts with its full burst; an existing entry keeps what it has left.
        auto [it, fresh] = addressTries_.try_emplace(s.address);
        if (fresh) it->second = {config_.codeTryBurstPerAddress, nowMs};
        if (!it->second.Take(config_.codeTriesPerAddressPerSecond, config_.codeTryBurstPerAddress,
                             nowMs))
            return false;
    }
    // Only here is the account's try really spent, after the last possible refusal.
    use.codeTries = account;
    if (limits_) limits_->CodeTried(s.userId, nowMs);
    return true;
}

void RoomCore::ForgetIdleUsers(std::int64_t nowMs) {
    // An account in use again leaves the list (it is noted again once it is idle); one whose
    // budget is still refilling stays on it for the next scan.
    std::erase_if(idleUsers_, [&](const std::string& user) {
        auto it = users_.find(user);
        if (it == users_.end()) return true;
        const UserUse& u = it->second;
        if (u.sessions != 0 || u.rooms != 0) return true;
        // Erasing an account early would hand it a full burst at its next try, so the entry stays
        // until the budget has refilled by itself.
        if (u.codeTries &&
            !Refilled(*u.codeTries, config_.codeTriesPerSecond, config_.codeTryBurst, nowMs))
            return false;
        users_.erase(it);
        return true;
    });
    // A refilled address entry equals the one TakeCodeTry would create anew, so erasing it loses
    // nothing and keeps the map from growing with each address seen.
    std::erase_if(addressTries_, [&](const auto& entry) {
        return Refilled(entry.second, config_.codeTriesPerAddressPerSecond,
                        config_.codeTryBurstPerAddress, nowMs);
    });
}

// The span points at the parameter itself, so it is valid only during the Deliver call.
void RoomCore::Send(SessionId to, const roompb::RoomServerFrame& frame) {
    outbox_.Deliver(std::span<const SessionId>(&to, 1), frame);
}

// Delivers one frame to all active members but one. Open refuses id 0, so passing 0 as except
// leaves nobody out.
void RoomCore::SendToActive(const HostedRoom& room, SessionId except,
                            const roompb::RoomServerFrame& frame) {
    std::vector<SessionId> to;
    to.reserve(room.members.size());
    for (const auto& m : room.members)
        if (m.active() && m.session != except) to.push_back(m.session);
    if (!to.empty()) outbox_.Deliver(to, frame);
}

// Answers a request with an error and leaves the session open, unlike Drop. The request id is
// echoed so the client can match the error to what it asked.
void RoomCore::Fail(SessionId to, std::uint32_t requestId, roompb::RoomError error,
                    const std::string& message) {
    roompb::RoomServerFrame f;
    auto* r = f.mutable_result();
    r->set_request_id(requestId);
    r->set_error(error);
    r->set_message(message);
    Send(to, f);
}

}  // namespace tumbora::server
