// Whole runs of bot games pinned to the outcomes the rules gave when they were written down: any
// change to a rule, to the bot's pick or to the order the dice are drawn shows up here. A change
// meant to alter the rules' outcome updates these numbers on purpose, in its own commit.
#include <gtest/gtest.h>

#include "botsim/Simulation.hpp"

namespace tumbora::rules {
namespace {

using botsim::RunSimulation;
using botsim::SimulationConfig;
using botsim::SimulationSummary;

struct KnownRun {
    MyGameMode mode;
    int seats;
    uint64_t signature;
    uint64_t rolls;
    uint64_t captures;
    uint64_t frozen;
};

// 2,000 games from seed 7 per line.
constexpr KnownRun kKnownRuns[] = {
    {MyGameMode::Classic, 2, 3644574863675827ULL, 350588, 6409, 0},
    {MyGameMode::Classic, 4, 8750958817904528ULL, 1082084, 50725, 0},
    {MyGameMode::Quick, 2, 688995997843331ULL, 109514, 1326, 0},
    {MyGameMode::Quick, 4, 4538276702645509ULL, 281602, 8374, 0},
    {MyGameMode::Master, 2, 2231219227422234ULL, 388562, 8086, 6},
    {MyGameMode::Master, 4, 5029656810748708ULL, 1218807, 57172, 0},
};

TEST(KnownGamesTest, RunsPlayTheGamesTheyAlwaysPlayed) {
    for (const KnownRun& run : kKnownRuns) {
        for (int threads : {1, 3}) {
            SimulationConfig config;
            config.games = 2000;
            config.seats = run.seats;
            config.mode = run.mode;
            config.seed = 7;
            config.threads = threads;
            const SimulationSummary sum = RunSimulation(config);
            SCOPED_TRACE(std::string(GameModeName(run.mode)) + " " + std::to_string(run.seats) +
                         " seats, " + std::to_string(threads) + " threads");
            EXPECT_EQ(sum.signature, run.signature);
            EXPECT_EQ(sum.rolls, run.rolls);
            EXPECT_EQ(sum.captures, run.captures);
            EXPECT_EQ(sum.frozen, run.frozen);
            EXPECT_EQ(sum.capped, 0u);
        }
    }
}

}  // namespace
}  // namespace tumbora::rules
