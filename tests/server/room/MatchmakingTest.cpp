// Creating rooms, joining by name, join-random and the lobby's room lists.
#include "RoomCoreFixture.hpp"
#include "platform/protocol/RoomCodec.hpp"

namespace tumbora::server::testing {
namespace {

// Adds the requests that the shared fixture lacks. JoinRandom empties the sender's inbox through
// Answer, SetFlags reads nothing back, and ListsOf empties an inbox while keeping only the room
// infos, so a test has to call them in the order in which it wants the frames consumed.
class MatchmakingTest : public RoomCoreTest {
  public:
    pb::RoomServerFrame JoinRandom(SessionId id, std::map<std::string, pb::PropertyValue> expected,
                                   int expectedMax = 0) {
        pb::RoomClientFrame f;
        auto* j = f.mutable_join_random_room();
        for (const auto& [k, v] : expected)
            (*j->mutable_expected_properties())[k] = v;
        j->set_expected_max_players(expectedMax);
        Send(id, f);
        return Answer(id);
    }

    // An empty optional leaves its field unset in the frame, so one flag can be changed without
    // stating the other.
    void SetFlags(SessionId id, std::optional<bool> open, std::optional<bool> visible) {
        pb::RoomClientFrame f;
        auto* s = f.mutable_set_room_flags();
        if (open) s->set_is_open(*open);
        if (visible) s->set_is_visible(*visible);
        Send(id, f);
    }

