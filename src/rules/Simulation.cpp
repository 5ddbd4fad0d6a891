#include "rules/Simulation.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "rules/Choice.hpp"
#include "rules/Dice.hpp"
#include "rules/Move.hpp"
#include "rules/MoveCheck.hpp"
#include "rules/SimRandom.hpp"

namespace tumbora::rules {
namespace {

constexpr uint64_t HashCombine(uint64_t seed, uint64_t value) {
    uint64_t state = seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    return SplitMix64(state);
}

// After this many rolls in a row without a move the board is checked for a freeze.
constexpr uint32_t kIdleRollsBeforeFreezeCheck = 48;

bool Frozen(const Board& board, const std::array<bool, kMaxSeats>& done) {
    for (int seat = 0; seat < board.seatCount; ++seat)
        if (!done[seat] && AnyMovePossible(board, seat)) return false;
    return true;
}

// The counts of a game in progress. Kept apart from the outcome, which lives in the caller's
// memory: the compiler must then store them at every call it cannot see into (MeetPawns).
struct Tally {
    uint32_t rolls = 0;
    uint32_t captures = 0;
};

struct Turn {
    bool seatFinished = false;
    bool moved = false;
};

// One seat's turn: rolls until no extra roll is earned, the third six, no movable pawn, the seat
// finishing or the roll cap.
TUMBORA_RULES_INLINE Turn PlayTurn(Board& board, int seat, SimRandom& random, Tally& tally,
                                   uint32_t maxRolls) {
    Turn turn;
    int sixes = 0;
    while (tally.rolls < maxRolls) {
        const int roll = random.Die();
        ++tally.rolls;
        const SixRule six = ApplySixRule(sixes, roll);
        sixes = six.SixStepsCount;
        if (six.turnLost) break;
        const SeatRoll seatRoll = MakeSeatRoll(board, seat, roll);  // shared by check and pick
        const MoveChoice choice = ChooseMove(seatRoll);
        if (choice.kind == ChoiceKind::None) break;
        const PawnId pawn =
            choice.kind == ChoiceKind::Forced ? choice.forced : BotPick(seatRoll, choice.movable);
        const ArrivalResult arrival = CompleteMove(board, StartMove(board, pawn, roll), true);
        turn.moved = true;
        tally.captures += arrival.capturedCount;
        turn.seatFinished = arrival.seatFinished;
        if (arrival.seatFinished) break;
        if (!six.nextShotPossible && !arrival.extraRoll) break;
    }
    return turn;
}

}  // namespace

uint64_t GameOutcome::Hash() const {
    uint64_t h = HashCombine(rolls, uint64_t(frozen) << 9 | uint64_t(capped) << 8 | ranked);
    for (int i = 0; i < ranked; ++i)
        h = HashCombine(h, ranking[i]);
    return h;
}

uint64_t GameSeed(uint64_t runSeed, uint64_t game) {
    uint64_t state = runSeed;
    const uint64_t a = SplitMix64(state);
    state = a ^ game;
    return SplitMix64(state);
}

GameOutcome PlayBotGame(MyGameMode mode, int seatCount, uint64_t seed, uint32_t maxRolls) {
    Board board;
    SetUpBoard(board, mode, seatCount);
    SimRandom random(seed);
    GameOutcome out;
    Tally tally;
    uint32_t turns = 0;
    std::array<bool, kMaxSeats> done{};
    int seat = 0;
    uint32_t lastMoveRolls = 0;
    while (out.ranked + 1 < seatCount) {
        if (tally.rolls >= maxRolls) {
            out.capped = true;
            break;
        }
        if (tally.rolls - lastMoveRolls >= kIdleRollsBeforeFreezeCheck) {
            if (Frozen(board, done)) {
                out.frozen = true;
                break;
            }
            lastMoveRolls = tally.rolls;
        }
        ++turns;
        const Turn turn = PlayTurn(board, seat, random, tally, maxRolls);
        if (turn.moved) lastMoveRolls = tally.rolls;
        if (turn.seatFinished) {
            done[seat] = true;
            out.ranking[out.ranked++] = uint8_t(seat);
        }
        do
            seat = seat + 1 == seatCount ? 0 : seat + 1;  // no division on the hot path
        while (done[seat]);
    }
    if (!out.capped && !out.frozen) out.ranking[out.ranked++] = uint8_t(seat);  // the one left
    out.rolls = tally.rolls;
    out.turns = turns;
    out.captures = tally.captures;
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
        for (uint64_t b; (b = nextBlock.fetch_add(1)) < blocks;) {
            SimulationSummary& sum = perBlock[b];
            const uint64_t end = std::min(config.games, (b + 1) * kBlock);
            for (uint64_t g = b * kBlock; g < end; ++g) {
                const GameOutcome game = PlayBotGame(config.mode, config.seats,
                                                     GameSeed(config.seed, g), config.maxRolls);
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

}  // namespace tumbora::rules
