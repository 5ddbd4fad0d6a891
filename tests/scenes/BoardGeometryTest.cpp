// Where squares and yards are drawn: a connected cross of 15 x 15 cells, turned per place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include "scenes/BoardGeometry.hpp"

namespace tumbora::scenes {
namespace {

using rules::kPathLength;
using rules::kPlaceCount;
using rules::PathSquare;

// The larger of the two distances must be exactly 1, so diagonal steps count as neighbours but a
// cell is not its own neighbour.
bool Neighbours(Cell a, Cell b) {
    return std::max(std::abs(a.column - b.column), std::abs(a.row - b.row)) == 1;
}

TEST(BoardGeometryTest, EverySquareHasItsOwnCellOnTheCross) {
    std::set<std::pair<int, int>> cells;
    for (int s = 0; s < rules::kSquareCount; ++s) {
        const Cell c = SquareCell(rules::SquareId(s));
        ASSERT_TRUE(c.column >= 0 && c.column < kBoardCells && c.row >= 0 && c.row < kBoardCells);
        // The arms are three cells wide, columns or rows 6 to 8. A cell outside both bands falls
        // in one of the four 6 x 6 corners.
        const bool inArm = (c.column >= 6 && c.column <= 8) || (c.row >= 6 && c.row <= 8);
        EXPECT_TRUE(inArm) << "square " << s << " lies in a yard";
        cells.insert({c.column, c.row});
    }
    // The set drops duplicates, so two squares sharing a cell would make it smaller than the
    // square count.
    EXPECT_EQ(cells.size(), size_t(rules::kSquareCount));
}

TEST(BoardGeometryTest, PathsStepFromCellToNeighbouringCell) {
    for (int p = 0; p < kPlaceCount; ++p)
        for (int i = 1; i < kPathLength; ++i)
            EXPECT_TRUE(Neighbours(SquareCell(PathSquare(p, i - 1)), SquareCell(PathSquare(p, i))))
                << "place " << p << " index " << i;
    // The track closes on itself.
    EXPECT_TRUE(Neighbours(SquareCell(rules::TrackSquare(51)), SquareCell(rules::TrackSquare(0))));
    // Rows count downwards from the top, so row 13 is near the bottom edge.
    EXPECT_EQ(SquareCell(PathSquare(0, 0)), (Cell{6, 13}));
    EXPECT_EQ(SquareCell(PathSquare(0, rules::kHomeIndex)), (Cell{7, 8}));
}

TEST(BoardGeometryTest, EachPlaceIsPlaceZeroTurnedAQuarterClockwise) {
    for (int p = 1; p < kPlaceCount; ++p) {
        for (int i = 0; i < kPathLength; ++i)
            EXPECT_EQ(SquareCell(PathSquare(p, i)), RotateCell(SquareCell(PathSquare(0, i)), p))
                << "place " << p << " index " << i;
        for (int slot = 0; slot < 4; ++slot) {
            const ScreenPoint a = YardPosition(0, slot), b = YardPosition(p, slot);
            // A quarter turn clockwise on screen (y up) maps (x, y) to (y, -x).
            ScreenPoint turned = a;
            // One turn per place number: a point at (-3, -4), bottom left, goes to (-4, 3), top
            // left, after one turn and to (3, 4) after two.
            for (int q = 0; q < p; ++q)
                turned = {turned.y, -turned.x};
            EXPECT_NEAR(b.x, turned.x, 1e-3);
            EXPECT_NEAR(b.y, turned.y, 1e-3);
        }
    }
}

TEST(BoardGeometryTest, ScreenPositionsFitTheCentredBoard) {
    // Screen positions are measured from the board's centre, so half its size is the limit in each
    // direction.
    const float half = kBoardSize / 2;
    for (int s = 0; s < rules::kSquareCount; ++s) {
        const ScreenPoint pt = SquarePosition(rules::SquareId(s));
        EXPECT_LT(std::abs(pt.x), half);
        EXPECT_LT(std::abs(pt.y), half);
    }
    // Place 0 plays from the bottom left: its start and its yard are left of and below centre.
    const ScreenPoint start = SquarePosition(PathSquare(0, 0));
    // Cells are 46 wide and the centre cell is (7, 7). The start at (6, 13) is therefore one cell
    // left and six down, and y is negative because it grows upwards.
    EXPECT_NEAR(start.x, -46, 1e-3);
    EXPECT_NEAR(start.y, -6 * 46, 1e-3);
    std::set<std::pair<float, float>> yards;
    for (int p = 0; p < kPlaceCount; ++p)
        for (int slot = 0; slot < 4; ++slot) {
            const ScreenPoint y = YardPosition(p, slot);
            yards.insert({y.x, y.y});
            // An arm reaches 1.5 cells from the centre line. Both coordinates must exceed that,
            // since a point beyond it in x alone could still lie in a horizontal arm.
            EXPECT_GT(std::abs(y.x), 46 * 1.5f) << "yards lie outside the arms";
            EXPECT_GT(std::abs(y.y), 46 * 1.5f);
            EXPECT_TRUE(p != 0 || (y.x < 0 && y.y < 0)) << "place 0 sits bottom left";
        }
    // Four places with four slots each, and no two may share a position.
    EXPECT_EQ(yards.size(), 16u);
    EXPECT_LE(kBoardSize, kScreenWidth);
}

}  // namespace
}  // namespace tumbora::scenes
