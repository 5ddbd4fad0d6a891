#include "botsim/BotGameBatch.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>

#include "platform/prng/Xoshiro256.hpp"
#include "rules/Choice.hpp"
#include "rules/Dice.hpp"
#include "rules/MoveCheck.hpp"

#if TUMBORA_BATCH_AVX2
#include <immintrin.h>
#endif

namespace tumbora::botsim {

using namespace rules;

#if TUMBORA_BATCH_AVX2

// Every function from here to the end of the lanes is built for AVX2; the rest of the program
// is not, and reaches them only when the processor has it.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

constexpr int kLanes = kBatchGames;
using V = __m256i;
// One game in each byte of a vector.
static_assert(kLanes == sizeof(V));

// A position no square of any frame has: lane values compared against it never match.
constexpr int8_t kNowhere = 0x7F;
static_assert(kNowhere > kHomeIndex);
// Positions are signed bytes compared as such: an index turned into another seat's frame (at
// most the last track index plus a track length) stays below kNowhere and never wraps, and a
// destination (home plus a roll) too.
static_assert(kLastTrackIndex + kTrackLength - 1 < kNowhere && kHomeIndex + 6 < kNowhere);

// The rank of a move value among all the values a move can have: equal values share a rank, so
// the highest rank with the earliest pawn on a tie is the bot's pick.
constexpr int MoveValueRank(int value) {
    int rank = 0;
    for (size_t i = 0; i < std::size(kMoveRuleValue); ++i) {
        bool seenBefore = false;
        for (size_t j = 0; j < i; ++j)
            seenBefore |= kMoveRuleValue[j] == kMoveRuleValue[i];
        rank += !seenBefore && kMoveRuleValue[i] < value;
    }
    return rank;
}
// A lane's pick key: (rank + 1) * 4 + (3 - pawn index); 0 for a pawn that may not move.
constexpr uint8_t PickKey(int value) {
    return uint8_t((MoveValueRank(value) + 1) << 2);
}
// Keys are unsigned bytes picked by their maximum: the highest rank of any value, with room for
// the pawn index in the two low bits, must fit. The low bits hold four pawns.
static_assert((std::size(kMoveRuleValue) + 1) * 4 + 3 <= UINT8_MAX);
static_assert(kPawnsPerSeat == 4);

// The game state of 32 games, one byte of each row per game.
struct alignas(32) Lanes {
    int8_t pos[kMaxPawns][kLanes];     // path index of every pawn in its own seat's frame, -1 yard
    uint8_t seat[kLanes];              // whose turn it is
    uint8_t sixes[kLanes];             // sixes in a row this turn
    uint8_t captured[kLanes];          // bit s: seat s has captured (Quick's rule)
    uint8_t after[kMaxSeats][kLanes];  // the next seat after each seat, finished ones skipped
    uint8_t finished[kMaxSeats][kLanes];  // pawns home per seat
    uint8_t turns[kLanes];  // turns and captures since the last flush to 32-bit totals
    uint8_t captures[kLanes];
    uint8_t mover[kLanes];       // the seat that rolled in the last step
    uint64_t random[4][kLanes];  // the dice generator of every game
};
// Each byte row is one vector, each word of the generators a whole number of vectors of four
// 64-bit lanes, and every row starts on a vector boundary for aligned loads.
static_assert(sizeof(Lanes::seat) == sizeof(V) && sizeof(Lanes::pos[0]) == sizeof(V));
static_assert(sizeof(Lanes::random[0]) % sizeof(V) == 0);
static_assert(alignof(Lanes) == sizeof(V) && std::has_single_bit(sizeof(V)));
static_assert((offsetof(Lanes, pos) | offsetof(Lanes, seat) | offsetof(Lanes, sixes) |
               offsetof(Lanes, captured) | offsetof(Lanes, after) | offsetof(Lanes, finished) |
               offsetof(Lanes, turns) | offsetof(Lanes, captures) | offsetof(Lanes, mover) |
               offsetof(Lanes, random)) %
                  sizeof(V) ==
              0);
// Seat bits of `captured` in one byte; per-seat tables are looked up by byte shuffle.
static_assert(kMaxSeats <= 8);

// The 8-bit turn and capture counters go into the games' totals every this many steps: a step
// ends at most one turn and captures at most three pawns (one of each other seat).
constexpr uint64_t kFlushSteps = 64;
static_assert(kFlushSteps * (kMaxSeats - 1) <= UINT8_MAX && std::has_single_bit(kFlushSteps));

// What the scalar side keeps per game.
struct LaneGame {
    uint64_t game = 0;
    bool real = false;  // false: a filler game after the range ran out; its outcome is dropped
    uint64_t startStep = 0;
    uint32_t turns = 1;
    uint32_t captures = 0;
    uint8_t done = 0;  // bit s: seat s finished
    GameOutcome out;
};

struct Config {
    int seatCount;
    bool quick;
    int needed;  // pawns home to finish
    // Per other seat y, indexed by the mover's seat: track squares from the mover's start to
    // seat y's start, so y's track index plus it is the index in the mover's frame.
    __m256i frameOffset[kMaxSeats];
};

inline V Load(const void* p) {
    return _mm256_load_si256(static_cast<const V*>(p));
}
inline void Store(void* p, V v) {
    _mm256_store_si256(static_cast<V*>(p), v);
}
inline V Bytes(int x) {
    return _mm256_set1_epi8(char(x));
}
inline V Table16(const std::array<uint8_t, 16>& t) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data())));
}

