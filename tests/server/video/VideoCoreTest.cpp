/*
 * Checks who may join a video channel, what its members are told, and how media travels between
 * them. Most tests call a VideoCore directly: a join carries a signed token, its reply goes back
 * to the caller, and news for the other members lands in a recording outbox. The fixture's clock,
 * seats and settings are plain members that a test changes to set up its case. The remaining tests
 * drive a VideoFrameServer with serialized bytes and examine what it hands to its two callbacks,
 * one for frames and one for media.
 */
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <set>
#include <sstream>
#include <string>

#include "platform/protocol/MediaPacket.hpp"
#include "platform/protocol/video.pb.h"
#include "server/auth/SignedTokens.hpp"
#include "server/video/VideoFrameServer.hpp"

namespace tumbora::server {
namespace {

// Shared by every signer here, so a ticket made for another purpose is refused for that purpose
// and not because its key differs.
constexpr const char* kSecret = "video test secret, long enough..";

// Stands in for the link to the clients: it delivers nothing and keeps every push with its session
// in the order of arrival.
class RecordingOutbox final : public VideoOutbox {
  public:
    void Push(VideoSessionId session, const VideoPush& push) override {
        pushes.emplace_back(session, push);
    }
    // "+uid" for a join, "-uid/reason" for a departure, pushed to `session`, in order.
    std::vector<std::string> To(VideoSessionId session) const {
        std::vector<std::string> out;
        for (const auto& [s, p] : pushes) {
            if (s != session) continue;
            if (const auto* j = std::get_if<VideoUserJoinedPush>(&p))
                out.push_back("+" + std::to_string(j->uid));
            else {
                // Whatever is not a join is taken to be a departure; std::get would throw for a
                // further kind of push, so a new kind needs a branch here.
                const auto& o = std::get<VideoUserOfflinePush>(p);
                out.push_back("-" + std::to_string(o.uid) + "/" + std::to_string(int(o.reason)));
            }
        }
        return out;
    }
    std::vector<std::pair<VideoSessionId, VideoPush>> pushes;
};

using Pushes = std::vector<std::string>;

// The order of the members matters: the clock comes before the tokens that read it, and the core
// comes last because it is built from settings, tokens and outbox.
class VideoCoreTest : public ::testing::Test {
  protected:
    // Issues a fresh token for the same user, so the request passes the token check unless a test
    // spoils it or moves the clock.
    VideoJoinRequest Request(const std::string& user, std::uint32_t uid,
                             const std::string& channel = "1234") {
        return VideoJoinRequest{"video-app", user, tokens.Issue(user), channel, uid};
    }
    VideoReply Join(VideoSessionId session, const std::string& user, std::uint32_t uid,
                    const std::string& channel = "1234") {
        return core.Join(session, Request(user, uid, channel));
    }

