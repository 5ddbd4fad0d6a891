// The board's topology: shared track squares, per-place home columns and homes, protection.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "rules/Board.hpp"
#include "rules/BoardPaths.hpp"

namespace tumbora::rules {
namespace {

// Checks the fixed geometry of the board, then the Board that SetUpBoard builds on it, and last
// the pawn list of a single square. The geometry tests compare path tables and square ids with
// each other, so a changed constant shows up as a broken relation between them. The later tests
// check that seats, pawns and squares agree with those tables after setup.
TEST(BoardPathsTest, EveryPathIsPlaceZerosPathTurnedByThirteenTrackSquares) {
    EXPECT_EQ(kSquareCount, 76);
    for (int p = 0; p < kPlaceCount; ++p) {
        ASSERT_EQ(kPaths[p].size(), 57u);
        EXPECT_EQ(PathSquare(p, 0), StartSquare(p));
        for (int i = 0; i <= kLastTrackIndex; ++i) {
            EXPECT_TRUE(IsTrackSquare(PathSquare(p, i)));
            // TrackSquare wraps the sum round the track: index 20 of place 3 gives 20 + 39 = 59,
            // which is square 7 on a track of 52.
            EXPECT_EQ(PathSquare(p, i), TrackSquare(PathSquare(0, i) + kPlaceStride * p)) << i;
        }
        // The set drops duplicates, so a size below 57 would reveal a repeated square.
        std::set<SquareId> distinct(kPaths[p].begin(), kPaths[p].end());
        EXPECT_EQ(distinct.size(), 57u) << "a path never visits a square twice";
    }
}

TEST(BoardPathsTest, TrackIsSharedAndHomeStretchesAreOwn) {
    // Each track square lies on the track part of every place's path, as one and the same id.
    for (int t = 0; t < kTrackLength; ++t) {
        // Four paths of 51 track squares cover the 52 squares unevenly: square 12, just before
        // place 1's start, is counted 3 times and square 13 is counted 4 times.
        int onPaths = 0;
        for (int p = 0; p < kPlaceCount; ++p)
            for (int i = 0; i <= kLastTrackIndex; ++i)
                onPaths += PathSquare(p, i) == t;
        // The square just before a place's start is the one track square its own path skips.
        EXPECT_EQ(onPaths, 3 + (t % kPlaceStride != kPlaceStride - 1)) << t;
    }
    // Each place adds 6 squares, its home column and its home, so 4 places give 24. A square
    // shared by two places would make the set smaller.
    std::set<SquareId> stretches;
    for (int p = 0; p < kPlaceCount; ++p) {
        for (int i = kHomeStretchStart; i < kPathLength; ++i) {
            EXPECT_FALSE(IsTrackSquare(PathSquare(p, i)));
            stretches.insert(PathSquare(p, i));
        }
        EXPECT_EQ(PathSquare(p, kHomeIndex), HomeSquare(p));
    }
    EXPECT_EQ(stretches.size(), 24u) << "home columns and homes are distinct per place";
}

TEST(BoardPathsTest, EightProtectedSquaresStartsAndStarsEightAfter) {
    std::set<SquareId> marked;
    // The scan covers the home columns and homes too, so a protected square off the track would
    // also show up as a difference.
    for (int s = 0; s < kSquareCount; ++s)
        if (IsProtectedSquare(SquareId(s))) marked.insert(SquareId(s));
    std::set<SquareId> expected;
    for (int p = 0; p < kPlaceCount; ++p) {
        expected.insert(StartSquare(p));
        expected.insert(PathSquare(p, 8));
    }
    EXPECT_EQ(marked, expected);
    EXPECT_EQ(marked.size(), 8u);

    // The board keeps its own protection flag on each square, which has to agree with
    // IsProtectedSquare.
    Board board;
    SetUpBoard(board, MyGameMode::Classic, 4);
    for (int s = 0; s < kSquareCount; ++s)
        EXPECT_EQ(board.squares[s].isProtectedPlace, marked.count(SquareId(s)) == 1);
}

TEST(BoardPathsTest, TwoSeatsSitOppositeAndMasterTurnsTheLockOn) {
    Board board;
    SetUpBoard(board, MyGameMode::Master, 2);
    EXPECT_EQ(board.seats[0].place, 0);
    EXPECT_EQ(board.seats[1].place, 2);
    EXPECT_TRUE(board.needToKillOpponentToEnterHome);
    // The same board is set up again without being cleared, so SetUpBoard itself must reset what
    // the Master game left, the lock included.
    SetUpBoard(board, MyGameMode::Quick, 4);
    EXPECT_FALSE(board.needToKillOpponentToEnterHome);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(board.seats[s].place, s);
    for (PawnId id = 0; id < kMaxPawns; ++id) {
        EXPECT_EQ(board.Position(id), -1);
        EXPECT_FALSE(board.pawns[id].isOnBoard);
    }
}

// Every pawn walks its seat's path, whatever places the seats were given.
TEST(BoardPathsTest, PawnsWalkTheirSeatsPath) {
    Board board;
    // The list gives the place of each seat, so seat 0 walks the path of place 3. The loop also
    // covers the pawns of the fourth seat, which does not play but still needs a valid place.
    SetUpBoard(board, MyGameMode::Classic, 3, {3, 1, 0, 2});
    for (PawnId id = 0; id < kMaxPawns; ++id) {
        const int place = board.seats[SeatOfPawn(id)].place;
        EXPECT_EQ(board.pawns[id].place, place) << int(id);
        // Comparing addresses shows that PathOf refers to the shared table and not to a copy.
        EXPECT_EQ(&board.PathOf(id), &kPaths[place]) << int(id);
        board.positions[id] = 5;
        // The square is derived from seat and position on demand: position 5 at place 3 is square
        // 39 + 5 = 44.
        EXPECT_EQ(board.SquareOf(id), PathSquare(place, 5)) << int(id);
    }
}

// A square lists its pawns in order of arrival whichever pawn leaves, and its pawn set agrees.
TEST(BoardPathsTest, SquareListKeepsTheOrderOfArrival) {
    // Each row does its adds first and its removals after them. Adding a pawn that is already
    // listed changes nothing, so 5, 5, 2 leaves 5, 2.
    const struct {
        const char* what;
        std::vector<PawnId> add;
        std::vector<PawnId> remove;
        std::vector<PawnId> left;
    } cases[] = {
        {"latest leaves", {3, 7, 9}, {9}, {3, 7}},
        {"first leaves", {3, 7, 9}, {3}, {7, 9}},
        {"middle leaves", {3, 7, 9}, {7}, {3, 9}},
        {"all leave, latest first", {3, 7, 9}, {9, 7, 3}, {}},
        {"all leave, first first", {3, 7, 9}, {3, 7, 9}, {}},
        {"listed once", {5, 5, 2}, {}, {5, 2}},
        {"a pawn not there", {1, 2}, {4}, {1, 2}},
        {"leaves and comes back last", {1, 2, 3}, {1}, {2, 3}},
    };
    for (const auto& c : cases) {
        Square square;
        for (PawnId id : c.add)
            square.AddPawn(id);
        for (PawnId id : c.remove)
            square.RemovePawn(id);
        // Only the first count entries of the array belong to the list, so the rest is left out of
        // the comparison.
        const std::vector<PawnId> listed(square.pawns.begin(), square.pawns.begin() + square.count);
        EXPECT_EQ(listed, c.left) << c.what;
        // The members mask holds one bit per listed pawn and has to change together with the list,
        // or membership and order would tell different stories.
        uint16_t members = 0;
        for (PawnId id : c.left)
            members |= PawnBit(id);
        EXPECT_EQ(square.members, members) << c.what;
    }
    // Adding again after a removal does not fit the table's order of steps, so it is played out
    // here.
    Square square;
    square.AddPawn(1);
    square.AddPawn(2);
    square.RemovePawn(1);
    square.AddPawn(1);
    EXPECT_EQ(square.pawns[0], 2);
    EXPECT_EQ(square.pawns[1], 1) << "a pawn that comes back is the latest arrival";
}

}  // namespace
}  // namespace tumbora::rules