    // Every room info the session was sent, in order.
    std::vector<pb::RoomInfo> ListsOf(SessionId id, bool* sawFull = nullptr) {
        std::vector<pb::RoomInfo> infos;
        for (const auto& f : Take(id)) {
            if (!f.has_room_list()) continue;
            // The flag is only ever raised, so the caller has to start it at false. Infos of full
            // lists and of updates land in the same vector.
            if (sawFull && f.room_list().full()) *sawFull = true;
            for (const auto& r : f.room_list().rooms())
                infos.push_back(r);
        }
        return infos;
    }
};

// Each room in the table fails the search for one reason of its own, so a match before "match"
// exists means that this one condition was ignored.
TEST_F(MatchmakingTest, JoinRandomFindsOnlyAnOpenVisibleNotFullRoomWithTheListedKey) {
    const auto key = Text("ClassicTwoPlayer500");
    struct Case {
        const char* name;
        RoomSpec setup;
        int extraMembers;  // joined after creation
    };
    const Case rooms[] = {
        {"other key",
         {.maxPlayers = 2,
          .properties = {{"m", Text("ClassicFourPlayer500")}},
          .lobby = {"m", "v"}},
         0},
        {"full", {.maxPlayers = 2, .properties = {{"m", key}}, .lobby = {"m", "v"}}, 1},
        {"key not listed", {.maxPlayers = 2, .properties = {{"m", key}}, .lobby = {"pc"}}, 0},
        {"closed", {.maxPlayers = 2, .properties = {{"m", key}}, .lobby = {"m"}, .open = false}, 0},
        {"hidden",
         {.maxPlayers = 2, .properties = {{"m", key}}, .lobby = {"m"}, .visible = false},
         0},
        {"number not text", {.maxPlayers = 2, .properties = {{"m", Int(500)}}, .lobby = {"m"}}, 0},
    };
    // One counter serves hosts and extra members, so no user id repeats: the second room's host is
    // u2, its extra member u3 and the third room's host u4. A repeated id could take over the
    // host's seat instead of filling the second one.
    int user = 0;
    for (const auto& r : rooms) {
        // The table is const, so the label is written into a copy. It serves as the room's name
        // too, which is what the extra members join by.
        RoomSpec setup = r.setup;
        setup.name = r.name;
        ASSERT_TRUE(Create(Connect("u" + std::to_string(++user)), setup).has_joined_room())
            << r.name;
        for (int i = 0; i < r.extraMembers; ++i)
            ASSERT_TRUE(Join(Connect("u" + std::to_string(++user)), r.name).has_joined_room());
    }
    const SessionId seeker = Connect("seeker");
    EXPECT_EQ(ErrorOf(JoinRandom(seeker, {{"m", key}})), pb::ROOM_NO_RANDOM_MATCH_FOUND);

    const SessionId host = Connect("host");
    // The lists differ from the properties on purpose: "v" is listed without a value and "bt" has
    // a value without being listed. Neither may keep the room from matching on "m".
    ASSERT_TRUE(Create(host, {.name = "match",
                              .maxPlayers = 2,
                              .properties = {{"m", key}, {"bt", Text("1,2")}},
                              .lobby = {"m", "v"}})
                    .has_joined_room());
    // Asking for four seats rules out this two-seat room, while the 0 of the next call asks for no
    // particular size. The failed try leaves the seeker outside any room, so it can search again.
    EXPECT_EQ(ErrorOf(JoinRandom(seeker, {{"m", key}}, 4)), pb::ROOM_NO_RANDOM_MATCH_FOUND);
    const auto joined = JoinRandom(seeker, {{"m", key}}, 0);
    ASSERT_TRUE(joined.has_joined_room());
    EXPECT_EQ(joined.joined_room().room().name(), "match");
    // Members see every property, not only the listed ones.
    EXPECT_EQ(joined.joined_room().room().properties().at("bt").text_value(), "1,2");
}

TEST_F(MatchmakingTest, JoinRandomFillsTheOldestRoomFirst) {
    const auto key = Text("k");
    for (const char* name : {"first", "second"})
        ASSERT_TRUE(
            Create(Connect(name), {.name = name, .properties = {{"m", key}}, .lobby = {"m"}})
                .has_joined_room());
    EXPECT_EQ(JoinRandom(Connect("x"), {{"m", key}}).joined_room().room().name(), "first");
    // An empty filter suits both rooms, and "first" still has space: its host and x hold 2 of the
    // 4 default seats. Age therefore decides here too.
    EXPECT_EQ(JoinRandom(Connect("y"), {}).joined_room().room().name(), "first");
}

TEST_F(MatchmakingTest, CreateNamesAndRefusals) {
    const SessionId a = Connect("a");
    const SessionId b = Connect("b");
    ASSERT_TRUE(Create(a, {.name = "0042"}).has_joined_room());
    EXPECT_EQ(ErrorOf(Create(b, {.name = "0042"})), pb::ROOM_GAME_ID_ALREADY_EXISTS);
    // Without a name the service picks distinct ones.
    const auto r1 = Create(b, {});
    // The first room outlives this leave, since its empty-room time is 60000 ms and the clock
    // stands still. Its name is still taken when the service picks the second one.
    Leave(b, false);
    const auto r2 = Create(b, {});
    ASSERT_TRUE(r1.has_joined_room() && r2.has_joined_room());
    EXPECT_NE(r1.joined_room().room().name(), r2.joined_room().room().name());
    EXPECT_FALSE(r1.joined_room().room().name().empty());

    struct Bad {
        const char* what;
        RoomSpec setup;
    };
    // Each entry spoils one field and leaves the others at the defaults of RoomSpec, so the
    // refusal can be traced to that field. A player time of -1 is accepted elsewhere in these
    // tests, hence -2 here.
    const Bad bad[] = {
        {"too many players", {.name = "x1", .maxPlayers = 17}},
        {"negative players", {.name = "x2", .maxPlayers = -1}},
        {"player ttl below -1", {.name = "x3", .playerTtlMs = -2}},
        {"empty-room ttl too long", {.name = "x4", .emptyRoomTtlMs = 300001}},
        {"control character in name", {.name = "x\n5"}},
        {"name too long", {.name = std::string(65, 'r')}},
        {"property text too long",
         {.name = "x6", .properties = {{"bt", Text(std::string(4097, 'b'))}}}},
        {"empty property name", {.name = "x7", .properties = {{"", Int(1)}}}},
    };
    Leave(b, false);
    // A refused creation leaves b outside any room, so one session can go through the whole table.
    // An accepted entry would show up as ROOM_OK under its label.
    for (const auto& c : bad)
        EXPECT_EQ(ErrorOf(Create(b, c.setup)), pb::ROOM_INVALID_PARAMS) << c.what;
}

TEST_F(MatchmakingTest, JoinByNameFailsWithItsOwnCodeForMissingFullAndClosed) {
    ASSERT_TRUE(Create(Connect("h1"), {.name = "full", .maxPlayers = 2}).has_joined_room());
    ASSERT_TRUE(Join(Connect("g1"), "full").has_joined_room());
    const SessionId closer = Connect("h2");
    ASSERT_TRUE(Create(closer, {.name = "closed"}).has_joined_room());
    SetFlags(closer, false, std::nullopt);

    // One session tries all three names, because a refused join does not tie it to a room.
    // "missing" is simply never created.
    const SessionId joiner = Connect("joiner");
    const std::pair<const char*, pb::RoomError> cases[] = {
        {"missing", pb::ROOM_GAME_DOES_NOT_EXIST},
        {"full", pb::ROOM_GAME_FULL},
        {"closed", pb::ROOM_GAME_CLOSED},
    };
    for (const auto& [name, error] : cases)
        EXPECT_EQ(ErrorOf(Join(joiner, name)), error) << name;
}

TEST_F(MatchmakingTest, ServerMaximumHoldsWhenTheRoomAsksForNone) {
    config.maxMembersPerRoom = 3;
    // The core built by the fixture's constructor was given the default config, so a new one is
    // needed for the changed limit to count.
    Reset();
    // Zero sets no limit of the room's own, so the server's 3 applies: a, b and c get in and d is
    // refused.
    ASSERT_TRUE(Create(Connect("a"), {.name = "r", .maxPlayers = 0}).has_joined_room());
    ASSERT_TRUE(Join(Connect("b"), "r").has_joined_room());
    ASSERT_TRUE(Join(Connect("c"), "r").has_joined_room());
    EXPECT_EQ(ErrorOf(Join(Connect("d"), "r")), pb::ROOM_GAME_FULL);
}

TEST_F(MatchmakingTest, RoomLimitRefusesTheNextRoom) {
    config.maxRooms = 2;
    Reset();
    ASSERT_TRUE(Create(Connect("a"), {.name = "1"}).has_joined_room());
    ASSERT_TRUE(Create(Connect("b"), {.name = "2"}).has_joined_room());
    // Rooms "1" and "2" still have their hosts inside, so both count against the limit of 2.
    EXPECT_EQ(ErrorOf(Create(Connect("c"), {.name = "3"})), pb::ROOM_ROOM_LIMIT_REACHED);
}

// The full list comes as soon as the watcher joins the lobby, but later changes are read after a
// tick, hence the Advance(1) before each of those reads. Each read empties the inbox, so it shows
// only what the latest step caused.
TEST_F(MatchmakingTest, LobbyGetsTheWholeListThenChangesWithClosedAndFullRoomsRemoved) {
    const SessionId host = Connect("host");
    ASSERT_TRUE(Create(host, {.name = "old",
                              .maxPlayers = 2,
                              .properties = {{"m", Text("k")}, {"bt", Text("s")}},
                              .lobby = {"m", "v"}})
                    .has_joined_room());
    ASSERT_TRUE(
        Create(Connect("hidden-host"), {.name = "hidden", .visible = false}).has_joined_room());
    Advance(1);

    const SessionId watcher = Connect("watcher");
    pb::RoomClientFrame join;
    join.mutable_join_lobby();
    Send(watcher, join);
    bool full = false;
    auto infos = ListsOf(watcher, &full);
    EXPECT_TRUE(full);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].name(), "old");
    EXPECT_EQ(infos[0].player_count(), 1);
    EXPECT_EQ(infos[0].max_players(), 2);
    EXPECT_EQ(infos[0].properties().size(), 1u);  // only the listed "m"; "v" has no value
    EXPECT_EQ(infos[0].properties().at("m").text_value(), "k");