// Four 64-bit lanes as the generator's word type: the generator's draw steps them by its own
// definition (prng::Xoshiro256Draw).
using Words = uint64_t __attribute__((vector_size(sizeof(V))));
inline Words LoadWords(const uint64_t* p) {
    return (Words)Load(p);
}
inline void StoreWords(uint64_t* p, Words w) {
    Store(p, (V)w);
}

// Protected path indices as a 16 x 4 bitmap: low nibble picks a byte, high nibble a bit of it.
static_assert(kPathLength <= 64);
constexpr std::array<uint8_t, 16> kProtectedLow = [] {
    std::array<uint8_t, 16> t{};
    for (int i = 0; i < 64; ++i)
        if (i < kPathLength && IsProtectedIndex(i)) t[i & 15] |= uint8_t(1u << (i >> 4));
    return t;
}();
constexpr std::array<uint8_t, 16> kHighBit = {1, 2, 4, 8};

// The pick key of a move onto a track or home column square, by the core's key (here protected,
// destination protected, own pawn there, another seat's pawn there).
constexpr std::array<uint8_t, 16> kSquareKey = [] {
    std::array<uint8_t, 16> t{};
    for (int k = 0; k < 16; ++k)
        t[k] = PickKey(kSquareMoveValue[k]);
    return t;
}();

struct Tables {
    V protectedLow, highBit, squareKey, seatBit;
};

// Lanes whose value is a protected path index (values outside 0..63 are not).
inline V IsProtected(const Tables& t, V index) {
    const V low = _mm256_and_si256(index, Bytes(15));
    const V high = _mm256_and_si256(_mm256_srli_epi16(index, 4), Bytes(15));
    const V bits = _mm256_and_si256(_mm256_shuffle_epi8(t.protectedLow, low),
                                    _mm256_shuffle_epi8(t.highBit, high));
    return _mm256_xor_si256(_mm256_cmpeq_epi8(bits, _mm256_setzero_si256()), Bytes(-1));
}

