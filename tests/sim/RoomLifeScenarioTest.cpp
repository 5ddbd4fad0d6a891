// Devices in a room: the master role, events, inactive members and the time-to-live values.
#include "RoomWorldFixture.hpp"
#include "platform/protocol/room.pb.h"

namespace tumbora::sim::testing {
namespace {

namespace pb = protocol::room;

// Keeps three devices and the room setup that most of these tests share. The pointers stay null
// until SetUpRoom runs, and a test that builds its own room must not use them.
class RoomLifeScenarioTest : public RoomWorldTest {
  public:
    // Three devices in room "r", a the master.
    void SetUpRoom(int playerTtl = 60000) {
        // The order of entry fixes the actor numbers: a is 1, b is 2 and c is 3. Expected lines
        // such as "Left:a:1" and "Master:2" depend on it.
        a = &SignIn("a");
        b = &SignIn("b");
        c = &SignIn("c");
        auto options = Options(4);
        // In milliseconds. With the default of 60000 no seat runs out during a test; the rejoin
        // test passes 3000 to see one expire.
        options.PlayerTtl = playerTtl;
        CreateAndWait(*a, "r", options);
        JoinAndWait(*b, "r");
        JoinAndWait(*c, "r");
        // JoinAndWait watches only the device that joins. This makes sure that a, too, knows of
        // all three members before a test starts.
        ASSERT_TRUE(WaitFor(*a, "Entered:c:3"));
    }
    Phone* a = nullptr;
    Phone* b = nullptr;
    Phone* c = nullptr;
};

// The master role goes from actor 1 to actor 2, the lowest number left, and both remaining devices
// must agree on it.
TEST_F(RoomLifeScenarioTest, MasterMovesToTheNextMemberWhenItLeaves) {
    SetUpRoom();
    EXPECT_TRUE(a->rooms().IsMasterClient());
    EXPECT_FALSE(b->rooms().IsMasterClient());
    // False gives the seat up for good: the others see "Left:a:1" without the inactive mark, and
    // their count falls from 3 to 2.
    ASSERT_TRUE(a->rooms().LeaveRoom(false));
    for (Phone* p : {b, c}) {
        ASSERT_TRUE(WaitFor(*p, "Master:2")) << p->device->name();
        EXPECT_TRUE(p->journal->Has("Left:a:1"));
        EXPECT_EQ(p->rooms().CurrentRoom()->MasterClientId, 2);
        EXPECT_EQ(p->rooms().CurrentRoom()->PlayerCount(), 2);
    }
    EXPECT_TRUE(b->rooms().IsMasterClient());
    // Nothing waits for a here, so its own departure must be complete by the time b and c have
    // seen the new master.
    EXPECT_TRUE(a->journal->Has("LeftRoom"));
    // Leaving brings the device back to the master server, as the game expects.
    EXPECT_EQ(a->journal->lines.back(), "ConnectedToMaster");
}

// Sends three events to all and one to the others. The payloads are an integer, a string and
// nothing at all, so each kind is checked after the trip.
TEST_F(RoomLifeScenarioTest, EventToAllReachesEveryoneInOrderAndComesBackToItsSender) {
    SetUpRoom();
    const RaiseEventOptions all{ReceiverGroup::All};
    ASSERT_TRUE(b->rooms().RaiseEvent(179, std::int32_t{0}, all, {}));
    ASSERT_TRUE(b->rooms().RaiseEvent(175, std::string("hello;b"), all, {}));
    ASSERT_TRUE(b->rooms().RaiseEvent(174, std::monostate{}, all, {}));
    // Leaves the sender out, so b ends with three events while a and c get four.
    ASSERT_TRUE(b->rooms().RaiseEvent(180, std::string("0;b,a,c"),
                                      RaiseEventOptions{ReceiverGroup::Others}, {}));
    // The counts are exact: a duplicate or an echo of event 180 to b would either fail this wait
    // or show up in the code lists below.
    ASSERT_TRUE(world.RunUntil(
        [&] { return a->events.size() == 4 && c->events.size() == 4 && b->events.size() == 3; },
        1));
    for (Phone* p : {a, b, c}) {
        std::vector<int> codes;
        for (const auto& e : p->events) {
            codes.push_back(e.event.Code);
            EXPECT_EQ(e.event.Sender, 2);  // stamped by the service: b's actor
        }
        if (p == b)
            EXPECT_EQ(codes, (std::vector<int>{179, 175, 174}));
        else
            EXPECT_EQ(codes, (std::vector<int>{179, 175, 174, 180}));
        EXPECT_EQ(std::get<std::int32_t>(p->events[0].event.CustomData), 0);
        EXPECT_EQ(std::get<std::string>(p->events[1].event.CustomData), "hello;b");
        EXPECT_TRUE(std::holds_alternative<std::monostate>(p->events[2].event.CustomData));
    }
    // The sender's own copy is no earlier than anyone else's.
    for (std::size_t i = 0; i < 3; ++i) {
        // Only the first three events are compared, since b has no copy of the fourth. Equal times
        // are allowed: delivery may fall in the same simulated instant.
        EXPECT_GE(b->events[i].time, a->events[i].time);
        EXPECT_GE(b->events[i].time, c->events[i].time);
    }
}

TEST_F(RoomLifeScenarioTest, InactiveMemberRejoinsWithItsActorWithinTheTtlAndIsGoneAfter) {
    SetUpRoom(3000);
    // True leaves the seat reserved, so the others see an inactive member instead of a departure.
    ASSERT_TRUE(b->rooms().LeaveRoom(true));
    ASSERT_TRUE(WaitFor(*a, "Left:b:2:inactive"));
    EXPECT_TRUE(a->rooms().CurrentRoom()->GetPlayer(2)->IsInactive);
    EXPECT_EQ(a->rooms().CurrentRoom()->PlayerCount(), 3);  // the seat is still taken
    // Two seconds is inside the 3000 ms limit, so the seat must still be there.
    world.RunFor(2);
    ASSERT_TRUE(b->rooms().RejoinRoom("r"));
    ASSERT_TRUE(world.RunUntil([&] { return b->rooms().InRoom(); }, 1));
    // The old number comes back; a fresh join would have been given a new one.
    EXPECT_EQ(b->actor(), 2);
    EXPECT_TRUE(WaitFor(*a, "Entered:b:2"));
    EXPECT_FALSE(a->rooms().CurrentRoom()->GetPlayer(2)->IsInactive);

    ASSERT_TRUE(b->rooms().LeaveRoom(true));
    // Now 3.5 seconds pass, beyond the 3000 ms limit, and the member must be gone from a's room.
    world.RunFor(3.5);
    EXPECT_EQ(a->rooms().CurrentRoom()->GetPlayer(2), nullptr);
    // One line for each of the two leaves. The expiry removes the player without adding a third.
    EXPECT_EQ(a->journal->Count("Left:b:2:inactive"), 2u);  // no second callback for the expiry
    ASSERT_TRUE(b->rooms().RejoinRoom("r"));
    EXPECT_TRUE(WaitFor(*b, "JoinRoomFailed:" + std::to_string(pb::ROOM_REJOINER_NOT_FOUND)));
}

TEST_F(RoomLifeScenarioTest, EmptyRoomDisappearsAfterItsTtl) {
    Phone& host = SignIn("host");
    Phone& watcher = SignIn("watcher");
    auto options = Options(4);
    options.EmptyRoomTtl = 2000;
    CreateAndWait(host, "0007", options);
    ASSERT_TRUE(world.RunUntil([&] { return watcher.journal->cached.count("0007") == 1; }, 1));
    // The host leaves as an inactive member with a 60-second player limit, yet the room must end
    // after 2 seconds: a reserved seat does not keep an empty room alive.
    host.rooms().LeaveRoom(true);
    world.RunFor(1.5);
    // Asks the service itself, while the next check looks at the watcher's lobby list. At 1.5 of 2
    // seconds both must still have the room; at 2.5 neither may.
    EXPECT_EQ(world.rooms().core().RoomCount(), 1u);
    EXPECT_EQ(watcher.journal->cached.count("0007"), 1u);  // still listed, still joinable
    world.RunFor(1);
    EXPECT_EQ(world.rooms().core().RoomCount(), 0u);
    EXPECT_EQ(watcher.journal->cached.count("0007"), 0u);
    ASSERT_TRUE(host.rooms().RejoinRoom("0007"));
    EXPECT_TRUE(WaitFor(host, "JoinRoomFailed:" + std::to_string(pb::ROOM_GAME_DOES_NOT_EXIST)));
}

}  // namespace
}  // namespace tumbora::sim::testing
