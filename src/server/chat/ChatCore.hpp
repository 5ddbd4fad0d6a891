#pragma once
// The chat and presence service: sessions connect with an application id and version and the
// back-end's realtime token; only sessions of the same application id and version see each
// other. A session subscribes to channels, sets its own online status, follows users (it gets
// their current status at once and every change after, 0 when their connection ends) and sends
// private messages, delivered to the target and echoed to the sender with the sender stamped
// here. The core knows no transport: a host passes calls in with the time and delivers what the
// core pushes through the outbox. Not thread-safe: the host serialises calls.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <spdlog/logger.h>

#include "server/auth/RateLimiter.hpp"
#include "server/auth/TokenVerifier.hpp"

namespace tumbora::server {

using ChatSessionId = std::uint64_t;

// The same values as ChatErrorCode on the wire.
enum class ChatError {
    None = 0,
    MalformedFrame,
    NotConnected,
    AlreadyConnected,
    InvalidAuthentication,
    InvalidApplication,
    InvalidParams,
    TooLarge,
    TooManyRequests,
    LimitReached,
    Replaced,
};

struct ChatReply {
    ChatError error = ChatError::None;
    std::string message;
    std::int64_t retryAfterMs = 0;
    bool ok() const { return error == ChatError::None; }
};

struct ChatSubscribedPush {
    std::vector<std::string> channels;
};
struct ChatUnsubscribedPush {
    std::vector<std::string> channels;
};
struct ChatChannelMessagePush {
    std::string channel, sender, text;
};
struct ChatPrivateMessagePush {
    std::string sender, target, text;
};
struct ChatStatusPush {
    std::string userId;
    int status = 0;
    std::string message;
};
// The session is over (replaced by a newer connection of the same user); the host closes it.
struct ChatDisconnectedPush {
    ChatError reason = ChatError::Replaced;
    std::string message;
};
using ChatPush = std::variant<ChatSubscribedPush, ChatUnsubscribedPush, ChatChannelMessagePush,
                              ChatPrivateMessagePush, ChatStatusPush, ChatDisconnectedPush>;

class ChatOutbox {
  public:
    virtual ~ChatOutbox() = default;
    virtual void Push(ChatSessionId session, const ChatPush& push) = 0;
};

// What a core shares with the other nodes of a cluster; a core without one is alone and behaves
// as one server. Users are named by their key (`ChatCore::UserKey`): application id, version and
// user id, so that only the same application's sessions meet across nodes too.
class ChatPeers {
  public:
    virtual ~ChatPeers() = default;
    // A session of the user connected here (a newer one of a user already here included).
    virtual void Connected(const std::string& userKey, ChatSessionId session) = 0;
    // The user's status, connected here, changed.
    virtual void StatusChanged(const std::string& userKey, const std::string& userId, int status,
                               const std::string& message) = 0;
    // The user's session here ended (not when it was replaced here).
    virtual void Ended(const std::string& userKey, const std::string& userId) = 0;
    // A session here follows a user who is not connected here: the peers tell its status
    // (`RemoteStatus`) when they know it; the core pushed nothing yet.
    virtual void Followed(const std::string& userKey, const std::string& userId,
                          ChatSessionId follower) = 0;
    // A channel message from here, for the channel's subscribers on the other nodes.
    virtual void Published(const std::string& scope, const ChatChannelMessagePush& push) = 0;
    // A private message to a user not connected here; the peers echo it to `sender` once it is
    // handed on (`EchoPrivate`).
    virtual void SendPrivate(const std::string& targetKey, ChatSessionId sender,
                             const ChatPrivateMessagePush& push) = 0;
};

struct ChatSettings {
    std::vector<std::string> applicationIds;  // when not empty, the only ids accepted
    std::size_t maxIdBytes = 64;              // user ids, application ids and versions
    std::size_t maxTokenBytes = 512;
    std::size_t maxChannelBytes = 64;
    std::size_t maxChannelsPerSession = 16;
    std::size_t maxFriendsPerSession = 1000;
    std::size_t maxTextBytes = 1024;
    std::size_t maxStatusMessageBytes = 256;
    RateLimit requestsPerSession{20, 60};
    RateLimit messagesPerSession{5, 20};  // private and channel messages
    // Where the core logs (the server's logger); null: spdlog's default logger.
    std::shared_ptr<spdlog::logger> log;
};

struct ChatConnectRequest {
    std::string applicationId;
    std::string applicationVersion;
    std::string userId;
    std::string token;
};

class ChatCore {
  public:
    ChatCore(ChatSettings settings, const TokenVerifier& tokens, ChatOutbox& outbox);