// One die for every game: the next draw of each generator, the same as SimRandom::Die.
V RollDice(Lanes& lanes) {
    alignas(32) uint64_t faces[kLanes];
    alignas(32) uint64_t rejected[kLanes];
    // A low word below 4 is one whose bits above the lowest two are clear.
    static_assert(std::has_single_bit(kDieRejectedBelow));
    const V six = _mm256_set1_epi64x(6),
            lowMask = _mm256_set1_epi64x(int64_t(uint32_t(~(kDieRejectedBelow - 1))));
    V anyRejected = _mm256_setzero_si256();
    for (int g = 0; g < kLanes; g += 4) {
        Words s0 = LoadWords(&lanes.random[0][g]), s1 = LoadWords(&lanes.random[1][g]);
        Words s2 = LoadWords(&lanes.random[2][g]), s3 = LoadWords(&lanes.random[3][g]);
        Words draw;
        prng::Xoshiro256Draw(s0, s1, s2, s3, draw);
        StoreWords(&lanes.random[0][g], s0);
        StoreWords(&lanes.random[1][g], s1);
        StoreWords(&lanes.random[2][g], s2);
        StoreWords(&lanes.random[3][g], s3);
        // DieProduct in every lane: the high 32 bits times 6.
        const V m = _mm256_mul_epu32(_mm256_srli_epi64((V)draw, 32), six);
        const V reject = _mm256_cmpeq_epi64(_mm256_and_si256(m, lowMask), _mm256_setzero_si256());
        anyRejected = _mm256_or_si256(anyRejected, reject);
        Store(&rejected[g], reject);
        Store(&faces[g], _mm256_srli_epi64(m, 32));
    }
    alignas(32) uint8_t dice[kLanes];
    for (int l = 0; l < kLanes; ++l)
        dice[l] = uint8_t(faces[l] + 1);
    if (!_mm256_testz_si256(anyRejected, anyRejected)) [[unlikely]] {
        // A draw that would bias the faces (4 in 2^32): that game draws on, as Die does.
        for (int l = 0; l < kLanes; ++l) {
            if (!rejected[l]) continue;
            SimRandom random = SimRandom::FromState(
                {lanes.random[0][l], lanes.random[1][l], lanes.random[2][l], lanes.random[3][l]});
            dice[l] = uint8_t(random.Die());
            const auto& state = random.state();
            for (int w = 0; w < 4; ++w)
                lanes.random[w][l] = state[w];
        }
    }
    return Load(dice);
}

struct StepResult {
    uint32_t seatFinished;  // lanes whose mover finished: the scalar side ranks and goes on
    uint32_t again;         // lanes whose mover rolls again
};