    std::int64_t now = 5'000;
    // Reads the fixture's clock through the lambda at each call, so changing now ages tokens
    // already issued. One issued at 5'000 has run out at 65'000.
    RealtimeTokens tokens{kSecret, 60'000, [this] { return now; }};
    RecordingOutbox outbox;
    // Who has no seat in which room; everyone else is seated in every room.
    std::set<std::pair<std::string, std::string>> unseated;
    // The lambda is called on the spot to fill the settings. The check it installs looks at
    // unseated when a join asks, so entries added later in a test still count.
    VideoSettings settings = [this] {
        VideoSettings s;
        s.inRoom = [this](std::string_view user, std::string_view room) {
            return !unseated.count({std::string(user), std::string(room)});
        };
        return s;
    }();
    VideoCore core{settings, tokens, outbox};
};

TEST_F(VideoCoreTest, OnlyMembersOfTheRoomJoinItsChannel) {
    unseated.insert({"eve", "1234"});
    const VideoReply refused = Join(1, "eve", 0);
    EXPECT_EQ(refused.error, VideoError::NotInRoom);
    EXPECT_TRUE(core.Members("video-app", "1234").empty());
    EXPECT_TRUE(Join(2, "ana", 0).ok());
    // Still refused with a valid token and the channel occupied; nothing is pushed to its members.
    outbox.pushes.clear();
    // Session 1 can try again, because a refused join leaves no session behind.
    EXPECT_EQ(Join(1, "eve", 0).error, VideoError::NotInRoom);
    EXPECT_TRUE(outbox.pushes.empty());
    // The channel's name is what the seat check receives as the room, so the same user may be
    // refused in one channel and admitted to another.
    EXPECT_TRUE(Join(1, "eve", 0, "5678").ok()) << "a room eve is in";
    // Without a way to ask the rooms, nobody gets in.
    VideoCore unguarded{VideoSettings{}, tokens, outbox};
    // Here inRoom is an empty function. The core must treat that as a refusal and neither call it
    // nor let everyone in.
    EXPECT_EQ(unguarded.Join(3, Request("ana", 0)).error, VideoError::NotInRoom);
}

TEST_F(VideoCoreTest, JoinIsRefusedWithoutAValidToken) {
    const std::string good = tokens.Issue("ana");
    std::string tampered = good;
    // Changes the last character whatever it was: an 'a' becomes 'b', anything else becomes 'a'.
    tampered.back() = tampered.back() == 'a' ? 'b' : 'a';
    const TokenSigner sessions(kSecret,
                               "session");  // a back-end session ticket is no realtime token
    // One flaw per entry. The forged and oversized ones are built from a good token, so only the
    // changed character or the 600 extra bytes can be the reason for the refusal.
    const std::vector<std::pair<const char*, std::string>> bad = {
        {"missing", ""},
        {"forged", tampered},
        {"another user's", tokens.Issue("bob")},
        {"session ticket", sessions.Issue("ana", now + 60'000)},
        {"oversized", good + std::string(600, 'x')},
    };
    // A new session for every attempt, so an earlier one that got in by mistake could not hide
    // behind AlreadyJoined.
    VideoSessionId session = 1;
    for (const auto& [what, token] : bad) {
        EXPECT_EQ(core.Join(session++, VideoJoinRequest{"video-app", "ana", token, "1234", 5435355})
                      .error,
                  VideoError::InvalidAuthentication)
            << what;
    }
    const std::string early = tokens.Issue("ana");
    // Moves the clock by exactly the lifetime: a token is refused at the very moment it runs out,
    // not only after it.
    now += 60'000;
    EXPECT_EQ(
        core.Join(session++, VideoJoinRequest{"video-app", "ana", early, "1234", 5435355}).error,
        VideoError::InvalidAuthentication)
        << "expired";
    // Refusals leave no trace: no session, no member and no push.
    EXPECT_EQ(core.SessionCount(), 0u);
    EXPECT_TRUE(core.Members("video-app", "1234").empty());
    EXPECT_TRUE(outbox.pushes.empty());
}

TEST_F(VideoCoreTest, BadParametersAndUnknownApplicationsAreRefused) {
    // Every request has a valid token for ana, and the wrong parameter alone decides the answer.
    // The long channel has 65 characters, so the limit lies below that.
    const struct {
        const char* what;
        VideoJoinRequest request;
        VideoError error;
    } cases[] = {
        {"empty channel",
         {"video-app", "ana", tokens.Issue("ana"), "", 1},
         VideoError::InvalidParams},
        {"long channel",
         {"video-app", "ana", tokens.Issue("ana"), std::string(65, 'c'), 1},
         VideoError::InvalidParams},
        {"control bytes",
         {"video-app", "ana", tokens.Issue("ana"), "12\n34", 1},
         VideoError::InvalidParams},
        {"no user", {"video-app", "", tokens.Issue("ana"), "1234", 1}, VideoError::InvalidParams},
        {"no application", {"", "ana", tokens.Issue("ana"), "1234", 1}, VideoError::InvalidParams},
    };
    VideoSessionId session = 1;
    for (const auto& c : cases)
        EXPECT_EQ(core.Join(session++, c.request).error, c.error) << c.what;

    // The list is set on the fixture's settings, but a second core is built to apply it. Both
    // joins carry valid tokens and differ in the application's name.
    settings.applicationIds = {"video-app"};
    VideoCore strict(settings, tokens, outbox);
    EXPECT_EQ(
        strict.Join(50, VideoJoinRequest{"other-app", "ana", tokens.Issue("ana"), "1234", 1}).error,
        VideoError::InvalidApplication);
    EXPECT_TRUE(
        strict.Join(51, VideoJoinRequest{"video-app", "ana", tokens.Issue("ana"), "1234", 1}).ok());
}

TEST_F(VideoCoreTest, MembersLearnWhoJoinsAndWhoLeavesOrIsCut) {
    const auto ana = Join(1, "ana", 5435355);
    ASSERT_TRUE(ana.ok());
    EXPECT_EQ(ana.uid, 5435355u);
    EXPECT_TRUE(ana.present.empty());
    const auto bob = Join(2, "bob", 4765775);
    ASSERT_TRUE(bob.ok());
    // The reply lists those who were there before, without the joiner itself.
    EXPECT_EQ(bob.present, std::vector<std::uint32_t>{5435355});
    const auto cid = Join(3, "cid", 0);  // the core picks a free uid
    ASSERT_TRUE(cid.ok());
    EXPECT_NE(cid.uid, 0u);
    // The uids come in the order of joining; sorted by number bob's would be first.
    EXPECT_EQ(cid.present, (std::vector<std::uint32_t>{5435355, 4765775}));
    EXPECT_EQ(Join(9, "eve", 0, "9999").present, std::vector<std::uint32_t>{}) << "another channel";

    EXPECT_TRUE(core.Leave(2).ok());
    // Leaving is asked for by the member, a disconnect happens to it, and the others can tell the
    // two apart: reason 0 for bob, reason 1 for cid.
    core.Disconnect(3);
    const std::string c = std::to_string(cid.uid);
    EXPECT_EQ(outbox.To(1), (Pushes{"+4765775", "+" + c, "-4765775/0", "-" + c + "/1"}));
    // Bob had left before cid was cut, so the cut is not pushed to him, and neither is his own
    // departure.
    EXPECT_EQ(outbox.To(2), (Pushes{"+" + c}));
    EXPECT_EQ(outbox.To(3), (Pushes{"-4765775/0"}))
        << "a joiner learns who was there from its reply";
    EXPECT_EQ(outbox.To(9), Pushes{});
    EXPECT_EQ(core.Members("video-app", "1234"), std::vector<std::uint32_t>{5435355});
    EXPECT_EQ(core.Leave(2).error, VideoError::NotJoined);
    core.Disconnect(2);  // already gone: nobody hears of it again
    // Still the four pushes listed above, so neither the second Leave nor the late Disconnect
    // reached ana.
    EXPECT_EQ(outbox.To(1).size(), 4u);
}

TEST_F(VideoCoreTest, UidsAreUniqueInAChannelAndChannelsHaveRoom) {
    ASSERT_TRUE(Join(1, "ana", 5435355).ok());
    // A session holds one place at a time; asking for a different uid does not help.
    EXPECT_EQ(Join(1, "ana", 1).error, VideoError::AlreadyJoined);
    EXPECT_EQ(Join(2, "bob", 5435355).error, VideoError::UidInUse);
    EXPECT_TRUE(Join(3, "bob", 5435355, "other").ok()) << "uids are per channel";
    settings.maxMembersPerChannel = 2;
    VideoCore small(settings, tokens, outbox);
    // The limit is 2, so sessions 10 and 11 fill the channel. Session 12 lets the core choose its
    // uid, which rules out a clash of uids as the reason for its refusal.
    EXPECT_TRUE(small.Join(10, Request("a", 1)).ok());
    EXPECT_TRUE(small.Join(11, Request("b", 0)).ok());
    EXPECT_EQ(small.Join(12, Request("c", 0)).error, VideoError::ChannelFull);
}

TEST(VideoFrameServerTest, AnswersEveryFrameAndReportsWhoIsThereAfterTheJoin) {
    // The clock stands still at 0, so no token runs out during the test.
    RealtimeTokens tokens{kSecret, 60'000, [] { return std::int64_t{0}; }};
    std::vector<std::pair<VideoSessionId, protocol::video::VideoServerFrame>> sent;
    VideoSettings seated;
    seated.inRoom = [](std::string_view, std::string_view) { return true; };
    // The second callback, for media, is left empty. Bob's join leads to a key frame request for
    // ana, so the server has to cope with having nowhere to send it.
    VideoFrameServer server(seated, tokens,
                            {[&](VideoSessionId s, std::string bytes) {
                                 protocol::video::VideoServerFrame f;
                                 ASSERT_TRUE(f.ParseFromString(bytes));
                                 sent.emplace_back(s, f);
                             },
                             {}});
    auto join = [&](VideoSessionId s, const std::string& user, std::uint32_t uid,
                    std::uint32_t request) {
        protocol::video::VideoClientFrame f;
        // The server repeats this number in its result, which lets a client match answers to
        // requests.
        f.set_request_id(request);
        auto* j = f.mutable_join();
        j->set_application_id("app");
        j->set_user_id(user);
        j->set_token(tokens.Issue(user));
        j->set_channel("4321");
        j->set_uid(uid);
        server.OnFrame(s, f.SerializeAsString());
    };
    join(1, "ana", 5435355, 7);
    join(2, "bob", 4765775, 3);
    // The four are ana's result, the push telling ana of bob, bob's result, and the push telling
    // bob of ana. Ana's own join pushes nothing, as the channel was empty.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].second.result().request_id(), 7u);
    EXPECT_EQ(sent[0].second.result().uid(), 5435355u);
    EXPECT_EQ(sent[1].first, 1u);
    EXPECT_EQ(sent[1].second.user_joined().uid(), 4765775u) << "ana hears of bob";
    EXPECT_EQ(sent[2].first, 2u);
    EXPECT_EQ(sent[2].second.result().channel(), "4321")
        << "bob's answer comes before who is there";
    EXPECT_EQ(sent[3].first, 2u);
    EXPECT_EQ(sent[3].second.user_joined().uid(), 5435355u);

    sent.clear();
    // Every byte says that another one follows, so the number they begin is never finished and the
    // frame cannot be parsed.
    server.OnFrame(3, "\xff\xff\xff");
    // Answered as too large and not as malformed, so the size has to be judged before any parsing.
    server.OnFrame(3, std::string(2000, 'x'));
    // Zero bytes are a valid protobuf message with no field set. Parsing succeeds, and the server
    // must notice by itself that no request is inside.
    server.OnFrame(3, "");  // a frame with no request
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].second.result().error(), protocol::video::VIDEO_MALFORMED_FRAME);
    EXPECT_EQ(sent[1].second.result().error(), protocol::video::VIDEO_TOO_LARGE);
    EXPECT_EQ(sent[2].second.result().error(), protocol::video::VIDEO_MALFORMED_FRAME);

    sent.clear();
    // The end of the link counts as being cut, hence reason 1 without any Leave from bob.
    server.OnClosed(2);  // bob's link ends
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 1u);
    EXPECT_EQ(sent[0].second.user_offline().uid(), 4765775u);
    EXPECT_EQ(sent[0].second.user_offline().reason(), 1u);
}

// The core logs where it is told (the server hands it its logger), not to the global logger.
TEST_F(VideoCoreTest, RefusalsGoToTheLoggerItIsGiven) {
    std::ostringstream given, global;
    // Keeps the fixture's seat check, so the token is the only thing wrong with the join below.
    VideoSettings s = settings;
    s.log = std::make_shared<spdlog::logger>(
        "given", std::make_shared<spdlog::sinks::ostream_sink_mt>(given));
    // Kept so it can be put back. The logger installed next writes to a stream local to this test.
    const auto before = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>(
        "global", std::make_shared<spdlog::sinks::ostream_sink_mt>(global)));
    VideoCore logged{s, tokens, outbox};
    auto request = Request("eve", 0);
    request.token = "forged";
    EXPECT_FALSE(logged.Join(1, request).ok());
    // Must happen before the streams go out of scope, or later log lines would be written to a
    // destroyed stream. The check above is an EXPECT, so its failure does not skip this line.
    spdlog::set_default_logger(before);
    EXPECT_NE(given.str().find("video: refused the token of eve"), std::string::npos)
        << given.str();
    EXPECT_EQ(global.str(), "");
}

}  // namespace
}  // namespace tumbora::server

