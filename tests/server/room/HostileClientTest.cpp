// Clients that try to take more than their share: many sessions of one account, rooms without
// end, room codes guessed quickly, lobby lists that cost the server more than they are worth,
// and members that are not the master steering the room.
#include <string>

#include "RoomCoreFixture.hpp"
#include "platform/protocol/RoomCodec.hpp"

namespace tumbora::server::testing {
namespace {

class HostileClientTest : public RoomCoreTest {
  public:
    // Opens a session from `address` and authenticates it as `user`; the frames it got.
    std::vector<pb::RoomServerFrame> ConnectFrom(const std::string& user,
                                                 const std::string& address, SessionId& id) {
        id = ++lastSession;
        core->Open(id, now, address);
        pb::RoomClientFrame f;
        *f.mutable_authenticate() = Auth(user);
        core->Receive(id, f, now);
        return Take(id);
    }

    pb::RoomServerFrame Find(SessionId id, const std::string& name) {
        pb::RoomClientFrame f;
        f.mutable_find_room()->set_name(name);
        Send(id, f);
        return Answer(id);
    }

    pb::RoomServerFrame JoinLobby(SessionId id) {
        pb::RoomClientFrame f;
        f.mutable_join_lobby();
        Send(id, f);
        auto got = Take(id);
        EXPECT_EQ(got.size(), 2u);
        return got.empty() ? pb::RoomServerFrame{} : got.back();
    }

    pb::RoomServerFrame JoinRandom(SessionId id) {
        pb::RoomClientFrame f;
        f.mutable_join_random_room();
        Send(id, f);
        return Answer(id);
    }