// One roll of every game.
StepResult Step(Lanes& lanes, const Config& config, const Tables& tables) {
    const V zero = _mm256_setzero_si256(), ones = Bytes(-1);
    const V roll = RollDice(lanes);
    const V seat = Load(lanes.seat);
    Store(lanes.mover, seat);
    V isSeat[kMaxSeats];
    for (int y = 0; y < kMaxSeats; ++y)
        isSeat[y] = _mm256_cmpeq_epi8(seat, Bytes(y));
    const V seatBit = _mm256_shuffle_epi8(tables.seatBit, seat);

    // The six rule.
    const V six = _mm256_cmpeq_epi8(roll, Bytes(6));
    const V sixesNow = _mm256_and_si256(_mm256_add_epi8(Load(lanes.sixes), Bytes(1)), six);
    const V turnLost = _mm256_cmpgt_epi8(sixesNow, Bytes(kSixesThatLoseTheTurn - 1));

    V pos[kMaxPawns];
    for (int p = 0; p < kMaxPawns; ++p)
        pos[p] = Load(lanes.pos[p]);
    // Every pawn in the mover's frame: its own pawns as they are, the others' track squares
    // turned to the mover's path (the square before its start is not on it), the rest nowhere.
    V frame[kMaxPawns];
    for (int y = 0; y < kMaxSeats; ++y) {
        const V offset = _mm256_shuffle_epi8(config.frameOffset[y], seat);
        for (int i = 0; i < kPawnsPerSeat; ++i) {
            const V p = pos[y * kPawnsPerSeat + i];
            const V onTrack = _mm256_andnot_si256(_mm256_cmpgt_epi8(p, Bytes(kLastTrackIndex)),
                                                  _mm256_cmpgt_epi8(p, Bytes(-1)));
            V turned = _mm256_add_epi8(p, offset);
            turned = _mm256_sub_epi8(
                turned, _mm256_and_si256(_mm256_cmpgt_epi8(turned, Bytes(kTrackLength - 1)),
                                         Bytes(kTrackLength)));
            const V usable =
                _mm256_andnot_si256(_mm256_cmpeq_epi8(turned, Bytes(kTrackLength - 1)), onTrack);
            turned = _mm256_blendv_epi8(Bytes(kNowhere), turned, usable);
            frame[y * kPawnsPerSeat + i] = _mm256_blendv_epi8(turned, p, isSeat[y]);
        }
    }

    // The mover's four pawns: where each would go and the pick key of its move.
    const V quickCaptured =
        config.quick
            ? _mm256_xor_si256(
                  _mm256_cmpeq_epi8(_mm256_and_si256(Load(lanes.captured), seatBit), zero), ones)
            : zero;
    V from[kPawnsPerSeat], to[kPawnsPerSeat], best = zero;
    V key[kPawnsPerSeat];
    for (int i = 0; i < kPawnsPerSeat; ++i) {
        V q = pos[i];
        for (int y = 1; y < kMaxSeats; ++y)
            q = _mm256_blendv_epi8(q, pos[y * kPawnsPerSeat + i], isSeat[y]);
        from[i] = q;
        const V onBoard = _mm256_cmpgt_epi8(q, Bytes(-1));
        to[i] = _mm256_and_si256(_mm256_add_epi8(q, roll), onBoard);  // from the yard: the start
        const V fits = _mm256_cmpgt_epi8(Bytes(kHomeIndex + 1), to[i]);
        V movable = _mm256_blendv_epi8(six, fits, onBoard);
        movable = _mm256_andnot_si256(turnLost, movable);
        V own = zero, other = zero;
        for (int p = 0; p < kMaxPawns; ++p) {
            const V hit = _mm256_cmpeq_epi8(to[i], frame[p]);
            own = _mm256_or_si256(own, _mm256_and_si256(hit, isSeat[p / kPawnsPerSeat]));
            other = _mm256_or_si256(other, _mm256_andnot_si256(isSeat[p / kPawnsPerSeat], hit));
        }
        const V squareKey = _mm256_or_si256(
            _mm256_or_si256(_mm256_and_si256(IsProtected(tables, q), Bytes(1)),
                            _mm256_and_si256(IsProtected(tables, to[i]), Bytes(2))),
            _mm256_or_si256(_mm256_and_si256(own, Bytes(4)), _mm256_and_si256(other, Bytes(8))));
        // The first rule that holds: yard, Quick after a capture, home, then the square's rules.
        V pick = _mm256_shuffle_epi8(tables.squareKey, squareKey);
        pick = _mm256_blendv_epi8(pick, Bytes(PickKey(kMoveRuleValue[kExactlyHome])),
                                  _mm256_cmpeq_epi8(to[i], Bytes(kHomeIndex)));
        pick =
            _mm256_blendv_epi8(pick, Bytes(PickKey(kMoveRuleValue[kQuickCaptured])), quickCaptured);
        pick = _mm256_blendv_epi8(Bytes(PickKey(kMoveRuleValue[kYardSix])), pick, onBoard);
        key[i] = _mm256_and_si256(_mm256_or_si256(pick, Bytes(3 - i)), movable);
        best = _mm256_max_epu8(best, key[i]);
    }

    // The move: the pawn with the highest key.
    const V moved = _mm256_xor_si256(_mm256_cmpeq_epi8(best, zero), ones);
    const V picked = _mm256_and_si256(best, Bytes(3));
    V dest = zero;
    for (int i = 0; i < kPawnsPerSeat; ++i) {
        const V chosen = _mm256_and_si256(_mm256_cmpeq_epi8(picked, Bytes(3 - i)), moved);
        dest = _mm256_or_si256(dest, _mm256_and_si256(chosen, to[i]));
        const V now = _mm256_blendv_epi8(from[i], to[i], chosen);
        for (int y = 0; y < kMaxSeats; ++y)
            pos[y * kPawnsPerSeat + i] =
                _mm256_blendv_epi8(pos[y * kPawnsPerSeat + i], now, isSeat[y]);
    }

    // Captures: on an unprotected track square, a seat's only pawn there goes to the yard; two
    // pawns of a seat protect each other.
    const V mayCapture = _mm256_andnot_si256(
        _mm256_or_si256(IsProtected(tables, dest), _mm256_cmpgt_epi8(dest, Bytes(kLastTrackIndex))),
        moved);
    V capturedAny = zero, capturedCount = zero;
    for (int y = 0; y < kMaxSeats; ++y) {
        const V victimSeat = _mm256_andnot_si256(isSeat[y], mayCapture);
        V hit[kPawnsPerSeat], count = zero;
        for (int i = 0; i < kPawnsPerSeat; ++i) {
            hit[i] =
                _mm256_and_si256(_mm256_cmpeq_epi8(frame[y * kPawnsPerSeat + i], dest), victimSeat);
            count = _mm256_add_epi8(count, hit[i]);
        }
        const V alone = _mm256_cmpeq_epi8(count, ones);
        capturedAny = _mm256_or_si256(capturedAny, alone);
        capturedCount = _mm256_sub_epi8(capturedCount, _mm256_and_si256(alone, ones));
        for (int i = 0; i < kPawnsPerSeat; ++i)
            pos[y * kPawnsPerSeat + i] = _mm256_blendv_epi8(pos[y * kPawnsPerSeat + i], ones,
                                                            _mm256_and_si256(hit[i], alone));
    }
    for (int p = 0; p < kMaxPawns; ++p)
        Store(lanes.pos[p], pos[p]);
    Store(lanes.captured,
          _mm256_or_si256(Load(lanes.captured), _mm256_and_si256(capturedAny, seatBit)));
    Store(lanes.captures, _mm256_add_epi8(Load(lanes.captures), capturedCount));

    // Home: the seat finishes or rolls again.
    const V home = _mm256_and_si256(_mm256_cmpeq_epi8(dest, Bytes(kHomeIndex)), moved);
    V finishedBefore = zero;
    for (int y = 0; y < kMaxSeats; ++y) {
        const V count = Load(lanes.finished[y]);
        finishedBefore = _mm256_or_si256(finishedBefore, _mm256_and_si256(count, isSeat[y]));
        Store(lanes.finished[y], _mm256_sub_epi8(count, _mm256_and_si256(home, isSeat[y])));
    }
    const V wasFinished = _mm256_cmpgt_epi8(finishedBefore, Bytes(config.needed - 1));
    const V nowFinished = _mm256_cmpgt_epi8(finishedBefore, Bytes(config.needed - 2));
    const V seatFinished = _mm256_andnot_si256(wasFinished, _mm256_and_si256(home, nowFinished));
    const V extra = _mm256_or_si256(capturedAny, _mm256_andnot_si256(seatFinished, home));

    // The turn goes on after a six, a capture or a pawn home; else the next seat rolls.
    const V again =
        _mm256_andnot_si256(seatFinished, _mm256_and_si256(moved, _mm256_or_si256(six, extra)));
    V next = Load(lanes.after[0]);
    for (int y = 1; y < kMaxSeats; ++y)
        next = _mm256_blendv_epi8(next, Load(lanes.after[y]), isSeat[y]);
    Store(lanes.seat, _mm256_blendv_epi8(next, seat, again));
    Store(lanes.sixes, _mm256_and_si256(sixesNow, again));
    Store(lanes.turns, _mm256_add_epi8(Load(lanes.turns), _mm256_andnot_si256(again, Bytes(1))));
    return {uint32_t(_mm256_movemask_epi8(seatFinished)), uint32_t(_mm256_movemask_epi8(again))};
}

