// Two players' devices in one room of the simulation world: every roll and move made on one is
// replayed on the other, at private and at public tables, so both boards stay the same.
#include <gtest/gtest.h>

#include "LudoSceneFixture.hpp"

namespace tumbora::game::testing {
namespace {

class ReplayTest : public LudoSceneTest {
  public:
    // Alice and Bob in one room, each device with its scene seated from its own side.
    void SetUpTable(MyGameType type, const std::string& room,
                    MyGameMode mode = MyGameMode::Classic) {
        const std::string first = "alice" + room, second = "bob" + room;
        sim::testing::Phone& alice = SignIn(first);
        sim::testing::Phone& bob = SignIn(second);
        CreateAndWait(alice, room, Options(2));
        JoinAndWait(bob, room);
        a = &BuildOn(*alice.device, mode);
        b = &BuildOn(*bob.device, mode);
        SeatPlayers(*a, {first, second}, 0, type);
        SeatPlayers(*b, {first, second}, 1, type);
        for (LudoTable* t : {a, b})
            t->table->passTurns = true;
    }
    // What a player does who always acts at once: roll when the die is offered, tap the first
    // highlighted pawn.
    static void Play(LudoTable& t) {
        auto as = As(t);
        if (t.dice[0]->button->interactable) {
            t.dice[0]->button->Click();
            return;
        }
        for (int i = 0; i < 4; ++i)
            if (t.Pawn(t.gm().myPlayerIndex, i).button->Click()) return;
    }
    static bool Quiet(const LudoTable& t) {
        for (int s = 0; s < 2; ++s)
            for (int i = 0; i < 4; ++i)
                if (t.Pawn(s, i).walking()) return false;
        return true;
    }
    static ::testing::AssertionResult SameBoard(const LudoTable& x, const LudoTable& y) {
        for (int s = 0; s < 2; ++s)
            for (int i = 0; i < 4; ++i)
                if (x.Pawn(s, i).currentPosition != y.Pawn(s, i).currentPosition)
                    return ::testing::AssertionFailure()
                           << "pawn " << i << " of seat " << s << ": "
                           << x.Pawn(s, i).currentPosition << " against "
                           << y.Pawn(s, i).currentPosition;
        return ::testing::AssertionSuccess();
    }

    LudoTable* a = nullptr;
    LudoTable* b = nullptr;
};

TEST_F(ReplayTest, RollsAndMovesAreReplayedSoBothBoardsStayTheSameAtEveryTableType) {
    for (MyGameType type : {MyGameType::Private, MyGameType::TwoPlayer}) {
        SCOPED_TRACE(EnumName(type));
        tables.clear();
        SetUpTable(type, type == MyGameType::Private ? "1234" : "5678");
        {
            auto as = As(*a);
            a->table->StartTurn();
        }
        {
            auto as = As(*b);
            b->table->StartTurn();
        }
        int comparisons = 0, rollsShownOnB = 0;
        bool bWasRolling = false;
        const double start = world.Now();
        while (world.Now() - start < 240) {
            world.Step();
            Play(*a);
            Play(*b);
            // Alice's die is at Bob's place 2: each of her rolls animates there too.
            const bool rolling = b->Dice(0).diceAnim->activeSelf();
            rollsShownOnB += rolling && !bWasRolling;
            bWasRolling = rolling;
            if (Quiet(*a) && Quiet(*b)) {
                ASSERT_TRUE(SameBoard(*a, *b)) << "at " << world.Now() - start << " s";
                ++comparisons;
            }
            ASSERT_TRUE(MirrorsCore(*a));
            ASSERT_TRUE(MirrorsCore(*b));
        }
        EXPECT_GT(comparisons, 1000);
        // Both players took turns and moved pawns, and Alice's rolls showed on Bob's device.
        int onBoard = 0;
        for (int s = 0; s < 2; ++s)
            for (int i = 0; i < 4; ++i)
                onBoard += a->Pawn(s, i).isOnBoard;
        EXPECT_GE(onBoard, 2);
        EXPECT_GE(rollsShownOnB, 20);
        EXPECT_GT(a->table->finishTurns.size(), 10u);
        EXPECT_GT(b->table->finishTurns.size(), 10u);
    }
}

TEST_F(ReplayTest, AMoveEventIsReplayedAtEveryTableTypeAndARemovalAtPrivateTablesOnly) {
    struct Case {
        MyGameType type;
        bool removes;
    } cases[] = {{MyGameType::Private, true},
                 {MyGameType::TwoPlayer, false},
                 {MyGameType::FourPlayer, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(EnumName(c.type));
        tables.clear();
        LudoTable& t = Build();
        SeatPlayers(t, {"alice", "bob"}, 0, c.type, 1);
        t.Place(1, 0, 10);
        {
            auto as = As(t);
            t.game->OnEvent({51, 2, std::string("2;1;6")});
            t.game->OnEvent({52, 2, std::string("1;0")});
        }
        EXPECT_EQ(t.Pawn(1, 2).currentPosition, 0);
        EXPECT_EQ(t.Pawn(1, 0).currentPosition, c.removes ? -1 : 10);
        world.RunFor(0.3);
        EXPECT_TRUE(t.Lists(1, 0, t.Pawn(1, 2)));
        EXPECT_TRUE(MirrorsCore(t));
    }
}

}  // namespace
}  // namespace tumbora::game::testing
