// Bot games played in vector lanes are the games PlayBotGame plays, one for one. On a processor
// with AVX2 the lanes must have played them: otherwise these tests would compare the core's games
// with themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "botsim/BotGameBatch.hpp"
#include "botsim/SimRandom.hpp"

namespace tumbora::botsim {
namespace {

bool ProcessorHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// Skips the test on a processor without AVX2, where nothing is played in lanes; fails it when the
// processor has AVX2 but the lanes are not built or not used.
#define REQUIRE_LANES()                                                                        \
    do {                                                                                       \
        if (!ProcessorHasAvx2())                                                               \
            GTEST_SKIP() << "this processor has no AVX2: every game is played one by one, so " \
                            "there are no lanes to compare with the core";                     \
        ASSERT_TRUE(kBatchLanesBuilt)                                                          \
            << "this processor has AVX2, but this build has no lanes: the simulator would "    \
               "play one game at a time";                                                      \
        ASSERT_TRUE(BatchPlaysMode(rules::MyGameMode::Classic))                                \
            << "this processor has AVX2 and the lanes are built, but they are not used";       \
    } while (false)

using rules::MyGameMode;

TEST(BotGameBatchTest, PlaysTheSameGamesAsTheCore) {
    REQUIRE_LANES();
    struct Case {
        MyGameMode mode;
        int seats;
        uint32_t maxRolls;
        uint64_t games;
    };
    // Enough games for every lane to start many; a low cap stops most games early, some on a
    // roll that ends a turn and some on a roll that does not.
    const Case cases[] = {
        {MyGameMode::Classic, 4, kDefaultMaxRolls, 1500},
        {MyGameMode::Classic, 3, kDefaultMaxRolls, 1000},
        {MyGameMode::Classic, 2, kDefaultMaxRolls, 1500},
        {MyGameMode::Quick, 4, kDefaultMaxRolls, 1500},
        {MyGameMode::Quick, 3, kDefaultMaxRolls, 1000},
        {MyGameMode::Quick, 2, kDefaultMaxRolls, 1500},
        {MyGameMode::Classic, 4, 400, 1000},
        {MyGameMode::Quick, 2, 40, 1000},
        {MyGameMode::Classic, 2, 1, 100},
        {MyGameMode::Classic, 4, 0, 10},
    };
    const uint64_t runSeed = 11, first = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rules::GameModeName(c.mode)) + ", " + std::to_string(c.seats) +
                     " seats, cap " + std::to_string(c.maxRolls));
        std::vector<GameOutcome> batch(c.games);
        const BatchPlay played =
            PlayBotGameBatch(c.mode, c.seats, runSeed, first, c.games, c.maxRolls, batch.data());
        // Every lane rolls at least once, so a cap of no roll at all is the core's to play.
        ASSERT_EQ(played, c.maxRolls > 0 ? BatchPlay::InLanes : BatchPlay::OneByOne);
        uint64_t capped = 0;
        for (uint64_t g = 0; g < c.games; ++g) {
            const GameOutcome one =
                PlayBotGame(c.mode, c.seats, GameSeed(runSeed, first + g), c.maxRolls);
            const GameOutcome& b = batch[g];
            ASSERT_EQ(b.ranked, one.ranked) << "game " << g;
            ASSERT_EQ(b.ranking, one.ranking) << "game " << g;
            ASSERT_EQ(b.rolls, one.rolls) << "game " << g;
            ASSERT_EQ(b.turns, one.turns) << "game " << g;
            ASSERT_EQ(b.captures, one.captures) << "game " << g;
            ASSERT_EQ(b.capped, one.capped) << "game " << g;
            ASSERT_EQ(b.frozen, one.frozen) << "game " << g;
            capped += b.capped;
        }
        if (c.maxRolls < 1000 && c.maxRolls > 0) {
            EXPECT_GT(capped, 0u);
        }
    }
}

TEST(BotGameBatchTest, DiceAreTheGeneratorsDice) {
    REQUIRE_LANES();
    std::array<SimRandom::State, kBatchGames> generators;
    std::vector<SimRandom> ones(kBatchGames, SimRandom(0));
    for (int l = 0; l < kBatchGames; ++l) {
        generators[l] = SimRandom(uint64_t(l) * 977 + 3).state();
        // A draw of 0 would bias the faces and is drawn again: a generator whose second word is 0
        // makes it its very next draw.
        if (l % 7 == 3) generators[l][1] = 0;
        ones[l] = SimRandom::FromState(generators[l]);
    }
    for (int round = 0; round < 200; ++round) {
        std::array<uint8_t, kBatchGames> dice{};
        ASSERT_EQ(RollBatchDice(generators, dice), BatchPlay::InLanes);
        for (int l = 0; l < kBatchGames; ++l) {
            ASSERT_EQ(dice[l], ones[l].Die()) << "lane " << l << " round " << round;
            ASSERT_EQ(generators[l], ones[l].state()) << "lane " << l << " round " << round;
        }
    }
}

TEST(BotGameBatchTest, OnlyModesWithoutJointsArePlayedInLanes) {
    EXPECT_FALSE(BatchPlaysMode(MyGameMode::Master));
    // Master games asked of the batch are still the core's games.
    std::vector<GameOutcome> batch(20);
    EXPECT_EQ(
        PlayBotGameBatch(MyGameMode::Master, 4, 3, 0, batch.size(), kDefaultMaxRolls, batch.data()),
        BatchPlay::OneByOne);
    for (uint64_t g = 0; g < batch.size(); ++g)
        EXPECT_EQ(batch[g].Hash(), PlayBotGame(MyGameMode::Master, 4, GameSeed(3, g)).Hash());
}

}  // namespace
}  // namespace tumbora::botsim
