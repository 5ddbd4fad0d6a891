#pragma once
// Choosing the move of a roll: the bot's move value (GetMoveScore), forced moves and the bot's
// pick among several movable pawns.
#include <array>
#include <bit>
#include <cstdint>

#include "rules/MoveCheck.hpp"

namespace tumbora::rules {

// A bot's value of moving a pawn by a roll: the value of the first rule that applies, in the
// order of this table. The walk is half the roll for a joint. Meant for pawns that passed
// CanMove; a destination past home (which no movable pawn has) scores 0.
enum MoveRule : unsigned {
    kYardSix,          // the roll is 6 and the pawn is in the yard
    kYard,             // the pawn is in the yard (any other roll)
    kQuickCaptured,    // Quick mode and the seat has captured
    kPastHome,         // the move would end past home
    kExactlyHome,      // the move ends exactly at home
    kOntoProtected,    // from an unprotected square onto a protected one
    kJoinsOwn,         // the destination holds a pawn of the same seat
    kMeetsOther,       // the destination holds a pawn of another seat
    kLeavesProtected,  // the pawn stands on a protected square
    kOtherwise,
};
inline constexpr int kMoveRuleValue[] = {300, 0, 500, 0, 1000, 400, 700, 500, -100, 0};

// The first rule that holds among the last five, for a move that ends on the track or the home
// column; the key is: here protected (bit 0), destination protected (1), own pawn there (2),
// another seat's pawn there (3).
inline constexpr auto kSquareMoveValue = [] {
    std::array<int, 16> values{};
    for (unsigned key = 0; key < 16; ++key) {
        const bool here = key & 1, dest = key & 2, own = key & 4, other = key & 8;
        const MoveRule rule = !here && dest ? kOntoProtected
                              : own         ? kJoinsOwn
                              : other       ? kMeetsOther
                              : here        ? kLeavesProtected
                                            : kOtherwise;
        values[key] = kMoveRuleValue[rule];
    }
    return values;
}();

namespace detail {
// The value of moving a pawn that stands on the board, at path index from.
TUMBORA_RULES_INLINE int BoardMoveScore(const SeatRoll& r, PawnId id, int from) {
    if (r.board.mode == MyGameMode::Quick && r.board.seats[r.seat].canEnterHome)
        return kMoveRuleValue[kQuickCaptured];
    const int to = from + SquaresToWalk(r.board, id, r.roll);
    if (to >= kHomeIndex) return kMoveRuleValue[to == kHomeIndex ? kExactlyHome : kPastHome];
    const uint16_t there = r.board.squares[r.path[to]].members;
    const unsigned key = unsigned(IsProtectedIndex(from)) | unsigned(IsProtectedIndex(to)) << 1 |
                         unsigned((there & r.ownPawns) != 0) << 2 |
                         unsigned((there & ~r.ownPawns) != 0) << 3;
    return kSquareMoveValue[key];
}
constexpr int YardMoveScore(int roll) {
    return kMoveRuleValue[roll == 6 ? kYardSix : kYard];
}
}  // namespace detail

TUMBORA_RULES_INLINE int MoveScore(const SeatRoll& r, PawnId id) {
    const int from = r.board.positions[id];
    return from < 0 ? detail::YardMoveScore(r.roll) : detail::BoardMoveScore(r, id, from);
}

// GetMoveScore of a pawn of the seat whose turn it is.
inline int GetMoveScore(const Board& board, PawnId id, int roll) {
    return MoveScore(MakeSeatRoll(board, board.pawns[id].seat, roll), id);
}

enum class ChoiceKind : uint8_t {
    None,    // nothing may move: the turn passes
    Forced,  // one pawn (or one joint) may move: it moves at once
    Open,    // several: the player taps one, a bot picks by value
};

struct MoveChoice {
    ChoiceKind kind = ChoiceKind::None;
    uint8_t movable = 0;      // bit i: pawn index i may move (botPawns, mainPawns)
    int count = 0;            // MainpossiblePawns
    PawnId last = kNoPawn;    // MainlastPawn: the last movable pawn in pawn order
    PawnId forced = kNoPawn;  // the pawn to move when Forced (for a joint: the follower)
};

// Which pawns of a seat may move by the roll and whether the choice is forced. Exactly two
// movable pawns, the last in a joint, are that joint: its follower moves.
TUMBORA_RULES_INLINE MoveChoice ChooseMove(const SeatRoll& r) {
    const Board& board = r.board;
    const int seat = r.seat;
    MoveChoice choice;
    choice.movable = MovablePawns(r);
    choice.count = CountPawns4(choice.movable);
    if (choice.count == 0) return choice;
    choice.last = MakePawnId(seat, std::bit_width(unsigned(choice.movable)) - 1);
    if (choice.count == 1) {
        choice.kind = ChoiceKind::Forced;
        choice.forced = choice.last;
    } else if (choice.count == 2 && board.InJoint(choice.last)) {
        choice.kind = ChoiceKind::Forced;
        choice.forced = board.pawns[choice.last].mainInJoint ? board.pawns[choice.last].pawnInJoint
                                                             : choice.last;
    } else {
        choice.kind = ChoiceKind::Open;
    }
    return choice;
}
inline MoveChoice ChooseMove(const Board& board, int seat, int roll) {
    return ChooseMove(MakeSeatRoll(board, seat, roll));
}

// The bot's pick among the movable pawns: the highest move value, the earliest pawn on a tie.
TUMBORA_RULES_INLINE PawnId BotPick(const SeatRoll& r, uint8_t movable) {
    const int seat = r.seat;
    // Yard pawns all have one value, so the earliest stands for them: the loop scores only pawns
    // on the board and has no branch on where a pawn stands.
    const unsigned yard = SeatYard(r.board, seat) & movable;
    int best = -1, bestScore = -1000;
    for (unsigned left = movable & ~yard & 0xFu; left != 0; left &= left - 1) {
        const int i = std::countr_zero(left);
        const int score =
            detail::BoardMoveScore(r, MakePawnId(seat, i), r.board.positions[MakePawnId(seat, i)]);
        if (score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    if (yard != 0) {
        const int i = std::countr_zero(yard);
        const int score = detail::YardMoveScore(r.roll);
        if (score > bestScore || (score == bestScore && i < best)) best = i;
    }
    return best < 0 ? kNoPawn : MakePawnId(seat, best);
}
inline PawnId BotPick(const Board& board, int seat, int roll, uint8_t movable) {
    return BotPick(MakeSeatRoll(board, seat, roll), movable);
}

}  // namespace tumbora::rules
