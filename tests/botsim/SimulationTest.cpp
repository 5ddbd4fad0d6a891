// Whole bot games: they end, rank every seat, and repeat exactly for a seed on any thread count.
#include <gtest/gtest.h>

#include "botsim/Simulation.hpp"

namespace tumbora::botsim {
namespace {

// The signature, the roll total and the wins must not depend on how the games are divided among
// the threads, so the same configuration runs once on one thread and once on four.
TEST(SimulationTest, SignatureIsTheSameWhateverTheThreadCount) {
    for (MyGameMode mode : {MyGameMode::Classic, MyGameMode::Master}) {
        SimulationConfig config;
        config.games = 2500;  // more than two blocks of games
        config.mode = mode;
        config.seed = 42;
        config.threads = 1;
        const SimulationSummary one = RunSimulation(config);
        config.threads = 4;
        const SimulationSummary four = RunSimulation(config);
        EXPECT_EQ(one.signature, four.signature) << rules::GameModeName(mode);
        EXPECT_EQ(one.rolls, four.rolls);
        EXPECT_EQ(one.wins, four.wins);
        EXPECT_EQ(one.games, 2500u);

        // Only the seed differs from the four-thread run above, so a changed signature can come
        // from nothing else.
        config.seed = 43;
        EXPECT_NE(RunSimulation(config).signature, one.signature) << "the seed matters";
    }
}

TEST(SimulationTest, EveryGameEndsWithEverySeatRanked) {
    for (MyGameMode mode : {MyGameMode::Classic, MyGameMode::Quick, MyGameMode::Master}) {
        for (int seats : {2, 4}) {
            uint64_t captures = 0;
            for (uint64_t g = 0; g < 200; ++g) {
                const GameOutcome game = PlayBotGame(mode, seats, GameSeed(5, g));
                // Added before stopped games are skipped, so their captures count towards the
                // check after the loop as well.
                captures += game.captures;
                if (game.capped || game.frozen) continue;  // stopped early; tested below
                ASSERT_EQ(game.ranked, seats);
                // One bit per ranked seat: with 4 seats the mask must reach 0b1111 = 15. A ranking
                // of 0, 2, 2, 1 would give 0b0111 = 7, so a repeated seat shows up as a missing
                // one.
                unsigned seen = 0;
                for (int i = 0; i < seats; ++i)
                    seen |= 1u << game.ranking[i];
                EXPECT_EQ(seen, (1u << seats) - 1) << "each seat once";
                EXPECT_GE(game.rolls, game.turns);
            }
            EXPECT_GT(captures, 0u) << rules::GameModeName(mode) << " " << seats;
        }
    }
}

TEST(SimulationTest, AGameThatRunsTooLongIsStoppedAndCounted) {
    // The cap is exact: the game ends with 50 rolls, not at the end of the turn in which the 50th
    // falls, and with at least one seat still unranked.
    const GameOutcome game = PlayBotGame(MyGameMode::Classic, 4, GameSeed(1, 0), 50);
    EXPECT_TRUE(game.capped);
    EXPECT_EQ(game.rolls, 50u);
    EXPECT_LT(game.ranked, 4);

    SimulationConfig config;
    config.games = 10;
    config.maxRolls = 50;
    EXPECT_EQ(RunSimulation(config).capped, 10u);
}

TEST(SimulationTest, MasterDeadlocksAreFoundAndStoppedAtOnce) {
    SimulationConfig config;
    config.games = 3000;
    config.seats = 2;
    config.mode = MyGameMode::Master;
    config.maxRolls = 1u << 30;  // only a freeze can stop a stuck game here
    const SimulationSummary sum = RunSimulation(config);
    EXPECT_GT(sum.frozen, 0u);
    EXPECT_EQ(sum.capped, 0u);
    // A single stuck game running up to the cap would add 2^30 rolls, about 358,000 per game over
    // 3000 games, so this average also shows that a freeze is noticed early.
    EXPECT_LT(sum.rolls / sum.games, 1000u);
}

// The seed alone fixes a game: two separate calls share nothing else that could make them agree.
TEST(SimulationTest, SameSeedSameGame) {
    const GameOutcome a = PlayBotGame(MyGameMode::Master, 4, 99);
    const GameOutcome b = PlayBotGame(MyGameMode::Master, 4, 99);
    EXPECT_EQ(a.Hash(), b.Hash());
    EXPECT_EQ(a.captures, b.captures);
}

}  // namespace
}  // namespace tumbora::botsim