    // A new room appears; filling "old" removes it.
    const SessionId other = Connect("other");
    ASSERT_TRUE(Create(other, {.name = "new"}).has_joined_room());
    // The host and this member fill both seats of "old", and a full room leaves the list just as a
    // closed one does.
    ASSERT_TRUE(Join(Connect("second"), "old").has_joined_room());
    Advance(1);
    infos = ListsOf(watcher);
    ASSERT_EQ(infos.size(), 2u);
    // Sorted by name because the test does not rely on the order of the two infos within the
    // update. A missing one makes at() throw, which fails the test.
    std::map<std::string, pb::RoomInfo> byName;
    for (const auto& i : infos)
        byName[i.name()] = i;
    EXPECT_TRUE(byName.at("old").removed());
    EXPECT_FALSE(byName.at("new").removed());

    // Closing "new" removes it; its second member joining the list again is not reported.
    SetFlags(other, false, std::nullopt);
    Advance(1);
    infos = ListsOf(watcher);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].name(), "new");
    EXPECT_TRUE(infos[0].removed());
    // A removal still carries the room's state, here the closed flag that caused it.
    EXPECT_FALSE(infos[0].is_open());

    // Reopening lists it again.
    SetFlags(other, true, std::nullopt);
    Advance(1);
    infos = ListsOf(watcher);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_FALSE(infos[0].removed());
}

