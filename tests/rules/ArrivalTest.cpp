// Starting and finishing moves: captures, pair protection, protected squares, joints, home.
#include <gtest/gtest.h>

#include "RulesFixture.hpp"
#include "rules/Choice.hpp"

namespace tumbora::rules {
namespace {

using testing::IndexOfTrack;
using testing::RulesTest;

// Puts pawns on a fresh board by hand, runs a move, then checks the result record together with
// the board left behind. A move has two halves: StartMove takes the pawn off its square and sets
// its destination, and Arrive later lists it there and settles captures, joints and home. Some
// tests call the halves separately to look at the state in between, while the others use the
// fixture's Play or Land for a whole move or just its landing. Positions are indexes on a seat's
// own path, so a shared square has to be converted with IndexOfTrack before another seat's pawn is
// put on it.
class ArrivalTest : public RulesTest {};

// Place 0's path starts at track square 0, so for seat 0 this number serves as square and path
// index alike. A seat at place 1 starts 13 squares later and meets the same square at its index 7.
constexpr int kOpen = 20;  // an unprotected track square
constexpr int kStar = 8;   // place 0's star, protected

// Position and square list disagree on purpose during a walk: the position already names the
// destination while neither square lists the pawn. Code that looks for pawns through the lists
// does not see a walking one.
TEST_F(ArrivalTest, AWalkingPawnIsOnNoSquareAndHoldsItsDestination) {
    NewBoard(MyGameMode::Classic);
    Put(0, 0, 10);
    const MoveStart start = StartMove(board, MakePawnId(0, 0), 4);
    EXPECT_EQ(start.from, 10);
    EXPECT_EQ(start.to, 14);
    EXPECT_EQ(start.squares, 4);
    EXPECT_EQ(Pos(0, 0), 14);
    EXPECT_TRUE(ListOn(0, 10).empty());
    EXPECT_TRUE(ListOn(0, 14).empty()) << "listed only when it arrives";
    // Another seat's move is scored while the pawn is between squares, so scoring has to cope with
    // a position that no list backs up.
    EXPECT_EQ(GetMoveScore(board, MakePawnId(1, 0), 6), 300);
    Arrive(board, MakePawnId(0, 0), true);
    EXPECT_EQ(ListOn(0, 14), std::vector<PawnId>{MakePawnId(0, 0)});

    // From the yard at -1 to the start at 0 is one square, so the rest of the six is not walked.
    const MoveStart out = StartMove(board, MakePawnId(0, 1), 6);
    EXPECT_TRUE(out.fromYard);
    EXPECT_EQ(out.squares, 1);
    EXPECT_EQ(Pos(0, 1), 0) << "a six takes a yard pawn to the start only";
    EXPECT_TRUE(P(0, 1).isOnBoard);
}

TEST_F(ArrivalTest, ALonePawnIsCapturedAndTheMoverRollsAgain) {
    for (MyGameMode mode : {MyGameMode::Classic, MyGameMode::Quick, MyGameMode::Master}) {
        NewBoard(mode);
        Put(1, 0, IndexOfTrack(1, kOpen));
        Put(0, 0, kOpen - 3);
        const ArrivalResult r = Play(0, 0, 3);
        ASSERT_EQ(r.capturedCount, 1);
        EXPECT_EQ(r.captured[0], MakePawnId(1, 0));
        EXPECT_TRUE(r.extraRoll);
        EXPECT_TRUE(InYard(1, 0));
        EXPECT_FALSE(P(1, 0).isOnBoard);
        // The capture grants the right to enter home in each of the three modes, even in Quick,
        // where SetUpBoard leaves the lock off.
        EXPECT_TRUE(board.seats[0].canEnterHome);
        EXPECT_FALSE(board.seats[1].canEnterHome);
        EXPECT_EQ(ListOn(0, kOpen), std::vector<PawnId>{MakePawnId(0, 0)});
    }
}

// Protection depends on how many pawns of one seat stand on the square, not on how many pawns
// stand there in total.
TEST_F(ArrivalTest, InClassicAPairProtectsItselfAndOnlyALonePawnBesideItIsTaken) {
    NewBoard(MyGameMode::Classic);
    Put(1, 0, IndexOfTrack(1, kOpen));
    Put(1, 1, IndexOfTrack(1, kOpen));
    ArrivalResult r = Land(0, 0, kOpen);
    EXPECT_EQ(r.capturedCount, 0);
    EXPECT_FALSE(r.extraRoll);
    EXPECT_EQ(ListOn(0, kOpen).size(), 3u) << "the mover shares the square with the pair";

    // Four seats: a pair of seat 1 and a lone pawn of seat 2; seat 3 lands.
    NewBoard(MyGameMode::Classic);
    // The lone pawn is put between the two of the pair, so the pair must be found by seat and not
    // by neighbouring entries in the list.
    Put(1, 0, IndexOfTrack(1, kOpen));
    Put(2, 0, IndexOfTrack(2, kOpen));
    Put(1, 1, IndexOfTrack(1, kOpen));
    r = Land(3, 0, IndexOfTrack(3, kOpen));
    ASSERT_EQ(r.capturedCount, 1);
    EXPECT_EQ(r.captured[0], MakePawnId(2, 0));
    // Taking the middle pawn out keeps the others in order, and the mover is listed last.
    EXPECT_EQ(ListOn(3, IndexOfTrack(3, kOpen)),
              (std::vector<PawnId>{MakePawnId(1, 0), MakePawnId(1, 1), MakePawnId(3, 0)}));
}

TEST_F(ArrivalTest, ProtectedSquaresAllowNoCaptureAndSplitJoints) {
    NewBoard(MyGameMode::Master);
    Put(1, 0, IndexOfTrack(1, kStar));
    // A joint walks half the roll: from index 5 a six takes it 3 squares, exactly onto the star at
    // 8.
    Joint(0, 0, 1, kStar - 3);
    const ArrivalResult r = Play(0, 1, 6);
    EXPECT_EQ(r.capturedCount, 0);
    EXPECT_TRUE(r.jointSplit);
    EXPECT_FALSE(r.extraRoll);
    EXPECT_TRUE(r.respread);
    EXPECT_FALSE(P(0, 0).InJoint());
    EXPECT_FALSE(P(0, 1).InJoint());
    EXPECT_EQ(board.jointCount, 0);
    // The opponent's pawn and both former partners stay listed, now as three separate pieces.
    EXPECT_EQ(ListOn(0, kStar).size(), 3u);

    // Nor does a pair form a joint there.
    NewBoard(MyGameMode::Master);
    Put(0, 0, kStar);
    EXPECT_FALSE(Land(0, 1, kStar).jointFormed);
}

TEST_F(ArrivalTest, TwoPawnsOfASeatFormAJointInMasterOnly) {
    for (MyGameMode mode : {MyGameMode::Classic, MyGameMode::Master}) {
        NewBoard(mode);
        Put(0, 0, kOpen);
        const ArrivalResult r = Land(0, 1, kOpen);
        const bool master = mode == MyGameMode::Master;
        EXPECT_EQ(r.jointFormed, master);
        EXPECT_EQ(r.respread, !master) << "a joint is drawn as one piece";
        if (!master) continue;
        EXPECT_EQ(r.jointPartner, MakePawnId(0, 0));
        // The leader matters later: when a joint lands, only the leader's arrival is processed.
        // The links are set on both pawns, so either one finds the other.
        EXPECT_TRUE(P(0, 1).mainInJoint) << "the later arrival leads";
        EXPECT_FALSE(P(0, 0).mainInJoint);
        EXPECT_EQ(P(0, 0).pawnInJoint, MakePawnId(0, 1));
        EXPECT_EQ(P(0, 1).pawnInJoint, MakePawnId(0, 0));
    }
}

// Both pawns of a joint report their landing, in no fixed order, yet captures must happen once. A
// follower landing first gets LedByPartner and leaves the work to the leader. A leader landing
// first lists both pawns, so the follower then finds itself AlreadyListed.
TEST_F(ArrivalTest, EitherPawnOfAJointMayLandFirstAndTheArrivalHappensOnce) {
    for (bool followerFirst : {true, false}) {
        NewBoard(MyGameMode::Master);
        Joint(0, 0, 1, kOpen);  // pawn 1 leads
        Put(1, 0, IndexOfTrack(1, kOpen + 2));
        // The follower is the pawn named here, and its partner moves along. The roll of 4 is
        // halved, so both go from 20 to 22, where the opponent stands.
        const MoveStart start = StartMove(board, MakePawnId(0, 0), 4);
        EXPECT_EQ(start.partner, MakePawnId(0, 1));
        const PawnId follower = MakePawnId(0, 0), leader = MakePawnId(0, 1);
        const PawnId first = followerFirst ? follower : leader;
        const PawnId second = followerFirst ? leader : follower;
        const ArrivalResult a = Arrive(board, first, true);
        const ArrivalResult b = Arrive(board, second, true);
        const ArrivalResult& led = followerFirst ? b : a;
        EXPECT_EQ((followerFirst ? a : b).status,
                  followerFirst ? ArrivalStatus::LedByPartner : ArrivalStatus::AlreadyListed);
        EXPECT_EQ(led.status, ArrivalStatus::Processed);
        EXPECT_EQ(led.capturedCount, 1);
        // The follower is listed before the leader whichever of them landed first.
        EXPECT_EQ(ListOn(0, kOpen + 2), (std::vector<PawnId>{follower, leader}));
    }
}

TEST_F(ArrivalTest, ACapturedPawnThatWasWalkingNeedsNoArrival) {
    NewBoard(MyGameMode::Classic);
    Put(0, 0, 10);
    StartMove(board, MakePawnId(0, 0), 2);
    // The pawn is sent back in the middle of its walk, so its pending arrival must not list it at
    // the old destination.
    SendToYard(board, MakePawnId(0, 0));
    EXPECT_EQ(Arrive(board, MakePawnId(0, 0), true).status, ArrivalStatus::InYard);
}

TEST_F(ArrivalTest, HomeCountsAndFinishesPerMode) {
    const struct {
        MyGameMode mode;
        int alreadyHome;
        bool finishes;
    } cases[] = {{MyGameMode::Classic, 0, false},
                 {MyGameMode::Classic, 3, true},
                 {MyGameMode::Quick, 0, true},
                 {MyGameMode::Master, 2, false},
                 {MyGameMode::Master, 3, true}};
    for (const auto& c : cases) {
        NewBoard(c.mode);
        // Without this right Master's lock would keep the pawn out of home, since no capture has
        // been made.
        board.seats[0].canEnterHome = true;
        for (int i = 0; i < c.alreadyHome; ++i)
            Put(0, 1 + i, kHomeIndex);
        // Put bypasses Arrive, which does the counting, so the count is set by hand to match the
        // pawns already home.
        board.seats[0].finishedPawns = uint8_t(c.alreadyHome);
        Put(0, 0, kHomeIndex - 2);
        const ArrivalResult r = Play(0, 0, 2);
        EXPECT_TRUE(r.reachedHome);
        EXPECT_TRUE(r.homeCounted);
        // With three home before, the fourth finishes the seat in Classic and Master, while Quick
        // finishes with the first.
        EXPECT_EQ(board.seats[0].finishedPawns, c.alreadyHome + 1);
        EXPECT_EQ(r.seatFinished, c.finishes) << GameModeName(c.mode) << c.alreadyHome;
        EXPECT_EQ(r.extraRoll, !c.finishes) << "home earns another roll unless the seat is done";
    }
}

// With countHome false the pawn still reaches home, but the seat's count stays as it was. One pawn
// would finish a Quick seat, yet neither the finish nor the extra roll is reported, because both
// follow from the counting.
TEST_F(ArrivalTest, AReplayedHomeArrivalIsNotCountedHere) {
    NewBoard(MyGameMode::Quick);
    Put(0, 0, kHomeIndex - 1);
    const ArrivalResult r = Play(0, 0, 1, /*countHome=*/false);
    EXPECT_TRUE(r.reachedHome);
    EXPECT_FALSE(r.homeCounted);
    EXPECT_FALSE(r.seatFinished);
    EXPECT_FALSE(r.extraRoll);
    EXPECT_EQ(board.seats[0].finishedPawns, 0);
}

// A joint reaching home brings two pawns home, and home never turns into a blockade: otherwise
// the seat's other pawns could never get in and the game could not end.
TEST_F(ArrivalTest, AJointReachingHomeCountsTwoAndKeepsHomeOpen) {
    NewBoard(MyGameMode::Master);
    board.seats[0].canEnterHome = true;
    Joint(0, 0, 1, kHomeIndex - 3);  // in the home column, where joints may stand
    // A six moves the joint 3 squares, which is exactly the distance to home.
    const ArrivalResult r = Play(0, 1, 6);
    EXPECT_TRUE(r.reachedHome);
    EXPECT_TRUE(r.jointSplit);
    // A single arrival adds two here, one for each partner, and the seat still lacks two pawns.
    EXPECT_EQ(board.seats[0].finishedPawns, 2);
    EXPECT_FALSE(r.seatFinished);
    EXPECT_EQ(board.jointCount, 0);

    // Two pawns of the seat already stand on home. They no longer form a joint, so this third one
    // may enter with an exact roll of 1.
    Put(0, 2, kHomeIndex - 1);
    EXPECT_TRUE(Can(0, 2, 1));
    Play(0, 2, 1);
    Put(0, 3, kHomeIndex - 2);
    const ArrivalResult last = Play(0, 3, 2);
    EXPECT_EQ(board.seats[0].finishedPawns, 4);
    EXPECT_TRUE(last.seatFinished);
}

}  // namespace
}  // namespace tumbora::rules
