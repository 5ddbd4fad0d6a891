// A seat whose player never came into the room, and the player information of a tapped seat.
#include "TableFixture.hpp"
#include "platform/engine/UI.hpp"
#include "table/PlayerInfoController.hpp"

namespace tumbora::table::testing {
namespace {

using game::MyGameType;

// Seating and loading are separate steps here, because the opponent has to be replaced after the
// seats are given out and before the table is built from them.
TEST_F(TableTest, AnAbsentFirstSeatCountsAsReadyAndLeftAndTheTurnGoesOn) {
    sim::TableOptions o = Table(4, 1, MyGameType::FourPlayer, 500);
    o.firstSeat = 3;  // the absent player's seat: "zz..." sorts after the bots and hex ids
    ASSERT_TRUE(tables.Seat(o)) << tables.error();
    auto& d = tables.devices()[0];
    As(d, [] {
        auto& gm = game::GameManager::Instance();
        // The first opponent gets an id that nobody in the room has, so the table waits for a
        // player who cannot arrive.
        gm.opponentsIDs[0] = "zzAbsent";
        gm.opponentsNames[0] = "Absent";
    });
    Load();
    ASSERT_TRUE(RunUntil([&] { return d.table() && d.table()->AllPlayersReady; }, 5))
        << "the ready count reaches the requirement";
    GameGUIController& t = *d.table();
    const int absent = t.GetPlayerPosition("zzAbsent");
    ASSERT_EQ(absent, 3);
    EXPECT_TRUE(t.Panel(absent)->leftRoomObject->activeSelf());
    EXPECT_FALSE(t.Panel(absent)->Active);
    // The turn was meant to start at seat 3, which is empty, so it wraps round to seat 0.
    EXPECT_EQ(t.currentPlayerIndex, 0) << "the first turn goes to the next active seat";
    EXPECT_EQ(t.ActivePlayersInRoom, 3);
    // Each round passes the empty seat again, so reaching the end shows that the turn never gets
    // stuck there.
    ASSERT_TRUE(PlayToEnd());
    const auto positions = sim::TableWorld::Positions(d);
    // Entries 12 to 15 are the absent seat's pawns, which must not have moved from home in the
    // whole game.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(positions[absent * 4 + i], -1);
    EXPECT_EQ(sim::TableWorld::Ranking(d).size(), 3u);
}

TEST_F(TableTest, TappingASeatShowsItsPlayersRecord) {
    SeatAndLoad(Table(2, 2, MyGameType::Private, 500));
    auto& d = tables.devices();
    ASSERT_TRUE(RunUntil([&] { return d[0].table() && d[0].table()->AllPlayersReady; }, 5));
    RunUntil([] { return false; }, 1);  // the opponent's record arrives
    GameGUIController& t = *d[0].table();
    // With two seats the opponent sits diagonally opposite, in slot 2, while slot 1 stays empty.
    As(d[0], [&] { t.PlayersAvatarsButton[2]->GetComponent<engine::Button>()->Click(); });
    EXPECT_EQ(t.CurrentPlayerID, d[1].id);
    auto* info = t.PlayerInfoWindow->GetComponent<PlayerInfoController>();
    EXPECT_TRUE(info->window->activeSelf());
    EXPECT_TRUE(info->addFriendButton->activeSelf());
    EXPECT_EQ(info->playername->GetComponent<engine::Text>()->text, d[1].device->name());
    // The figures are the opponent's record as fetched when the seat was made.
    const auto& seat = *t.playerObjects[size_t(t.GetPlayerPosition(d[1].id))];
    ASSERT_TRUE(seat.data.data.has_value());
    EXPECT_EQ(info->CurrentMoneyValue->GetComponent<engine::Text>()->text,
              std::to_string(seat.data.GetCoins()));
    // A lower bound, so a record showing the balance either before or after the entry of 500 was
    // taken passes.
    EXPECT_GE(seat.data.GetCoins(), std::stoi(startCoins[1]) - 500);
    EXPECT_EQ(info->WinRateValue->GetComponent<engine::Text>()->text, "0%");
}

TEST_F(TableTest, OnlyACompletedShareWithoutAPostIdEarnsTheReward) {
    SeatAndLoad(Table(2, 1, MyGameType::TwoPlayer, 500));
    auto& d = tables.devices()[0];
    ASSERT_TRUE(RunUntil([&] { return d.table() != nullptr; }, 2));
    // The result's fields are, in order, whether the share was cancelled, the error text and the
    // post id.
    struct Case {
        ShareResult result;
        int reward;
    } cases[] = {{{false, "", ""}, 50},
                 {{false, "", "post-17"}, 0},
                 {{true, "", ""}, 0},
                 {{false, "network down", ""}, 0}};
    for (const auto& c : cases) {
        // The balance is read afresh for each case, so the 50 coins earned in the first do not
        // count towards the others.
        const int before =
            As(d, [] { return game::GameManager::Instance().myPlayerData.GetCoins(); });
        As(d, [&] { d.table()->ShareCallback(c.result); });
        EXPECT_EQ(
            As(d, [] { return game::GameManager::Instance().myPlayerData.GetCoins(); }) - before,
            c.reward)
            << c.result.postId << c.result.error << c.result.cancelled;
    }
}

}  // namespace
}  // namespace tumbora::table::testing
