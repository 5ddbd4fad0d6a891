// Actor numbers, the master role, inactive members, rejoining and the time-to-live values.
#include "RoomCoreFixture.hpp"

namespace tumbora::server::testing {
namespace {

// Follows seats and the master role through leaving, rejoining and expiry. Most tests clear an
// inbox just before the step under test, so that the frames counted afterwards come from that
// step.
class MembershipTest : public RoomCoreTest {
  public:
    // The frames of one kind that `id` got, by a field of interest.
    std::vector<int> Left(SessionId id, bool* inactive = nullptr) {
        std::vector<int> actors;
        // Empties the whole inbox, so frames of other kinds are lost to later reads. `inactive`
        // holds the flag of the last departure and keeps the caller's value if there was none,
        // which is why callers start it at the opposite of what they expect.
        for (const auto& f : Take(id))
            if (f.has_player_left()) {
                actors.push_back(f.player_left().actor());
                if (inactive) *inactive = f.player_left().inactive();
            }
        return actors;
    }
};

TEST_F(MembershipTest, ActorNumbersAreNeverReusedAndUserIdsFollowThePublishFlag) {
    const SessionId a = Connect("a");
    ASSERT_EQ(Create(a, {.name = "r", .publishUserId = false}).joined_room().actor(), 1);
    const SessionId b = Connect("b");
    const auto joinedB = Join(b, "r");
    EXPECT_EQ(joinedB.joined_room().actor(), 2);
    // The receiver's own user id is there; another member's is not published.
    for (const auto& m : joinedB.joined_room().room().members())
        EXPECT_EQ(m.user_id(), m.actor() == 2 ? "b" : "") << m.actor();
    // Passing false gives the seat up at once, although the room would keep an inactive one for
    // 60000 ms. Actor 2 is then used up: c gets 3, and b gets 4 when it returns.
    Leave(b, false);
    EXPECT_EQ(Join(Connect("c"), "r").joined_room().actor(), 3);
    EXPECT_EQ(Join(b, "r").joined_room().actor(), 4);  // left for good: a new seat
}

TEST_F(MembershipTest, MasterMovesToTheLowestActiveMemberWhenItGoesAndOnlyThen) {
    const SessionId a = Connect("a"), b = Connect("b"), c = Connect("c");
    Create(a, {.name = "r"});
    Join(b, "r");
    Join(c, "r");
    // Clears the notices about later joiners, so the exact frame counts below hold. c joined last
    // and has nothing waiting, as Join already took its answer.
    Take(a);
    Take(b);
    Leave(a, true);  // inactive: master passes to b (2), everyone active is told
    for (SessionId id : {b, c}) {
        const auto got = Take(id);
        // The order matters too: the departure is told before the new master.
        ASSERT_EQ(got.size(), 2u);
        EXPECT_TRUE(got[0].has_player_left() && got[0].player_left().inactive());
        EXPECT_EQ(got[1].master_changed().master_actor(), 2);
    }
    // a comes back with actor 1; b stays master.
    const auto back = Join(a, "r", true);
    EXPECT_EQ(back.joined_room().actor(), 1);
    EXPECT_EQ(back.joined_room().room().master_actor(), 2);
    const auto seen = Take(c);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].player_entered().member().actor(), 1);
    // c leaving is not the master going: no switch.
    Take(b);
    Leave(c, false);
    for (const auto& f : Take(b))
        EXPECT_FALSE(f.has_master_changed());
}

TEST_F(MembershipTest, InactiveSeatIsKeptForThePlayerTtlThenRemoved) {
    const SessionId a = Connect("a"), b = Connect("b");
    Create(a, {.name = "r", .playerTtlMs = 5000});
    Join(b, "r");
    Leave(b, true);
    // Only 4000 of the 5000 ms pass, so the seat is still held. Pings keep both sessions connected
    // meanwhile, as it is the seat's time that is tested and not the link's.
    AdvanceKeepingAlive(4000, {a, b});
    Take(a);
    const auto back = Join(b, "r", true);
    ASSERT_TRUE(back.has_joined_room());
    EXPECT_EQ(back.joined_room().actor(), 2);

    Leave(b, true);
    Take(a);
    // b left again at 4000, and 5000 ms more reach the player time exactly, which already counts
    // as expired.
    AdvanceKeepingAlive(5000, {a, b});
    EXPECT_EQ(ErrorOf(Join(b, "r", true)), pb::ROOM_REJOINER_NOT_FOUND);
    EXPECT_EQ(Join(b, "r").joined_room().actor(), 3);
}

TEST_F(MembershipTest, ExpiryOfAnInactiveMemberIsAnnouncedAsGone) {
    const SessionId a = Connect("a"), b = Connect("b");
    Create(a, {.name = "r", .playerTtlMs = 2000});
    Join(b, "r");
    Leave(b, true);
    // Drops the first notice, which tells of b as inactive. The one checked below is a second
    // notice for the same actor.
    Take(a);
    // The clock moves without a tick, so that a can ping and have its inbox emptied first. What
    // Left reads afterwards then comes from the tick alone.
    now += 2000;
    pb::RoomClientFrame ping;
    ping.mutable_ping();
    core->Receive(a, ping, now);
    Take(a);
    core->Tick(now);
    bool inactive = true;
    EXPECT_EQ(Left(a, &inactive), std::vector<int>{2});
    EXPECT_FALSE(inactive);
}

