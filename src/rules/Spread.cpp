#include "rules/Spread.hpp"

#include <algorithm>

namespace tumbora::rules {

Spread SpreadPawns(const Board& board, SquareId squareId, int n, int localSeat) {
    const Square& square = board.squares[squareId];
    Spread spread;
    n = std::min<int>(n, square.count);
    if (n < 1) return spread;
    // Others go to the front as they are met, the local seat's to the back.
    int front = n, back = n;
    std::array<PawnId, 2 * kMaxPawnsPerSquare> work{};
    for (int i = 0; i < n; ++i) {
        const PawnId id = square.pawns[i];
        if (board.pawns[id].seat == localSeat)
            work[back++] = id;
        else
            work[--front] = id;
    }
    const float w = 20.0f / float(n);
    const float scale = 1.05f - 0.05f * float(n);
    for (int i = 0; i < n; ++i)
        spread.placements[i] = {work[front + i], w * (float(i) + 0.5f - float(n) / 2.0f), scale};
    spread.count = n;
    return spread;
}

}  // namespace tumbora::rules
