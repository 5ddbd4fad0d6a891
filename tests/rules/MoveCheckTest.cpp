// The move check: yard and six, exact count to home, the Master lock, joints and blockades, and a
// board that no roll can change.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "RulesFixture.hpp"
#include "rules/MoveCheck.hpp"

namespace tumbora::rules {
namespace {

using testing::IndexOfTrack;
using testing::RulesTest;

class MoveCheckTest : public RulesTest {};

TEST_F(MoveCheckTest, YardPawnsMoveOnASixOnly) {
    NewBoard(MyGameMode::Classic);
    for (int roll = 1; roll <= 6; ++roll) {
        EXPECT_EQ(Can(0, 0, roll), roll == 6) << roll;
        EXPECT_EQ(MovablePawns(board, 0, roll), roll == 6 ? 0xF : 0) << roll;
    }
    // Whatever stands on the start square: a yard pawn always lands there.
    Put(1, 0, IndexOfTrack(1, StartSquare(0)));
    Put(1, 1, IndexOfTrack(1, StartSquare(0)));
    EXPECT_TRUE(Can(0, 0, 6));
}

// With no joint on the board the four pawns of a seat are checked in one go; each pawn's answer
// must be the rule's own: a yard pawn needs a six, a pawn on the board the exact count or less to
// the last square it may reach. Every lane sees every position, next to all kinds of neighbours.
TEST_F(MoveCheckTest, FourPawnsCheckedTogetherAnswerAsEachAlone) {
    const struct {
        MyGameMode mode;
        bool captured;
        int lastReachable;
    } cases[] = {
        {MyGameMode::Classic, false, kHomeIndex},
        {MyGameMode::Quick, false, kHomeIndex},
        {MyGameMode::Master, false, kHomeStretchStart - 1},
        {MyGameMode::Master, true, kHomeIndex},
    };
    constexpr int kPositions = kPathLength + 1;  // -1 (yard) .. 56 (home)
    for (const auto& c : cases) {
        for (int shift = 0; shift < kPositions; ++shift) {
            NewBoard(c.mode);
            board.seats[2].canEnterHome = c.captured;
            int position[kPawnsPerSeat];
            for (int i = 0; i < kPawnsPerSeat; ++i) {
                position[i] = (shift + 17 * i) % kPositions - 1;
                if (position[i] >= 0) Put(2, i, position[i]);
            }
            ASSERT_EQ(board.jointCount, 0);
            for (int roll = 1; roll <= 6; ++roll) {
                unsigned expected = 0;
                for (int i = 0; i < kPawnsPerSeat; ++i) {
                    const bool ok =
                        position[i] < 0 ? roll == 6 : position[i] + roll <= c.lastReachable;
                    expected |= unsigned(ok) << i;
                    EXPECT_EQ(Can(2, i, roll), ok)
                        << "pawn at " << position[i] << ", roll " << roll;
                }
                EXPECT_EQ(MovablePawns(board, 2, roll), expected)
                    << GameModeName(c.mode) << " positions " << position[0] << " " << position[1]
                    << " " << position[2] << " " << position[3] << ", roll " << roll;
            }
        }
    }
}

TEST_F(MoveCheckTest, HomeIsReachedByTheExactCountOnly) {
    for (MyGameMode mode : {MyGameMode::Classic, MyGameMode::Quick}) {
        NewBoard(mode);
        Put(0, 0, kHomeIndex - 3);
        Put(0, 1, kHomeIndex);
        for (int roll = 1; roll <= 6; ++roll) {
            EXPECT_EQ(Can(0, 0, roll), roll <= 3) << roll;
            EXPECT_FALSE(Can(0, 1, roll)) << "a pawn at home never moves";
        }
    }
}

TEST_F(MoveCheckTest, MasterLockOpensWithTheSeatsFirstCapture) {
    NewBoard(MyGameMode::Master);
    Put(0, 0, 48);
    EXPECT_TRUE(Can(0, 0, 2)) << "index 50 is still track";
    EXPECT_FALSE(Can(0, 0, 3)) << "index 51 starts the home stretch";
    EXPECT_FALSE(Can(0, 0, 6));

    // Seat 0 captures seat 1's lone pawn on an unprotected square.
    Put(1, 0, IndexOfTrack(1, 20));
    const ArrivalResult capture = Land(0, 1, IndexOfTrack(0, 20));
    ASSERT_EQ(capture.capturedCount, 1);
    EXPECT_TRUE(board.seats[0].canEnterHome);
    EXPECT_TRUE(Can(0, 0, 3));
    EXPECT_TRUE(Can(0, 0, 6));

    NewBoard(MyGameMode::Classic);
    Put(0, 0, 48);
    EXPECT_TRUE(Can(0, 0, 3)) << "no lock outside Master mode";
}

TEST_F(MoveCheckTest, JointWalksHalfAnEvenRollAndRefusesOddOnes) {
    const struct {
        int roll;
        bool allowed;
        int to;
    } cases[] = {{1, false, 0}, {2, true, 15}, {3, false, 0},
                 {4, true, 16}, {5, false, 0}, {6, true, 17}};
    for (const auto& c : cases) {
        NewBoard(MyGameMode::Master);
        Joint(0, 0, 1, 14);
        ASSERT_EQ(Can(0, 0, c.roll), c.allowed) << c.roll;
        EXPECT_EQ(Can(0, 1, c.roll), c.allowed) << "both pawns of a joint answer alike";
        if (!c.allowed) continue;
        const ArrivalResult r = Play(0, 0, c.roll);
        EXPECT_EQ(Pos(0, 0), c.to);
        EXPECT_EQ(Pos(0, 1), c.to);
        EXPECT_EQ(ListOn(0, c.to).size(), 2u);
        EXPECT_TRUE(ListOn(0, 14).empty());
        EXPECT_TRUE(P(0, 0).InJoint()) << "the joint stays whole on an unprotected square";
        EXPECT_EQ(r.status, ArrivalStatus::Processed);
    }
}

TEST_F(MoveCheckTest, JointsBlockPassingAndLandingOwnJointsToo) {
    NewBoard(MyGameMode::Master);
    Joint(1, 0, 1, IndexOfTrack(1, 14));  // seat 1's joint on track 14
    Put(0, 0, 10);                        // seat 0 single on track 10
    EXPECT_TRUE(Can(0, 0, 3)) << "stops before the joint";
    EXPECT_FALSE(Can(0, 0, 4)) << "a single pawn may not land on a joint";
    EXPECT_FALSE(Can(0, 0, 5)) << "nor pass it";

    Put(3, 0, IndexOfTrack(3, 12));
    EXPECT_FALSE(Can(3, 0, 4)) << "other seats are blocked alike";

    NewBoard(MyGameMode::Master);
    Joint(0, 2, 3, 15);  // seat 0's own joint on track 15
    Put(0, 0, 13);
    EXPECT_TRUE(Can(0, 0, 1));
    EXPECT_FALSE(Can(0, 0, 2)) << "own joints may not be landed on";
    EXPECT_FALSE(Can(0, 0, 3)) << "nor passed";
}

TEST_F(MoveCheckTest, JointLandsExactlyOnAnotherSeatsJointOverBlockadesAndCapturesItWhole) {
    NewBoard(MyGameMode::Master);
    Joint(0, 0, 1, 9);                    // mover: seat 0's joint on track 9
    Joint(3, 0, 1, IndexOfTrack(3, 11));  // a blockade on the way
    Joint(2, 0, 1, IndexOfTrack(2, 12));  // the target
    EXPECT_TRUE(Can(0, 0, 4)) << "landing exactly on seat 3's joint";
    EXPECT_TRUE(Can(0, 0, 6)) << "jumping seat 3's joint onto seat 2's";
    Put(0, 2, 5);
    EXPECT_FALSE(Can(0, 2, 6)) << "a single pawn gets no such pass";

    const ArrivalResult r = Play(0, 0, 6);
    ASSERT_EQ(r.capturedCount, 2);
    for (int i : {0, 1}) {
        EXPECT_TRUE(InYard(2, i));
        EXPECT_FALSE(P(2, i).isOnBoard);
        EXPECT_FALSE(P(2, i).InJoint());
    }
    EXPECT_EQ(ListOn(0, 12).size(), 2u) << "only the mover's joint is left there";
    EXPECT_TRUE(r.extraRoll);
    EXPECT_TRUE(board.seats[0].canEnterHome);
    EXPECT_EQ(board.jointCount, 2) << "the mover's joint and seat 3's blockade";
}

TEST_F(MoveCheckTest, AJointMayNotLandOnItsOwnSeatsJoint) {
    NewBoard(MyGameMode::Master);
    Joint(0, 0, 1, 9);
    Joint(0, 2, 3, 12);
    EXPECT_FALSE(Can(0, 0, 6));
    EXPECT_TRUE(Can(0, 0, 4));
}

// Seat 0 never captured: its joints wait before the locked home stretch, and seat 1's last pawn
// can neither pass them nor land on them.
class FreezeTest : public RulesTest {};

TEST_F(FreezeTest, LockedJointsBeforeHomeCanFreezeTheBoard) {
    NewBoard(MyGameMode::Master, 2);
    Joint(0, 0, 1, 49);
    Joint(0, 2, 3, 50);
    for (int i = 0; i < 3; ++i)
        Put(1, i, kHomeIndex);
    Put(1, 3, IndexOfTrack(2, 48));
    EXPECT_FALSE(AnyMovePossible(board, 0));
    EXPECT_FALSE(AnyMovePossible(board, 1));
    EXPECT_TRUE(BoardFrozen(board, 0));
    board.seats[0].canEnterHome = true;
    EXPECT_TRUE(AnyMovePossible(board, 0));
    EXPECT_FALSE(BoardFrozen(board, 0));
    EXPECT_TRUE(BoardFrozen(board, 1u << 0)) << "a seat out of the game is not asked";
}

// The seats still playing on a frozen board, best first: pawns home, then steps walked, then
// seat order. Positions per seat, -1 for the yard and kHomeIndex for home.
TEST_F(FreezeTest, TheSeatsStillPlayingRankByPawnsHomeThenStepsWalked) {
    constexpr int H = kHomeIndex;
    struct Case {
        const char* name;
        std::array<std::array<int, 4>, 4> positions;
        unsigned out;
        std::vector<int> order;
    } cases[] = {
        {"pawns home first",
         {{{49, 49, 50, 50}, {H, H, H, 10}, {H, 5, 6, 7}, {1, 2, 3, 4}}},
         0,
         {1, 2, 0, 3}},
        {"steps break a tie in pawns home",
         {{{10, 20, -1, -1}, {H, 30, -1, -1}, {H, 31, -1, -1}, {5, 6, 7, 13}}},
         0,
         {2, 1, 3, 0}},
        {"a yard pawn walked nothing, a start pawn none either",
         {{{0, 0, 0, -1}, {-1, -1, -1, -1}, {1, -1, -1, -1}, {0, -1, -1, -1}}},
         0,
         {2, 0, 1, 3}},
        {"seats out are left out",
         {{{49, 49, 50, 50}, {H, H, H, H}, {H, 5, 6, 7}, {1, 2, 3, 4}}},
         1u << 1 | 1u << 3,
         {2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewBoard(MyGameMode::Master, 4);
        for (int s = 0; s < 4; ++s)
            for (int i = 0; i < 4; ++i)
                board.positions[MakePawnId(s, i)] = int8_t(c.positions[s][i]);
        const SeatOrder order = RankUnfinishedSeats(board, c.out);
        EXPECT_EQ(std::vector<int>(order.seats.begin(), order.seats.begin() + order.count),
                  c.order);
    }
}

}  // namespace
}  // namespace tumbora::rules