TEST_F(MatchmakingTest, JoiningARoomLeavesTheLobby) {
    const SessionId a = Connect("a");
    pb::RoomClientFrame join;
    join.mutable_join_lobby();
    Send(a, join);
    // Drops the list that came with joining the lobby; otherwise the loop at the end would find it
    // and fail.
    Take(a);
    Create(a, {.name = "r"});
    // A new room followed by a tick is what sends an update to a lobby member, so silence in a's
    // inbox shows that creating "r" took it out of the lobby.
    ASSERT_TRUE(Create(Connect("b"), {.name = "s"}).has_joined_room());
    Advance(1);
    for (const auto& f : Take(a))
        EXPECT_FALSE(f.has_room_list());
}

TEST_F(MatchmakingTest, FullLobbyListStaysWithinItsCapAndFitsAFrame) {
    config.maxRooms = 400;
    config.requestsPerSecond = 0;
    // A budget far above the default, to show that even the largest list fits a frame.
    config.maxListedRooms = 500;
    config.lobbyFrameBudgetBytes = 1024 * 1024;
    Reset();
    // Rooms of the largest listed properties: their full list would not fit one client frame.
    std::map<std::string, pb::PropertyValue> big;
    std::vector<std::string> listed;
    // Four texts of 4000 bytes make 16000 per room, so 300 rooms hold 4800000 bytes against a
    // budget of 1048576. About 65 rooms fit, well under the count limit of 500, so here the bytes
    // cut the list.
    for (int k = 0; k < 4; ++k) {
        big["p" + std::to_string(k)] = Text(std::string(4000, 'x'));
        listed.push_back("p" + std::to_string(k));
    }
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(Create(Connect("h" + std::to_string(i)),
                           {.name = std::to_string(i), .properties = big, .lobby = listed})
                        .has_joined_room());
    const SessionId watcher = Connect("watcher");
    pb::RoomClientFrame join;
    join.mutable_join_lobby();
    Send(watcher, join);
    const auto got = Take(watcher);
    // Joining the lobby is answered with two frames, and the list is the second.
    ASSERT_EQ(got.size(), 2u);
    const std::string bytes = protocol::EncodeRoomFrame(got[1]);
    // The slack of 20000 bytes is more than the 16000 bytes of text in one room, so a list that
    // passes the budget by a single room is still accepted.
    EXPECT_LE(bytes.size(), config.lobbyFrameBudgetBytes + 20000);
    EXPECT_TRUE(protocol::DecodeRoomServerFrame(bytes).has_value());
    const int shown = got[1].room_list().rooms_size();
    // Loose bounds are enough: the list must be cut short without shrinking to a handful of rooms.
    EXPECT_GT(shown, 10);
    EXPECT_LT(shown, 300);
    EXPECT_EQ(got[1].room_list().rooms(0).name(), "0");  // the oldest first

    // Now the count decides: five rooms without properties take few bytes, so only the limit of 3
    // can shorten this list. Reset drops the 300 rooms from before.
    config.maxListedRooms = 3;
    config.lobbyFrameBudgetBytes = 1024 * 1024;
    Reset();
    for (int i = 0; i < 5; ++i)
        Create(Connect("x" + std::to_string(i)), {.name = "r" + std::to_string(i)});
    const SessionId second = Connect("second");
    Send(second, join);
    EXPECT_EQ(Take(second)[1].room_list().rooms_size(), 3);
}

}  // namespace
}  // namespace tumbora::server::testing
