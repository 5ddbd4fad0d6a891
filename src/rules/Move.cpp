/*
 * Carries a move out on the board in two steps that share state through it. Starting a move takes
 * the walkers off their square's list and writes the destination as their position; until arrival
 * a walker therefore has a position but is listed nowhere. Arrival relies on that gap to tell a
 * landing still due from one already done, then settles joints, captures and the home count. The
 * joint links and the joint counter change together, through one pair of helpers.
 */
#include "rules/Move.hpp"

#include "rules/MoveCheck.hpp"

namespace tumbora::rules {
namespace {

void LinkJoint(Board& board, PawnId leader, PawnId follower) {
    board.pawns[leader].pawnInJoint = follower;
    board.pawns[leader].mainInJoint = true;
    board.pawns[follower].pawnInJoint = leader;
    board.pawns[follower].mainInJoint = false;
    ++board.jointCount;
}

// Takes either half of a joint. A single pawn returns early, which keeps the joint counter from
// dropping twice for one joint.
void UnlinkJoint(Board& board, PawnId id) {
    const PawnId partner = board.pawns[id].pawnInJoint;
    if (partner == kNoPawn) return;
    board.pawns[id].pawnInJoint = kNoPawn;
    board.pawns[id].mainInJoint = false;
    board.pawns[partner].pawnInJoint = kNoPawn;
    board.pawns[partner].mainInJoint = false;
    --board.jointCount;
}

void ResetToYard(Board& board, PawnId id) {
    Pawn& pawn = board.pawns[id];
    // The square is looked up from the position, so the pawn must leave the list before the
    // position becomes -1.
    if (!pawn.InYard()) board.squares[board.SquareOf(id)].RemovePawn(id);
    pawn.currentPosition = -1;
    pawn.isOnBoard = false;
}

// Visits the pawns that stood on the square before the arrival, latest first.
void MeetPawns(Board& board, PawnId id, const Square& before, ArrivalResult& result) {
    Square& square = board.squares[result.square];
    Pawn& pawn = board.pawns[id];
    for (int i = before.count - 1; i >= 0; --i) {
        const PawnId other = before.pawns[i];
        // The list walked is a copy from before the arrival, so a pawn already sent away with its
        // captured partner still appears in it; the live square tells. The second test skips the
        // arriving pawn's own follower when that one landed first.
        if (!square.Holds(other) || other == pawn.pawnInJoint) continue;  // gone with a partner
        const int otherSeat = board.pawns[other].seat;
        if (otherSeat == pawn.seat) {
            // Once a joint forms, the arriving pawn is in one, so only the latest eligible pawn of
            // its seat joins and earlier ones stay single.
            if (board.CanMakeJoint() && !pawn.InJoint() && !board.InJoint(other)) {
                LinkJoint(board, id, other);
                result.jointFormed = true;
                result.jointPartner = other;
            }
            continue;
        }
        // Counted on the live square, per seat: single pawns of two different seats are both
        // captured by one arrival.
        const bool alone = SingleBit(square.members & SeatPawnBits(otherSeat));
        if (!alone && !board.CanMakeJoint()) continue;  // a pair protects itself
        result.captured[result.capturedCount++] = other;
        const PawnId partner = SendToYard(board, other);
        if (partner != kNoPawn) result.captured[result.capturedCount++] = partner;
        board.seats[pawn.seat].canEnterHome = true;
        result.extraRoll = true;
    }
}

void CountHome(Board& board, PawnId id, int arrived, ArrivalResult& result) {
    Seat& seat = board.seats[board.pawns[id].seat];
    const int needed = PawnsToFinish(board.mode);
    // Only the arrival that crosses the limit finishes the seat: with four needed, 3 + 1 or a
    // joint's 2 + 2 does. In Quick mode the first pawn home finishes, and a later one earns a roll
    // instead.
    const bool wasFinished = seat.finishedPawns >= needed;
    seat.finishedPawns = uint8_t(seat.finishedPawns + arrived);
    result.homeCounted = true;
    if (!wasFinished && seat.finishedPawns >= needed) {
        result.seatFinished = true;
    } else {
        result.extraRoll = true;
    }
}

}  // namespace

void BeginWalk(Board& board, PawnId id, int squares) {
    Pawn& pawn = board.pawns[id];
    // Must come before the position changes, because the square to leave is found from it.
    board.squares[board.SquareOf(id)].RemovePawn(id);
    pawn.currentPosition = int8_t(pawn.currentPosition + squares);
    pawn.isOnBoard = true;
}

void LeaveYard(Board& board, PawnId id) {
    board.pawns[id].currentPosition = 0;
    board.pawns[id].isOnBoard = true;
}

MoveStart StartMove(Board& board, PawnId id, int roll) {
    const Pawn& pawn = board.pawns[id];
    MoveStart start;
    start.pawn = id;
    start.from = pawn.currentPosition;
    if (pawn.InYard()) {
        LeaveYard(board, id);
        start.fromYard = true;
        // One hop from -1 to 0, whatever the roll, so from + squares equals to here as it does for
        // a walk.
        start.squares = 1;
    } else {
        // Worked out once for both pawns: a joint at index 10 with a roll of 6 walks 3, and both
        // end at 13.
        const int squares = SquaresToWalk(pawn, roll);
        start.partner = pawn.pawnInJoint;
        if (start.partner != kNoPawn) BeginWalk(board, start.partner, squares);
        BeginWalk(board, id, squares);
        start.squares = uint8_t(squares);
    }
    start.to = board.pawns[id].currentPosition;
    return start;
}

PawnId SendToYard(Board& board, PawnId id) {
    // Read before unlinking, which clears the link; otherwise the partner would stay on its
    // square.
    const PawnId partner = board.pawns[id].pawnInJoint;
    UnlinkJoint(board, id);
    ResetToYard(board, id);
    if (partner != kNoPawn) ResetToYard(board, partner);
    return partner;
}

ArrivalResult Arrive(Board& board, PawnId id, bool countHome) {
    ArrivalResult result;
    Pawn& pawn = board.pawns[id];
    if (pawn.InYard()) {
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

    // A copy, taken before the walkers are added, so captures can change the live list while the
    // earlier occupants are visited and the arriving pawn never meets itself.
    const Square before = square;
    const PawnId partner = pawn.pawnInJoint;
    if (partner != kNoPawn) square.AddPawn(partner);  // no-op when it landed first
    square.AddPawn(id);

    result.reachedHome = pawn.currentPosition == kHomeIndex;
    if (square.isProtectedPlace || result.reachedHome) {
        // A pawn at home is done: a joint there would only close the home to the seat's others.
        if (partner != kNoPawn) {
            UnlinkJoint(board, id);
            result.jointSplit = true;
            result.jointPartner = partner;
        }
    } else if (before.count > 0) {
        MeetPawns(board, id, before, result);
    }
    // Read after joints have split or formed: a joint just split is spread again, a joint just
    // formed is not.
    result.respread = !pawn.InJoint();
    // Uses the partner saved before the split, so a joint reaching home still counts as two.
    if (result.reachedHome && countHome) CountHome(board, id, partner != kNoPawn ? 2 : 1, result);
    return result;
}

ArrivalResult CompleteMove(Board& board, const MoveStart& start, bool countHome) {
    PawnId leader = start.pawn;
    // The moved pawn may be the follower, as in a forced joint move. Arriving with it would only
    // list it and skip captures, the split and the home count, so the leader arrives instead and
    // brings it along.
    if (start.partner != kNoPawn && board.pawns[start.partner].mainInJoint) leader = start.partner;
    return Arrive(board, leader, countHome);
}

}  // namespace tumbora::rules
