// Devices losing the room service: cut off, paused in the background, signed in with a bad
// token, and coming back.
#include "RoomWorldFixture.hpp"
#include "platform/protocol/room.pb.h"

namespace tumbora::sim::testing {
namespace {

// The tests name devices by actor number: `a` creates the room and is its master, while `b` joins
// second and appears in the journals as `b:2`.
class ConnectionScenarioTest : public RoomWorldTest {
  public:
    // Returns once `a` has seen `b` enter, so a later "Left:b:2" in its journal refers to a player
    // it already knew.
    void Pair() {
        a = &SignIn("a");
        b = &SignIn("b");
        CreateAndWait(*a, "r", Options(2));
        JoinAndWait(*b, "r");
        ASSERT_TRUE(WaitFor(*a, "Entered:b:2"));
    }
    Phone* a = nullptr;
    Phone* b = nullptr;
};

TEST_F(ConnectionScenarioTest, CutOffDeviceTimesOutWhileTheOthersSeeItLeave) {
    Pair();
    world.CutOff(*b->device);
    const double cut = world.Now();
    ASSERT_TRUE(WaitFor(*b, "Disconnected:ClientTimeout", 15));
    const double timeout = world.options().roomClient.disconnectTimeout;
    // Checks only that the client did not give up early; the 15 passed to the wait above is the
    // upper limit.
    EXPECT_GE(world.Now() - cut, timeout);
    EXPECT_TRUE(b->journal->Has("LeftRoom"));
    EXPECT_EQ(b->rooms().State(), ClientState::Disconnected);
    // The room stays readable for the decision to rejoin.
    ASSERT_NE(b->rooms().CurrentRoom(), nullptr);
    EXPECT_EQ(b->rooms().CurrentRoom()->PlayerTtl, 60000);

    // "inactive" means the seat is held for `b`, which is what makes a later rejoin possible.
    ASSERT_TRUE(WaitFor(*a, "Left:b:2:inactive", 5));
    EXPECT_TRUE(a->rooms().IsMasterClient());
    EXPECT_FALSE(a->journal->Has("Disconnected:ClientTimeout"));
}

TEST_F(ConnectionScenarioTest, ReconnectAndRejoinTakesBackTheSeat) {
    Pair();
    world.CutOff(*b->device);
    ASSERT_TRUE(WaitFor(*b, "Disconnected:ClientTimeout", 15));
    ASSERT_TRUE(WaitFor(*a, "Left:b:2:inactive", 5));
    // Still off the network: the attempt fails on connecting.
    ASSERT_TRUE(b->rooms().ReconnectAndRejoin());
    // The call returned true although the device is still cut off, so its result only says that
    // the attempt began; the outcome arrives in the journal.
    ASSERT_TRUE(WaitFor(*b, "Disconnected:ExceptionOnConnect", 15));

    world.Restore(*b->device);
    ASSERT_TRUE(b->rooms().ReconnectAndRejoin());
    ASSERT_TRUE(world.RunUntil([&] { return b->rooms().InRoom(); }, 2));
    EXPECT_EQ(b->actor(), 2);
    // The one entry allowed is from the first sign-in.
    EXPECT_FALSE(b->journal->Count("ConnectedToMaster") > 1);  // straight back into the room
    EXPECT_TRUE(WaitFor(*a, "Entered:b:2"));
    ASSERT_TRUE(b->rooms().RaiseEvent(172, std::int32_t{1}, {ReceiverGroup::Others}, {}));
    EXPECT_TRUE(world.RunUntil([&] { return a->events.size() == 1; }, 1));
}

TEST_F(ConnectionScenarioTest, ReconnectAndRejoinAfterTheSeatExpiredEndsOnTheMasterServer) {
    a = &SignIn("a");
    b = &SignIn("b");
    auto options = Options(2);
    // Milliseconds: 2000 gives the seat 2 s, against the 60000 that `Options` sets by default.
    options.PlayerTtl = 2000;
    CreateAndWait(*a, "r", options);
    JoinAndWait(*b, "r");
    world.CutOff(*b->device);
    ASSERT_TRUE(WaitFor(*b, "Disconnected:ClientTimeout", 15));
    // The 3 s leave about 1 s for the server to notice the silence before the 2 s of the seat run
    // out; restoring sooner could find it still held.
    world.RunFor(3);  // past the server's time-out and the seat's time-to-live
    world.Restore(*b->device);
    ASSERT_TRUE(b->rooms().ReconnectAndRejoin());
    ASSERT_TRUE(
        WaitFor(*b, "JoinRoomFailed:" + std::to_string(protocol::room::ROOM_REJOINER_NOT_FOUND)));
    // Being last in the journal, it shows that the failed join was reported first and the client
    // then settled on the master server.
    EXPECT_EQ(b->journal->lines.back(), "ConnectedToMaster");
    EXPECT_EQ(b->rooms().State(), ClientState::ConnectedToMasterServer);
    EXPECT_EQ(b->rooms().CurrentRoom(), nullptr);
}

TEST_F(ConnectionScenarioTest, ShortKeepAliveDropsAPausedDeviceAlmostAtOnce) {
    Pair();
    b->rooms().SetKeepAliveInBackground(0.2);
    b->app().SetPaused(true);
    const double paused = world.Now();
    ASSERT_TRUE(WaitFor(*a, "Left:b:2:inactive", 1));
    EXPECT_LT(world.Now() - paused, 0.5);
    // The paused device learns it when it runs frames again.
    world.RunFor(1);
    EXPECT_FALSE(b->journal->Has("Disconnected:ClientTimeout"));
    b->app().SetPaused(false);
    // A tenth of a second is enough because the connection is already lost; no new time-out has to
    // run.
    EXPECT_TRUE(WaitFor(*b, "Disconnected:ClientTimeout", 0.1));
}

TEST_F(ConnectionScenarioTest, LongKeepAliveHoldsAPausedDevice) {
    Pair();
    b->rooms().SetKeepAliveInBackground(300);
    b->app().SetPaused(true);
    world.RunFor(60);
    b->app().SetPaused(false);
    // A paused device learns of a lost connection only when it runs frames, so these must pass
    // before `InRoom` proves anything.
    world.RunFor(0.5);
    EXPECT_FALSE(a->journal->Has("Left:b:2:inactive"));
    EXPECT_TRUE(b->rooms().InRoom());
    ASSERT_TRUE(a->rooms().RaiseEvent(172, std::int32_t{0}, {ReceiverGroup::Others}, {}));
    EXPECT_TRUE(world.RunUntil([&] { return b->events.size() == 1; }, 1));
}

TEST_F(ConnectionScenarioTest, BadTokenNeverConnects) {
    Phone& p = AddPhone("mallory");
    p.rooms().AuthValues().Token = TestToken("someone-else");
    ASSERT_TRUE(p.rooms().ConnectUsingSettings());
    ASSERT_TRUE(WaitFor(p, "Disconnected:CustomAuthenticationFailed"));
    EXPECT_FALSE(p.journal->Has("ConnectedToMaster"));
    // This phone is the only one in the world, so zero means the refused sign-in left no session
    // behind.
    EXPECT_EQ(world.rooms().core().SessionCount(), 0u);
}

}  // namespace
}  // namespace tumbora::sim::testing
