// Whole games with whole devices on the virtual clock.
#include <algorithm>

#include "TableFixture.hpp"
#include "table/GameFinishWindowController.hpp"

namespace tumbora::table::testing {
namespace {

using game::MyGameType;

// Plays complete table games on simulated devices and checks that what each device ends up with
// agrees with the others and with the stakes. A test seats its players with SeatAndLoad, drives
// the game with PlayToEnd, and then reads the ranking, coins, records and the finish window
// through WindowRows. The turns and startCoins lists are indexed by device, so they are read after
// seating and compared after the end.
std::vector<std::string> WindowRows(sim::TableDevice& d) {
    return d.table()->GameFinishWindow->GetComponent<GameFinishWindowController>()->ShownNames();
}

TEST_F(TableTest, TwoHumansAtAPrivateTablePlayToTheEndAndAgree) {
    SeatAndLoad(Table(2, 2, MyGameType::Private, 500));
    ASSERT_TRUE(PlayToEnd());
    auto& devices = tables.devices();
    // Every turn change saw the same seat and the same board on both devices.
    ASSERT_GT(turns[0].size(), 10u);
    // One device may have noted one more turn change than the other when the run stops, so the
    // shared prefix is compared: lengths 41 and 40 pass, 42 and 40 do not.
    const size_t common = std::min(turns[0].size(), turns[1].size());
    EXPECT_LE(std::max(turns[0].size(), turns[1].size()) - common, 1u);
    for (size_t k = 0; k < common; ++k)
        ASSERT_EQ(turns[0][k], turns[1][k]) << "turn change " << k;
    EXPECT_TRUE(tables.DevicesAgree());

    const auto ranking = sim::TableWorld::Ranking(devices[0]);
    ASSERT_EQ(ranking.size(), 2u);
    auto& winner = devices[0].id == ranking[0] ? devices[0] : devices[1];
    // Compares addresses, not ids, to pick whichever device the winner reference does not name.
    auto& second = &winner == &devices[0] ? devices[1] : devices[0];
    const int start = std::stoi(startCoins[0]);
    // Two stakes of 500 make the pot of 1000. From 5000 coins the winner ends with 5500 and the
    // other with 4500.
    EXPECT_EQ(Coins(winner), start - 500 + 1000);
    EXPECT_EQ(Coins(second), start - 500);
    // A private table records no win of either kind.
    EXPECT_EQ(Record(winner).count(account::MyPlayerData::TwoPlayerWinsKey)
                  ? Record(winner).at(account::MyPlayerData::TwoPlayerWinsKey)
                  : "0",
              "0");
    EXPECT_EQ(Record(winner).at(account::MyPlayerData::GamesPlayedKey), "1");
    EXPECT_EQ(WindowRows(devices[0]).size(), 2u);
    EXPECT_EQ(WindowRows(devices[0]), WindowRows(devices[1]));
}

TEST_F(TableTest, OneHumanAndThreeBotsPlayAFourSeatTableToTheEnd) {
    SeatAndLoad(Table(4, 1, MyGameType::FourPlayer, 500));
    auto& d = tables.devices()[0];
    // The stake check below needs the game to have started, so the run pauses here before
    // PlayToEnd takes over.
    ASSERT_TRUE(RunUntil([&] { return d.table() && d.table()->AllPlayersReady; }, 5));
    const int start = std::stoi(startCoins[0]);
    EXPECT_EQ(Coins(d), start - 500) << "the stake is taken at the start";
    ASSERT_TRUE(PlayToEnd());
    const auto ranking = sim::TableWorld::Ranking(d);
    ASSERT_EQ(ranking.size(), 4u);
    const int place = int(std::find(ranking.begin(), ranking.end(), d.id) - ranking.begin()) + 1;
    // Four stakes of 500 are shared as 1500 and 500. From 5000 coins the places end with 6000,
    // 5000, 4500 and 4500.
    const int prize = place == 1 ? 1500 : place == 2 ? 500 : 0;
    EXPECT_EQ(Coins(d), start - 500 + prize) << "place " << place;
    EXPECT_EQ(WindowRows(d).size(), 4u);
    const auto record = Record(d);
    // A key that was never written counts as "0"; at() alone would throw for a player who has not
    // won.
    EXPECT_EQ(record.count(account::MyPlayerData::FourPlayerWinsKey)
                  ? record.at(account::MyPlayerData::FourPlayerWinsKey)
                  : "0",
              place == 1 ? "1" : "0");
}

TEST_F(TableTest, TwoHumansAtAPublicTableAgreeOnEveryTurn) {
    SeatAndLoad(Table(2, 2, MyGameType::TwoPlayer, 2000));
    ASSERT_TRUE(PlayToEnd());
    ASSERT_GT(turns[0].size(), 10u);
    const size_t common = std::min(turns[0].size(), turns[1].size());
    for (size_t k = 0; k < common; ++k)
        ASSERT_EQ(turns[0][k], turns[1][k]) << "turn change " << k;
    EXPECT_TRUE(tables.DevicesAgree());
    const auto ranking = sim::TableWorld::Ranking(tables.devices()[0]);
    ASSERT_EQ(ranking.size(), 2u);
    // The ranking lists ids with the winner first, so the device whose id leads it must hold the
    // recorded win.
    auto& winner = tables.devices()[0].id == ranking[0] ? tables.devices()[0] : tables.devices()[1];
    EXPECT_EQ(Record(winner).at(account::MyPlayerData::TwoPlayerWinsKey), "1");
}

// After the first human finishes, the others play on: the finisher's last hand-over arrives
// after its finish and still passes the turn.
TEST_F(TableTest, HumansPlayOnAfterTheFirstOneFinishes) {
    struct Case {
        int seats;
        MyGameType type;
        game::MyGameMode mode;
    } cases[] = {{3, MyGameType::Private, game::MyGameMode::Quick},
                 {4, MyGameType::FourPlayer, game::MyGameMode::Master}};
    for (const auto& c : cases) {
        SCOPED_TRACE(game::EnumName(c.type));
        // The seat count is passed for the humans too, so no seat is left to a bot and play goes
        // on between devices after the first finish.
        sim::TableOptions o = Table(c.seats, c.seats, c.type, 500);
        o.mode = c.mode;
        SeatAndLoad(o);
        ASSERT_TRUE(PlayToEnd());
        EXPECT_TRUE(tables.DevicesAgree());
        EXPECT_EQ(sim::TableWorld::Ranking(tables.devices()[0]).size(), size_t(c.seats));
    }
}

}  // namespace
}  // namespace tumbora::table::testing
