// A Master board on which no seat can ever move again: every device ends the game at the same
// turn hand-over and ranks the seats still playing alike, by pawns home and then steps walked.
#include <algorithm>

#include "TableFixture.hpp"
#include "game/LudoPathObjectController.hpp"
#include "game/LudoPawnController.hpp"
#include "rules/Move.hpp"
#include "rules/MoveCheck.hpp"
#include "table/GameFinishWindowController.hpp"

namespace tumbora::table::testing {
namespace {

using game::MyGameMode;
using game::MyGameType;

// Where a pawn stands: its seat's path index, or the square a seat's path index names.
struct Spot {
    int seat, pawn;
    int ofSeat, index;  // the square at path index `index` of seat `ofSeat`
};

class FrozenBoardTest : public TableTest {
  public:
    // Puts the pawns on every device's board as if they had walked there (the same arrivals on
    // each), before the first turn.
    void Stage(const std::vector<Spot>& spots, const std::vector<int>& seatsThatCaptured) {
        auto& devices = tables.devices();
        ASSERT_TRUE(RunUntil(
            [&] {
                return std::all_of(devices.begin(), devices.end(), [&](sim::TableDevice& d) {
                    return As(d, [&] { return d.game() && d.game()->Core(); });
                });
            },
            5));
        for (auto& d : devices) {
            As(d, [&] {
                ASSERT_FALSE(d.table()->AllPlayersReady) << "staged after the first turn began";
                game::LudoGameController& g = *d.game();
                rules::Board& board = *g.Core();
                for (int seat : seatsThatCaptured)
                    board.seats[seat].canEnterHome = true;
                for (const Spot& s : spots) {
                    const rules::PawnId id = rules::MakePawnId(s.seat, s.pawn);
                    const rules::SquareId square =
                        board.PathOf(rules::MakePawnId(s.ofSeat, 0))[s.index];
                    int to = 0;
                    while (board.PathOf(id)[to] != square)
                        ++to;
                    rules::LeaveYard(board, id);
                    if (to > 0) rules::BeginWalk(board, id, to);
                    rules::Arrive(board, id, true);
                    g.SyncBoard();
                    game::LudoPawnController& pawn = *g.PawnOf(id);
                    pawn.UpdatePosition(pawn.PositionOf(pawn.path[size_t(to)]->gameObject()));
                }
            });
        }
    }
    std::string IdOf(int seat) {
        return tables.devices()[0].table()->playerObjects[size_t(seat)]->id;
    }
    // Every device ended on the frozen board with this finish order (seats), and shows it.
    void ExpectEndedAlike(const std::vector<int>& seats) {
        std::vector<std::string> ids;
        for (int s : seats)
            ids.push_back(IdOf(s));
        for (auto& d : tables.devices()) {
            SCOPED_TRACE(d.device->name());
            auto* t = d.table();
            EXPECT_TRUE(t->FinishWindowActive);
            EXPECT_TRUE(t->endedOnFrozenBoard);
            EXPECT_EQ(sim::TableWorld::Ranking(d), ids);
            EXPECT_EQ(t->ActivePlayersInRoom, 0);
            for (size_t place = 0; place < seats.size(); ++place)
                EXPECT_EQ(PanelOf(d, seats[place]).Crown->activeSelf(), place == 0);
            EXPECT_EQ(t->GameFinishWindow->GetComponent<GameFinishWindowController>()
                          ->ShownNames()
                          .size(),
                      seats.size());
        }
        EXPECT_TRUE(tables.DevicesAgree()) << tables.disagreement();
        EXPECT_FALSE(tables.frozen());
    }
};

// Seat 0 never captured: its joints wait before its locked home stretch at path indices 49 and
// 50. Seat 1 has three pawns home and its last one just behind them: only a 1 moves it, onto the
// square before the joints, and after that hand-over no roll of either seat moves anything.
TEST_F(FrozenBoardTest, ATwoSeatTableEndsAtTheHandOverAfterTheLastMoveWithThePawnsHomeFirst) {
    sim::TableOptions o = Table(2, 2, MyGameType::TwoPlayer, 500);
    o.mode = MyGameMode::Master;
    SeatAndLoad(o);
    Stage({{0, 0, 0, 49},
           {0, 1, 0, 49},
           {0, 2, 0, 50},
           {0, 3, 0, 50},
           {1, 0, 1, rules::kHomeIndex},
           {1, 1, 1, rules::kHomeIndex},
           {1, 2, 1, rules::kHomeIndex},
           {1, 3, 0, 47}},
          {1});
    ASSERT_TRUE(PlayToEnd(2000));
    // The end came at a hand-over after seat 1's one move.
    auto& d0 = tables.devices()[0];
    EXPECT_EQ(As(d0,
                 [&] {
                     const rules::Board& b = *d0.game()->Core();
                     return b.PathOf(rules::MakePawnId(1, 3))[b.Position(rules::MakePawnId(1, 3))];
                 }),
              As(d0, [&] { return d0.game()->Core()->PathOf(rules::MakePawnId(0, 0))[48]; }));
    EXPECT_EQ(tables.Arrivals(), 1u) << "seat 1's move, and nothing after it";
    ExpectEndedAlike({1, 0});

    // The payouts follow the places: the first prize and a two-player win to seat 1's player.
    for (size_t i = 0; i < tables.devices().size(); ++i) {
        auto& d = tables.devices()[i];
        const int seat = d.table()->GetPlayerPosition(d.id);
        const int start = std::stoi(startCoins[i]);
        EXPECT_EQ(Coins(d), start - 500 + (seat == 1 ? 1000 : 0)) << "seat " << seat;
        const auto record = Record(d);
        const auto wins = record.count(account::MyPlayerData::TwoPlayerWinsKey)
                              ? record.at(account::MyPlayerData::TwoPlayerWinsKey)
                              : "0";
        EXPECT_EQ(wins, seat == 1 ? "1" : "0");
    }
}

// Four seats, two of them bots played by the room's master: seats 0 and 2 park their joints,
// seats 1 and 3 each have three pawns home and one behind a joint. Equal in pawns home and in
// steps, seat order decides; the joints' seats come after.
TEST_F(FrozenBoardTest, AFourSeatTableWithBotsEndsAlikeOnEveryDevice) {
    sim::TableOptions o = Table(4, 2, MyGameType::FourPlayer, 500);
    o.mode = MyGameMode::Master;
    SeatAndLoad(o);
    constexpr int H = rules::kHomeIndex;
    Stage({{0, 0, 0, 49},
           {0, 1, 0, 49},
           {0, 2, 0, 50},
           {0, 3, 0, 50},
           {2, 0, 2, 49},
           {2, 1, 2, 49},
           {2, 2, 2, 50},
           {2, 3, 2, 50},
           {1, 0, 1, H},
           {1, 1, 1, H},
           {1, 2, 1, H},
           {1, 3, 0, 47},
           {3, 0, 3, H},
           {3, 1, 3, H},
           {3, 2, 3, H},
           {3, 3, 2, 48}},
          {1, 3});
    ASSERT_TRUE(PlayToEnd(2000));
    EXPECT_EQ(tables.Arrivals(), 1u) << "seat 1's move, and nothing after it";
    ExpectEndedAlike({1, 3, 0, 2});
}

}  // namespace
}  // namespace tumbora::table::testing
