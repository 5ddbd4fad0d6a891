// The video engine of whole devices against the world's signalling service: joining with the
// back-end's token, the callbacks of who comes and goes, a refused token, and a device cut off.
#include <gtest/gtest.h>

#include "platform/services/BackendClient.hpp"
#include "sim/World.hpp"

namespace tumbora::sim {
namespace {

// Runs whole simulated devices through joining, sharing and leaving a video channel, and checks
// what each engine reports. A recorder turns the callbacks into short text lines, so a test can
// compare a device's whole history, in order, with an expected list. The fixture builds one world
// per test; adding a member logs a device in, fetches its token, attaches its recorder and
// normally seats it in the room. Nothing is awaited on real time: simulated time moves only when a
// test runs the world, so each request is followed by a run until its effect shows.
struct Recorder final : services::VideoEngineEventHandler {
    void onJoinChannelSuccess(const std::string& channel, std::uint32_t uid, int) override {
        log.push_back("joined " + channel + " " + std::to_string(uid));
    }
    void onUserJoined(std::uint32_t uid, int) override { log.push_back("+" + std::to_string(uid)); }
    // Quit is told apart from every other reason, which all read as dropped: uid 2 leaving by
    // itself gives "-2 quit", otherwise "-2 dropped".
    void onUserOffline(std::uint32_t uid, services::UserOfflineReason reason) override {
        log.push_back("-" + std::to_string(uid) +
                      (reason == services::UserOfflineReason::Quit ? " quit" : " dropped"));
    }
    // The code and message are left out, so tests can match a failure as plain "error" whatever
    // its cause.
    void onError(int, const std::string&) override { log.push_back("error"); }
    std::vector<std::string> log;
};
using Log = std::vector<std::string>;

class VideoEngineTest : public ::testing::Test {
  protected:
    static WorldOptions Options() {
        WorldOptions o;
        o.logLevel = "error";
        return o;
    }
    // A device signed in to the back-end, with its realtime token.
    struct Member {
        // Points at the device the world handed out; it is not owned here.
        Device* device;
        services::VideoCredentials credentials;
        Recorder recorder;
    };
    // Signed in and, unless told otherwise, seated in the room "4321": the video service lets
    // only the members of a room into its channel.
    Member& Add(const std::string& name, bool seated = true) {
        auto& m = *members_.emplace_back(std::make_unique<Member>());
        m.device = &world.AddDevice(name);
        std::string id, token;
        m.device->backend().LoginWithCustomID(
            name, true, [&](const services::LoginResult& r) { id = r.PlayFabId; },
            [](const services::BackendError&) {});
        world.RunUntil([&] { return !id.empty(); }, 5);
        m.device->backend().GetRealtimeToken(
            "tumbora", [&](const std::string& t) { token = t; },
            [](const services::BackendError&) {});
        world.RunUntil([&] { return !token.empty(); }, 5);
        m.credentials = {id, token};
        m.device->video().Initialize("video-app");
        // The engine gets the recorder's address, so the Member must not move while callbacks can
        // arrive.
        m.device->video().SetEventHandler(&m.recorder);
        if (seated) Seat(m);
        return m;
    }
    // Returns void because the ASSERT macros leave the enclosing function with a plain return. Add
    // returns a reference, so it could not hold them itself.
    void Seat(Member& m) {
        auto& rooms = m.device->rooms();
        rooms.AuthValues().AuthType = services::CustomAuthenticationType::Custom;
        rooms.AuthValues().UserId = m.credentials.userId;
        rooms.AuthValues().Token = m.credentials.token;
        rooms.ServerSettings().AppVersion = "1";
        rooms.SetGameVersion("1.0");
        ASSERT_TRUE(rooms.ConnectUsingSettings());
        ASSERT_TRUE(world.RunUntil(
            [&] { return rooms.State() == services::ClientState::ConnectedToMasterServer; }, 5));
        services::RoomOptions o;
        o.MaxPlayers = 4;
        o.IsVisible = false;
        // The first member seated finds no rooms and creates "4321"; later ones find a count of 1
        // and join it. This relies on the world holding no other room.
        ASSERT_TRUE(world.rooms().core().RoomCount() == 0 ? rooms.CreateRoom("4321", o)
                                                          : rooms.JoinRoom("4321"));
        ASSERT_TRUE(world.RunUntil([&] { return rooms.InRoom(); }, 5)) << m.device->name();
    }
    std::vector<std::uint32_t> Members() const {
        return world.video().Members("video-app", "4321");
    }

