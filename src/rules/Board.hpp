#pragma once
// The board as plain data: squares with their pawn lists in order of arrival, pawns with their
// joint links, the pawns' path positions, seats with their finished count and home right.
//
// Fixed arrays only, so a board can be copied, reset and played without touching the heap.
// Pawn p of seat s has the id s * 4 + p (MakePawnId); seat s walks the path of board place
// seats[s].place. A square's list never holds a pawn that is walking: a walk takes the pawn off
// at its start (StartMove) and puts it on the destination when it arrives (Arrive).
#include <array>
#include <cstddef>
#include <cstdint>

#include "rules/BoardPaths.hpp"
#include "rules/Types.hpp"

namespace tumbora::rules {

struct Square {
    uint8_t count = 0;              // pawns resting here
    bool isProtectedPlace = false;  // start or star square
    uint16_t members = 0;           // the same pawns as a bit set, for quick seat queries
    std::array<PawnId, kMaxPawnsPerSquare> pawns{};  // pawns[0..count) in order of arrival

    bool Holds(PawnId id) const { return (members & PawnBit(id)) != 0; }
    // Appends; a pawn already listed is not listed twice.
    void AddPawn(PawnId id) {
        if (Holds(id) || count == kMaxPawnsPerSquare) return;
        pawns[count++] = id;
        members |= PawnBit(id);
    }
    // Removes the first occurrence, if any, keeping the order of the others.
    void RemovePawn(PawnId id) {
        if (!Holds(id)) return;
        members &= uint16_t(~PawnBit(id));
        if (pawns[count - 1] == id) {  // the latest arrival, the usual case
            --count;
            return;
        }
        int i = 0;
        while (pawns[i] != id)
            ++i;
        for (; i + 1 < count; ++i)
            pawns[i] = pawns[i + 1];
        --count;
    }
};

struct Pawn {
    bool isOnBoard = false;        // left the yard and not captured since (home counts)
    uint8_t seat = 0;              // playerIndex: the pawn's seat
    uint8_t index = 0;             // position in the seat's pawn array
    PawnId pawnInJoint = kNoPawn;  // the partner while in a joint
    bool mainInJoint = false;      // leads the joint: does the arrival for both
    uint8_t place = 0;             // seats[seat].place, copied by SetUpBoard for path lookups
    uint8_t unused[2] = {};        // eight bytes a pawn: its index scales in one step

    constexpr bool InJoint() const { return pawnInJoint != kNoPawn; }
};
static_assert(sizeof(Pawn) == 8, "eight bytes a pawn: its index scales in one step");

struct Seat {
    uint8_t place = 0;          // board place whose path this seat walks
    bool canEnterHome = false;  // has captured an opponent pawn (the Master lock opens)
    uint8_t finishedPawns = 0;  // pawns that reached home
};

struct Board {
    MyGameMode mode = MyGameMode::Classic;
    // Master mode: a seat must capture before it may enter its home stretch.
    bool needToKillOpponentToEnterHome = false;
    uint8_t seatCount = 0;
    uint8_t jointCount = 0;  // joints on the board; none means nothing can block
    std::array<Seat, kMaxSeats> seats{};
    std::array<Pawn, kMaxPawns> pawns{};
    // currentPosition of every pawn: -1 in the yard, else the index on its seat's path. Apart
    // from the pawns and seat by seat, so the move check reads a seat's four in one load.
    alignas(4) std::array<int8_t, kMaxPawns> positions{-1, -1, -1, -1, -1, -1, -1, -1,
                                                       -1, -1, -1, -1, -1, -1, -1, -1};
    std::array<Square, kSquareCount> squares{};
    // Two pawns of one seat on one unprotected square form a joint (canMakeJoint).
    bool CanMakeJoint() const { return mode == MyGameMode::Master; }
    const std::array<SquareId, kPathLength>& PathOf(PawnId id) const {
        return kPaths[pawns[id].place];
    }
    // The square a pawn on the board stands on (or walks to); the pawn must not be in the yard.
    int Position(PawnId id) const { return positions[id]; }
    bool InYard(PawnId id) const { return positions[id] < 0; }
    SquareId SquareOf(PawnId id) const { return PathOf(id)[positions[id]]; }
    bool InJoint(PawnId id) const { return pawns[id].InJoint(); }
};
// A seat's four positions are one aligned 32-bit word, seat after seat.
static_assert(sizeof(Board::positions) == kMaxPawns && kPawnsPerSeat == sizeof(uint32_t) &&
              offsetof(Board, positions) % alignof(uint32_t) == 0);

// Board places of a table: two seats sit opposite (places 0 and 2), three take 0..2, four all.
std::array<uint8_t, kMaxSeats> PlacesForSeats(int seatCount);

// A fresh board: every pawn in the yard, empty squares, protected flags set, the Master lock on
// in Master mode. seatCount is 2..4; places[s] is the board place of seat s.
void SetUpBoard(Board& board, MyGameMode mode, int seatCount,
                const std::array<uint8_t, kMaxSeats>& places);
inline void SetUpBoard(Board& board, MyGameMode mode, int seatCount) {
    SetUpBoard(board, mode, seatCount, PlacesForSeats(seatCount));
}

// Pawns needed at home for a seat to finish: one in Quick mode, four otherwise.
constexpr int PawnsToFinish(MyGameMode mode) {
    return mode == MyGameMode::Quick ? 1 : 4;
}

}  // namespace tumbora::rules