// A new game in lane l: every pawn in the yard, seat 0 to roll, the game's own dice.
void StartGame(Lanes& lanes, LaneGame& game, int l, const Config& config, uint64_t runSeed,
               uint64_t gameIndex, bool real, uint64_t step) {
    for (int p = 0; p < kMaxPawns; ++p)
        lanes.pos[p][l] = -1;
    lanes.seat[l] = 0;
    lanes.sixes[l] = 0;
    lanes.captured[l] = 0;
    const auto after = SeatsAfter(0, config.seatCount);
    for (int s = 0; s < kMaxSeats; ++s) {
        lanes.after[s][l] = after[s];
        lanes.finished[s][l] = 0;
    }
    lanes.turns[l] = 0;
    lanes.captures[l] = 0;
    const auto state = SimRandom(GameSeed(runSeed, gameIndex)).state();
    for (int w = 0; w < 4; ++w)
        lanes.random[w][l] = state[w];
    game = LaneGame{};
    game.game = gameIndex;
    game.real = real;
    game.startStep = step;
}

// The 8-bit counters into the game's totals, before they can wrap (see kFlushSteps).
void FlushCounters(Lanes& lanes, LaneGame& game, int l) {
    game.turns += lanes.turns[l];
    game.captures += lanes.captures[l];
    lanes.turns[l] = 0;
    lanes.captures[l] = 0;
}