    World world{Options()};
    // Held by pointer so that the references Add returns, and the recorder addresses given to the
    // engines, stay valid when the vector grows.
    std::vector<std::unique_ptr<Member>> members_;
};

TEST_F(VideoEngineTest, MembersHearOfEachOtherAndOfALeave) {
    Member& ana = Add("ana");
    Member& bob = Add("bob");
    ASSERT_TRUE(ana.device->video().JoinChannel(ana.credentials, "4321", 5435355));
    // Waiting for ana's own join before bob starts fixes the order: bob's log must then be his
    // join followed by "+5435355".
    ASSERT_TRUE(world.RunUntil([&] { return !ana.recorder.log.empty(); }, 2));
    // Uid 0 asks the service to choose one, which is read back through LocalUid below.
    ASSERT_TRUE(bob.device->video().JoinChannel(bob.credentials, "4321", 0));
    ASSERT_TRUE(world.RunUntil([&] { return bob.recorder.log.size() == 2; }, 2));
    const std::uint32_t bobUid = bob.device->video().LocalUid();
    ASSERT_NE(bobUid, 0u) << "the service picked a uid";
    EXPECT_EQ(bob.recorder.log, (Log{"joined 4321 " + std::to_string(bobUid), "+5435355"}));
    EXPECT_FALSE(bob.device->video().JoinChannel(bob.credentials, "4321", 7))
        << "one channel at a time";
    world.RunFor(15);  // quiet links stay: the engines ping well within the service's idle time
    EXPECT_EQ(Members().size(), 2u);
    bob.device->video().LeaveChannel();
    // Ana's third entry is bob's leave, after her own join and his arrival. A link lost during the
    // quiet spell would have shown up here as "dropped".
    ASSERT_TRUE(world.RunUntil([&] { return ana.recorder.log.size() == 3; }, 2));
    EXPECT_EQ(ana.recorder.log, (Log{"joined 4321 5435355", "+" + std::to_string(bobUid),
                                     "-" + std::to_string(bobUid) + " quit"}));
    EXPECT_EQ(Members(), std::vector<std::uint32_t>{5435355});
    EXPECT_EQ(bob.device->video().LocalUid(), 0u);
}

TEST_F(VideoEngineTest, AJoinWithoutAValidTokenIsRefused) {
    Member& ana = Add("ana");
    Member& bob = Add("bob");
    // The second case pairs ana's id with a token that is valid for bob, so it passes only if the
    // token is checked against the user presenting it.
    const std::vector<std::pair<const char*, services::VideoCredentials>> bad = {
        {"no token", {ana.credentials.userId, ""}},
        {"another player's token", {ana.credentials.userId, bob.credentials.token}},
    };
    for (const auto& [what, credentials] : bad) {
        SCOPED_TRACE(what);
        // Without this the second round's wait would end at once on the first round's "error".
        ana.recorder.log.clear();
        // True means only that the request was started; the refusal comes later through onError.
        ASSERT_TRUE(ana.device->video().JoinChannel(credentials, "4321", 5435355));
        ASSERT_TRUE(world.RunUntil([&] { return !ana.recorder.log.empty(); }, 2));
        EXPECT_EQ(ana.recorder.log, Log{"error"});
        EXPECT_TRUE(Members().empty());
        EXPECT_FALSE(ana.device->video().Linked());
    }
    ASSERT_TRUE(ana.device->video().JoinChannel(ana.credentials, "4321", 5435355))
        << "a refused join can be retried";
    EXPECT_TRUE(world.RunUntil([&] { return Members().size() == 1; }, 2));
}

TEST_F(VideoEngineTest, OnlyTheRoomsMembersJoinItsChannel) {
    Member& ana = Add("ana");
    Member& eve = Add("eve", false);
    ASSERT_TRUE(ana.device->video().JoinChannel(ana.credentials, "4321", 1));
    ASSERT_TRUE(world.RunUntil([&] { return Members().size() == 1; }, 2));
    // A valid token is not enough: eve has no seat in the room.
    ASSERT_TRUE(eve.device->video().JoinChannel(eve.credentials, "4321", 2));
    ASSERT_TRUE(world.RunUntil([&] { return !eve.recorder.log.empty(); }, 2));
    EXPECT_EQ(eve.recorder.log, Log{"error"});
    EXPECT_EQ(Members(), std::vector<std::uint32_t>{1});
    // Eve's refused attempt must leave no trace for others, so ana's log holds nothing but her own
    // join.
    EXPECT_EQ(ana.recorder.log, Log{"joined 4321 1"}) << "ana heard of nobody";
    // Once seated, she is let in.
    Seat(eve);
    eve.recorder.log.clear();
    ASSERT_TRUE(eve.device->video().JoinChannel(eve.credentials, "4321", 2));
    EXPECT_TRUE(world.RunUntil([&] { return Members().size() == 2; }, 2));
}

TEST_F(VideoEngineTest, ADeviceCutOffGoesOfflineForTheOthers) {
    Member& ana = Add("ana");
    Member& bob = Add("bob");
    ASSERT_TRUE(ana.device->video().JoinChannel(ana.credentials, "4321", 1));
    ASSERT_TRUE(bob.device->video().JoinChannel(bob.credentials, "4321", 2));
    // Both joins are under way together, yet ana ends with two entries whichever lands first: her
    // own join and "+2". The next entry can then only be about bob going.
    ASSERT_TRUE(
        world.RunUntil([&] { return Members().size() == 2 && ana.recorder.log.size() == 2; }, 2));
    world.CutOff(*bob.device);
    // Bob sends no leave, so his absence has to be noticed from silence; hence the longer limit
    // than the 2 used for an announced leave.
    ASSERT_TRUE(world.RunUntil([&] { return ana.recorder.log.size() == 3; }, 15));
    EXPECT_EQ(ana.recorder.log.back(), "-2 dropped");
    EXPECT_EQ(Members(), std::vector<std::uint32_t>{1});
    // The cut device notices the silence and is out of the channel too.
    ASSERT_TRUE(world.RunUntil(
        [&] { return !bob.recorder.log.empty() && bob.recorder.log.back() == "error"; }, 15));
    EXPECT_FALSE(bob.device->video().Linked());
}

}  // namespace
}  // namespace tumbora::sim
