/*
 * Puts a board into its starting state, giving each seat a board place and copying that place into
 * the seat's pawns.
 */
#include "rules/Board.hpp"

namespace tumbora::rules {

std::array<uint8_t, kMaxSeats> PlacesForSeats(int seatCount) {
    // Seats 2 and 3 get the leftover places, so the four entries stay distinct.
    if (seatCount == 2) return {0, 2, 1, 3};
    return {0, 1, 2, 3};
}

void SetUpBoard(Board& board, MyGameMode mode, int seatCount,
                const std::array<uint8_t, kMaxSeats>& places) {
    // Clears whatever an earlier game left, so it must precede the assignments below.
    board = Board{};
    board.mode = mode;
    board.needToKillOpponentToEnterHome = mode == MyGameMode::Master;
    board.seatCount = uint8_t(seatCount);
    for (int s = 0; s < kMaxSeats; ++s)
        board.seats[s].place = places[s];
    for (int id = 0; id < kMaxPawns; ++id) {
        board.pawns[id].seat = uint8_t(SeatOfPawn(PawnId(id)));
        board.pawns[id].index = uint8_t(IndexOfPawn(PawnId(id)));
        board.pawns[id].place = places[SeatOfPawn(PawnId(id))];
    }
    for (int s = 0; s < kSquareCount; ++s)
        board.squares[s].isProtectedPlace = IsProtectedSquare(SquareId(s));
}

}  // namespace tumbora::rules