void PlayBatchAvx2(MyGameMode mode, int seatCount, uint64_t runSeed, uint64_t first, uint64_t count,
                   uint32_t maxRolls, GameOutcome* outcomes) {
    Config config{};
    config.seatCount = seatCount;
    config.quick = mode == MyGameMode::Quick;
    config.needed = PawnsToFinish(mode);
    const auto places = PlacesForSeats(seatCount);
    for (int y = 0; y < kMaxSeats; ++y) {
        std::array<uint8_t, 16> offsets{};
        for (int mover = 0; mover < kMaxSeats; ++mover)
            offsets[mover] = uint8_t(
                ((kPlaceStride * (places[y] - places[mover])) % kTrackLength + kTrackLength) %
                kTrackLength);
        config.frameOffset[y] = Table16(offsets);
    }
    std::array<uint8_t, 16> seatBits{};
    for (int s = 0; s < kMaxSeats; ++s)
        seatBits[s] = uint8_t(1u << s);
    const Tables tables{Table16(kProtectedLow), Table16(kHighBit), Table16(kSquareKey),
                        Table16(seatBits)};

    Lanes lanes;
    std::array<LaneGame, kLanes> games;
    uint64_t nextGame = 0, finishedGames = 0, step = 0;
    auto startNext = [&](int l) {
        const bool real = nextGame < count;
        StartGame(lanes, games[l], l, config, runSeed, first + (real ? nextGame : 0), real, step);
        nextGame += real;
    };
    for (int l = 0; l < kLanes; ++l)
        startNext(l);
    // The earliest step at which some game reaches the roll cap.
    auto firstCapStep = [&] {
        uint64_t earliest = UINT64_MAX;
        for (const LaneGame& g : games)
            earliest = std::min(earliest, g.startStep + maxRolls);
        return earliest;
    };
    uint64_t capStep = firstCapStep();

    while (finishedGames < count) {
        const StepResult r = Step(lanes, config, tables);
        ++step;
        uint32_t ended = 0;
        for (uint32_t left = r.seatFinished; left != 0; left &= left - 1) {
            const int l = std::countr_zero(left);
            LaneGame& game = games[l];
            const int mover = lanes.mover[l];
            game.done |= uint8_t(1u << mover);
            game.out.ranking[game.out.ranked++] = uint8_t(mover);
            const auto after = SeatsAfter(game.done, seatCount);
            for (int s = 0; s < kMaxSeats; ++s)
                lanes.after[s][l] = after[s];
            lanes.seat[l] = lanes.after[mover][l];
            if (game.out.ranked + 1 >= seatCount) {
                game.out.ranking[game.out.ranked++] = lanes.seat[l];  // the one left
                ended |= 1u << l;
            }
        }
        if (step >= capStep) {
            for (int l = 0; l < kLanes; ++l)
                if (!(ended >> l & 1) && step - games[l].startStep >= maxRolls) {
                    games[l].out.capped = true;
                    ended |= 1u << l;
                }
        }
        for (uint32_t left = ended; left != 0; left &= left - 1) {
            const int l = std::countr_zero(left);
            LaneGame& game = games[l];
            FlushCounters(lanes, game, l);
            // A game that stops at the end of a turn stops before that turn is counted.
            if (!(r.again >> l & 1)) --game.turns;
            game.out.rolls = uint32_t(step - game.startStep);
            game.out.turns = game.turns;
            game.out.captures = game.captures;
            if (game.real) {
                outcomes[game.game - first] = game.out;
                ++finishedGames;
            }
            startNext(l);
        }
        if (ended != 0) capStep = firstCapStep();
        if (step % kFlushSteps == 0)
            for (int l = 0; l < kLanes; ++l)
                FlushCounters(lanes, games[l], l);
    }
}

}  // namespace

