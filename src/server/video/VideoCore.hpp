#pragma once
// The video signalling service: a session joins one channel at a time with an application id,
// the back-end player id and its signed realtime token, a channel name (the game uses room
// names) and a numeric uid (0: the core picks a free one). Members of a channel are told when
// another joins and when one leaves or its link ends; a joiner learns who is already there.
// Channels of different application ids never meet. Media does not pass the core: it tells the
// frame server who a member's datagrams go to (Route) and whose they are. The core knows no
// transport: a host passes calls in and delivers what the core pushes through the outbox. Not
// thread-safe: the host serialises calls.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <spdlog/logger.h>

#include "server/auth/TokenVerifier.hpp"

namespace tumbora::server {

using VideoSessionId = std::uint64_t;

// The same values as VideoErrorCode on the wire.
enum class VideoError {
    None = 0,
    MalformedFrame,
    NotJoined,
    AlreadyJoined,
    InvalidAuthentication,
    InvalidApplication,
    InvalidParams,
    TooLarge,
    UidInUse,
    ChannelFull,
    NotInRoom,
};

// Why a member left, as the wire's offline reason.
enum class VideoLeaveReason { Quit = 0, Dropped = 1 };

struct VideoReply {
    VideoError error = VideoError::None;
    std::string message;
    std::string channel;                 // a join: the channel joined
    std::uint32_t uid = 0;               // a join: the member's uid
    std::vector<std::uint32_t> present;  // a join: the uids already there, in order of arrival
    bool ok() const { return error == VideoError::None; }
};

struct VideoUserJoinedPush {
    std::uint32_t uid = 0;
};
struct VideoUserOfflinePush {
    std::uint32_t uid = 0;
    VideoLeaveReason reason = VideoLeaveReason::Quit;
};
using VideoPush = std::variant<VideoUserJoinedPush, VideoUserOfflinePush>;

class VideoOutbox {
  public:
    virtual ~VideoOutbox() = default;
    virtual void Push(VideoSessionId session, const VideoPush& push) = 0;
};

struct VideoSettings {
    std::vector<std::string> applicationIds;  // when not empty, the only ids accepted
    std::size_t maxIdBytes = 64;              // user ids and application ids
    std::size_t maxTokenBytes = 512;
    std::size_t maxChannelBytes = 64;
    std::size_t maxMembersPerChannel = 8;
    // Whether the user has a seat in the room of the channel's name: the game's channels are its
    // rooms, and only their members may see and hear each other. Unset: every join is refused.
    std::function<bool(std::string_view userId, std::string_view channel)> inRoom;
    // Where the core logs (the server's logger); null: spdlog's default logger.
    std::shared_ptr<spdlog::logger> log;
};

struct VideoJoinRequest {
    std::string applicationId;
    std::string userId;
    std::string token;
    std::string channel;
    std::uint32_t uid = 0;
};

class VideoCore {
  public:
    VideoCore(VideoSettings settings, const TokenVerifier& tokens, VideoOutbox& outbox);

    VideoReply Join(VideoSessionId session, const VideoJoinRequest& request);
    VideoReply Leave(VideoSessionId session);
    // The session's link ended (cut, timed out or closed): the others see it dropped.
    void Disconnect(VideoSessionId session);

    std::size_t SessionCount() const { return sessions_.size(); }
    // Who hears a member: the uid it joined as and the sessions of the channel's other members.
    // False when the session is in no channel.
    struct MediaRoute {
        std::uint32_t uid = 0;
        std::vector<VideoSessionId> others;
    };
    bool Route(VideoSessionId session, MediaRoute& out) const;
    // The session of `uid` in the channel of `session`; 0 when there is none.
    VideoSessionId MemberSession(VideoSessionId session, std::uint32_t uid) const;
    // The uids in a channel of an application, in order of arrival.
    std::vector<std::uint32_t> Members(const std::string& applicationId,
                                       const std::string& channel) const;

  private:
    struct Member {
        VideoSessionId session = 0;
        std::uint32_t uid = 0;
    };
    struct Session {
        std::string channelKey;
        std::uint32_t uid = 0;
    };

    VideoReply CheckText(const std::string& text, std::size_t limit, const char* what) const;
    std::uint32_t FreeUid(const std::vector<Member>& members);
    void Remove(VideoSessionId session, VideoLeaveReason reason);

    VideoSettings settings_;
    const TokenVerifier& tokens_;
    VideoOutbox& outbox_;
    std::uint32_t nextUid_ = 100000;
    std::unordered_map<VideoSessionId, Session> sessions_;
    std::map<std::string, std::vector<Member>> channels_;  // by application id and channel
};

}  // namespace tumbora::server