TEST_F(MembershipTest, ZeroPlayerTtlMakesLeavingFinal) {
    const SessionId a = Connect("a"), b = Connect("b");
    Create(a, {.name = "r", .playerTtlMs = 0});
    Join(b, "r");
    Take(a);
    // b asks to stay as inactive, but with a player time of 0 there is no seat to keep, so the
    // only notice already says it is gone.
    Leave(b, true);
    bool inactive = true;
    EXPECT_EQ(Left(a, &inactive), std::vector<int>{2});
    EXPECT_FALSE(inactive);
    EXPECT_EQ(ErrorOf(Join(b, "r", true)), pb::ROOM_REJOINER_NOT_FOUND);
}

TEST_F(MembershipTest, EmptyRoomLivesForItsTtlThenDisappears) {
    const SessionId a = Connect("a"), b = Connect("b");
    Create(a, {.name = "r", .playerTtlMs = -1, .emptyRoomTtlMs = 3000});
    // The room counts as empty once nobody is active, even though a's seat is kept. It is still
    // there after 2000 ms and gone at 3000, and then a rejoin fails for the missing room, not for
    // the missing seat.
    Leave(a, true);
    AdvanceKeepingAlive(2000, {a, b});
    EXPECT_EQ(core->RoomCount(), 1u);
    AdvanceKeepingAlive(1000, {a, b});
    EXPECT_EQ(core->RoomCount(), 0u);
    EXPECT_EQ(ErrorOf(Join(a, "r", true)), pb::ROOM_GAME_DOES_NOT_EXIST);
    EXPECT_EQ(ErrorOf(Join(b, "r")), pb::ROOM_GAME_DOES_NOT_EXIST);
}

TEST_F(MembershipTest, ZeroEmptyRoomTtlRemovesTheRoomWithItsLastMember) {
    const SessionId a = Connect("a");
    Create(a, {.name = "r", .emptyRoomTtlMs = 0});
    Leave(a, false);
    // No tick has run since the leave, so the room must go while the leave itself is handled.
    EXPECT_EQ(core->RoomCount(), 0u);
}

TEST_F(MembershipTest, AnyoneComingBackIntoAnEmptyRoomBecomesMaster) {
    const SessionId a = Connect("a"), b = Connect("b");
    Create(a, {.name = "r"});
    Join(b, "r");
    Leave(a, true);
    Leave(b, true);
    // a has the lower number but is inactive, so the role goes to b, the only active member.
    const auto back = Join(b, "r", true);
    EXPECT_EQ(back.joined_room().room().master_actor(), 2);
}

TEST_F(MembershipTest, SameUserFromANewLinkTakesOverTheActiveSeat) {
    const SessionId a = Connect("a"), b = Connect("b");
    Create(a, {.name = "r"});
    Join(b, "r");
    Take(a);
    const SessionId b2 = Connect("b");
    // A plain join without the rejoin flag is enough to get seat 2 back, as the user id matches a
    // member who is still active.
    const auto back = Join(b2, "r");
    EXPECT_EQ(back.joined_room().actor(), 2);
    EXPECT_TRUE(out.closed.count(b));
    EXPECT_EQ(Take(b).back().disconnected().reason(), pb::REASON_SERVER_LOGIC);
    EXPECT_TRUE(Take(a).empty());  // for the others the member never left
    // Events from a reach the new link.
    const std::string text = "hi";
    Raise(a, 175, pb::RECEIVERS_OTHERS, &text);
    ASSERT_EQ(Take(b2).size(), 1u);
}

TEST_F(MembershipTest, NickNameIsTheUserIdUnlessTheServiceAllowsOthers) {
    for (const bool bound : {true, false}) {
        config.nickNamesAreUserIds = bound;
        Reset();
        const SessionId a = Connect("alice");
        Create(a, {.name = "r"});
        const SessionId m = Connect("mallory");
        // Built by hand because Join sets no nickname.
        pb::RoomClientFrame f;
        f.mutable_join_room()->set_name("r");
        f.mutable_join_room()->set_nick_name("alice");  // posing as the other member
        Send(m, f);
        const auto joined = Answer(m);
        ASSERT_TRUE(joined.has_joined_room());
        const auto seen = Take(a);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].player_entered().member().nick_name(), bound ? "mallory" : "alice");
        // Index 1 is the second member to join, so the joiner's own view must show the same name
        // that the first member was told.
        EXPECT_EQ(joined.joined_room().room().members(1).nick_name(), bound ? "mallory" : "alice");
    }
}

}  // namespace
}  // namespace tumbora::server::testing
