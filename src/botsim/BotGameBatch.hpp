#pragma once
// Bot games played 32 at a time, one game in each byte of a 256-bit vector: the same games as
// PlayBotGame, move for move, for the modes without joints (Classic and Quick), where a square's
// pawns need no order and a board is sixteen positions. Every game rolls once in every step, so
// no branch depends on the dice; a game that ends makes room for the next one of its range.
//
// The rules are the core's: the move values come from the same table (kSquareMoveValue and the
// order of kMoveRuleValue), protected squares from kProtectedPathIndices, the paths from the board
// places of the table. Tests play the same seeds through both and compare every outcome.
#include <array>
#include <cstdint>

#include "botsim/SimRandom.hpp"
#include "botsim/Simulation.hpp"

// The lanes are built for x86-64 by GCC and clang, with AVX2 enabled for their functions alone;
// whether the processor has AVX2 is asked at run time.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TUMBORA_BATCH_AVX2 1
#else
#define TUMBORA_BATCH_AVX2 0
#endif

namespace tumbora::botsim {

inline constexpr int kBatchGames = 32;
// Whether this build has the lanes at all.
inline constexpr bool kBatchLanesBuilt = TUMBORA_BATCH_AVX2;

// Whether this build and this processor play the mode in batches (x86-64 with AVX2; Classic and
// Quick). Otherwise callers play the games one by one with PlayBotGame.
bool BatchPlaysMode(MyGameMode mode);

// How a batch was played.
enum class BatchPlay { InLanes, OneByOne };

// Plays games first .. first + count - 1 of a run (game g with the seed GameSeed(runSeed, g)) and
// writes the outcome of game g to outcomes[g - first]: the outcome PlayBotGame gives for it.
// Modes BatchPlaysMode refuses, and a cap of no roll at all, are played one by one.
BatchPlay PlayBotGameBatch(MyGameMode mode, int seatCount, uint64_t runSeed, uint64_t first,
                           uint64_t count, uint32_t maxRolls, GameOutcome* outcomes);

// The batch's dice alone: one die from each of the 32 generators (SimRandom's four state words),
// drawn as SimRandom::Die draws it; the generators move on. In lanes where the processor can.
BatchPlay RollBatchDice(std::array<SimRandom::State, kBatchGames>& generators,
                        std::array<uint8_t, kBatchGames>& dice);

}  // namespace tumbora::botsim