namespace tumbora::server {
namespace {

TEST(VideoFrameServerTest, RelaysMediaToTheChannelsOtherMembersOnlyStampedWithTheSender) {
    RealtimeTokens tokens{kSecret, 60'000, [] { return std::int64_t{0}; }};
    std::vector<std::pair<VideoSessionId, std::string>> media;
    VideoSettings seated;
    seated.inRoom = [](std::string_view, std::string_view) { return true; };
    // Control frames are dropped here; only what goes to the media callback is examined.
    VideoFrameServer server(
        seated, tokens,
        {[](VideoSessionId, std::string) {},
         [&](VideoSessionId s, std::string bytes) { media.emplace_back(s, std::move(bytes)); }});
    auto join = [&](VideoSessionId s, const std::string& user, std::uint32_t uid,
                    const std::string& channel) {
        protocol::video::VideoClientFrame f;
        auto* j = f.mutable_join();
        j->set_application_id("app");
        j->set_user_id(user);
        j->set_token(tokens.Issue(user));
        j->set_channel(channel);
        j->set_uid(uid);
        server.OnFrame(s, f.SerializeAsString());
    };
    join(1, "ana", 11, "4321");
    EXPECT_TRUE(media.empty()) << "nobody to ask for a key frame";
    join(2, "bob", 22, "4321");
    ASSERT_EQ(media.size(), 1u) << "the joiner asks the publisher there for a key frame";
    EXPECT_EQ(media[0].first, 1u);
    EXPECT_EQ(protocol::ParseMediaPacket(media[0].second)->kind,
              protocol::MediaKind::KeyFrameRequest);
    // On the way to a publisher the packet's uid names who is asking, here bob with 22.
    EXPECT_EQ(protocol::ParseMediaPacket(media[0].second)->uid, 22u);
    join(3, "cem", 33, "4321");
    join(4, "dan", 44, "9999");  // another channel
    // Cem's join also sent key frame requests to those already there; they are dropped so that the
    // counts below start from zero.
    media.clear();

    protocol::MediaPacket audio;
    audio.kind = protocol::MediaKind::Audio;
    // The server must replace this with 11, the uid session 1 joined with, or a member could speak
    // in another's name.
    audio.uid = 33;  // claims to be cem
    audio.payload = "opus";
    server.OnMedia(1, protocol::FormatMediaPacket(audio));
    ASSERT_EQ(media.size(), 2u);
    // Sorted because the order in which the members are served does not matter here.
    std::vector<VideoSessionId> to = {media[0].first, media[1].first};
    std::sort(to.begin(), to.end());
    EXPECT_EQ(to, (std::vector<VideoSessionId>{2, 3})) << "the others of the channel, not dan";
    for (const auto& [session, bytes] : media) {
        const auto p = protocol::ParseMediaPacket(bytes);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->uid, 11u) << "the sender is who it joined as";
        EXPECT_EQ(p->payload, "opus");
    }

    media.clear();
    protocol::MediaPacket ask;
    ask.kind = protocol::MediaKind::KeyFrameRequest;
    // On the way in the uid names the publisher wanted, 33 for cem; the server swaps it for that
    // of the asker, 22, before passing the packet on.
    ask.uid = 33;
    server.OnMedia(2, protocol::FormatMediaPacket(ask));
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0].first, 3u) << "only the publisher asked";
    EXPECT_EQ(protocol::ParseMediaPacket(media[0].second)->uid, 22u) << "named the one asking";

    media.clear();
    ask.uid = 44;  // in another channel
    server.OnMedia(2, protocol::FormatMediaPacket(ask));
    server.OnMedia(5, protocol::FormatMediaPacket(audio));  // in no channel
    server.OnMedia(1, "\x07junk");
    // One byte over the largest packet allowed.
    server.OnMedia(1, std::string(protocol::kMaxMediaPacketBytes + 1, '\x02'));
    EXPECT_TRUE(media.empty());
    // One for each of the four calls above: a target in another channel, a session that never
    // joined, bytes that are no packet, and an oversized one. Nothing relayed earlier counted as
    // refused.
    EXPECT_EQ(server.relayStats().refused, 4u);
}

}  // namespace
}  // namespace tumbora::server
