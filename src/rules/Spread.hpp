#pragma once
// Side-by-side placement of the pawns sharing a square (RepositionPawns).
#include <array>

#include "rules/Board.hpp"

namespace tumbora::rules {

struct PawnPlacement {
    PawnId pawn = kNoPawn;
    float offsetX = 0;  // screen units from the square's centre
    float scale = 1;    // factor on the pawn's normal size
};

struct Spread {
    int count = 0;
    // In drawing order: each is drawn over the ones before it.
    std::array<PawnPlacement, kMaxPawnsPerSquare> placements{};
};

// The first n pawns listed on a square, the local seat's pawns last (rightmost, drawn on top) and
// the others before them in reverse order of arrival. With w = 20 / n, place i stands at
// x = w * (i + 0.5 - n / 2) at (1.05 - 0.05 * n) of normal size. n is clamped to the square's
// count; n < 1 gives no placements.
Spread SpreadPawns(const Board& board, SquareId square, int n, int localSeat);

}  // namespace tumbora::rules
