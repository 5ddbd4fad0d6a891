// The turn controller: what a rolled value does (sixes, forced moves, a choice, no move, the
// timer's automatic move), the local turn's start and end, the board and pawn pictures, and
// contents of room events it cannot use.
#include <gtest/gtest.h>

#include "LudoSceneFixture.hpp"

namespace tumbora::game::testing {
namespace {

// The helpers look at seat 0, the local player, and take the table as an argument because most
// tests build several tables in a row.
class TurnControllerTest : public LudoSceneTest {
  public:
    // The local player's pawns that are walking or have left the yard since the roll.
    static int Moved(const LudoTable& t, const std::array<int, 4>& before) {
        // Compares with a snapshot from Positions. A move changes currentPosition as soon as it
        // starts, so the count is right without letting the world run.
        int moved = 0;
        for (int i = 0; i < 4; ++i)
            moved += t.Pawn(0, i).currentPosition != before[i];
        return moved;
    }
    static std::array<int, 4> Positions(const LudoTable& t) {
        std::array<int, 4> p{};
        for (int i = 0; i < 4; ++i)
            p[i] = t.Pawn(0, i).currentPosition;
        return p;
    }
    static int Highlighted(const LudoTable& t) {
        int n = 0;
        for (int i = 0; i < 4; ++i)
            n += t.Pawn(0, i).highlight->activeSelf();
        return n;
    }
};

TEST_F(TurnControllerTest, AForcedMoveGoesAtOnceAndAChoiceWaitsForATap) {
    // In Master two pawns on one square form a joint that moves as one piece: with a joint alone
    // on the board the roll is forced and both pawns walk, while a joint beside a single pawn is a
    // choice with three pawns lit.
    struct Case {
        const char* name;
        MyGameMode mode;
        std::vector<std::pair<int, int>> placed;  // pawn index, path position
        int roll;
        int movesAtOnce;  // pawns that start walking without a tap
        int highlighted;  // pawns waiting for a tap
    } cases[] = {
        {"one pawn on the board, a three", MyGameMode::Classic, {{2, 10}}, 3, 1, 0},
        {"a six with every pawn in the yard", MyGameMode::Classic, {}, 6, 0, 4},
        {"two pawns on the board, a three", MyGameMode::Classic, {{0, 10}, {3, 20}}, 3, 0, 2},
        {"a joint listed last is the only piece", MyGameMode::Master, {{2, 10}, {3, 10}}, 4, 2, 0},
        {"a joint whose leader is listed first", MyGameMode::Master, {{3, 10}, {2, 10}}, 4, 2, 0},
        {"a joint and a single pawn", MyGameMode::Master, {{0, 20}, {2, 10}, {3, 10}}, 4, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tables.clear();
        LudoTable& t = BuildWithBot(c.mode);
        for (auto [i, at] : c.placed)
            t.Place(0, i, at);
        // Taken before the roll is handled, since a forced move changes the positions inside that
        // call.
        const auto before = Positions(t);
        auto as = As(t);
        t.gm().isDiceRolled = true;
        t.game->HighlightPawnsToMove(1, c.roll, "player");
        EXPECT_EQ(Moved(t, before), c.movesAtOnce);
        EXPECT_EQ(Highlighted(t), c.highlighted);
        // A forced move leaves no choice behind: the count, the list and the rolled flag are
        // already cleared when the call returns, and there is no tap left to test.
        if (c.movesAtOnce) {
            EXPECT_EQ(t.game->MainpossiblePawns, 0);
            EXPECT_TRUE(t.game->mainPawns.empty());
            EXPECT_FALSE(t.gm().isDiceRolled);
            continue;
        }
        EXPECT_EQ(t.game->MainpossiblePawns, c.highlighted);
        // The timer's remembered pawn is the last movable one in pawn order.
        int last = -1;
        // The cases that get this far expect at least two lit pawns, so last ends on a real index.
        for (int i = 0; i < 4; ++i)
            if (t.Pawn(0, i).highlight->activeSelf()) last = i;
        EXPECT_EQ(t.game->MainlastPawn.get(), &t.Pawn(0, last));
        world.RunFor(2);
        EXPECT_EQ(Moved(t, before), 0) << "nothing moves without a tap";
        ASSERT_TRUE(t.Pawn(0, last).button->Click());
        EXPECT_NE(t.Pawn(0, last).currentPosition, before[last]);
        EXPECT_EQ(Highlighted(t), 0);
        EXPECT_TRUE(t.gm().diceShot);
        // In these cases pawn 0 was lit and pawn 3 was the one tapped, so the refusal shows that
        // the first move closes the other choices too.
        EXPECT_FALSE(t.Pawn(0, 0).button->Click()) << "no second tap after the move";
    }
}

TEST_F(TurnControllerTest, TheMoveCheckFollowsTheBoardAndHighlightsOnlyWhatMayMove) {
    // Path position 56 is home: from 53 a three lands on it exactly, while a four would need 57
    // and is refused. In Master, 48 + 3 = 51 lies in the home stretch, which opens to a seat only
    // after a capture.
    struct Case {
        const char* name;
        MyGameMode mode;
        int position;   // of pawn 1; -1 the yard
        bool captured;  // the seat has captured (opens the Master lock)
        int roll;
        bool may;
    } cases[] = {{"a five from the yard", MyGameMode::Classic, -1, false, 5, false},
                 {"a six from the yard", MyGameMode::Classic, -1, false, 6, true},
                 {"three before home by three", MyGameMode::Classic, 53, false, 3, true},
                 {"three before home by four", MyGameMode::Classic, 53, false, 4, false},
                 {"into the closed home stretch", MyGameMode::Master, 48, false, 3, false},
                 {"into the home stretch after a capture", MyGameMode::Master, 48, true, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tables.clear();
        LudoTable& t = BuildWithBot(c.mode);
        // A pawn in the yard needs no placing, as a new table starts with its pawns there.
        if (c.position >= 0) t.Place(0, 1, c.position);
        auto as = As(t);
        if (c.captured) {
            // The lock is opened in the core's seat, and SyncBoard then brings the scene's objects
            // into line before the pawn is asked.
            t.game->Core()->seats[0].canEnterHome = true;
            t.game->SyncBoard();
        }
        // The order matters: both checks must give the same answer, but only CheckIfCanMove lights
        // the pawn. Asked first, it would leave the highlight on and spoil the test that the
        // automatic check lights nothing.
        EXPECT_EQ(t.Pawn(0, 1).CheckIfCanMoveForAutoRollDice(c.roll), c.may);
        EXPECT_FALSE(t.Pawn(0, 1).highlight->activeSelf());
        EXPECT_EQ(t.Pawn(0, 1).CheckIfCanMove(c.roll), c.may);
        EXPECT_EQ(t.Pawn(0, 1).highlight->activeSelf(), c.may);
    }
}

TEST_F(TurnControllerTest, ASixRolledAndMovedOffersTheSameDieAgain) {
    LudoTable& t = BuildWithBot();
    t.Place(0, 0, 10);
    {
        auto as = As(t);
        t.game->setMyTurn();
        // A tap that rolled a six: the die stops taking taps and shows the roll.
        t.dice[0]->button->interactable = false;
        t.dice[0]->RollDiceStart(6);
    }
    // The extra 0.05 s carries the world past the end of the roll, so its result has been handled.
    world.RunFor(kRollSeconds + 0.05);
    ASSERT_EQ(Highlighted(t), 4);  // the pawn on the board and the three in the yard
    {
        auto as = As(t);
        ASSERT_TRUE(t.Pawn(0, 0).button->Click());
    }
    // The die stays closed while the pawn walks and opens again only after the walk.
    EXPECT_FALSE(t.dice[0]->button->interactable);
    // Six squares at 0.13 s each take 0.78 s; the margin lets the last step finish, from 10 to 16.
    world.RunFor(6 * 0.13 + 0.05);
    EXPECT_EQ(t.Pawn(0, 0).currentPosition, 16);
    EXPECT_TRUE(t.dice[0]->button->interactable);
    EXPECT_EQ(t.app->device().vibrations(), 2);  // the turn's first roll and this one
    EXPECT_EQ(t.game->SixStepsCount, 1);
    // Two seconds is longer than the one-second delay that ends a turn without a move, so an empty
    // list shows that the six kept the turn.
    world.RunFor(2);
    EXPECT_TRUE(t.table->finishTurns.empty());
}

TEST_F(TurnControllerTest, ARollThatMovesNothingEndsTheTurnAfterOneSecond) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> placed;
        int roll;
    } cases[] = {{"a four with every pawn in the yard", {}, 4},
                 {"a pawn three squares before home rolls a four", {{1, 53}}, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tables.clear();
        LudoTable& t = BuildWithBot();
        for (auto [i, at] : c.placed)
            t.Place(0, i, at);
        {
            auto as = As(t);
            t.gm().isDiceRolled = true;
            t.gm().autoDiceRoll = true;
            // Only the increase counts, so pauses made while the table was being built do not
            // matter.
            const int pauses = t.table->pauses;
            t.game->HighlightPawnsToMove(1, c.roll, "player");
            EXPECT_EQ(t.table->pauses, pauses + 1);
            // Both flags are cleared at once, not when the delayed end of the turn arrives.
            EXPECT_FALSE(t.gm().isDiceRolled);
            EXPECT_FALSE(t.gm().autoDiceRoll);
            EXPECT_EQ(t.game->MainpossiblePawns, 0);
        }
        // The two waits bracket the one-second delay: nothing at 0.99 s, one finished turn at 1.01
        // s.
        world.RunFor(0.99);
        EXPECT_TRUE(t.table->finishTurns.empty());
        world.RunFor(0.02);
        EXPECT_EQ(t.table->finishTurns.size(), 1u);
    }
}

TEST_F(TurnControllerTest, TheThirdSixInARowMovesNothingAndPassesTheTurn) {
    LudoTable& t = BuildWithBot();
    t.Place(0, 0, 10);
    auto as = As(t);
    // Two sixes are already counted, which makes the next one the third.
    t.game->SixStepsCount = 2;
    t.game->HighlightPawnsToMove(1, 6, "player");
    EXPECT_EQ(t.game->SixStepsCount, 3);
    EXPECT_FALSE(t.game->nextShotPossible);
    // A six could have taken this pawn to 16 or brought another out of the yard; the third six
    // overrides both.
    EXPECT_EQ(t.Pawn(0, 0).currentPosition, 10);
    EXPECT_EQ(Highlighted(t), 0);
    world.RunFor(1.02);
    EXPECT_EQ(t.table->finishTurns.size(), 1u);
    // The count restarts with the next turn, and a roll that is not a six resets it.
    t.game->setMyTurn();
    EXPECT_EQ(t.game->SixStepsCount, 0);
    t.game->HighlightPawnsToMove(1, 6, "player");
    EXPECT_EQ(t.game->SixStepsCount, 1);
    EXPECT_TRUE(t.game->nextShotPossible);
}

TEST_F(TurnControllerTest, TheTimersRollMovesOneOfTwoPawnsAtRandomOrTheOnlyOne) {
    // Both pawns have to be picked at least once in 24 runs. If each is equally likely, one of
    // them being left out has a chance of 2 in 2^24, about one in eight million, so a random
    // failure is not a practical concern.
    int first = 0, second = 0;
    for (int run = 0; run < 24; ++run) {
        tables.clear();
        LudoTable& t = BuildWithBot();
        t.Place(0, 1, 10);
        t.Place(0, 3, 20);
        auto as = As(t);
        // With this flag set a choice between pawns is settled by the game itself, where the same
        // roll would otherwise light both and wait for a tap.
        t.gm().autoDiceRoll = true;
        t.game->HighlightPawnsToMove(1, 2, "auto");
        // 10 + 2 = 12 and 20 + 2 = 22; the target is readable at once, before the pawn has walked
        // there.
        const bool a = t.Pawn(0, 1).currentPosition == 12, b = t.Pawn(0, 3).currentPosition == 22;
        // Unequal flags mean one true and one false, so this fails both when neither pawn moves
        // and when both do.
        ASSERT_NE(a, b) << "exactly one pawn moves";
        first += a;
        second += b;
        EXPECT_EQ(Highlighted(t), 0) << "the timer's check highlights nothing";
        EXPECT_FALSE(t.gm().autoDiceRoll);
        EXPECT_EQ(t.game->MainpossiblePawns, 0);
        EXPECT_FALSE(t.game->MainlastPawn);
    }
    EXPECT_GT(first, 0);
    EXPECT_GT(second, 0);

    LudoTable& t = BuildWithBot();
    t.Place(0, 2, 10);
    auto as = As(t);
    t.gm().autoDiceRoll = true;
    // A five brings no pawn out of the yard, so the pawn on 10 is the only candidate and goes to
    // 15.
    t.game->HighlightPawnsToMove(1, 5, "auto");
    EXPECT_EQ(t.Pawn(0, 2).currentPosition, 15);
}

TEST_F(TurnControllerTest, TheLocalTurnStartsWithTheDieReadyAndEndsWithItIdle) {
    LudoTable& t = BuildWithBot();
    auto as = As(t);
    // Leftovers of an earlier turn are put in place first, otherwise the resets below would pass
    // without anything being reset.
    t.game->SixStepsCount = 2;
    t.gm().diceShot = true;
    t.game->setMyTurn();
    EXPECT_EQ(t.game->SixStepsCount, 0);
    EXPECT_FALSE(t.gm().diceShot);
    EXPECT_TRUE(t.dice[0]->button->interactable);
    EXPECT_FALSE(t.dice[0]->notInteractable->activeSelf());
    // The pawn is lit and the counters are dirtied again, so that the opponent's turn has
    // something to clear.
    t.Pawn(0, 0).Highlight(true);
    t.game->SixStepsCount = 1;
    t.gm().diceShot = true;
    t.game->setOpponentTurn();
    EXPECT_EQ(t.game->SixStepsCount, 0);
    EXPECT_FALSE(t.gm().diceShot);
    EXPECT_FALSE(t.dice[0]->button->interactable);
    EXPECT_TRUE(t.dice[0]->notInteractable->activeSelf());
    EXPECT_FALSE(t.Pawn(0, 0).highlight->activeSelf());
    // The interface's CheckShot has no use in this game, and a call is answered with an exception.
    EXPECT_THROW(t.game->CheckShot(), std::logic_error);
    // The cast makes both sides pointers to the interface; the address of a base part can differ
    // from that of the whole object.
    EXPECT_EQ(t.gm().miniGame.get(), static_cast<IMiniGame*>(t.game));
}

TEST_F(TurnControllerTest, TheBoardPictureFollowsTheStoredBoardTypeAndPawnsTheirSkin) {
    struct Case {
        const char* stored;   // nullptr: absent
        const char* picture;  // nullptr: unchanged
    } cases[] = {{nullptr, "Sprites/ludoboard"},
                 {"0", "Sprites/ludoboard"},
                 {"1", "Sprites/ludoboard1"},
                 {"2", "Sprites/ludoboard2"},
                 {"7", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "absent");
        // Each case gets a device of its own, so no stored board type carries over from the case
        // before; the running count keeps the names distinct.
        sim::Device& d = world.AddDevice("board" + std::to_string(world.deviceCount()));
        // Stored before the scene is built and stepped, because the picture is already chosen
        // after the first step.
        if (c.stored) d.app().prefs().SetString("boardType", c.stored);
        LudoTable t = BuildLudoScene(d.app());
        world.Step();
        const auto& sprite = t.background->GetComponent<engine::Image>()->sprite;
        if (c.picture) {
            ASSERT_TRUE(sprite);
            EXPECT_EQ(sprite->name, c.picture);
        } else {
            // An unknown board type selects no picture, and the image keeps the empty sprite it
            // was built with.
            EXPECT_FALSE(sprite);
        }
    }
    LudoTable& t = BuildWithBot();
    auto as = As(t);
    // A change of skin takes effect on a table already in play, and a later change replaces the
    // earlier one.
    t.game->changePawns("round");
    EXPECT_EQ(t.pawns[3][2]->pawnTopMultiple->sprite->name, "Sprites/ludoPawnRound_2");
    EXPECT_EQ(t.pawns[0][0]->pawn->sprite->name, "Sprites/ludoPawnRound_0");
    t.game->changePawns("square");
    EXPECT_EQ(t.pawns[1][1]->pawnTop->sprite->name, "Sprites/ludopawn_top");
    EXPECT_EQ(t.pawns[2][3]->pawnTopMultiple->sprite->name, "Sprites/ludopawn_joint");
}

TEST_F(TurnControllerTest, ContentsThatNameNoSeatPawnOrMoveAreDropped) {
    LudoTable& t = Build();
    SeatPlayers(t, {"alice", "bob"}, 0, MyGameType::Private, 1);
    // Two squares before home at 56: a three from here overshoots and must be dropped, while the
    // two sent at the end fits exactly.
    t.Place(1, 0, 54);
    // The fields are separated by semicolons and their order differs by event: a roll is
    // face;seat, a move is pawn;seat;steps and a removal is seat;pawn. The rows go from wrong
    // types through missing fields and stray characters to numbers too large for an int.
    const services::EventContent contents[][3] = {
        // DiceRoll, PawnMove, PawnRemove
        {std::int32_t(3), std::int32_t(3), std::int32_t(3)},
        {std::monostate{}, std::monostate{}, std::monostate{}},
        {std::string(""), std::string(""), std::string("")},
        {std::string("4"), std::string("0;1"), std::string("1")},
        {std::string("x;1"), std::string("0;1;x"), std::string("1;x")},
        {std::string("4;2"), std::string("0;2;3"), std::string("2;0")},    // no seat 2
        {std::string("4;-1"), std::string("4;1;3"), std::string("1;4")},   // no pawn 4
        {std::string("0;1"), std::string("0;1;7"), std::string("-1;0")},   // no face 0 or 7
        {std::string("9;1"), std::string("0;1;3"), std::string("1;-1")},   // 54 + 3 is past home
        {std::string("4 ;1"), std::string("1;1;3"), std::string("1; 0")},  // a yard pawn and a 3
        {std::string("99999999999;1"), std::string("0;1;99999999999"),
         std::string("1;99999999999")},
    };
    for (const auto& row : contents) {
        for (int k = 0; k < 3; ++k) {
            auto as = As(t);
            // The column picks the event code: 50 for a roll, 51 for a move, 52 for a removal.
            const std::uint8_t code = std::uint8_t(50 + k);
            t.game->OnEvent({code, 2, row[k]});
        }
    }
    // Gives a roll or walk started by mistake the time to show up in the checks below.
    world.RunFor(1);
    EXPECT_EQ(t.Pawn(1, 0).currentPosition, 54);
    EXPECT_EQ(t.Pawn(1, 1).currentPosition, -1);
    EXPECT_FALSE(t.Dice(1).diceAnim->activeSelf());
    EXPECT_EQ(t.table->pauses, 0);
    EXPECT_TRUE(MirrorsCore(t));
    // A well-formed content still works after them; extra fields are ignored.
    {
        auto as = As(t);
        t.game->OnEvent({51, 2, std::string("0;1;2;extra")});
    }
    // Two squares at 0.13 s take 0.26 s, just inside this wait.
    world.RunFor(0.3);
    EXPECT_EQ(t.Pawn(1, 0).currentPosition, 56);
}

}  // namespace
}  // namespace tumbora::game::testing
