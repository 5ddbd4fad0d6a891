#include "botsim/Simulation.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "botsim/BotGameBatch.hpp"
#include "botsim/SimRandom.hpp"
#include "rules/Choice.hpp"
#include "rules/Dice.hpp"
#include "rules/Move.hpp"
#include "rules/MoveCheck.hpp"

namespace tumbora::botsim {

using namespace rules;
using prng::SplitMix64;

namespace {

constexpr uint64_t HashCombine(uint64_t seed, uint64_t value) {
    uint64_t state = seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    return SplitMix64(state);
}

// After this many rolls in a row without a move the board is checked for a freeze.
constexpr uint32_t kIdleRollsBeforeFreezeCheck = 48;

// The game's dice, drawn from its generator a block at a time: the draws do not depend on the
// play, so they are made in a tight loop of their own, off the path of the moves.
class DiceBlock {
  public:
    explicit DiceBlock(uint64_t seed) : random_(seed) {}
    TUMBORA_RULES_INLINE int Next() {
        if (next_ == kSize) {
            random_.Dice(dice_.data(), kSize);
            next_ = 0;
        }
        return dice_[next_++];
    }

  private:
    static constexpr int kSize = 64;
    SimRandom random_;
    int next_ = kSize;
    std::array<uint8_t, kSize> dice_{};
};

}  // namespace

uint64_t GameOutcome::Hash() const {
    uint64_t h = HashCombine(rolls, uint64_t(frozen) << 9 | uint64_t(capped) << 8 | ranked);
    for (int i = 0; i < ranked; ++i)
        h = HashCombine(h, ranking[i]);
    return h;
}

std::array<uint8_t, kMaxSeats> SeatsAfter(unsigned finished, int seatCount) {
    std::array<uint8_t, kMaxSeats> after{};
    for (int s = 0; s < seatCount; ++s) {
        int t = s + 1 == seatCount ? 0 : s + 1;
        while ((finished >> t & 1) && t != s)
            t = t + 1 == seatCount ? 0 : t + 1;
        after[s] = uint8_t(t);
    }
    return after;
}

uint64_t GameSeed(uint64_t runSeed, uint64_t game) {
    uint64_t state = runSeed;
    const uint64_t a = SplitMix64(state);
    state = a ^ game;
    return SplitMix64(state);
}

// One loop over the rolls rather than a loop of turns around a loop of rolls: the end of a turn
// is a plain step of the roll loop, and what happens between turns (the roll cap, the freeze
// check) is checked there in the same order as at the start of a turn.
GameOutcome PlayBotGame(MyGameMode mode, int seatCount, uint64_t seed, uint32_t maxRolls) {
    Board board;
    SetUpBoard(board, mode, seatCount);
    DiceBlock dice(seed);
    GameOutcome out;
    unsigned done = 0;  // bit s: seat s finished
    // The seat after each seat in turn order, finished seats skipped: updated when one finishes.
    std::array<uint8_t, kMaxSeats> after = SeatsAfter(done, seatCount);
    uint32_t rolls = 0, turns = 1, captures = 0, lastMoveRolls = 0;
    int seat = 0, sixes = 0;
    bool turnMoved = false;
    for (;;) {
        if (rolls >= maxRolls) {
            out.capped = true;
            break;
        }
        const int roll = dice.Next();
        ++rolls;
        // The rule's fields as plain values: held as one SixRule across the loop, the compiler
        // keeps it packed in a stack slot and merges every field in and out with masks.
        const int sixesNow = ApplySixRule(sixes, roll).SixStepsCount;
        const bool sixAgain = ApplySixRule(sixes, roll).nextShotPossible;
        const bool turnLost = ApplySixRule(sixes, roll).turnLost;
        bool again = false;
        if (!turnLost) {
            const SeatRoll seatRoll = MakeSeatRoll(board, seat, roll);  // shared by check and pick
            const MoveChoice choice = ChooseMove(seatRoll);
            if (choice.kind != ChoiceKind::None) {
                const PawnId pawn = choice.kind == ChoiceKind::Forced
                                        ? choice.forced
                                        : BotPick(seatRoll, choice.movable);
                const ArrivalResult arrival =
                    CompleteMove(board, StartMove(board, pawn, roll), true);
                turnMoved = true;
                captures += arrival.capturedCount;
                if (arrival.seatFinished) {
                    done |= 1u << seat;
                    out.ranking[out.ranked++] = uint8_t(seat);
                    after = SeatsAfter(done, seatCount);
                } else if (sixAgain) {  // known with the roll: decided early
                    again = true;
                } else {
                    again = arrival.extraRoll;  // seldom true
                }
            }
        }
        if (again) {
            sixes = sixesNow;
            continue;
        }
        // The turn is over: the next seat's turn starts.
        if (turnMoved) lastMoveRolls = rolls;
        turnMoved = false;
        sixes = 0;
        seat = after[seat];
        if (out.ranked + 1 >= seatCount) break;
        if (rolls >= maxRolls) {
            out.capped = true;
            break;
        }
        if (rolls - lastMoveRolls >= kIdleRollsBeforeFreezeCheck) {
            if (BoardFrozen(board, done)) {
                out.frozen = true;
                break;
            }
            lastMoveRolls = rolls;
        }
        ++turns;
    }
    if (!out.capped && !out.frozen) out.ranking[out.ranked++] = uint8_t(seat);  // the one left
    out.rolls = rolls;
    out.turns = turns;
    out.captures = captures;
    return out;
}

SimulationSummary RunSimulation(const SimulationConfig& config) {
    // Games are played in fixed blocks; a block's outcomes are combined in game order, then the
    // blocks in block order, so the signature does not depend on which thread played what.
    constexpr uint64_t kBlock = 1024;
    const uint64_t blocks = (config.games + kBlock - 1) / kBlock;
    std::vector<SimulationSummary> perBlock(blocks);
    std::atomic<uint64_t> nextBlock{0};

    auto worker = [&] {
        std::vector<GameOutcome> outcomes(kBlock);
        for (uint64_t b; (b = nextBlock.fetch_add(1)) < blocks;) {
            SimulationSummary& sum = perBlock[b];
            const uint64_t end = std::min(config.games, (b + 1) * kBlock);
            // In vector lanes where the mode and the processor allow, else one by one.
            PlayBotGameBatch(config.mode, config.seats, config.seed, b * kBlock, end - b * kBlock,
                             config.maxRolls, outcomes.data());
            for (uint64_t g = b * kBlock; g < end; ++g) {
                const GameOutcome& game = outcomes[g - b * kBlock];
                ++sum.games;
                sum.rolls += game.rolls;
                sum.turns += game.turns;
                sum.captures += game.captures;
                sum.capped += game.capped;
                sum.frozen += game.frozen;
                if (game.ranked > 0) ++sum.wins[game.ranking[0]];
                sum.signature = HashCombine(sum.signature, game.Hash());
            }
        }
    };
    const int threads = int(std::clamp<uint64_t>(uint64_t(std::max(config.threads, 1)), 1,
                                                 std::max<uint64_t>(blocks, 1)));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(worker);
    worker();
    for (auto& thread : pool)
        thread.join();

    SimulationSummary total;
    for (const SimulationSummary& sum : perBlock) {
        total.games += sum.games;
        total.rolls += sum.rolls;
        total.turns += sum.turns;
        total.captures += sum.captures;
        total.capped += sum.capped;
        total.frozen += sum.frozen;
        for (int s = 0; s < kMaxSeats; ++s)
            total.wins[s] += sum.wins[s];
        total.signature = HashCombine(total.signature, sum.signature);
    }
    total.signature >>= 11;  // 53 bits: exact in any JSON reader
    return total;
}

}  // namespace tumbora::botsim
