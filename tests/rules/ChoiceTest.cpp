// The bot's move values and choices, and the moves the turn makes by itself.
#include <gtest/gtest.h>

#include "RulesFixture.hpp"
#include "rules/Choice.hpp"

namespace tumbora::rules {
namespace {

using testing::IndexOfTrack;
using testing::RulesTest;

class ChoiceTest : public RulesTest {
  protected:
    int Score(int seat, int index, int roll) {
        return GetMoveScore(board, MakePawnId(seat, index), roll);
    }
};

TEST_F(ChoiceTest, MoveValueTable) {
    const struct {
        const char* what;
        MyGameMode mode;
        int from, roll;
        int ownAt, otherAt;  // track index of another own pawn / an opponent pawn, -1 none
        int value;
    } cases[] = {
        {"yard, six", MyGameMode::Classic, -1, 6, -1, -1, 300},
        {"yard, five", MyGameMode::Classic, -1, 5, -1, -1, 0},
        {"exactly home", MyGameMode::Classic, 53, 3, -1, -1, 1000},
        {"onto a star", MyGameMode::Classic, 5, 3, -1, 8, 400},
        {"onto an own pawn", MyGameMode::Classic, 14, 3, 17, 17, 700},
        {"onto an opponent", MyGameMode::Classic, 14, 3, -1, 17, 500},
        {"off the start", MyGameMode::Classic, 0, 3, -1, -1, -100},
        {"off the start onto a pawn", MyGameMode::Classic, 0, 3, -1, 3, 500},
        {"plain", MyGameMode::Classic, 14, 3, -1, -1, 0},
        {"past home", MyGameMode::Classic, 53, 5, -1, -1, 0},
    };
    for (const auto& c : cases) {
        NewBoard(c.mode);
        if (c.from >= 0) Put(0, 0, c.from);
        if (c.ownAt >= 0) Put(0, 1, c.ownAt);
        if (c.otherAt >= 0) Put(1, 0, IndexOfTrack(1, c.otherAt));
        EXPECT_EQ(Score(0, 0, c.roll), c.value) << c.what;
    }
}

TEST_F(ChoiceTest, QuickModeAfterACaptureValuesEveryBoardMoveAlike) {
    NewBoard(MyGameMode::Quick);
    Put(0, 0, 53);
    Put(0, 1, 14);
    EXPECT_EQ(Score(0, 0, 3), 1000);
    board.seats[0].canEnterHome = true;
    EXPECT_EQ(Score(0, 0, 3), 500);
    EXPECT_EQ(Score(0, 1, 3), 500);
    EXPECT_EQ(Score(0, 2, 6), 300) << "yard rules come first";
    EXPECT_EQ(BotPick(board, 0, 3, 0b0011), MakePawnId(0, 0)) << "the first in pawn order";
}

TEST_F(ChoiceTest, JointWalksHalfTheRollForItsValue) {
    NewBoard(MyGameMode::Master);
    board.seats[0].canEnterHome = true;
    Joint(0, 0, 1, 53);
    EXPECT_EQ(Score(0, 0, 6), 1000);
    EXPECT_EQ(Score(0, 1, 6), 1000);
}

TEST_F(ChoiceTest, BotPrefersHomeToCaptureAndJoiningToCapture) {
    // Pawn 0 can capture; pawn 1 can reach home: home wins though it comes later.
    NewBoard(MyGameMode::Classic);
    Put(0, 0, 15);
    Put(1, 0, IndexOfTrack(1, 17));
    Put(0, 1, 54);
    ASSERT_EQ(MovablePawns(board, 0, 2), 0b0011);
    EXPECT_EQ(BotPick(board, 0, 2, 0b0011), MakePawnId(0, 1));

    // Pawn 0 can capture; pawn 1 can join pawn 2: joining wins.
    NewBoard(MyGameMode::Classic);
    Put(0, 0, 15);
    Put(1, 0, IndexOfTrack(1, 17));
    Put(0, 1, 30);
    Put(0, 2, 32);
    EXPECT_EQ(BotPick(board, 0, 2, MovablePawns(board, 0, 2)), MakePawnId(0, 1));

    // All alike: the first movable in pawn order.
    NewBoard(MyGameMode::Classic);
    Put(0, 1, 20);
    Put(0, 2, 30);
    Put(0, 3, 40);
    EXPECT_EQ(BotPick(board, 0, 1, 0b1110), MakePawnId(0, 1));
    EXPECT_EQ(BotPick(board, 0, 1, 0b1100), MakePawnId(0, 2)) << "only movable pawns count";
}

// Yard pawns and pawns on the board compete in one ranking: the higher value, then pawn order.
TEST_F(ChoiceTest, BotPickRanksYardPawnsWithBoardPawns) {
    const struct {
        const char* what;
        int positions[4];  // -1: in the yard
        int roll;
        uint8_t movable;
        int pick;
    } cases[] = {
        {"six: the yard (300) over a plain move (0)", {14, -1, -1, -1}, 6, 0b0011, 1},
        {"six: onto a star (400) over the yard (300)", {-1, 2, -1, -1}, 6, 0b0011, 1},
        {"six: the yard (300) over leaving the start (-100)", {-1, 0, -1, -1}, 6, 0b0011, 0},
        {"a tie of 0 with a yard pawn first", {-1, 20, -1, -1}, 3, 0b0011, 0},
        {"a tie of 0 with the board pawn first", {20, -1, -1, -1}, 3, 0b0011, 0},
        {"the earliest of several yard pawns", {30, -1, 14, -1}, 6, 0b1111, 1},
        {"only yard pawns movable", {-1, -1, -1, -1}, 6, 0b1100, 2},
    };
    for (const auto& c : cases) {
        NewBoard(MyGameMode::Classic);
        for (int i = 0; i < 4; ++i)
            if (c.positions[i] >= 0) Put(0, i, c.positions[i]);
        EXPECT_EQ(BotPick(board, 0, c.roll, c.movable), MakePawnId(0, c.pick)) << c.what;
    }
}

TEST_F(ChoiceTest, ForcedAndOpenChoices) {
    NewBoard(MyGameMode::Master);
    MoveChoice c = ChooseMove(board, 0, 4);
    EXPECT_EQ(c.kind, ChoiceKind::None);
    EXPECT_EQ(c.count, 0);

    c = ChooseMove(board, 0, 6);
    EXPECT_EQ(c.kind, ChoiceKind::Open) << "a six with all pawns in the yard: the player taps";
    EXPECT_EQ(c.count, 4);
    EXPECT_EQ(c.last, MakePawnId(0, 3));

    Put(0, 0, 20);
    c = ChooseMove(board, 0, 3);
    EXPECT_EQ(c.kind, ChoiceKind::Forced);
    EXPECT_EQ(c.forced, MakePawnId(0, 0));

    // The only movable pieces are a joint: its follower moves, whichever is listed last.
    NewBoard(MyGameMode::Master);
    Joint(0, 2, 1, 20);  // pawn 1 arrives second and leads
    c = ChooseMove(board, 0, 4);
    EXPECT_EQ(c.kind, ChoiceKind::Forced);
    EXPECT_EQ(c.last, MakePawnId(0, 2));
    EXPECT_EQ(c.forced, MakePawnId(0, 2));
    NewBoard(MyGameMode::Master);
    Joint(0, 1, 2, 20);  // pawn 2 leads
    EXPECT_EQ(ChooseMove(board, 0, 4).forced, MakePawnId(0, 1));

    // Two single pawns: a real choice.
    NewBoard(MyGameMode::Classic);
    Put(0, 0, 20);
    Put(0, 3, 30);
    c = ChooseMove(board, 0, 3);
    EXPECT_EQ(c.kind, ChoiceKind::Open);
    EXPECT_EQ(c.movable, 0b1001);
    EXPECT_EQ(c.last, MakePawnId(0, 3));
}

}  // namespace
}  // namespace tumbora::rules
