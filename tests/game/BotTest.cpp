// Bots on a seated board: scripted rolls after scripted delays, the pick by move value, the
// script position wrapping round, three sixes, whole bot games in which every mirrored field
// agrees with the rules core at every frame, and the script and scene starting afresh.
#include <gtest/gtest.h>

#include "LudoSceneFixture.hpp"
#include "game/BotMoves.hpp"
#include "rules/BoardPaths.hpp"

namespace tumbora::game::testing {
namespace {

class BotTest : public LudoSceneTest {
  public:
    // A script whose die i is (i mod 6) + 1 and delay i is 2 + i / 200 seconds.
    static void SetScript(LudoTable& t) {
        auto as = As(t);
        GameManager& gm = GameManager::Instance();
        gm.botDiceValues.clear();
        gm.botDelays.clear();
        for (int i = 0; i < 100; ++i) {
            gm.botDiceValues.push_back(i % 6 + 1);
            gm.botDelays.push_back(2.0f + float(i) / 200);
        }
    }
    // The bot (seat 1) has the turn.
    static void BotHasTheTurn(LudoTable& t) {
        auto as = As(t);
        t.gm().currentPlayer = t.gm().playerObjects[1];
        t.table->currentPlayerIndex = 1;
    }
};

TEST_F(BotTest, ABotRollsTheScriptsNextValueAfterTheScriptsDelay) {
    struct Case {
        int counter;     // botCounter before the turn
        int delayEntry;  // the script entry of the wait
        int dieEntry;    // the script entry of the roll
    } cases[] = {{0, 1, 2}, {98, 99, 0}, {99, 0, 1}, {250, 51, 52}};
    for (const Case& c : cases) {
        SCOPED_TRACE("botCounter " + std::to_string(c.counter));
        tables.clear();
        LudoTable& t = BuildWithBot();
        SetScript(t);
        BotHasTheTurn(t);
        const float delay = t.gm().botDelays[c.delayEntry];
        const int value = t.gm().botDiceValues[c.dieEntry];
        {
            auto as = As(t);
            t.game->botCounter = c.counter;
            t.game->SixStepsCount = 2;
            t.game->BotTurn(true);
            EXPECT_EQ(t.game->SixStepsCount, 0);
            EXPECT_EQ(t.game->botCounter, c.counter + 1);
        }
        world.RunFor(delay - 0.02);
        EXPECT_FALSE(t.Dice(1).diceAnim->activeSelf());
        world.RunFor(0.04);
        EXPECT_TRUE(t.Dice(1).diceAnim->activeSelf());
        EXPECT_EQ(t.Dice(1).steps, value);
    }
}

// Seat 1 (the bot) walks place 2's path; seat 0's index i is seat 1's index i - 26 on the track.
TEST_F(BotTest, ABotMovesItsBestValuedPawnAfterItsDelayTheEarliestOnATie) {
    struct Case {
        const char* name;
        MyGameMode mode;
        std::vector<std::pair<int, int>> bot;    // pawn index, position
        std::vector<std::pair<int, int>> other;  // seat 0: pawn index, position
        bool captured;                           // the bot has captured before
        int roll;
        int moves;  // the bot's pawn that moves
    } cases[] = {
        {"home beats a capture", MyGameMode::Classic, {{0, 14}, {1, 53}}, {{0, 43}}, false, 3, 1},
        {"joining its own pawn beats a capture",
         MyGameMode::Classic,
         {{0, 14}, {1, 27}, {2, 30}},
         {{0, 43}},
         false,
         3,
         1},
        {"equal values: the first pawn", MyGameMode::Classic, {{0, 14}, {1, 27}}, {}, false, 3, 0},
        {"quick mode once captured: every pawn is worth the same",
         MyGameMode::Quick,
         {{2, 14}, {3, 53}},
         {},
         true,
         3,
         2},
        {"quick mode before a capture", MyGameMode::Quick, {{2, 14}, {3, 53}}, {}, false, 3, 3},
        {"a six takes a pawn out of the yard", MyGameMode::Classic, {{2, 14}}, {}, false, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tables.clear();
        LudoTable& t = BuildWithBot(c.mode);
        SetScript(t);
        for (auto [i, at] : c.other)
            t.Place(0, i, at);
        for (auto [i, at] : c.bot)
            t.Place(1, i, at);
        BotHasTheTurn(t);
        std::array<int, 4> before{};
        {
            auto as = As(t);
            if (c.captured) {
                t.game->Core()->seats[1].canEnterHome = true;
                t.game->SyncBoard();
            }
            for (int i = 0; i < 4; ++i)
                before[i] = t.Pawn(1, i).currentPosition;
            t.game->HighlightPawnsToMove(1, c.roll, "player");
            for (int i = 0; i < 4; ++i)
                EXPECT_FALSE(t.Pawn(1, i).highlight->activeSelf());
        }
        // botCounter is 0: the wait is the script's entry 1.
        world.RunFor(t.gm().botDelays[1] - 0.02);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(t.Pawn(1, i).currentPosition, before[i]);
        world.RunFor(0.04);
        EXPECT_EQ(t.game->botCounter, 1);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(t.Pawn(1, i).currentPosition != before[i], i == c.moves) << "pawn " << i;
    }
}

TEST_F(BotTest, ABotLosesItsTurnOnTheThirdSixOfTheScript) {
    LudoTable& t = BuildWithBot();
    BotHasTheTurn(t);
    {
        auto as = As(t);
        t.gm().botDiceValues.assign(100, 6);
        t.gm().botDelays.assign(100, 2.0f);
        t.game->BotTurn(true);
    }
    // Each six: 2 s to roll, 0.5 s of animation, 2 s to pick, 0.25 s out of the yard.
    world.RunFor(2 * 4.75 + 2.5 + 0.95);
    EXPECT_TRUE(t.table->finishTurns.empty());
    EXPECT_EQ(t.game->SixStepsCount, 3);
    world.RunFor(0.3);
    EXPECT_EQ(t.table->finishTurns.size(), 1u);
    // The first six took pawn 0 out; the second preferred a yard pawn (300) to leaving the
    // protected start square (-100); the third moved nothing.
    EXPECT_EQ(t.Pawn(1, 0).currentPosition, 0);
    EXPECT_EQ(t.Pawn(1, 1).currentPosition, 0);
    EXPECT_EQ(t.Pawn(1, 2).currentPosition, -1);
    EXPECT_EQ(t.Pawn(1, 3).currentPosition, -1);
    EXPECT_EQ(t.game->botCounter, 5);  // three rolls and two delayed picks
}

TEST_F(BotTest, WholeBotGamesKeepEveryMirroredFieldEqualToTheCore) {
    struct Case {
        MyGameMode mode;
        int seats;
        bool mustFinish;  // Master games can freeze behind joints before a closed home stretch
    } cases[] = {{MyGameMode::Classic, 2, true},
                 {MyGameMode::Quick, 4, true},
                 {MyGameMode::Master, 2, false}};
    int captures = 0;  // over all games: the check must also have seen captures
    for (const Case& c : cases) {
        SCOPED_TRACE(EnumName(c.mode));
        tables.clear();
        LudoTable& t = Build(c.mode);
        std::vector<std::string> ids;
        for (int s = 0; s < c.seats; ++s)
            ids.push_back("_BOT" + std::to_string(s));
        SeatPlayers(t, ids, 0, MyGameType::FourPlayer);
        {
            auto as = As(t);
            ASSERT_TRUE(extractBotMoves(generateBotMoves()));
            t.table->myId.clear();  // nobody at this table is the device's player
            t.table->passTurns = true;
            t.table->StartTurn();
        }
        int frames = 0;
        std::array<int, rules::kMaxPawns> positions{};
        const double start = world.Now(), limit = c.mustFinish ? 6000 : 900;
        while (t.table->finishedSeats.empty() && world.Now() - start < limit) {
            world.Step(0.05);
            ASSERT_TRUE(MirrorsCore(t)) << "at frame " << frames;
            for (int id = 0; id < c.seats * 4; ++id) {
                const int now = t.Pawn(id / 4, id % 4).currentPosition;
                captures += positions[id] > 0 && now < 0;
                positions[id] = now;
            }
            ++frames;
        }
        if (!c.mustFinish) continue;
        ASSERT_EQ(t.table->finishedSeats.size(), 1u);
        const int winner = t.table->finishedSeats[0];
        EXPECT_EQ(t.gm().playerObjects[winner]->finishedPawns, rules::PawnsToFinish(c.mode));
        int home = 0;
        for (int i = 0; i < 4; ++i)
            home += t.Pawn(winner, i).currentPosition == rules::kHomeIndex;
        EXPECT_EQ(home, rules::PawnsToFinish(c.mode));
    }
    EXPECT_GT(captures, 0);
}

TEST_F(BotTest, TheScriptTextRoundTripsAndARefusedTextKeepsTheLists) {
    LudoTable& t = BuildWithBot();
    auto as = As(t);
    GameManager& gm = GameManager::Instance();
    const std::string text = generateBotMoves();
    ASSERT_TRUE(extractBotMoves(text));
    ASSERT_EQ(gm.botDiceValues.size(), 100u);
    ASSERT_EQ(gm.botDelays.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_GE(gm.botDiceValues[i], 1);
        EXPECT_LE(gm.botDiceValues[i], 6);
        EXPECT_GE(gm.botDelays[i], 2.0f);
        EXPECT_LE(gm.botDelays[i], 2.5f);
    }
    const auto dice = gm.botDiceValues;
    for (const char* bad : {"", "1,2;", "7;2.0", "1,2;2.0", "1;x"})
        EXPECT_FALSE(extractBotMoves(bad)) << bad;
    EXPECT_EQ(gm.botDiceValues, dice);
    EXPECT_EQ(gm.botDelays.size(), 100u);
}

TEST_F(BotTest, ANewGameSceneStartsWithAFreshBoardAndScriptPosition) {
    LudoTable& t = BuildWithBot();
    SetScript(t);
    t.Place(0, 0, 20);
    {
        auto as = As(t);
        t.game->botCounter = 7;
        t.app->Destroy(t.game->gameObject().root());
    }
    world.Step();
    EXPECT_FALSE(t.gm().miniGame) << "the old controller is gone with its scene";

    LudoTable fresh = BuildLudoScene(*t.app);
    SeatPlayers(fresh, {"alice", "_BOT0"}, 0, MyGameType::TwoPlayer);
    world.Step();
    auto as = As(fresh);
    EXPECT_EQ(t.gm().miniGame.get(), static_cast<IMiniGame*>(fresh.game));
    EXPECT_EQ(fresh.game->botCounter, 0);
    EXPECT_EQ(fresh.game->steps, 5);
    EXPECT_EQ(fresh.Pawn(0, 0).currentPosition, -1);
    EXPECT_TRUE(MirrorsCore(fresh));
    EXPECT_EQ(t.gm().botDelays.size(), 100u) << "the script stays with the session";
}

}  // namespace
}  // namespace tumbora::game::testing
