// Pawns on a seated board: the square-by-square walk and its timing, the moments the squares'
// lists change, captures, joints, spreading, and what the end of a move asks of the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "LudoSceneFixture.hpp"

namespace tumbora::game::testing {
namespace {

// Drives pawns on built Ludo tables in virtual time and checks what each move leaves behind. A
// typical case clears the fixture's tables, builds and seats a new one, places pawns, sets the
// game's steps and calls MakeMove, then advances the world until a square lists the pawn. Because
// a moving pawn takes its destination index at once, arrival is read from the square's list and
// not from currentPosition. The remaining checks cover captures, joints, spacing on shared
// squares, sounds and whether the turn goes on or ends. Timed waits advance in frames of this
// length, which is why time checks allow a frame or two of slack.
constexpr double kDt = 0.005;

class PawnTest : public LudoSceneTest {
  public:
    // Steps in small frames until `done` holds; the virtual time it took, or -1.
    double TimeUntil(const std::function<bool()>& done, double limit = 5) {
        const double start = world.Now();
        while (world.Now() - start < limit) {
            world.Step(kDt);
            if (done()) return world.Now() - start;
        }
        return -1;
    }
    // Keeps the order of the device's sound log and includes sounds stamped exactly at `since`, so
    // one played in the same frame as the move that started it is still counted.
    static std::vector<engine::PlayedSound> SoundsSince(const LudoTable& t, double since) {
        std::vector<engine::PlayedSound> out;
        for (const auto& s : t.app->device().sounds())
            if (s.time >= since) out.push_back(s);
        return out;
    }
};

TEST_F(PawnTest, AWalkHopsOneSquareEvery013SecondsAndListsThePawnOnlyOnArrival) {
    // Each hop along the path takes 0.13 s, so a roll of 3 from 10 reaches 13 after 0.39 s.
    // Leaving the yard is different: a 6 buys a single hop to index 0, which takes 0.25 s.
    struct Case {
        int from;  // -1: the yard
        int roll;
        double seconds;
        int to;
        int hops;
    } cases[] = {
        {10, 1, 0.13, 11, 1}, {10, 3, 0.39, 13, 3}, {14, 6, 0.78, 20, 6}, {-1, 6, 0.25, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.from) + " by " + std::to_string(c.roll));
        tables.clear();
        LudoTable& t = BuildWithBot();
        LudoPawnController& pawn = t.Pawn(0, 1);
        // A start of -1 places nothing, which leaves the pawn in the yard where the new table put
        // it.
        if (c.from >= 0) t.Place(0, 1, c.from);
        const double started = t.app->time();
        {
            auto as = As(t);
            // MakeMove reads its distance from the game and takes no argument, so steps has to be
            // set first.
            t.game->steps = c.roll;
            pawn.MakeMove();
            // Off its square at once, holding the destination, and listed nowhere while it walks.
            EXPECT_EQ(pawn.currentPosition, c.to);
            EXPECT_TRUE(pawn.isOnBoard);
            if (c.from >= 0) {
                EXPECT_FALSE(t.Lists(0, c.from, pawn));
            }
            // The pawn is drawn 1.2 times its size while it walks; after the arrival the scale
            // must be back at its initial value.
            EXPECT_FLOAT_EQ(pawn.transform().localScale.x, 1.2f * pawn.initScale.x);
        }
        EXPECT_TRUE(MirrorsCore(t));
        const double took = TimeUntil([&] { return t.Lists(0, c.to, pawn); });
        EXPECT_GE(took, c.seconds - 1e-9);
        // Time passes in whole frames, so an arrival may be seen slightly late but must not be
        // seen early.
        EXPECT_LT(took, c.seconds + 2 * kDt);
        EXPECT_TRUE(MirrorsCore(t));
        EXPECT_NEAR(pawn.transform().localScale.x, pawn.initScale.x, 1e-6);
        const engine::Vec2 square = pawn.PositionOf(t.SquareAt(0, c.to).gameObject());
        EXPECT_NEAR(pawn.transform().anchoredPosition.x, square.x, 1e-3);
        EXPECT_NEAR(pawn.transform().anchoredPosition.y, square.y, 1e-3);
        // One step sound per hop, in turn, each when its hop begins.
        std::vector<engine::PlayedSound> steps;
        for (const auto& s : SoundsSince(t, started))
            if (s.clip.rfind("Sounds/step", 0) == 0) steps.push_back(s);
        ASSERT_EQ(int(steps.size()), c.hops);
        for (int k = 0; k < c.hops; ++k) {
            // Three clips take turns: six hops play 0, 1, 2, 0, 1, 2.
            EXPECT_EQ(steps[k].clip, "Sounds/step_" + std::to_string(k % 3));
            EXPECT_NEAR(steps[k].time - started, k * 0.13, kDt + 1e-9);
        }
        // The counter runs on without wrapping, so it stands at 6 after six hops; the remainder by
        // 3 picks the clip.
        EXPECT_EQ(pawn.currentAudioSource, c.hops);
    }
}

TEST_F(PawnTest, AStepSoundCarriesOnFromTheLastMove) {
    LudoTable& t = BuildWithBot();
    LudoPawnController& pawn = t.Pawn(0, 0);
    t.Place(0, 0, 10);
    {
        auto as = As(t);
        pawn.currentAudioSource = 4;  // 4 mod 3 sounds: the second sound comes next
        t.game->steps = 2;
        pawn.MakeMove();
    }
    // No frame has run since MakeMove, so this is still the time of the move and the first hop's
    // sound falls inside the window.
    const double started = t.app->time();
    Run(0.5);
    std::vector<std::string> clips;
    for (const auto& s : SoundsSince(t, started))
        if (s.clip.rfind("Sounds/step", 0) == 0) clips.push_back(s.clip);
    // The counter goes through 4 and 5 during the two hops, and their remainders by 3 are 1 and 2.
    EXPECT_EQ(clips, (std::vector<std::string>{"Sounds/step_1", "Sounds/step_2"}));
}

// Seat 0 walks place 0's path, seat 1 (facing) place 2's: seat 0's index 30 is seat 1's 4.
TEST_F(PawnTest, ACaptureSendsTheLonePawnBackToItsYardAndEarnsAnotherRoll) {
    // Every case lands on seat 0's index 30, where seat 1's pawns stand at their own index 4. A
    // single pawn gets there from 27 with a 3; a joint needs a 6, since it walks half the roll.
    struct Case {
        const char* name;
        MyGameMode mode;
        int opponents;  // seat 1 pawns on the target square
        bool joint;     // seat 0 moves a joint of two pawns
        int captured;
    } cases[] = {{"classic lone pawn", MyGameMode::Classic, 1, false, 1},
                 {"classic pair protects itself", MyGameMode::Classic, 2, false, 0},
                 {"quick lone pawn", MyGameMode::Quick, 1, false, 1},
                 {"master joint onto a joint", MyGameMode::Master, 2, true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tables.clear();
        LudoTable& t = BuildWithBot(c.mode);
        for (int i = 0; i < c.opponents; ++i)
            t.Place(1, i, 4);
        t.Place(0, 0, 27);
        // The pawn placed second leads the joint, so pawn 0, which makes the move below, is the
        // follower.
        if (c.joint) t.Place(0, 1, 27);
        const engine::Vec2 yard = t.Pawn(1, 0).initPosition;
        {
            auto as = As(t);
            ASSERT_TRUE(t.Pawn(0, 0).CheckIfCanMoveForAutoRollDice(c.joint ? 6 : 3));
            t.game->steps = c.joint ? 6 : 3;
            t.Pawn(0, 0).MakeMove();
        }
        const double arrived = TimeUntil([&] { return t.Lists(0, 30, t.Pawn(0, 0)); });
        // The pawn that was moved arrives last, so once it is listed its joint partner is on the
        // square too. A timeout gives -1 and stops the test here.
        ASSERT_GT(arrived, 0);
        // At the arrival the captured pawns are off the square and in the yard in the core.
        const size_t stays = c.captured ? size_t(c.joint ? 2 : 1) : size_t(c.opponents + 1);
        // A capture leaves only the movers, one pawn or the two of a joint. The protected classic
        // pair stays and is joined by the newcomer, which makes three.
        EXPECT_EQ(t.SquareAt(0, 30).pawns.size(), stays);
        EXPECT_EQ(t.Pawn(1, 0).currentPosition, c.captured ? -1 : 4);
        EXPECT_TRUE(MirrorsCore(t));
        // The core already has the captured pawns in the yard; this gives their pictures time to
        // travel there before the positions are compared.
        Run(0.3);
        for (int i = 0; i < c.captured; ++i) {
            EXPECT_EQ(t.Pawn(1, i).transform().anchoredPosition, t.Pawn(1, i).initPosition);
            EXPECT_FALSE(t.Pawn(1, i).isOnBoard);
        }
        if (c.captured) {
            EXPECT_EQ(t.Pawn(1, 0).transform().anchoredPosition, yard);
        }
        const auto& played = t.Pawn(1, 0).killedPawnSound->played();
        EXPECT_EQ(played.size(), size_t(c.captured ? 1 : 0));
        auto as = As(t);
        // A capture is also what sets canEnterHome for the capturing seat; landing beside the
        // protected pair leaves it unset.
        EXPECT_EQ(t.gm().playerObjects[0]->canEnterHome, c.captured > 0);
        // A capture gives the local player another roll; otherwise the turn ends after 1 s.
        EXPECT_EQ(t.dice[0]->button->interactable, c.captured > 0);
        // Together with the 0.3 s above this passes the one second after which a turn without a
        // capture ends.
        Run(1);
        EXPECT_EQ(t.table->finishTurns.size(), size_t(c.captured ? 0 : 1));
    }
}

TEST_F(PawnTest, AJointWalksHalfTheRollAsOneAndSplitsOnAProtectedSquare) {
    // The destination is the start plus half the roll: 27 by 4 gives 29, 30 by 6 gives 33. Only 34
    // is protected here, so 32 by 4 is the case that splits.
    struct Case {
        int from, roll, to;
        bool jointAfter;
    } cases[] = {{27, 4, 29, true}, {27, 2, 28, true}, {30, 6, 33, true}, {32, 4, 34, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("joint from " + std::to_string(c.from) + " by " + std::to_string(c.roll));
        tables.clear();
        LudoTable& t = BuildWithBot(MyGameMode::Master);
        t.Place(0, 2, c.from);
        t.Place(0, 3, c.from);
        LudoPawnController &leader = t.Pawn(0, 3), &follower = t.Pawn(0, 2);
        ASSERT_TRUE(leader.mainInJoint);
        ASSERT_EQ(follower.pawnInJoint.get(), &leader);
        EXPECT_TRUE(follower.pawnTopMultiple->gameObject().activeSelf());
        {
            auto as = As(t);
            // All rolls in the table are even, so adding one gives an odd roll, which a joint
            // cannot halve.
            EXPECT_FALSE(follower.CheckIfCanMoveForAutoRollDice(c.roll + 1));  // odd rolls refused
            t.game->steps = c.roll;
            follower.MakeMove();
            // The follower is the pawn told to move, yet the halved steps and the new index apply
            // to both pawns.
            EXPECT_EQ(t.game->steps, c.roll / 2);
            EXPECT_EQ(leader.currentPosition, c.to);
            EXPECT_EQ(follower.currentPosition, c.to);
        }
        const double took = TimeUntil([&] { return t.Lists(0, c.to, leader); });
        EXPECT_NEAR(took, (c.to - c.from) * 0.13, 2 * kDt);
        // The wait above ended on the leader's arrival; the follower may need a few more frames to
        // be listed.
        Run(0.05);
        EXPECT_TRUE(t.Lists(0, c.to, follower));
        EXPECT_EQ(leader.pawnInJoint.get() != nullptr, c.jointAfter);
        // The two tops swap roles: a pawn on its own shows pawnTop, while a joint shows the
        // follower's pawnTopMultiple.
        EXPECT_EQ(leader.pawnTop->gameObject().activeSelf(), !c.jointAfter);
        EXPECT_EQ(follower.pawnTopMultiple->gameObject().activeSelf(), c.jointAfter);
        EXPECT_TRUE(MirrorsCore(t));
        // One arrival for the two pawns: the turn ends once.
        Run(1.1);
        EXPECT_EQ(t.table->finishTurns.size(), 1u);
    }
}

// A joint that splits on a protected square leaves its two pawns side by side, whichever of
// them arrives last: the walk tapped (the follower when the turn controller or a bot moves the
// joint), or both settled at once as at a hand-over, in pawn order.
TEST_F(PawnTest, ASplitJointStandsSideBySideWhicheverPawnArrivesLast) {
    // Pawn indices matter because settling goes in pawn order: with leader 2 and follower 3 the
    // leader settles first, and with 3 and 2 the follower does.
    struct Case {
        const char* name;
        int leader, follower;  // pawn indices: the one placed second leads
        bool tapFollower;
        bool settle;  // the walks settled part way, in pawn order
    } cases[] = {{"the follower moved, arriving last", 2, 3, true, false},
                 {"the leader moved, arriving last", 3, 2, false, false},
                 {"settled, the leader first", 2, 3, true, true},
                 {"settled, the follower first", 3, 2, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tables.clear();
        LudoTable& t = BuildWithBot(MyGameMode::Master);
        // The follower goes down first, because the second pawn placed on a square becomes the
        // leader.
        t.Place(0, c.follower, 32);
        t.Place(0, c.leader, 32);
        LudoPawnController &leader = t.Pawn(0, c.leader), &follower = t.Pawn(0, c.follower);
        ASSERT_TRUE(leader.mainInJoint);
        ASSERT_EQ(follower.pawnInJoint.get(), &leader);
        {
            auto as = As(t);
            t.game->steps = 4;
            (c.tapFollower ? follower : leader).MakeMove();
        }
        // Shorter than one 0.13 s hop, so both pawns are still on their way when the walks are
        // settled.
        Run(0.05);
        if (c.settle) {
            auto as = As(t);
            t.game->SettleWalks();
        }
        // Covers the rest of the two-hop walk, 0.26 s in all, and the time the pawns need to move
        // apart.
        Run(0.5);
        ASSERT_TRUE(t.Lists(0, 34, leader));
        ASSERT_TRUE(t.Lists(0, 34, follower));
        ASSERT_FALSE(leader.pawnInJoint);
        const engine::Vec2 centre = leader.PositionOf(t.SquareAt(0, 34).gameObject());
        std::vector<float> xs;
        for (const LudoPawnController* pawn : {&leader, &follower}) {
            xs.push_back(pawn->transform().anchoredPosition.x - centre.x);
            EXPECT_NEAR(pawn->transform().anchoredPosition.y, centre.y, 1e-3);
            EXPECT_NEAR(pawn->transform().localScale.x, 0.95f * pawn->initScale.x, 1e-5);
        }
        // Either pawn may stand on the left, so the offsets are sorted and only the pair of places
        // is compared.
        std::sort(xs.begin(), xs.end());
        EXPECT_NEAR(xs[0], -5, 1e-3);
        EXPECT_NEAR(xs[1], 5, 1e-3);
        EXPECT_TRUE(MirrorsCore(t));
    }
}

TEST_F(PawnTest, TheEndOfAMoveGivesAnotherRollOrEndsTheTurnAfterOneSecond) {
    // At most one of extraRoll, turnEnds and finished holds in a row. A replayed move of another
    // human has none of them, because this device does not decide that player's turn.
    struct Case {
        const char* name;
        MyGameMode mode;
        int from, roll;
        bool local;  // the local player's move (else another human's, replayed)
        bool extraRoll, turnEnds, finished;
    } cases[] = {
        {"plain move", MyGameMode::Classic, 10, 3, true, false, true, false},
        {"reaching home", MyGameMode::Classic, 53, 3, true, true, false, false},
        {"the last pawn home in quick mode", MyGameMode::Quick, 53, 3, true, false, false, true},
        {"another human's move", MyGameMode::Classic, 10, 3, false, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tables.clear();
        LudoTable& t = Build(c.mode);
        SeatPlayers(t, {"alice", "bob"}, 0, MyGameType::Private, c.local ? 0 : 1);
        const int seat = c.local ? 0 : 1;
        t.Place(seat, 0, c.from);
        {
            auto as = As(t);
            t.gm().diceShot = false;
            t.game->steps = c.roll;
            if (c.local)
                t.Pawn(seat, 0).MakeMove();
            else
                t.Pawn(seat, 0).MakeMovePC();
        }
        // Setting up the table may already have restarted the timer, so only an increase from here
        // on counts.
        const int restartsBefore = t.table->restarts;
        // Stops just after the arrival, for example at 0.41 s for a walk of 0.39 s, so the results
        // of landing are seen before the one-second delay is over.
        Run(c.roll * 0.13 + 0.02);
        EXPECT_TRUE(t.Lists(seat, c.from + c.roll, t.Pawn(seat, 0)));
        EXPECT_EQ(t.dice[0]->button->interactable, c.extraRoll);
        EXPECT_EQ(t.table->finishedSeats.size(), size_t(c.finished ? 1 : 0));
        EXPECT_EQ(t.table->restarts > restartsBefore, c.extraRoll || !c.local);
        const bool home = c.from + c.roll == rules::kHomeIndex;
        EXPECT_EQ(t.Pawn(seat, 0).inHomeSound->played().size(), size_t(home ? 1 : 0));
        // Only the local player's move adds to the seat's count of finished pawns.
        EXPECT_EQ(t.gm().playerObjects[seat]->finishedPawns, home && c.local ? 1 : 0);
        // This reaches about 0.99 s after the arrival, when the turn must still be open; the next
        // 0.05 s crosses the one-second mark.
        Run(0.97);
        EXPECT_TRUE(t.table->finishTurns.empty());
        Run(0.05);
        EXPECT_EQ(t.table->finishTurns.size(), size_t(c.turnEnds ? 1 : 0));
    }
}

TEST_F(PawnTest, PawnsSharingASquareStandSideBySideTheLocalOnesRightmost) {
    // Seat 1 holds a protected pair in Classic mode; a local pawn joins them.
    LudoTable& t = BuildWithBot();
    t.Place(1, 0, 4);
    t.Place(1, 1, 4);
    t.Place(0, 0, 27);
    {
        auto as = As(t);
        t.game->steps = 3;
        t.Pawn(0, 0).MakeMove();
    }
    Run(0.5);
    ASSERT_EQ(t.SquareAt(0, 30).pawns.size(), 3u);
    const engine::Vec2 centre = t.Pawn(0, 0).PositionOf(t.SquareAt(0, 30).gameObject());
    // Expected order from left to right: seat 1's pawn 1, its pawn 0, then the local pawn.
    const LudoPawnController* order[] = {&t.Pawn(1, 1), &t.Pawn(1, 0), &t.Pawn(0, 0)};
    // Three pawns stand 20/3 apart at 0.9 of their size, against 10 apart at 0.95 for two, so a
    // fuller square packs them closer and smaller.
    const float x[] = {-20.0f / 3, 0, 20.0f / 3};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(order[i]->transform().anchoredPosition.x - centre.x, x[i], 1e-3);
        EXPECT_NEAR(order[i]->transform().anchoredPosition.y, centre.y, 1e-3);
        EXPECT_NEAR(order[i]->transform().localScale.x, 0.9f * order[i]->initScale.x, 1e-5);
    }
    // Drawn in that order: the local pawn on top.
    EXPECT_LT(order[0]->gameObject().GetSiblingIndex(), order[1]->gameObject().GetSiblingIndex());
    EXPECT_LT(order[1]->gameObject().GetSiblingIndex(), order[2]->gameObject().GetSiblingIndex());
}

TEST_F(PawnTest, SendingAPawnHomeTakesItAndItsJointPartnerOffTheirSquare) {
    LudoTable& t = BuildWithBot(MyGameMode::Master);
    t.Place(1, 2, 10);
    t.Place(1, 3, 10);
    ASSERT_EQ(t.SquareAt(1, 10).pawns.size(), 2u);
    {
        auto as = As(t);
        // Only pawn 2 is sent back; pawn 3 has to follow because the two form a joint. The square
        // and the indices change within the call, while the pictures need the run further down.
        t.Pawn(1, 2).GoToInitPosition(false);
    }
    EXPECT_TRUE(t.SquareAt(1, 10).pawns.empty());
    EXPECT_EQ(t.Pawn(1, 3).currentPosition, -1);
    EXPECT_FALSE(t.Pawn(1, 3).pawnInJoint);
    EXPECT_TRUE(MirrorsCore(t));
    Run(0.3);
    EXPECT_EQ(t.Pawn(1, 3).transform().anchoredPosition, t.Pawn(1, 3).initPosition);
    EXPECT_EQ(t.Pawn(1, 2).transform().anchoredPosition, t.Pawn(1, 2).initPosition);
}

TEST_F(PawnTest, APawnIsTappableOnlyWhileHighlightedAndNeverForABot) {
    LudoTable& t = BuildWithBot();
    LudoPawnController& pawn = t.Pawn(0, 0);
    auto as = As(t);
    EXPECT_FALSE(pawn.button->Click());
    pawn.Highlight(true);
    EXPECT_TRUE(pawn.highlight->activeSelf());
    EXPECT_TRUE(pawn.button->interactable);
    pawn.Highlight(false);
    EXPECT_FALSE(pawn.highlight->activeSelf());
    // Makes it the bot's own turn first, so the refused highlight is not merely that of a seat
    // waiting for its turn.
    t.gm().currentPlayer = t.gm().playerObjects[1];
    t.Pawn(1, 0).Highlight(true);
    EXPECT_FALSE(t.Pawn(1, 0).button->interactable);
    EXPECT_FALSE(t.Pawn(1, 0).highlight->activeSelf());
}

}  // namespace
}  // namespace tumbora::game::testing
