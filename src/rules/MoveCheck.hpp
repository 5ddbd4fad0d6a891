#pragma once
// The move check: may this pawn move by this roll? The answer only; highlighting is the pawn
// component's concern (CheckIfCanMove highlights on true, CheckIfCanMoveForAutoRollDice does not,
// both ask CanMove). Inline and branch-light because the simulator asks it for every pawn of
// every roll: what the four pawns of a seat share is worked out once, in a SeatRoll.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "rules/Board.hpp"

// The simulator asks these for every roll: forced inline, the compilers' own judgement leaves
// a call (and a SeatRoll built twice) on the hot path. Rare parts stay out of line so they do
// not crowd the usual path.
#if defined(__GNUC__)
#define TUMBORA_RULES_INLINE inline __attribute__((always_inline))
#define TUMBORA_RULES_RARE __attribute__((noinline, cold))
#else
#define TUMBORA_RULES_INLINE inline
#define TUMBORA_RULES_RARE
#endif

namespace tumbora::rules {

// Path indices of the protected squares (starts and stars): the same for every place, since the
// places' paths are one path turned by 13 track squares.
static_assert(kPathLength <= 64, "a path index is a bit of one 64-bit word");
inline constexpr uint64_t kProtectedPathIndices = [] {
    uint64_t bits = 0;
    for (int i = 0; i < kPathLength; ++i)
        if (IsProtectedSquare(PathSquare(0, i))) bits |= uint64_t(1) << i;
    return bits;
}();
constexpr bool IsProtectedIndex(int pathIndex) {
    return (kProtectedPathIndices >> pathIndex) & 1;
}

// Squares a pawn on the board walks for a roll: half the roll for a joint (integer division).
inline int SquaresToWalk(const Board& board, PawnId id, int roll) {
    return board.InJoint(id) ? roll / 2 : roll;
}

// A square that stops every pawn: more than one pawn, the first listed being in a joint.
inline bool IsBlockade(const Board& board, const Square& square) {
    return square.count > 1 && board.InJoint(square.pawns[0]);
}

// One seat and one roll: what the checks and move values of its pawns share.
struct SeatRoll {
    const Board& board;
    const SquareId* path;
    int seat;
    int roll;
    int lastReachable;  // highest path index a move may end on: 50 while the Master lock holds
    uint16_t ownPawns;  // the seat's pawn bits
};

TUMBORA_RULES_INLINE SeatRoll MakeSeatRoll(const Board& board, int seat, int roll) {
    const bool locked = board.needToKillOpponentToEnterHome && !board.seats[seat].canEnterHome;
    return {board, kPaths[board.seats[seat].place].data(),      seat,
            roll,  locked ? kHomeStretchStart - 1 : kHomeIndex, SeatPawnBits(seat)};
}

// The rules, in order:
//  1. a yard pawn moves with a 6 only (it always lands on its start square);
//  2. a joint refuses an odd roll and walks half of an even one;
//  3. a destination holding exactly a joint: a single pawn and a joint of the same seat are
//     refused; a joint of another seat may land on it at once, over any blockade;
//  4. any square up to and including the destination that is a blockade (own joints too) stops it;
//  5. a pawn at home never moves, and home is reached by the exact count only;
//  6. with the Master lock on, a seat that never captured may not enter its home stretch.
// Rules 5 and 6 together: the destination may be at most lastReachable. With no joint on the
// board only rules 1, 5 and 6 can apply (CanMoveWithoutJoints).
inline bool CanMoveWithoutJoints(const SeatRoll& r, PawnId id) {
    const int from = r.board.positions[id];
    const bool inYard = from < 0;
    return (inYard & (r.roll == 6)) | (!inYard & (from + r.roll <= r.lastReachable));
}

inline bool CanMove(const SeatRoll& r, PawnId id) {
    const Board& board = r.board;
    if (board.jointCount == 0) return CanMoveWithoutJoints(r, id);
    const Pawn& pawn = board.pawns[id];
    const int from = board.positions[id];
    if (from < 0) return r.roll == 6;
    if (pawn.InJoint() && (r.roll & 1)) return false;
    const int to = from + SquaresToWalk(board, id, r.roll);
    if (to < kPathLength) {
        const Square& dest = board.squares[r.path[to]];
        if (dest.count == 2 && board.InJoint(dest.pawns[0]))
            return pawn.InJoint() && board.pawns[dest.pawns[0]].seat != pawn.seat;
    }
    const int last = to < kPathLength ? to : kPathLength - 1;
    for (int i = from + 1; i <= last; ++i)
        if (IsBlockade(board, board.squares[r.path[i]])) return false;
    return to <= r.lastReachable;
}

inline bool CanMove(const Board& board, PawnId id, int roll) {
    return CanMove(MakeSeatRoll(board, board.pawns[id].seat, roll), id);
}

// The seat's four positions, pawn i in byte i.
TUMBORA_RULES_INLINE uint32_t PackedPositions(const Board& board, int seat) {
    const PawnId first = MakePawnId(seat, 0);
    uint32_t packed;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&packed, &board.positions[first], sizeof packed);
    } else {
        packed = uint32_t(uint8_t(board.positions[first])) |
                 uint32_t(uint8_t(board.positions[first + 1])) << 8 |
                 uint32_t(uint8_t(board.positions[first + 2])) << 16 |
                 uint32_t(uint8_t(board.positions[first + 3])) << 24;
    }
    return packed;
}

