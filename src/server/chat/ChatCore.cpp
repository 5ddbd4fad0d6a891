/*
 * Keeps chat sessions and presence in memory and turns each client request into pushes on the
 * outbox. Connect opens a session and ties it to its user; requests that need a session then pass
 * through Admit, check their input, change the maps and push to those concerned. A session's own
 * channel and friend sets mirror the reverse indexes channels_ and followers_, so both sides have
 * to change together, and Detach undoes them when a session ends. A session in sessions_ has its
 * user in users_, pointing back at it. With peers set, events are also handed to other nodes,
 * whose answers come in through the methods from DeliverChannel on.
 */
#include "server/chat/ChatCore.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "platform/protocol/BackendMessages.hpp"

namespace tumbora::server {
namespace {

// Parts of a key are clean text, so the unit separator cannot occur inside them.
constexpr char kSeparator = '\x1f';

// The separator keeps different pairs apart: "ab" + "c" and "a" + "bc" would otherwise both give
// "abc". Joins nest, so a user key is application id, version and user id with a separator between
// each.
std::string Join(const std::string& scope, const std::string& name) {
    return scope + kSeparator + name;
}

// A refusal is an ordinary return value; retryAfterMs stays 0 unless a rate limit caused it.
ChatReply Refuse(ChatError error, std::string message, std::int64_t retryAfterMs = 0) {
    return ChatReply{error, std::move(message), retryAfterMs};
}

}  // namespace

std::string ChatCore::UserKey(const std::string& scope, const std::string& userId) {
    return Join(scope, userId);
}

std::string ChatCore::Scope(const std::string& applicationId, const std::string& version) {
    return Join(applicationId, version);
}

// The core keeps references to `tokens` and `outbox`, so both must outlive it. The limiters are
// built from settings_, not from the parameter, which has been moved from by then.
ChatCore::ChatCore(ChatSettings settings, const TokenVerifier& tokens, ChatOutbox& outbox)
    : settings_(std::move(settings)),
      tokens_(tokens),
      outbox_(outbox),
      requests_(settings_.requestsPerSession),
      messages_(settings_.messagesPerSession) {
    if (!settings_.log) settings_.log = spdlog::default_logger();
}

// Limits count bytes, not characters: an id of 40 two-byte letters is 80 bytes and fails the
// default limit of 64. The default reply returned at the end has error None, which callers test
// with ok().
ChatReply ChatCore::CheckId(const std::string& id, std::string_view what) const {
    if (id.empty() || id.size() > settings_.maxIdBytes || !protocol::IsCleanText(id)) {
        return Refuse(ChatError::InvalidParams, std::string(what) + " must be 1 to " +
                                                    std::to_string(settings_.maxIdBytes) +
                                                    " bytes of text");
    }
    return {};
}

// Writes `refusal` only when it returns null. Each admitted call uses up part of the session's
// request budget, even if its parameters are refused afterwards. The pointer stays valid until the
// session is erased, since an unordered_map does not move its elements when it grows.
ChatCore::Session* ChatCore::Admit(ChatSessionId id, std::int64_t nowMs, ChatReply& refusal) {
    const auto it = sessions_.find(id);
    if (it == sessions_.end()) {
        refusal = Refuse(ChatError::NotConnected, "connect first");
        return nullptr;
    }
    // Looked up after the session, so ids that are not connected take nothing from the limiter.
    if (const auto wait = requests_.Take(std::to_string(id), nowMs); wait > 0) {
        refusal = Refuse(ChatError::TooManyRequests, "too many requests", wait);
        return nullptr;
    }
    return &it->second;
}

int ChatCore::StatusOf(const std::string& userKey) const {
    const auto it = users_.find(userKey);
    return it == users_.end() ? 0 : it->second.status;
}

// Takes the User from the caller instead of looking it up, so that Disconnect can announce status
// 0 after the entry is gone.
void ChatCore::PushStatusToFollowers(const std::string& userKey, const std::string& userId,
                                     const User& user) {
    const auto it = followers_.find(userKey);
    if (it == followers_.end()) return;
    const ChatPush push = ChatStatusPush{userId, user.status, user.message};
    for (const ChatSessionId follower : it->second)
        outbox_.Push(follower, push);
}

// Nothing is stored until all checks have passed, so a refused session may try again with the same
// id. It does not use Admit, which needs an existing session, and so takes nothing from the
// request limit.
ChatReply ChatCore::Connect(ChatSessionId id, const ChatConnectRequest& request,
                            std::int64_t /*nowMs*/) {
    if (sessions_.count(id))
        return Refuse(ChatError::AlreadyConnected, "the session is already connected");
    for (const auto& [field, name] :
         {std::pair{&request.applicationId, "the application id"},
          std::pair{&request.applicationVersion, "the application version"},
          std::pair{&request.userId, "the user id"}}) {
        if (auto bad = CheckId(*field, name); !bad.ok()) return bad;
    }
    const auto& allowed = settings_.applicationIds;
    // An empty list accepts any application id.
    if (!allowed.empty() &&
        std::find(allowed.begin(), allowed.end(), request.applicationId) == allowed.end()) {
        return Refuse(ChatError::InvalidApplication, "unknown application id");
    }
    // The length is tested first, so an overlong token does not reach the verifier.
    if (request.token.size() > settings_.maxTokenBytes ||
        !tokens_.Verify(request.userId, request.token)) {
        settings_.log->info("chat: refused the token of {}", request.userId);
        return Refuse(ChatError::InvalidAuthentication, "the token is not valid for this user");
    }
    const std::string scope = Join(request.applicationId, request.applicationVersion);
    const std::string userKey = Join(scope, request.userId);
    // One lookup serves both cases: a new user gets a default entry with status 0, a known one is
    // left as it is and `fresh` is false.
    auto [user, fresh] = users_.try_emplace(userKey);
    if (!fresh) {
        // A newer connection of the same user wins; the user's status carries over.
        const ChatSessionId old = user->second.session;
        // The old session leaves the maps before it is told. A Disconnect for it, even one made
        // from inside Push, then finds no session and cannot remove the user that now belongs to
        // the new one.
        if (auto it = sessions_.find(old); it != sessions_.end()) {
            Detach(old, it->second);
            sessions_.erase(it);
        }
        outbox_.Push(
            old, ChatDisconnectedPush{ChatError::Replaced, "the user connected again elsewhere"});
        settings_.log->info("chat: {} connected again; session {} replaced by {}", request.userId,
                            old, id);
    }
    // Only the session id changes, so followers need no push. Channels and follows belong to the
    // session, not the user: the new one starts with none and has to ask for them again.
    user->second.session = id;
    sessions_.emplace(id, Session{scope, request.userId, {}, {}});
    // Called last, when Local and CarryStatus can already find the user and its session.
    if (peers_) peers_->Connected(userKey, id);
    return {};
}

// Works in two passes: all names and the total are checked before anything is stored, so a refused
// request joins none of its channels.
ChatReply ChatCore::Subscribe(ChatSessionId id, const std::vector<std::string>& channels,
                              std::int64_t nowMs) {
    ChatReply refusal;
    Session* session = Admit(id, nowMs, refusal);
    if (!session) return refusal;
    // Counting the union keeps channels already joined, or named twice, from counting again. With
    // 15 joined and a limit of 16, asking for one of those and one new gives 16 and passes; two
    // new ones give 17 and are refused.
    std::set<std::string> wanted(session->channels);
    for (const auto& channel : channels) {
        if (channel.empty() || channel.size() > settings_.maxChannelBytes ||
            !protocol::IsCleanText(channel)) {
            return Refuse(ChatError::InvalidParams, "a channel name must be 1 to " +
                                                        std::to_string(settings_.maxChannelBytes) +
                                                        " bytes of text");
        }
        wanted.insert(channel);
    }
    if (wanted.size() > settings_.maxChannelsPerSession) {
        return Refuse(ChatError::LimitReached, "a session joins at most " +
                                                   std::to_string(settings_.maxChannelsPerSession) +
                                                   " channels");
    }
    for (const auto& channel : channels) {
        session->channels.insert(channel);
        channels_[Join(session->scope, channel)].insert(id);
    }
    outbox_.Push(id, ChatSubscribedPush{channels});
    return {};
}

// Names the session had not joined are skipped without an error. The push lists just the channels
// really left, and is sent even when that list is empty.
ChatReply ChatCore::Unsubscribe(ChatSessionId id, const std::vector<std::string>& channels,
                                std::int64_t nowMs) {
    ChatReply refusal;
    Session* session = Admit(id, nowMs, refusal);
    if (!session) return refusal;
    std::vector<std::string> left;
    for (const auto& channel : channels) {
        if (session->channels.erase(channel) == 0) continue;
        const std::string key = Join(session->scope, channel);
        if (auto it = channels_.find(key); it != channels_.end()) {
            it->second.erase(id);
            // Dropping the empty set keeps channels_ from growing with names nobody uses any more.
            if (it->second.empty()) channels_.erase(it);
        }
        left.push_back(channel);
    }
    outbox_.Push(id, ChatUnsubscribedPush{std::move(left)});
    return {};
}

// Subscribers of the same scope get the message, the sender included, as it has to be one of them.
ChatReply ChatCore::Publish(ChatSessionId id, const std::string& channel, const std::string& text,
                            std::int64_t nowMs) {
    ChatReply refusal;
    Session* session = Admit(id, nowMs, refusal);
    if (!session) return refusal;
    if (!session->channels.count(channel))
        return Refuse(ChatError::InvalidParams, "subscribe to the channel first");
    if (text.size() > settings_.maxTextBytes)
        return Refuse(ChatError::TooLarge, "the message is too long");
    if (!protocol::IsValidUtf8(text))
        return Refuse(ChatError::InvalidParams, "the message is not valid UTF-8");
    // Taken after the checks, so a message refused for its content costs a request but no part of
    // the smaller message budget.
    if (const auto wait = messages_.Take(std::to_string(id), nowMs); wait > 0) {
        return Refuse(ChatError::TooManyRequests, "too many messages", wait);
    }
    const ChatPush push = ChatChannelMessagePush{channel, session->userId, text};
    // The entry exists, because the sender is in it. The set is walked in place, so Push must not
    // change this channel's subscribers during the loop.
    for (const ChatSessionId member : channels_[Join(session->scope, channel)])
        outbox_.Push(member, push);
    if (peers_) peers_->Published(session->scope, std::get<ChatChannelMessagePush>(push));
    return {};
}

ChatReply ChatCore::SetStatus(ChatSessionId id, int status, const std::string& message,
                              std::int64_t nowMs) {
    ChatReply refusal;
    Session* session = Admit(id, nowMs, refusal);
    if (!session) return refusal;
    if (status < 0) return Refuse(ChatError::InvalidParams, "a status is 0 or more");
    if (message.size() > settings_.maxStatusMessageBytes || !protocol::IsValidUtf8(message)) {
        return Refuse(ChatError::TooLarge, "the status message is too long or not UTF-8");
    }
    const std::string userKey = Join(session->scope, session->userId);
    // Finds the existing entry and does not create one, as a connected session has its user in
    // users_.
    User& user = users_[userKey];
    // Repeating the same status and message succeeds silently; followers and peers hear of real
    // changes only.
    if (user.status == status && user.message == message) return {};
    user.status = status;
    user.message = message;
    PushStatusToFollowers(userKey, session->userId, user);
    if (peers_) peers_->StatusChanged(userKey, session->userId, status, message);
    return {};
}

// Checks the whole list before storing any of it, as Subscribe does. Following a user who is not
// connected is allowed: the follow is kept under the user's key and takes effect when they appear.
ChatReply ChatCore::AddFriends(ChatSessionId id, const std::vector<std::string>& userIds,
                               std::int64_t nowMs) {
    ChatReply refusal;
    Session* session = Admit(id, nowMs, refusal);
    if (!session) return refusal;
    std::set<std::string> wanted(session->friends);
    for (const auto& userId : userIds) {
        if (auto bad = CheckId(userId, "a user id"); !bad.ok()) return bad;
        wanted.insert(userId);
    }
    if (wanted.size() > settings_.maxFriendsPerSession) {
        return Refuse(ChatError::LimitReached, "a session follows at most " +
                                                   std::to_string(settings_.maxFriendsPerSession) +
                                                   " users");
    }
    for (const auto& userId : userIds) {
        const std::string userKey = Join(session->scope, userId);
        session->friends.insert(userId);
        followers_[userKey].insert(id);
        const auto it = users_.find(userKey);
        // Not connected here does not mean offline when there are peers. Pushing 0 now could show
        // a user of another node as offline, so the answer is left to RemoteStatus.
        if (it == users_.end() && peers_) {
            peers_->Followed(userKey, userId, id);
            continue;
        }
        // A user already followed gets a status push again, so repeating a follow refreshes the
        // status.
        outbox_.Push(id, it == users_.end()
                             ? ChatStatusPush{userId, 0, {}}
                             : ChatStatusPush{userId, it->second.status, it->second.message});
    }
    return {};
}

ChatReply ChatCore::RemoveFriends(ChatSessionId id, const std::vector<std::string>& userIds,
                                  std::int64_t nowMs) {
    ChatReply refusal;
    Session* session = Admit(id, nowMs, refusal);
    if (!session) return refusal;
    for (const auto& userId : userIds) {
        if (session->friends.erase(userId) == 0) continue;
        const std::string userKey = Join(session->scope, userId);
        if (auto it = followers_.find(userKey); it != followers_.end()) {
            it->second.erase(id);
            // HasFollowers only looks for the key, so an empty set left behind would make it
            // report followers that are gone.
            if (it->second.empty()) followers_.erase(it);
        }
    }
    return {};
}

// The target's presence decides the route. Connected here, it gets the message and the sender an
// echo; absent with peers set, the peers do both; absent without peers, the sender gets just the
// echo and the call still succeeds.
ChatReply ChatCore::SendPrivate(ChatSessionId id, const std::string& target,
                                const std::string& text, std::int64_t nowMs) {
    ChatReply refusal;
    Session* session = Admit(id, nowMs, refusal);
    if (!session) return refusal;
    if (auto bad = CheckId(target, "the target"); !bad.ok()) return bad;
    if (text.size() > settings_.maxTextBytes)
        return Refuse(ChatError::TooLarge, "the message is too long");
    if (!protocol::IsValidUtf8(text))
        return Refuse(ChatError::InvalidParams, "the message is not valid UTF-8");
    if (const auto wait = messages_.Take(std::to_string(id), nowMs); wait > 0) {
        return Refuse(ChatError::TooManyRequests, "too many messages", wait);
    }
    const ChatPush push = ChatPrivateMessagePush{session->userId, target, text};
    const std::string targetKey = Join(session->scope, target);
    const auto it = users_.find(targetKey);
    if (it == users_.end() && peers_) {
        peers_->SendPrivate(targetKey, id, std::get<ChatPrivateMessagePush>(push));
        return {};
    }
    // A user writing to themselves is skipped here, or the same session would get the message
    // twice.
    if (it != users_.end() && it->second.session != id) outbox_.Push(it->second.session, push);
    outbox_.Push(id, push);  // the sender's echo (also the only copy of a message to oneself)
    return {};
}

// Clears the session from the reverse indexes but leaves its own sets untouched, so the caller
// must also drop the Session. It has to run while those sets are intact, as they are the only
// record of which entries to clean.
void ChatCore::Detach(ChatSessionId id, Session& session) {
    for (const auto& channel : session.channels) {
        if (auto it = channels_.find(Join(session.scope, channel)); it != channels_.end()) {
            it->second.erase(id);
            if (it->second.empty()) channels_.erase(it);
        }
    }
    for (const auto& userId : session.friends) {
        if (auto it = followers_.find(Join(session.scope, userId)); it != followers_.end()) {
            it->second.erase(id);
            if (it->second.empty()) followers_.erase(it);
        }
    }
}

void ChatCore::Disconnect(ChatSessionId id) {
    const auto it = sessions_.find(id);
    if (it == sessions_.end()) return;  // unknown, or already replaced
    // Moved out before the erase, because Detach and the user key still need its contents.
    Session session = std::move(it->second);
    sessions_.erase(it);
    // Done before followers are told, so a session that follows its own user is not sent a push
    // after its end.
    Detach(id, session);
    const std::string userKey = Join(session.scope, session.userId);
    const auto user = users_.find(userKey);
    if (user == users_.end() || user->second.session != id) return;
    // A user at status 0 already looks offline to followers, so its end is not pushed. Peers are
    // told either way.
    const bool wasShown = user->second.status != 0;
    users_.erase(user);
    if (wasShown) PushStatusToFollowers(userKey, session.userId, User{0, 0, {}});
    if (peers_) peers_->Ended(userKey, session.userId);
}

std::optional<ChatCore::LocalUser> ChatCore::Local(const std::string& userKey) const {
    const auto it = users_.find(userKey);
    if (it == users_.end()) return std::nullopt;
    return LocalUser{it->second.session, it->second.status, it->second.message};
}

void ChatCore::DeliverChannel(const std::string& scope, const ChatChannelMessagePush& push) {
    const auto it = channels_.find(Join(scope, push.channel));
    if (it == channels_.end()) return;
    const ChatPush p = push;
    for (const ChatSessionId member : it->second)
        outbox_.Push(member, p);
}

// Sends no echo: the sender's own node does that through EchoPrivate. False lets the caller know
// that the user is not here.
bool ChatCore::DeliverPrivate(const std::string& targetKey, const ChatPrivateMessagePush& push) {
    const auto it = users_.find(targetKey);
    if (it == users_.end()) return false;
    outbox_.Push(it->second.session, push);
    return true;
}

void ChatCore::RemoteStatus(const std::string& userKey, const ChatStatusPush& push,
                            ChatSessionId only) {
    const auto it = followers_.find(userKey);
    if (it == followers_.end()) return;
    const ChatPush p = push;
    // 0 stands for all followers, so a real session id passed as `only` must not be 0. The
    // follower is looked up again because it may have unfollowed or left before the answer came.
    if (only != 0) {
        if (it->second.count(only)) outbox_.Push(only, p);
        return;
    }
    if (users_.count(userKey)) return;  // connected here: this node tells its followers
    for (const ChatSessionId follower : it->second)
        outbox_.Push(follower, p);
}

// The sender may have disconnected while the message was on its way; the echo is then dropped.
void ChatCore::EchoPrivate(ChatSessionId sender, const ChatPrivateMessagePush& push) {
    if (sessions_.count(sender)) outbox_.Push(sender, push);
}

// The id is copied before the entry is erased, and both maps are cleared before the push, so that
// a Disconnect following the close changes nothing. Peers get no Ended call, as the user lives on
// at another node.
void ChatCore::ReplacedElsewhere(const std::string& userKey) {
    const auto user = users_.find(userKey);
    if (user == users_.end()) return;
    const ChatSessionId old = user->second.session;
    users_.erase(user);
    if (auto it = sessions_.find(old); it != sessions_.end()) {
        Detach(old, it->second);
        sessions_.erase(it);
    }
    outbox_.Push(old,
                 ChatDisconnectedPush{ChatError::Replaced, "the user connected again elsewhere"});
    settings_.log->info("chat: session {} replaced by a newer one on another node", old);
}

void ChatCore::CarryStatus(const std::string& userKey, int status, const std::string& message) {
    const auto it = users_.find(userKey);
    // A status set here wins: a carried 2 replaces 0 but not 1. A carried 0 would change nothing.
    if (it == users_.end() || it->second.status != 0 || status == 0) return;
    it->second.status = status;
    it->second.message = message;
    // at() finds the session, since a user entry points at a live one.
    const std::string userId = sessions_.at(it->second.session).userId;
    PushStatusToFollowers(userKey, userId, it->second);
}

}  // namespace tumbora::server
