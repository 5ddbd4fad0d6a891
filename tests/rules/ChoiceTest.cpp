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