void RollDiceAvx2(std::array<SimRandom::State, kBatchGames>& generators,
                  std::array<uint8_t, kBatchGames>& dice) {
    Lanes lanes;
    for (int l = 0; l < kLanes; ++l)
        for (int w = 0; w < 4; ++w)
            lanes.random[w][l] = generators[l][w];
    _mm256_storeu_si256(reinterpret_cast<V*>(dice.data()), RollDice(lanes));
    for (int l = 0; l < kLanes; ++l)
        for (int w = 0; w < 4; ++w)
            generators[l][w] = lanes.random[w][l];
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif

bool BatchPlaysMode(MyGameMode mode) {
#if TUMBORA_BATCH_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && (mode == MyGameMode::Classic || mode == MyGameMode::Quick);
#else
    (void)mode;
    return false;
#endif
}

BatchPlay PlayBotGameBatch(MyGameMode mode, int seatCount, uint64_t runSeed, uint64_t first,
                           uint64_t count, uint32_t maxRolls, GameOutcome* outcomes) {
#if TUMBORA_BATCH_AVX2
    // Every lane rolls at least once; a cap of no roll at all is left to the core.
    if (BatchPlaysMode(mode) && maxRolls > 0) {
        PlayBatchAvx2(mode, seatCount, runSeed, first, count, maxRolls, outcomes);
        return BatchPlay::InLanes;
    }
#endif
    for (uint64_t g = 0; g < count; ++g)
        outcomes[g] = PlayBotGame(mode, seatCount, GameSeed(runSeed, first + g), maxRolls);
    return BatchPlay::OneByOne;
}

BatchPlay RollBatchDice(std::array<SimRandom::State, kBatchGames>& generators,
                        std::array<uint8_t, kBatchGames>& dice) {
#if TUMBORA_BATCH_AVX2
    if (BatchPlaysMode(MyGameMode::Classic)) {
        RollDiceAvx2(generators, dice);
        return BatchPlay::InLanes;
    }
#endif
    for (int l = 0; l < kBatchGames; ++l) {
        SimRandom random = SimRandom::FromState(generators[l]);
        dice[l] = uint8_t(random.Die());
        generators[l] = random.state();
    }
    return BatchPlay::OneByOne;
}

}  // namespace tumbora::botsim
