// Who plays the bots of a room and in which order the devices take another device's moves and
// hand-overs: the orders that keep every board alike.
#include "TableFixture.hpp"
#include "game/GameEnums.hpp"
#include "game/LudoPawnController.hpp"

namespace tumbora::table::testing {
namespace {

using game::MyGameType;

// The room's master rolls and moves for the bots and announces it; the other devices only
// replay what it announced, so nobody's board depends on when its own bot timers ran.
TEST_F(TableTest, TheRoomsMasterAlonePlaysTheBotsAndTheOthersReplayThem) {
    SeatAndLoad(Table(4, 2, MyGameType::FourPlayer, 500));
    ASSERT_TRUE(PlayToEnd());
    auto& d = tables.devices();
    ASSERT_TRUE(d[0].device->rooms().IsMasterClient());
    const int masterBotSteps = As(d[0], [&] { return d[0].game()->botCounter; });
    const int otherBotSteps = As(d[1], [&] { return d[1].game()->botCounter; });
    EXPECT_GT(masterBotSteps, 10);
    EXPECT_EQ(otherBotSteps, 0) << "a device that is not the master drew from the bot script";
    EXPECT_GT(tables.Arrivals(), 50u);
    EXPECT_TRUE(tables.DevicesAgree()) << tables.disagreement();
    EXPECT_EQ(sim::TableWorld::Ranking(d[0]).size(), 4u);
}

// A hand-over that comes while the sender's last move still walks here (its finish needs no
// pause, and latency bunches events): the walk arrives first, in the sender's turn, and only
// then does the turn move on. Before, the arrival landed in the next seat's turn and a bot's
// turn was started twice.
TEST_F(TableTest, AHandOverArrivesAfterTheSendersLastMove) {
    SeatAndLoad(Table(2, 2, MyGameType::Private, 500));
    auto& d = tables.devices();
    auto& receiver = d[1];
    ASSERT_TRUE(RunUntil([&] { return receiver.table() && receiver.table()->AllPlayersReady; }, 5));
    const int senderSeat =
        As(receiver, [&] { return receiver.table()->GetPlayerPosition(d[0].id); });
    auto walking = [&] {
        return As(receiver, [&] {
            auto* t = receiver.table();
            if (!t || !t->AllPlayersReady || t->currentPlayerIndex != senderSeat) return false;
            for (const auto& object : t->playerObjects[size_t(senderSeat)]->pawns)
                if (object && object->GetComponent<game::LudoPawnController>()->walking())
                    return true;
            return false;
        });
    };
    ASSERT_TRUE(RunUntil(walking, 600)) << "the sender never moved";
    std::vector<int> seatsAtArrival;
    As(receiver, [&] {
        auto* g = receiver.game();
        g->onArrival = [&, before = g->onArrival] {
            seatsAtArrival.push_back(receiver.table()->currentPlayerIndex);
            if (before) before();
        };
        services::EventData handOver;
        handOver.Code = std::uint8_t(EnumPhoton::NextPlayerTurn);
        handOver.Sender = d[0].device->rooms().LocalPlayer().ActorNumber;
        handOver.CustomData = std::int32_t(senderSeat);
        receiver.table()->OnEvent(handOver);
        return 0;
    });
    EXPECT_EQ(seatsAtArrival, std::vector<int>{senderSeat})
        << "the walk arrived in another seat's turn";
    EXPECT_FALSE(walking());
    EXPECT_NE(As(receiver, [&] { return receiver.table()->currentPlayerIndex; }), senderSeat);
}

// A roll or move for a bot's seat is the master's to announce: another member's is dropped.
TEST_F(TableTest, ABotsRollFromAMemberThatIsNotTheMasterIsDropped) {
    SeatAndLoad(Table(4, 2, MyGameType::FourPlayer, 500));
    auto& d = tables.devices();
    auto& master = d[0];
    ASSERT_TRUE(RunUntil([&] { return master.table() && master.table()->AllPlayersReady; }, 5));
    const int botSeat = As(master, [&] {
        auto* t = master.table();
        for (int s = 0; s < int(t->playerObjects.size()); ++s)
            if (t->playerObjects[size_t(s)]->isBot) return s;
        return -1;
    });
    ASSERT_GE(botSeat, 0);
    const auto before = sim::TableWorld::Positions(master);
    As(master, [&] {
        services::EventData move;
        move.Code = std::uint8_t(game::EnumGame::PawnMove);
        move.Sender = d[1].device->rooms().LocalPlayer().ActorNumber;
        move.CustomData = std::string("0;") + std::to_string(botSeat) + ";6";
        master.game()->OnEvent(move);
        return 0;
    });
    EXPECT_EQ(sim::TableWorld::Positions(master), before);
    EXPECT_EQ(As(master, [&] { return master.game()->refusedMoves; }), 0);
}

}  // namespace
}  // namespace tumbora::table::testing
