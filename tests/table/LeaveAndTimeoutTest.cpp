// Players who leave mid-game, the turn timers' time-outs and warning, and forged room events.
#include <algorithm>

#include "TableFixture.hpp"
#include "game/GameDiceController.hpp"
#include "platform/engine/Animation.hpp"
#include "table/UpdatePlayerTimer.hpp"

namespace tumbora::table::testing {
namespace {

using game::MyGameType;

// Gives the number of the device's own seat. The table pointer is followed without a test, so call
// this only once the table exists, for instance after AllReady has returned true.
int SeatOf(sim::TableDevice& d) {
    return d.table()->myIndex;
}

// False while a device has no table yet or its table still waits for players, so it can be polled
// from the moment the scenes begin to load.
bool AllReady(sim::TableWorld& tables) {
    for (auto& d : tables.devices())
        if (!d.table() || !d.table()->AllPlayersReady) return false;
    return true;
}

TEST_F(TableTest, APlayerWhoLeavesIsTakenOutAndTheLastOneLeftWinsTheFirstPrize) {
    SeatAndLoad(Table(3, 3, MyGameType::Private, 500));
    auto& d = tables.devices();
    ASSERT_TRUE(RunUntil([&] { return AllReady(tables); }, 5));
    // The number is read on the leaver's own device and then used on the first device's table,
    // which works because both put the players in the same seat order.
    const int leaver = SeatOf(d[2]);
    // Leave while holding the turn, after some pawns have moved.
    ASSERT_TRUE(RunUntil(
        [&] { return turns[0].size() > 12 && d[0].table()->currentPlayerIndex == leaver; }, 600));
    As(d[2], [&] { d[2].table()->LeaveGame(false); });
    ASSERT_TRUE(RunUntil([&] { return !d[0].table()->Panel(leaver)->Active; }, 2));
    GameGUIController& t = *d[0].table();
    EXPECT_TRUE(t.Panel(leaver)->leftRoomObject->activeSelf());
    EXPECT_NE(t.currentPlayerIndex, leaver) << "the turn passes at once";
    EXPECT_EQ(t.ActivePlayersInRoom, 2);
    // A condition that is never met just lets the time pass, here one second, so the result says
    // nothing and is not checked.
    RunUntil([] { return false; }, 1);  // the pawns' walk home
    const auto positions = sim::TableWorld::Positions(d[0]);
    // Positions is one flat list with four entries per seat: pawn i of seat 2 is entry 8 + i. The
    // value -1 stands for a pawn at home.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(positions[leaver * 4 + i], -1) << "pawn " << i << " goes home";

    // The last opponent leaves: the one left takes first place and the first prize (2 x 500).
    As(d[1], [&] { d[1].table()->LeaveGame(false); });
    ASSERT_TRUE(RunUntil([&] { return t.FinishWindowActive; }, 2));
    ASSERT_FALSE(t.playersFinished.empty());
    EXPECT_EQ(t.playersFinished[0]->id, d[0].id);
    // The entry of 500 was taken and the prize of 1000 paid, a net gain of 500.
    EXPECT_EQ(Coins(d[0]), std::stoi(startCoins[0]) - 500 + 1000);
    // A second place at a three-seat table would pay 500, but leaving forfeits it, so the balance
    // is down by the whole entry.
    EXPECT_EQ(Coins(d[1]), std::stoi(startCoins[1]) - 500) << "a player who leaves keeps nothing";
}

// The local player never acts: the timer plays or passes the turn for them.
TEST_F(TableTest, TimeOutsRollForTheTwoSeatPlayerAndPassTheFourSeatTurn) {
    struct Case {
        MyGameType type;
        int seats;
        bool rolls;
    } cases[] = {{MyGameType::TwoPlayer, 2, true}, {MyGameType::FourPlayer, 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(game::EnumName(c.type));
        sim::TableOptions o = Table(c.seats, 1, c.type, 500);
        o.player.idleChance = 1;
        // The first turn then belongs to the human, seat 1 of 2 or seat 3 of 4, and the timer
        // under test starts without waiting for a bot to play.
        o.firstSeat = c.seats - 1;  // bots' ids sort first: the human holds the last seat
        SeatAndLoad(o);
        auto& d = tables.devices().back();
        ASSERT_TRUE(RunUntil([&] { return d.table() && d.table()->AllPlayersReady; }, 5));
        GameGUIController& t = *d.table();
        ASSERT_EQ(t.currentPlayerIndex, t.myIndex);
        auto* die = t.PlayersDices[0]->GetComponent<game::GameDiceController>();
        auto* animator = die->diceAnim->GetComponent<engine::Animator>();
        // The animator keeps a list of what it has played, so a roll shows as one more entry. The
        // count is taken now, so that later checks compare against it.
        const size_t rollsBefore = animator->played().size();
        const double turnSeconds = As(d, [] { return game::GameManager::Instance().playerTime; });
        // Stops half a second before the deadline. With a turn of 20 s the two looks at the table
        // come at 19.5 s and at 21 s, one on each side of the time-out.
        RunUntil([] { return false; }, turnSeconds - 0.5);
        EXPECT_EQ(animator->played().size(), rollsBefore)
            << "nothing happens before the time is up";
        EXPECT_EQ(t.currentPlayerIndex, t.myIndex);
        RunUntil([] { return false; }, 1.5);
        if (c.rolls) {
            EXPECT_EQ(animator->played().size(), rollsBefore + 1);
            // The roll made by the timer has to lie between 1 and 5; a six here would fail the
            // test.
            EXPECT_GE(die->steps, 1);
            EXPECT_LE(die->steps, 5);
        } else {
            EXPECT_EQ(animator->played().size(), rollsBefore) << "the turn is lost without a roll";
            EXPECT_NE(t.currentPlayerIndex, t.myIndex);
        }
    }
}

TEST_F(TableTest, TheWarningSoundsOncePerSeatTimer) {
    sim::TableOptions o = Table(4, 1, MyGameType::FourPlayer, 500);
    o.player.idleChance = 1;
    SeatAndLoad(o);
    auto& d = tables.devices()[0];
    ASSERT_TRUE(RunUntil([&] { return d.table() && d.table()->AllPlayersReady; }, 5));
    // Timer 0 belongs to the local player, whose seat is shown in slot 0 on the own device.
    auto* warning =
        d.table()->PlayersTimers[0]->GetComponent<UpdatePlayerTimer>()->audioSources[0].get();
    int myTurns = 0;
    // No seat has the number -1, so the first look at the table counts as a change of turn.
    int last = -1;
    double firstTurnAt = -1;
    ASSERT_TRUE(RunUntil(
        [&] {
            const int now = d.table()->currentPlayerIndex;
            // The condition is polled many times within one turn, so a turn counts only when the
            // index has just changed to the own seat. Indexes seen as 3, 0, 0, 1 give one turn.
            // The increment stands last so that it runs only when both tests before it hold, and
            // the time is stored for the first turn alone.
            if (now != last && now == d.table()->myIndex && ++myTurns == 1)
                firstTurnAt = d.device->app().time();
            last = now;
            // A bot may win before the third turn comes round; without the second test the run
            // would then go on until its 600 seconds are used up.
            return myTurns >= 3 || d.table()->FinishWindowActive;
        },
        600));
    // Lets the turn counted last run out in full, 20 s and a little more, so that a second warning
    // in it would still be heard.
    RunUntil([] { return false; }, 21);
    EXPECT_EQ(warning->played().size(), 1u) << "over " << myTurns << " timed-out turns";
    // It starts once a quarter of the turn is left: 15 s into a 20 s turn.
    const auto& sounds = d.device->app().device().sounds();
    const auto w = std::find_if(sounds.begin(), sounds.end(),
                                [](auto& s) { return s.clip == "Sounds/warning"; });
    ASSERT_NE(w, sounds.end());
    // Both times fall on frame steps, so they may be off by a frame each.
    EXPECT_NEAR(w->time - firstTurnAt, 15.0, 2 * world.options().frameSeconds);
}

TEST_F(TableTest, EventsNamingAnotherPlayerChangeNothing) {
    SeatAndLoad(Table(2, 2, MyGameType::Private, 500));
    auto& d = tables.devices();
    // The first player must hold the turn before the events go out; otherwise a turn wrongly ended
    // by them could not be told from an ordinary change.
    ASSERT_TRUE(RunUntil(
        [&] { return AllReady(tables) && d[0].table()->currentPlayerIndex == SeatOf(d[0]); }, 60));
    // The second device claims that the first has finished and that the first's turn is over.
    auto& forger = d[1].device->rooms();
    // Sent to all, the event also comes back to the sending device, so both tables have to drop
    // it. That is why the loop at the end looks at each of them.
    forger.RaiseEvent(std::uint8_t(EnumPhoton::FinishedGame), d[0].id,
                      {services::ReceiverGroup::All}, {true});
    forger.RaiseEvent(std::uint8_t(EnumPhoton::NextPlayerTurn), std::int32_t(SeatOf(d[0])),
                      {services::ReceiverGroup::All}, {true});
    // ... and rolls a six and moves a pawn out for it.
    const auto before = sim::TableWorld::Positions(d[0]);
    const std::string seat = std::to_string(SeatOf(d[0]));
    // The content is the number rolled and the seat, such as "6;1"; the pawn move below puts the
    // pawn's number in front, such as "0;1;6".
    forger.RaiseEvent(std::uint8_t(game::EnumGame::DiceRoll), "6;" + seat,
                      {services::ReceiverGroup::Others}, {true});
    forger.RaiseEvent(std::uint8_t(game::EnumGame::PawnMove), "0;" + seat + ";6",
                      {services::ReceiverGroup::Others}, {true});
    // Kept short, because the checks below need the first player's own turn to be still running.
    RunUntil([] { return false; }, 0.2);
    EXPECT_EQ(sim::TableWorld::Positions(d[0]), before);
    for (auto& device : d) {
        GameGUIController& t = *device.table();
        EXPECT_TRUE(t.playersFinished.empty()) << device.device->name();
        EXPECT_EQ(t.currentPlayerIndex, SeatOf(d[0])) << device.device->name();
        EXPECT_EQ(t.ActivePlayersInRoom, 2);
    }
}

}  // namespace
}  // namespace tumbora::table::testing
