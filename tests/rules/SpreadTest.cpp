// Pawns sharing a square stand side by side, the local seat's on the right and on top.
#include <gtest/gtest.h>

#include "RulesFixture.hpp"
#include "rules/Spread.hpp"

namespace tumbora::rules {
namespace {

using testing::IndexOfTrack;
using testing::RulesTest;

class SpreadTest : public RulesTest {};

TEST_F(SpreadTest, OffsetsAndSizesForOneToFourPawns) {
    const struct {
        int n;
        float scale;
        std::vector<float> x;
    } cases[] = {{1, 1.00f, {0}},
                 {2, 0.95f, {-5, 5}},
                 {3, 0.90f, {-6.6667f, 0, 6.6667f}},
                 {4, 0.85f, {-7.5f, -2.5f, 2.5f, 7.5f}}};
    for (const auto& c : cases) {
        NewBoard(MyGameMode::Classic);
        for (int i = 0; i < c.n; ++i)
            Put(0, i, 20);
        const Spread spread = SpreadPawns(board, PathSquare(0, 20), c.n, /*localSeat=*/0);
        ASSERT_EQ(spread.count, c.n);
        for (int i = 0; i < c.n; ++i) {
            EXPECT_NEAR(spread.placements[i].offsetX, c.x[i], 1e-3) << c.n << " pawns, place " << i;
            EXPECT_NEAR(spread.placements[i].scale, c.scale, 1e-6);
        }
    }
}

TEST_F(SpreadTest, LocalPawnsComeLastOthersInReverseArrival) {
    NewBoard(MyGameMode::Classic);
    const int t = 20;
    Put(0, 0, IndexOfTrack(0, t));  // local
    Put(1, 0, IndexOfTrack(1, t));
    Put(0, 1, IndexOfTrack(0, t));  // local
    Put(2, 0, IndexOfTrack(2, t));
    const Spread spread = SpreadPawns(board, TrackSquare(t), 4, /*localSeat=*/0);
    const PawnId expected[] = {MakePawnId(2, 0), MakePawnId(1, 0), MakePawnId(0, 0),
                               MakePawnId(0, 1)};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(spread.placements[i].pawn, expected[i]) << i;

    // Only the first n listed are spread; n beyond the list is clamped, below 1 gives nothing.
    const Spread two = SpreadPawns(board, TrackSquare(t), 2, 0);
    EXPECT_EQ(two.placements[0].pawn, MakePawnId(1, 0));
    EXPECT_EQ(two.placements[1].pawn, MakePawnId(0, 0));
    EXPECT_EQ(SpreadPawns(board, TrackSquare(t), 9, 0).count, 4);
    EXPECT_EQ(SpreadPawns(board, TrackSquare(t), 0, 0).count, 0);
}

}  // namespace
}  // namespace tumbora::rules
