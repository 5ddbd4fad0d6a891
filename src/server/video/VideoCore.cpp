/*
 * Keeps channel membership in two maps that must agree: sessions_ leads from a session to its
 * channel key and uid, channels_ from that key to the members in order of arrival. Join runs its
 * checks in turn and records the member in both maps only when they have passed. Leave and
 * Disconnect both end in Remove, which takes the session out of both and differs only in the
 * reason passed on. Route, MemberSession and Members read the maps and change nothing.
 */
#include "server/video/VideoCore.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "platform/protocol/BackendMessages.hpp"

namespace tumbora::server {
namespace {

// Parts of a key are clean text, so the unit separator cannot occur inside them.
std::string ChannelKey(const std::string& applicationId, const std::string& channel) {
    // Without the separator, application "a" with channel "bc" and application "ab" with channel
    // "c" would share the key "abc".
    return applicationId + '\x1f' + channel;
}

VideoReply Refuse(VideoError error, std::string message) {
    VideoReply r;
    r.error = error;
    r.message = std::move(message);
    return r;
}

}  // namespace

VideoCore::VideoCore(VideoSettings settings, const TokenVerifier& tokens, VideoOutbox& outbox)
    : settings_(std::move(settings)), tokens_(tokens), outbox_(outbox) {
    if (!settings_.log) settings_.log = spdlog::default_logger();
}

VideoReply VideoCore::CheckText(const std::string& text, std::size_t limit,
                                const char* what) const {
    // The limit counts bytes, not characters, and is inclusive: with 64, a text of 64 bytes passes
    // and one of 65 is refused.
    if (text.empty() || text.size() > limit || !protocol::IsCleanText(text))
        return Refuse(VideoError::InvalidParams, std::string(what) + " must be 1 to " +
                                                     std::to_string(limit) + " bytes of text");
    return {};
}

// The counter is shared by all channels and moves on past each number it tries. With nextUid_ at
// 100000 and a member who chose 100000 itself, the first round fails and the second returns
// 100001.
std::uint32_t VideoCore::FreeUid(const std::vector<Member>& members) {
    for (;;) {
        const std::uint32_t uid = nextUid_++;
        // After the largest 32-bit value the counter wraps to 0, which in a join request means
        // "pick one for me", so it restarts at 1.
        if (nextUid_ == 0) nextUid_ = 1;
        if (uid != 0 && std::none_of(members.begin(), members.end(),
                                     [&](const Member& m) { return m.uid == uid; }))
            return uid;
    }
}

VideoReply VideoCore::Join(VideoSessionId session, const VideoJoinRequest& request) {
    // A session has one entry in sessions_; a second join would overwrite it and leave the old
    // channel with a member that Remove could no longer find.
    if (sessions_.count(session))
        return Refuse(VideoError::AlreadyJoined, "leave the channel first");
    if (auto bad = CheckText(request.applicationId, settings_.maxIdBytes, "the application id");
        !bad.ok())
        return bad;
    if (auto bad = CheckText(request.userId, settings_.maxIdBytes, "the user id"); !bad.ok())
        return bad;
    if (auto bad = CheckText(request.channel, settings_.maxChannelBytes, "the channel"); !bad.ok())
        return bad;
    const auto& allowed = settings_.applicationIds;
    if (!allowed.empty() &&
        std::find(allowed.begin(), allowed.end(), request.applicationId) == allowed.end())
        return Refuse(VideoError::InvalidApplication, "unknown application id");
    // The length is tested first, so an oversized token never reaches the verifier.
    if (request.token.size() > settings_.maxTokenBytes ||
        !tokens_.Verify(request.userId, request.token)) {
        settings_.log->info("video: refused the token of {}", request.userId);
        return Refuse(VideoError::InvalidAuthentication, "the token is not valid for this user");
    }
    // Asked after the token check, so the user id is already proven when the room is looked up.
    if (!settings_.inRoom || !settings_.inRoom(request.userId, request.channel))
        return Refuse(VideoError::NotInRoom, "join the room of this channel first");
    const std::string key = ChannelKey(request.applicationId, request.channel);
    auto& members = channels_[key];
    if (members.size() >= settings_.maxMembersPerChannel) {
        // The lookup by [] above has just created the entry if the channel was new; with a member
        // limit of 0 it would stay behind empty.
        if (members.empty()) channels_.erase(key);
        return Refuse(VideoError::ChannelFull, "the channel is full");
    }
    if (request.uid != 0 && std::any_of(members.begin(), members.end(),
                                        [&](const Member& m) { return m.uid == request.uid; }))
        return Refuse(VideoError::UidInUse, "another member has this uid");
    const std::uint32_t uid = request.uid != 0 ? request.uid : FreeUid(members);
    VideoReply reply;
    reply.channel = request.channel;
    reply.uid = uid;
    // The joiner is not in the list yet, so it gets no push about itself. Push must not call back
    // into Join, Leave or Disconnect, as they could change the list being walked.
    for (const auto& m : members) {
        reply.present.push_back(m.uid);
        outbox_.Push(m.session, VideoUserJoinedPush{uid});
    }
    members.push_back({session, uid});
    sessions_[session] = Session{key, uid};
    return reply;
}

void VideoCore::Remove(VideoSessionId session, VideoLeaveReason reason) {
    const auto it = sessions_.find(session);
    if (it == sessions_.end()) return;
    // A copy, because erasing the entry ends the life of what the iterator points to, while the
    // key and uid are still needed below.
    const Session left = it->second;
    sessions_.erase(it);
    auto channel = channels_.find(left.channelKey);
    if (channel == channels_.end()) return;
    auto& members = channel->second;
    // The leaver goes before the pushes, so only those who stay are told.
    std::erase_if(members, [&](const Member& m) { return m.session == session; });
    for (const auto& m : members)
        outbox_.Push(m.session, VideoUserOfflinePush{left.uid, reason});
    if (members.empty()) channels_.erase(channel);
}

VideoReply VideoCore::Leave(VideoSessionId session) {
    if (!sessions_.count(session)) return Refuse(VideoError::NotJoined, "not in a channel");
    Remove(session, VideoLeaveReason::Quit);
    return {};
}

void VideoCore::Disconnect(VideoSessionId session) {
    Remove(session, VideoLeaveReason::Dropped);
}

// On false, `out` is left as it was, so callers must check the result before using it. Clearing
// the list keeps its capacity, which lets a caller reuse one route for many calls.
bool VideoCore::Route(VideoSessionId session, MediaRoute& out) const {
    const auto it = sessions_.find(session);
    if (it == sessions_.end()) return false;
    out.uid = it->second.uid;
    out.others.clear();
    const auto channel = channels_.find(it->second.channelKey);
    if (channel != channels_.end())
        for (const auto& m : channel->second)
            if (m.session != session) out.others.push_back(m.session);
    return true;
}

VideoSessionId VideoCore::MemberSession(VideoSessionId session, std::uint32_t uid) const {
    const auto it = sessions_.find(session);
    if (it == sessions_.end()) return 0;
    const auto channel = channels_.find(it->second.channelKey);
    if (channel == channels_.end()) return 0;
    // A session that names its own uid gets 0 too, the same answer as for a uid nobody in the
    // channel has.
    for (const auto& m : channel->second)
        if (m.uid == uid && m.session != session) return m.session;
    return 0;
}

std::vector<std::uint32_t> VideoCore::Members(const std::string& applicationId,
                                              const std::string& channel) const {
    std::vector<std::uint32_t> out;
    const auto it = channels_.find(ChannelKey(applicationId, channel));
    if (it != channels_.end())
        for (const auto& m : it->second)
            out.push_back(m.uid);
    return out;
}

}  // namespace tumbora::server
