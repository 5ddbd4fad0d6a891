#include "scenes/BoardGeometry.hpp"

namespace tumbora::scenes {
namespace {

using rules::kHomeColumnLength;
using rules::kPlaceCount;
using rules::kPlaceStride;
using rules::kSquareCount;
using rules::kTrackLength;

// Place 0's quarter of the track: its start, up the bottom arm's left column, across the left
// arm's bottom row and round the left arm's end.
// clang-format off
constexpr std::array<Cell, kPlaceStride> kQuarter0 = {{
    {6, 13}, {6, 12}, {6, 11}, {6, 10}, {6, 9},
    {5, 8}, {4, 8}, {3, 8}, {2, 8}, {1, 8}, {0, 8},
    {0, 7}, {0, 6}}};
// clang-format on
// Place 0's home column, from the bottom arm's end up its middle column, and its home beyond.
constexpr std::array<Cell, kHomeColumnLength> kHomeColumn0 = {
    {{7, 13}, {7, 12}, {7, 11}, {7, 10}, {7, 9}}};
constexpr Cell kHome0 = {7, 8};
// Place 0's yard is the bottom-left 6 x 6 block; its four pawns stand around its centre.
constexpr std::array<std::array<float, 2>, 4> kYard0 = {
    {{1.5f, 10.5f}, {3.5f, 10.5f}, {1.5f, 12.5f}, {3.5f, 12.5f}}};

constexpr std::array<Cell, kSquareCount> MakeCells() {
    std::array<Cell, kSquareCount> cells{};
    for (int t = 0; t < kTrackLength; ++t)
        cells[t] = RotateCell(kQuarter0[t % kPlaceStride], t / kPlaceStride);
    for (int p = 0; p < kPlaceCount; ++p) {
        for (int k = 0; k < kHomeColumnLength; ++k)
            cells[rules::HomeColumnSquare(p, k)] = RotateCell(kHomeColumn0[k], p);
        cells[rules::HomeSquare(p)] = RotateCell(kHome0, p);
    }
    return cells;
}

constexpr auto kCells = MakeCells();

}  // namespace

Cell SquareCell(rules::SquareId square) {
    return kCells[square];
}

ScreenPoint SquarePosition(rules::SquareId square) {
    const Cell cell = kCells[square];
    return CellCentre(float(cell.column), float(cell.row));
}

ScreenPoint YardPosition(int place, int slot) {
    float column = kYard0[slot][0], row = kYard0[slot][1];
    for (int q = 0; q < place; ++q) {
        const float turned = (kBoardCells - 1) - row;
        row = column;
        column = turned;
    }
    return CellCentre(column, row);
}

}  // namespace tumbora::scenes
