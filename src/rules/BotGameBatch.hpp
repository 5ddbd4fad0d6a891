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

#include "rules/Simulation.hpp"

namespace tumbora::rules {

// Whether this build and this processor play the mode in batches (x86-64 with AVX2; Classic and
// Quick). Otherwise callers play the games one by one with PlayBotGame.
bool BatchPlaysMode(MyGameMode mode);

// Plays games first .. first + count - 1 of a run (game g with the seed GameSeed(runSeed, g)) and
// writes the outcome of game g to outcomes[g - first]: the outcome PlayBotGame gives for it.
// Modes BatchPlaysMode refuses are played one by one with PlayBotGame.
void PlayBotGameBatch(MyGameMode mode, int seatCount, uint64_t runSeed, uint64_t first,
                      uint64_t count, uint32_t maxRolls, GameOutcome* outcomes);

// The batch's dice alone: one die from each of the 32 generators (SimRandom's four state words),
// drawn as SimRandom::Die draws it; the generators move on.
inline constexpr int kBatchGames = 32;
void RollBatchDice(std::array<std::array<uint64_t, 4>, kBatchGames>& generators,
                   std::array<uint8_t, kBatchGames>& dice);

}  // namespace tumbora::rules
