// Devices meeting through the room service: join-random, names, joins by name and the lobby.
#include "RoomWorldFixture.hpp"
#include "platform/protocol/room.pb.h"

namespace tumbora::sim::testing {
namespace {

namespace pb = protocol::room;

// Adds nothing to the fixture; it only gives these tests a suite of their own. Each test gets a
// new fixture object, and so a new world, which is why room names need not be unique across tests.
class MatchmakingScenarioTest : public RoomWorldTest {};

// Builds three rooms so that a single one can match: four-player's has another "m", full-host's
// has the right "m" but 2 of 2 seats taken, and two-player's has the right "m" with 1 of 2 taken.
// The seeker must land in that last one.
TEST_F(MatchmakingScenarioTest, JoinRandomFindsTheRoomWithTheSameKeyOnly) {
    Phone& twoPlayer = SignIn("two");
    Phone& fourPlayer = SignIn("four");
    Phone& fullHost = SignIn("full-host");
    Phone& fullGuest = SignIn("full-guest");
    CreateAndWait(fourPlayer, "",
                  Options(4, {{"m", std::string("ClassicFourPlayer500")}}, {"m", "v"}));
    CreateAndWait(fullHost, "",
                  Options(2, {{"m", std::string("ClassicTwoPlayer500")}}, {"m", "v"}));
    // The name is read from the host's own view, so CreateAndWait must have put the host in its
    // room first: CurrentRoom() is dereferenced here.
    JoinAndWait(fullGuest, fullHost.rooms().CurrentRoom()->Name);
    // "fp" is set on the room but not named among the lobby keys "m" and "v". Reading it from the
    // seeker later shows that a joiner gets the room's full properties.
    CreateAndWait(twoPlayer, "",
                  Options(2, {{"m", std::string("ClassicTwoPlayer500")}, {"fp", 1}}, {"m", "v"}));

    Phone& seeker = SignIn("seeker");
    ASSERT_TRUE(seeker.rooms().JoinRandomRoom({{"m", std::string("ClassicTwoPlayer500")}}, 0));
    ASSERT_TRUE(WaitFor(seeker, "JoinedRoom"));
    EXPECT_EQ(seeker.rooms().CurrentRoom()->Name, twoPlayer.rooms().CurrentRoom()->Name);
    EXPECT_EQ(std::get<std::int32_t>(seeker.rooms().CurrentRoom()->CustomProperties.at("fp")), 1);
    // The newcomer's own JoinedRoom says nothing about what the host has heard, so the host is
    // waited for before its player count is read. The 2 is the seeker's actor number, as the
    // second to enter.
    EXPECT_TRUE(WaitFor(twoPlayer, "Entered:seeker:2"));
    EXPECT_EQ(twoPlayer.rooms().CurrentRoom()->PlayerCount(), 2);
    EXPECT_FALSE(fourPlayer.journal->Has("Entered:seeker:2"));

    // No room left with this key: the seeker's fallback path is a failure it can act on.
    Phone& late = SignIn("late");
    // The seeker took the last seat, so both rooms with this key now stand at 2 of 2.
    ASSERT_TRUE(late.rooms().JoinRandomRoom({{"m", std::string("ClassicTwoPlayer500")}}, 0));
    EXPECT_TRUE(
        WaitFor(late, "JoinRandomFailed:" + std::to_string(pb::ROOM_NO_RANDOM_MATCH_FOUND)));
    // A failed random join must not drop the client out of the lobby; from there it can create or
    // join a room straight away.
    EXPECT_TRUE(late.rooms().InLobby());
    EXPECT_EQ(late.rooms().State(), ClientState::JoinedLobby);
}

TEST_F(MatchmakingScenarioTest, SecondCreateOfAUsedNameFails) {
    Phone& a = SignIn("a");
    Phone& b = SignIn("b");
    CreateAndWait(a, "0042", Options(4));
    // CreateAndWait only watches InRoom(), so the callback itself is checked here.
    EXPECT_TRUE(a.journal->Has("CreatedRoom"));
    // True means only that the request was taken. The refusal arrives later, through the callback.
    ASSERT_TRUE(b.rooms().CreateRoom("0042", Options(4)));
    EXPECT_TRUE(WaitFor(b, "CreateRoomFailed:" + std::to_string(pb::ROOM_GAME_ID_ALREADY_EXISTS)));
    EXPECT_FALSE(b.rooms().InRoom());
    // The failure leaves the client able to try another name at once.
    CreateAndWait(b, "0043", Options(4));
}

TEST_F(MatchmakingScenarioTest, JoinByNameOfMissingFullOrClosedRoomFailsWithItsCode) {
    Phone& fullHost = SignIn("full-host");
    Phone& fullGuest = SignIn("full-guest");
    Phone& closedHost = SignIn("closed-host");
    CreateAndWait(fullHost, "full", Options(2));
    JoinAndWait(fullGuest, "full");
    CreateAndWait(closedHost, "closed", Options(4));
    closedHost.rooms().SetRoomIsOpen(false);
    // Closing the room is not confirmed by anything the test waits on, so some simulated time
    // passes to let the change reach the service before the joiner tries.
    world.RunFor(0.2);

    Phone& joiner = SignIn("joiner");
    // One device makes all three attempts, so each also shows that the failure before it did not
    // block the next. The journal keeps old lines, so the waits tell the cases apart only because
    // their codes differ.
    const std::pair<const char*, int> cases[] = {
        {"missing", pb::ROOM_GAME_DOES_NOT_EXIST},
        {"full", pb::ROOM_GAME_FULL},
        {"closed", pb::ROOM_GAME_CLOSED},
    };
    for (const auto& [name, code] : cases) {
        ASSERT_TRUE(joiner.rooms().JoinRoom(name));
        EXPECT_TRUE(WaitFor(joiner, "JoinRoomFailed:" + std::to_string(code))) << name;
    }
    EXPECT_FALSE(joiner.rooms().InRoom());
}

TEST_F(MatchmakingScenarioTest, LobbyListsRoomsAndMarksClosedAndFullOnesRemoved) {
    Phone& watcher = SignIn("watcher");
    Phone& a = SignIn("a");
    Phone& b = SignIn("b");
    // Two seats here and four in "0002": a single guest is enough to fill this room later, while
    // the other has to be closed.
    CreateAndWait(a, "0001", Options(2, {{"pc", 500}}, {"pc"}));
    CreateAndWait(b, "0002", Options(4, {{"pc", 100}, {"bt", std::string("secret")}}, {"pc"}));
    // The watcher is in neither room. Its map is filled only by lobby updates, which may bring the
    // two rooms together or one at a time.
    ASSERT_TRUE(world.RunUntil([&] { return watcher.journal->cached.size() == 2; }, 1));
    const auto& listed = watcher.journal->cached.at("0002");
    EXPECT_EQ(listed.PlayerCount, 1);
    EXPECT_EQ(listed.MaxPlayers, 4);
    EXPECT_EQ(listed.CustomProperties.size(), 1u);  // "bt" is not listed
    EXPECT_EQ(std::get<std::int32_t>(listed.CustomProperties.at("pc")), 100);

    // "0001" fills up; "0002" closes.
    Phone& c = SignIn("c");
    JoinAndWait(c, "0001");
    b.rooms().SetRoomIsOpen(false);
    b.rooms().SetRoomIsVisible(false);
    // The map is empty only when both rooms are gone from it, the full one and the closed, hidden
    // one. An update that dropped just one would let this time out.
    EXPECT_TRUE(world.RunUntil([&] { return watcher.journal->cached.empty(); }, 1));

    // A device joining the lobby now gets the whole list: nothing to show.
    Phone& late = SignIn("late");
    // There is no further wait after SignIn, so the list must have come by the time InLobby() is
    // true. The "RoomList" line tells an empty list from one that never arrived.
    EXPECT_TRUE(late.journal->Has("RoomList"));
    EXPECT_TRUE(late.journal->cached.empty());
}

TEST_F(MatchmakingScenarioTest, DevicesOfAnotherGameVersionNeverMeet) {
    Phone& a = SignIn("a");
    CreateAndWait(a, "1234", Options(4));
    Phone& other = AddPhone("other");
    // AddPhone sets "1.0" and does not connect, which leaves room to change the version first.
    // SignIn would connect with the default.
    other.rooms().SetGameVersion("2.0");
    other.rooms().ConnectUsingSettings();
    ASSERT_TRUE(WaitFor(other, "ConnectedToMaster"));
    other.rooms().JoinRoom("1234");
    // The code is the one for a missing room, not a refusal of its own: to this device the other
    // version's room does not exist.
    EXPECT_TRUE(WaitFor(other, "JoinRoomFailed:" + std::to_string(pb::ROOM_GAME_DOES_NOT_EXIST)));
}

}  // namespace
}  // namespace tumbora::sim::testing
