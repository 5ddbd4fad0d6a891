#pragma once
// Whole games played by bots with the rules core alone: every seat picks its move by the bot
// rule, dice come from a generator seeded per game, and the six, capture and home rules decide
// who rolls next. Used by tumbora-sim's rules mode, the rules benchmarks and the known-games pins.
#include <array>
#include <cstdint>

#include "rules/Board.hpp"

namespace tumbora::botsim {

using rules::kMaxSeats;
using rules::MyGameMode;

// A game stops when one seat is left unfinished. Some positions can never get there: in Master
// mode joints of a seat that never captured can stand before its closed home stretch for good,
// blocking everyone behind them. A game whose board is frozen (no seat can move with any roll)
// stops at once and counts as frozen; any other game stops after this many rolls as capped.
inline constexpr uint32_t kDefaultMaxRolls = 20000;

struct GameOutcome {
    std::array<uint8_t, kMaxSeats> ranking{};  // seats in finishing order; the last left is last
    uint8_t ranked = 0;                        // entries of ranking (fewer when capped)
    bool capped = false;                       // stopped by the roll cap
    bool frozen = false;                       // stopped: no seat can ever move again
    uint32_t rolls = 0;
    uint32_t turns = 0;
    uint32_t captures = 0;  // pawns sent back to the yard

    uint64_t Hash() const;
};

// One game between seatCount (2..4) bot seats; seat 0 starts. Same seed, same game.
GameOutcome PlayBotGame(MyGameMode mode, int seatCount, uint64_t seed,
                        uint32_t maxRolls = kDefaultMaxRolls);

// The seat after each seat in turn order, skipping the seats finished (bit s of `finished`).
std::array<uint8_t, kMaxSeats> SeatsAfter(unsigned finished, int seatCount);

// The generator seed of game number `game` of a run: its own stream whatever thread plays it.
uint64_t GameSeed(uint64_t runSeed, uint64_t game);

struct SimulationConfig {
    uint64_t games = 1000;
    int seats = 4;
    MyGameMode mode = MyGameMode::Classic;
    uint64_t seed = 1;
    int threads = 1;  // at least 1
    uint32_t maxRolls = kDefaultMaxRolls;
};

struct SimulationSummary {
    uint64_t games = 0;
    uint64_t rolls = 0;
    uint64_t turns = 0;
    uint64_t captures = 0;
    uint64_t capped = 0;
    uint64_t frozen = 0;
    std::array<uint64_t, kMaxSeats> wins{};  // first finisher per seat
    // Every game's outcome combined in game order: equal for equal seeds and configurations,
    // whatever the thread count. 53 bits, so it survives JSON readers that use doubles.
    uint64_t signature = 0;
};

SimulationSummary RunSimulation(const SimulationConfig& config);

}  // namespace tumbora::botsim
