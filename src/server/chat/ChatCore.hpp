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
    const TokenVerifier& tokens_;
    ChatOutbox& outbox_;
    RateLimiter requests_, messages_;
    std::unordered_map<ChatSessionId, Session> sessions_;
    std::unordered_map<std::string, User> users_;                         // by user key
    std::unordered_map<std::string, std::set<ChatSessionId>> followers_;  // by user key
    std::unordered_map<std::string, std::set<ChatSessionId>> channels_;   // by scope and channel
};

}  // namespace tumbora::server