    pb::RoomServerFrame SetFlags(SessionId id, bool open, bool visible) {
        pb::RoomClientFrame f;
        f.mutable_set_room_flags()->set_is_open(open);
        f.mutable_set_room_flags()->set_is_visible(visible);
        Send(id, f);
        auto got = Take(id);
        return got.empty() ? pb::RoomServerFrame{} : got.back();
    }
};

TEST_F(HostileClientTest, OneAccountHoldsOnlyItsShareOfSessions) {
    std::vector<SessionId> mine;
    for (std::size_t i = 0; i < config.maxSessionsPerUser; ++i)
        mine.push_back(Connect("greedy"));
    // A hundred more from the same account are refused and their links ended.
    for (int i = 0; i < 100; ++i) {
        SessionId extra = 0;
        const auto got = ConnectFrom("greedy", "10.0.0.1:4000", extra);
        ASSERT_EQ(got.size(), 1u);
        ASSERT_TRUE(got[0].has_disconnected());
        EXPECT_EQ(got[0].disconnected().reason(), pb::REASON_MAX_CCU_REACHED);
        EXPECT_TRUE(out.closed.count(extra));
    }
    EXPECT_EQ(core->SessionCount(), config.maxSessionsPerUser);
    Connect("someone-else");  // other accounts are not held back
    // One of the account's sessions goes: the account may have one again.
    core->Closed(mine.back(), now);
    Connect("greedy");
    // A forged token does not count against (or lock out) the account it names.
    SessionId forged = ++lastSession;
    core->Open(forged, now);
    pb::RoomClientFrame f;
    *f.mutable_authenticate() = Auth("victim");
    f.mutable_authenticate()->set_token("forged");
    for (int i = 0; i < 10; ++i)
        core->Receive(forged, f, now);
    Connect("victim");
}

TEST_F(HostileClientTest, ALobbyJoinCostsABoundedListWhateverTheRooms) {
    config.maxRooms = 1000;
    config.requestsPerSecond = 0;
    Reset();
    // Many accounts, each with rooms of the largest lobby-listed properties.
    RoomSpec big;
    for (int k = 0; k < 4; ++k) {
        big.properties["p" + std::to_string(k)] = Text(std::string(4000, 'x'));
        big.lobby.push_back("p" + std::to_string(k));
    }
    for (int i = 0; i < 600; ++i) {
        big.name = "big" + std::to_string(i);
        ASSERT_TRUE(Create(Connect("owner" + std::to_string(i)), big).has_joined_room());
    }
    // A hundred never-reading sessions of the most accounts allowed join the lobby.
    std::size_t sent = 0;
    std::size_t largest = 0;
    for (int i = 0; i < 100; ++i) {
        const SessionId s = Connect("watcher" + std::to_string(i / 4));
        const auto list = JoinLobby(s);
        ASSERT_TRUE(list.has_room_list());
        EXPECT_LE(static_cast<std::size_t>(list.room_list().rooms_size()), config.maxListedRooms);
        const std::size_t bytes = protocol::EncodeRoomFrame(list).size();
        sent += bytes;
        largest = std::max(largest, bytes);
    }
    // One room past the budget at most (the room that crossed it is left out).
    EXPECT_LE(largest, config.lobbyFrameBudgetBytes + 1024);
    std::printf("lobby join: %zu bytes at most, %zu KiB for 100 joins over 600 rooms of 16 KB\n",
                largest, sent / 1024);
}

TEST_F(HostileClientTest, OneAccountCannotFillTheRoomTable) {
    config.maxRooms = 50;
    config.requestsPerSecond = 0;
    Reset();
    const SessionId hog = Connect("hog");
    int made = 0;
    pb::RoomServerFrame refused;
    for (int i = 0; i < 100; ++i) {
        const auto answer = Create(hog, {.emptyRoomTtlMs = 300000});
        if (!answer.has_joined_room()) {
            refused = answer;
            break;
        }
        ++made;
        Leave(hog, false);  // an empty room stays for its time-to-live
    }
    EXPECT_EQ(made, static_cast<int>(config.maxRoomsPerUser));
    EXPECT_EQ(ErrorOf(refused), pb::ROOM_ROOM_LIMIT_REACHED);
    // Another player still gets a room.
    const SessionId player = Connect("player");
    EXPECT_TRUE(Create(player, {}).has_joined_room());
    // The empty rooms go when their time-to-live says, and the account may make rooms again.
    AdvanceKeepingAlive(299000, {hog, player});
    EXPECT_EQ(core->RoomCount(), config.maxRoomsPerUser + 1);
    AdvanceKeepingAlive(2000, {hog, player});
    EXPECT_EQ(core->RoomCount(), 1u);
    EXPECT_TRUE(Create(hog, {}).has_joined_room());
}

TEST_F(HostileClientTest, PrivateRoomsAreFoundOnlyByTheirCode) {
    const SessionId owner = Connect("owner");
    ASSERT_TRUE(
        Create(
            owner,
            {.name = "4711", .properties = {{"pc", Int(500)}}, .lobby = {"pc"}, .visible = false})
            .has_joined_room());
    ASSERT_TRUE(Create(Connect("public"),
                       {.properties = {{"m", Text("ClassicTwoPlayer500")}}, .lobby = {"m"}})
                    .has_joined_room());
    Advance(1);

    const SessionId other = Connect("other");
    const auto list = JoinLobby(other);
    ASSERT_EQ(list.room_list().rooms_size(), 1);
    EXPECT_NE(list.room_list().rooms(0).name(), "4711");
    // A join-random with no expected property lands at the public table, never the private one.
    const auto random = JoinRandom(other);
    ASSERT_TRUE(random.has_joined_room());
    EXPECT_NE(random.joined_room().room().name(), "4711");

    const SessionId friendly = Connect("friend");
    const auto found = Find(friendly, "4711");
    ASSERT_TRUE(found.has_room_found());
    EXPECT_EQ(found.room_found().room().name(), "4711");
    EXPECT_EQ(found.room_found().room().properties().at("pc").int_value(), 500);
    EXPECT_EQ(found.room_found().room().player_count(), 1);
    EXPECT_EQ(ErrorOf(Find(friendly, "4712")), pb::ROOM_GAME_DOES_NOT_EXIST);
    EXPECT_TRUE(Join(friendly, "4711").has_joined_room());
}

TEST_F(HostileClientTest, RoomCodesCannotBeGuessedQuickly) {
    config.requestsPerSecond = 0;  // only the budget for room names holds them back
    Reset();
    ASSERT_TRUE(Create(Connect("owner"), {.name = "0042", .visible = false}).has_joined_room());

    // One account guesses from every session it may have, by look-up, join and create.
    std::vector<SessionId> guesser;
    for (std::size_t i = 0; i < config.maxSessionsPerUser; ++i) {
        SessionId id = 0;
        ConnectFrom("guesser", "203.0.113.5:" + std::to_string(5000 + i), id);
        guesser.push_back(id);
    }
    int answered = 0;
    int refused = 0;
    for (int code = 0; code < 300; ++code) {
        char name[8];
        std::snprintf(name, sizeof name, "%04d", 9999 - code);
        const SessionId s = guesser[static_cast<std::size_t>(code) % guesser.size()];
        const pb::RoomServerFrame answer = code % 3 == 0   ? Find(s, name)
                                           : code % 3 == 1 ? Join(s, name)
                                                           : Create(s, {.name = name});
        if (ErrorOf(answer) == pb::ROOM_TOO_MANY_CODE_TRIES)
            ++refused;
        else
            ++answered;
        if (answer.has_joined_room()) Leave(s, false);
        if (code % 10 == 9) Advance(100);  // 300 tries in 3 s
    }
    // The burst and what three seconds refill, not a code more.
    EXPECT_LE(answered, static_cast<int>(config.codeTryBurst + 3 * config.codeTriesPerSecond) + 1);
    EXPECT_GT(refused, 250);

    // Fresh accounts from the same address share the address's budget.
    int fromAddress = 0;
    for (int i = 0; i < 20; ++i) {
        SessionId id = 0;
        ConnectFrom("sock" + std::to_string(i), "203.0.113.5:6000", id);
        for (int t = 0; t < 10; ++t)
            if (ErrorOf(Find(id, "1234")) != pb::ROOM_TOO_MANY_CODE_TRIES) ++fromAddress;
        core->Closed(id, now);
    }
    EXPECT_LE(fromAddress, static_cast<int>(config.codeTryBurstPerAddress) + 1);
    // A player elsewhere is not held back, and the owner's own seat costs no try.
    SessionId elsewhere = 0;
    ConnectFrom("friend", "198.51.100.7:7000", elsewhere);
    EXPECT_TRUE(Find(elsewhere, "0042").has_room_found());
    // Budgets are per account: waiting refills them; reconnecting does not.
    for (SessionId s : guesser)
        core->Closed(s, now);
    SessionId again = 0;
    ConnectFrom("guesser", "192.0.2.9:1", again);
    for (int i = 0; i < 20 && ErrorOf(Find(again, "0042")) != pb::ROOM_TOO_MANY_CODE_TRIES; ++i) {
    }
    core->Closed(again, now);
    Advance(100);
    SessionId back = 0;
    ConnectFrom("guesser", "192.0.2.9:2", back);
    EXPECT_EQ(ErrorOf(Find(back, "0042")), pb::ROOM_TOO_MANY_CODE_TRIES);
    AdvanceKeepingAlive(5000, {back});
    EXPECT_TRUE(Find(back, "0042").has_room_found());
}

TEST_F(HostileClientTest, AccountsThatComeAndGoAreForgottenOnceTheirBudgetsAreFull) {
    SessionId stays = 0;
    ConnectFrom("stays", "198.51.100.1:1", stays);
    for (int i = 0; i < 50; ++i) {
        SessionId id = 0;
        ConnectFrom("passer" + std::to_string(i), "10.0.0." + std::to_string(i) + ":1", id);
        ASSERT_TRUE(
            Create(id,
                   {.name = "room" + std::to_string(i), .playerTtlMs = 0, .emptyRoomTtlMs = 1000})
                .has_joined_room());
        EXPECT_FALSE(Find(id, "0000").has_room_found());
        core->Closed(id, now);  // its room outlives it by a second
    }
    Advance(100);
    EXPECT_EQ(core->AccountsHeld(), 51u);  // the passers' budgets are still refilling
    AdvanceKeepingAlive(
        static_cast<std::int64_t>(config.codeTryBurst / config.codeTriesPerSecond * 1000) + 1000,
        {stays});
    EXPECT_EQ(core->AccountsHeld(), 1u);
    // The one that stayed is held while it is connected, and forgotten once it is not.
    core->Closed(stays, now);
    Advance(100);
    EXPECT_EQ(core->AccountsHeld(), 0u);
}

TEST_F(HostileClientTest, OnlyTheMasterClosesOrHidesTheRoom) {
    const SessionId master = Connect("master");
    ASSERT_TRUE(Create(master, {.name = "table"}).has_joined_room());
    const SessionId member = Connect("member");
    ASSERT_TRUE(Join(member, "table").has_joined_room());
    Take(master);

    EXPECT_EQ(ErrorOf(SetFlags(member, false, false)), pb::ROOM_OPERATION_NOT_ALLOWED);
    EXPECT_TRUE(Take(master).empty()) << "nothing changed, nothing told";
    Advance(1);
    const SessionId seeker = Connect("seeker");
    const auto list = JoinLobby(seeker);
    ASSERT_EQ(list.room_list().rooms_size(), 1);
    EXPECT_TRUE(list.room_list().rooms(0).is_open());

    const auto flags = SetFlags(master, false, false);
    ASSERT_TRUE(flags.has_room_flags());
    EXPECT_FALSE(flags.room_flags().is_open());
    EXPECT_EQ(ErrorOf(Join(seeker, "table")), pb::ROOM_GAME_CLOSED);
}

}  // namespace
}  // namespace tumbora::server::testing