// Bits 7, 15, 23 and 31 to bits 0..3; no other product reaches bits 28..31 or carries.
constexpr uint8_t GatherHighBits(uint32_t bytes) {
    return uint8_t(((bytes & 0x80808080u) * 0x00204081u) >> 28);
}
static_assert([] {
    for (uint32_t bits = 0; bits < 16; ++bits) {
        uint32_t bytes = 0x7F7F7F7Fu;  // the other bits set too: none may reach the result
        for (int i = 0; i < 4; ++i)
            if (bits >> i & 1) bytes |= 0x80u << (8 * i);
        if (GatherHighBits(bytes) != bits) return false;
    }
    return true;
}());

// The seat's pawns in the yard: bit i set for pawn index i.
TUMBORA_RULES_INLINE uint8_t SeatYard(const Board& board, int seat) {
    return GatherHighBits(PackedPositions(board, seat));
}

// The pawns of a seat that may move by the roll: bit i set for pawn index i.
// With no joint on the board the four pawns are checked at once, one byte each of a 32-bit word:
// a yard pawn is the byte 0xFF, and a pawn on the board fits when its position is at most
// lastReachable - roll (at least 44, so no byte ever borrows from its neighbour).
static_assert(kHomeStretchStart - 1 - 6 >= 44 && kHomeIndex < 0x80,
              "the lowest limit (the Master lock's last index less a six) and every position "
              "are 7-bit bytes");
TUMBORA_RULES_INLINE uint8_t MovablePawns(const SeatRoll& r) {
    const Board& board = r.board;
    const int roll = r.roll;
    const PawnId first = MakePawnId(r.seat, 0);
    if (board.jointCount == 0) {
        const uint32_t packed = PackedPositions(board, r.seat);
        constexpr uint32_t kHigh = 0x80808080u, kOnes = 0x01010101u;
        const uint32_t yard = packed & kHigh;
        const uint32_t limit = uint32_t(r.lastReachable - roll) | 0x80u;
        const uint32_t fits = (limit * kOnes - (packed & ~kHigh)) & ~yard & kHigh;
        return GatherHighBits(fits | (roll == 6 ? yard : 0u));
    }
    unsigned movable = 0;
    for (int i = 0; i < kPawnsPerSeat; ++i)
        movable |= unsigned(CanMove(r, PawnId(first + i))) << i;
    return uint8_t(movable);
}
inline uint8_t MovablePawns(const Board& board, int seat, int roll) {
    return MovablePawns(MakeSeatRoll(board, seat, roll));
}

// Whether any roll would let a pawn of the seat move. When it holds for no seat left in a game,
// the board can never change again.
inline bool AnyMovePossible(const Board& board, int seat) {
    for (int roll = 1; roll <= 6; ++roll)
        if (MovablePawns(board, seat, roll) != 0) return true;
    return false;
}

// Whether no seat still playing (bit s of `out` clear: not finished, not gone) could move with
// any roll: the board can never change again. Master mode reaches it when joints of seats that
// never captured wait before their locked home stretches and block every other pawn.
inline bool BoardFrozen(const Board& board, unsigned out) {
    for (int seat = 0; seat < board.seatCount; ++seat)
        if (!(out >> seat & 1) && AnyMovePossible(board, seat)) return false;
    return true;
}

// How far a seat got: its pawns at home, then the squares its pawns have walked from their start
// squares (a yard pawn none). Counted from the positions, which every device shares.
struct SeatProgress {
    int home = 0;
    int steps = 0;
};
inline SeatProgress ProgressOf(const Board& board, int seat) {
    SeatProgress p;
    for (int i = 0; i < kPawnsPerSeat; ++i) {
        const int at = board.positions[MakePawnId(seat, i)];
        p.home += at == kHomeIndex;
        p.steps += at > 0 ? at : 0;
    }
    return p;
}

// The seats still playing on a frozen board (bit s of `out` clear), best first: more pawns home,
// then more steps walked, then seat order.
struct SeatOrder {
    int count = 0;
    std::array<uint8_t, kMaxSeats> seats{};
};
inline SeatOrder RankUnfinishedSeats(const Board& board, unsigned out) {
    SeatOrder order;
    for (int seat = 0; seat < board.seatCount; ++seat) {
        if (out >> seat & 1) continue;
        const SeatProgress p = ProgressOf(board, seat);
        int at = order.count++;
        for (; at > 0; --at) {  // insertion: a later seat goes after equals
            const SeatProgress q = ProgressOf(board, order.seats[at - 1]);
            if (q.home > p.home || (q.home == p.home && q.steps >= p.steps)) break;
            order.seats[at] = order.seats[at - 1];
        }
        order.seats[at] = uint8_t(seat);
    }
    return order;
}

}  // namespace tumbora::rules
