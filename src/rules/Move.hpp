#pragma once
// A move in two halves, so an animated pawn can start it when its walk begins and finish it when
// its last step ends, while checks made in between see the walking pawn on no square:
//
//   MoveStart start = StartMove(board, pawn, roll);      // off its square, position = destination
//   ... animate start.squares hops from start.from to start.to (both pawns of a joint) ...
//   ArrivalResult r = Arrive(board, pawn, countHome);     // each walking pawn, when it lands
//
// The simulator, with nothing to animate, calls CompleteMove(board, start, countHome) instead.
// Only the moves a pawn passed the check for (CanMove) may be started.
#include <array>
#include <cstdint>

#include "rules/Board.hpp"
#include "rules/MoveCheck.hpp"

namespace tumbora::rules {

struct MoveStart {
    PawnId pawn = kNoPawn;     // the pawn that was moved
    PawnId partner = kNoPawn;  // its joint partner, which walks with it (kNoPawn if single)
    int8_t from = -1;          // path index before the move (-1 from the yard)
    int8_t to = -1;            // path index of the destination
    uint8_t squares = 0;       // hops to animate: 1 out of the yard, else the squares walked
    bool fromYard = false;
};

// The whole start of a move: out of the yard to square 0, or a walk of the roll (half of it for
// a joint, both pawns walking). The walkers leave their square's list at once and hold the
// destination as position from now on; isOnBoard becomes true.
inline MoveStart StartMove(Board& board, PawnId id, int roll);

// The two halves StartMove is made of, for components that start each pawn's animation
// themselves (MoveBySteps, GoToStartPosition).
inline void BeginWalk(Board& board, PawnId id, int squares);
inline void LeaveYard(Board& board, PawnId id);

enum class ArrivalStatus : uint8_t {
    Processed,      // the arrival was done for this pawn (and its partner)
    InYard,         // the pawn was sent back to the yard meanwhile: nothing to do
    LedByPartner,   // the pawn follows its joint's leader, whose arrival handles both
    AlreadyListed,  // the pawn's arrival was already done (by its leader or an earlier call)
};

struct ArrivalResult {
    ArrivalStatus status = ArrivalStatus::Processed;
    SquareId square = 0;
    uint8_t capturedCount = 0;
    std::array<PawnId, kMaxPawns> captured{};  // sent to the yard, joint partners included
    bool jointFormed = false;  // the arriving pawn now leads a joint with jointPartner
    bool jointSplit = false;   // the arriving joint broke into two single pawns
    PawnId jointPartner = kNoPawn;
    bool respread = false;      // the square's pawns should be spread again (RepositionPawns)
    bool reachedHome = false;   // the arriving pawn stands on its home (play the home sound)
    bool homeCounted = false;   // finishedPawns grew
    bool seatFinished = false;  // the moving seat has now finished (FinishedGame)
    bool extraRoll = false;     // a capture or a counted home arrival: the seat rolls again
};

// Arrival of one walking pawn at its position (MoveFinished). For a single pawn or a joint's
// leader: it joins the square's list (the leader brings its partner along if that one has not
// landed yet) and then, in order:
//  - on a protected square, or at home, a joint splits; nothing is captured;
//  - otherwise the pawns already there are visited from the latest arrival back: in Master mode
//    a pawn of the same seat forms a joint with the arriving one (if neither is in one); a pawn
//    of another seat is captured if it is the only one of its seat there, or always in Master
//    mode; a captured joint goes to the yard whole; the moving seat may then enter home;
//  - at home, when countHome is set (the move is the local player's or a bot's), the seat's
//    finished count grows by the pawns that arrived (two for a joint), and the seat either
//    finishes (one pawn in Quick mode, four otherwise) or earns another roll.
// A follower of a joint is only listed (LedByPartner); a second call for an arrived pawn does
// nothing (AlreadyListed), whichever of a joint's pawns lands first.
inline ArrivalResult Arrive(Board& board, PawnId id, bool countHome);

// Arrival of a started move at once: the joint's leader (or the single pawn) arrives.
inline ArrivalResult CompleteMove(Board& board, const MoveStart& start, bool countHome);

// A pawn back to the yard (GoToInitPosition): off its square, position -1, not on board, links
// cleared. Its joint partner goes back with it. Returns the partner sent along, or kNoPawn.
inline PawnId SendToYard(Board& board, PawnId id);

// Definitions, inline so a caller that ignores part of the result does not pay for it. The
// arrival is forced inline: it is too long for the compilers' own judgement, yet most of it is
// fields the simulator never reads.
// A home reached is rare and stays out of line. Meeting pawns is left to the compiler: out of
// line, it forces the whole result through memory on every arrival.

namespace detail {

inline void LinkJoint(Board& board, PawnId leader, PawnId follower) {
    board.pawns[leader].pawnInJoint = follower;
    board.pawns[leader].mainInJoint = true;
    board.pawns[follower].pawnInJoint = leader;
    board.pawns[follower].mainInJoint = false;
    ++board.jointCount;
}

inline void UnlinkJoint(Board& board, PawnId id) {
    const PawnId partner = board.pawns[id].pawnInJoint;
    if (partner == kNoPawn) return;
    board.pawns[id].pawnInJoint = kNoPawn;
    board.pawns[id].mainInJoint = false;
    board.pawns[partner].pawnInJoint = kNoPawn;
    board.pawns[partner].mainInJoint = false;
    --board.jointCount;
}

inline void ResetToYard(Board& board, PawnId id) {
    if (!board.InYard(id)) board.squares[board.SquareOf(id)].RemovePawn(id);
    board.positions[id] = -1;
    board.pawns[id].isOnBoard = false;
}

// Visits the pawns that stood on the square before the arrival, latest first.
inline void MeetPawns(Board& board, PawnId id, const Square& before, ArrivalResult& result) {
    Square& square = board.squares[result.square];
    Pawn& pawn = board.pawns[id];
    for (int i = before.count - 1; i >= 0; --i) {
        const PawnId other = before.pawns[i];
        if (!square.Holds(other) || other == pawn.pawnInJoint) continue;  // gone with a partner
        const int otherSeat = board.pawns[other].seat;
        if (otherSeat == pawn.seat) {
            if (board.CanMakeJoint() && !pawn.InJoint() && !board.InJoint(other)) {
                LinkJoint(board, id, other);
                result.jointFormed = true;
                result.jointPartner = other;
            }
            continue;
        }
        const bool alone = SingleBit(square.members & SeatPawnBits(otherSeat));
        if (!alone && !board.CanMakeJoint()) continue;  // a pair protects itself
        result.captured[result.capturedCount++] = other;
        const PawnId partner = SendToYard(board, other);
        if (partner != kNoPawn) result.captured[result.capturedCount++] = partner;
        board.seats[pawn.seat].canEnterHome = true;
        result.extraRoll = true;
    }
}

TUMBORA_RULES_RARE inline void CountHome(Board& board, PawnId id, int arrived,
                                         ArrivalResult& result) {
    Seat& seat = board.seats[board.pawns[id].seat];
    const int needed = PawnsToFinish(board.mode);
    const bool wasFinished = seat.finishedPawns >= needed;
    seat.finishedPawns = uint8_t(seat.finishedPawns + arrived);
    result.homeCounted = true;
    if (!wasFinished && seat.finishedPawns >= needed) {
        result.seatFinished = true;
    } else {
        result.extraRoll = true;
    }
}

}  // namespace detail

inline void BeginWalk(Board& board, PawnId id, int squares) {
    board.squares[board.SquareOf(id)].RemovePawn(id);
    board.positions[id] = int8_t(board.positions[id] + squares);
    board.pawns[id].isOnBoard = true;
}

inline void LeaveYard(Board& board, PawnId id) {
    board.positions[id] = 0;
    board.pawns[id].isOnBoard = true;
}

inline MoveStart StartMove(Board& board, PawnId id, int roll) {
    const Pawn& pawn = board.pawns[id];
    MoveStart start;
    start.pawn = id;
    start.from = board.positions[id];
    if (start.from < 0) {
        LeaveYard(board, id);
        start.fromYard = true;
        start.squares = 1;
    } else {
        const int squares = SquaresToWalk(board, id, roll);
        start.partner = pawn.pawnInJoint;
        if (start.partner != kNoPawn) BeginWalk(board, start.partner, squares);
        BeginWalk(board, id, squares);
        start.squares = uint8_t(squares);
    }
    start.to = board.positions[id];
    return start;
}

inline PawnId SendToYard(Board& board, PawnId id) {
    const PawnId partner = board.pawns[id].pawnInJoint;
    detail::UnlinkJoint(board, id);
    detail::ResetToYard(board, id);
    if (partner != kNoPawn) detail::ResetToYard(board, partner);
    return partner;
}

TUMBORA_RULES_INLINE ArrivalResult Arrive(Board& board, PawnId id, bool countHome) {
    ArrivalResult result;
    Pawn& pawn = board.pawns[id];
    if (board.InYard(id)) {
        result.status = ArrivalStatus::InYard;
        return result;
    }
    result.square = board.SquareOf(id);
    Square& square = board.squares[result.square];
    if (square.Holds(id)) {
        result.status = ArrivalStatus::AlreadyListed;
        return result;
    }
    if (pawn.InJoint() && !pawn.mainInJoint) {
        square.AddPawn(id);
        result.status = ArrivalStatus::LedByPartner;
        return result;
    }

    const PawnId partner = pawn.pawnInJoint;
    result.reachedHome = board.positions[id] == kHomeIndex;
    if (square.isProtectedPlace || result.reachedHome) {
        if (partner != kNoPawn) square.AddPawn(partner);  // no-op when it landed first
        square.AddPawn(id);
        // A pawn at home is done: a joint there would only close the home to the seat's others.
        if (partner != kNoPawn) {
            detail::UnlinkJoint(board, id);
            result.jointSplit = true;
            result.jointPartner = partner;
        }
    } else if (square.count == 0) {
        if (partner != kNoPawn) square.AddPawn(partner);
        square.AddPawn(id);
    } else {
        const Square before = square;
        if (partner != kNoPawn) square.AddPawn(partner);
        square.AddPawn(id);
        detail::MeetPawns(board, id, before, result);
    }
    result.respread = !pawn.InJoint();
    if (result.reachedHome && countHome)
        detail::CountHome(board, id, partner != kNoPawn ? 2 : 1, result);
    return result;
}

inline ArrivalResult CompleteMove(Board& board, const MoveStart& start, bool countHome) {
    PawnId leader = start.pawn;
    if (start.partner != kNoPawn && board.pawns[start.partner].mainInJoint) leader = start.partner;
    return Arrive(board, leader, countHome);
}

}  // namespace tumbora::rules