    ChatReply Connect(ChatSessionId session, const ChatConnectRequest& request, std::int64_t nowMs);
    ChatReply Subscribe(ChatSessionId session, const std::vector<std::string>& channels,
                        std::int64_t nowMs);
    ChatReply Unsubscribe(ChatSessionId session, const std::vector<std::string>& channels,
                          std::int64_t nowMs);
    ChatReply Publish(ChatSessionId session, const std::string& channel, const std::string& text,
                      std::int64_t nowMs);
    ChatReply SetStatus(ChatSessionId session, int status, const std::string& message,
                        std::int64_t nowMs);
    ChatReply AddFriends(ChatSessionId session, const std::vector<std::string>& userIds,
                         std::int64_t nowMs);
    ChatReply RemoveFriends(ChatSessionId session, const std::vector<std::string>& userIds,
                            std::int64_t nowMs);
    ChatReply SendPrivate(ChatSessionId session, const std::string& target, const std::string& text,
                          std::int64_t nowMs);
    // The session's link ended (cut, timed out or closed); followers see the user go to 0.
    void Disconnect(ChatSessionId session);

    std::size_t ConnectedUsers() const { return users_.size(); }

    // The cluster's side (ChatPeers). Set before the first call; null: alone.
    void SetPeers(ChatPeers* peers) { peers_ = peers; }
    static std::string UserKey(const std::string& scope, const std::string& userId);
    static std::string Scope(const std::string& applicationId, const std::string& version);
    // A connected user here: its session, status and status message.
    struct LocalUser {
        ChatSessionId session = 0;
        int status = 0;
        std::string message;
    };
    std::optional<LocalUser> Local(const std::string& userKey) const;
    bool HasFollowers(const std::string& userKey) const { return followers_.count(userKey) != 0; }
    // What came from the other nodes: a channel message for the subscribers here, a private
    // message for a user here (false when none is), a user's status for the followers here (or
    // for one of them, `only`, answering its follow),
    // the echo of a message handed on, and a user here replaced by a newer session elsewhere
    // (its session is told "Replaced" and closed; its followers here are told nothing).
    void DeliverChannel(const std::string& scope, const ChatChannelMessagePush& push);
    bool DeliverPrivate(const std::string& targetKey, const ChatPrivateMessagePush& push);
    void RemoteStatus(const std::string& userKey, const ChatStatusPush& push,
                      ChatSessionId only = 0);
    void EchoPrivate(ChatSessionId sender, const ChatPrivateMessagePush& push);
    void ReplacedElsewhere(const std::string& userKey);
    // A status the user had on the node it left, taken on when it set none here yet (the
    // followers here are told; the peers announce it themselves).
    void CarryStatus(const std::string& userKey, int status, const std::string& message);
    // Every user connected here.
    template <typename Fn>
    void ForEachLocal(Fn&& fn) const {
        for (const auto& [key, user] : users_)
            fn(key, sessions_.at(user.session).userId,
               LocalUser{user.session, user.status, user.message});
    }

  private:
    struct Session {
        std::string scope;  // application id and version
        std::string userId;
        std::set<std::string> channels;
        std::set<std::string> friends;
    };
    struct User {
        ChatSessionId session = 0;
        int status = 0;
        std::string message;
    };

    // The connected session, after the per-session request limit.
    Session* Admit(ChatSessionId session, std::int64_t nowMs, ChatReply& refusal);
    ChatReply CheckId(const std::string& id, std::string_view what) const;
    // Forgets the session's channels and follows (not its user's status).
    void Detach(ChatSessionId id, Session& session);
    void PushStatusToFollowers(const std::string& userKey, const std::string& userId,
                               const User& user);
    int StatusOf(const std::string& userKey) const;

    ChatSettings settings_;
    ChatPeers* peers_ = nullptr;
    const TokenVerifier& tokens_;
    ChatOutbox& outbox_;
    RateLimiter requests_, messages_;
    std::unordered_map<ChatSessionId, Session> sessions_;
    std::unordered_map<std::string, User> users_;                         // by user key
    std::unordered_map<std::string, std::set<ChatSessionId>> followers_;  // by user key
    std::unordered_map<std::string, std::set<ChatSessionId>> channels_;   // by scope and channel
};

}  // namespace tumbora::server
