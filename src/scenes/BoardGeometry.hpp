#pragma once
// Where the board's squares and yards are drawn. The board is the cross of 15 x 15 cells, drawn
// as a 690 x 690 square centred on the 720 x 1280 portrait screen. Screen units follow the UI
// convention: origin at the screen centre, x to the right, y up. Cells are (column, row) with
// (0, 0) the top-left cell of the board, for whoever draws the board picture.
//
// Board place 0 is the bottom-left yard; its pawns enter the track at column 6, row 13 and go
// up, so play runs clockwise: place 1 top-left, place 2 top-right (facing place 0), place 3
// bottom-right. Each place's layout is place 0's turned by a quarter clockwise per place.
#include <array>

#include "rules/BoardPaths.hpp"

namespace tumbora::scenes {

inline constexpr int kBoardCells = 15;
inline constexpr float kBoardSize = 690.0f;
inline constexpr float kCellSize = kBoardSize / kBoardCells;  // 46
inline constexpr float kScreenWidth = 720.0f;
inline constexpr float kScreenHeight = 1280.0f;

struct Cell {
    int column = 0;
    int row = 0;
    friend constexpr bool operator==(Cell, Cell) = default;
};

struct ScreenPoint {
    float x = 0;
    float y = 0;
};

// Centre of a cell (fractions allowed) in screen units.
constexpr ScreenPoint CellCentre(float column, float row) {
    return {(column - (kBoardCells - 1) / 2.0f) * kCellSize,
            ((kBoardCells - 1) / 2.0f - row) * kCellSize};
}

// The cell a square occupies.
Cell SquareCell(rules::SquareId square);
// The centre of a square on screen.
ScreenPoint SquarePosition(rules::SquareId square);
// Screen position of pawn slot 0..3 of a board place's yard.
ScreenPoint YardPosition(int place, int slot);
// A cell turned a quarter clockwise about the board's centre, `quarters` times.
constexpr Cell RotateCell(Cell cell, int quarters) {
    for (int q = 0; q < ((quarters % 4) + 4) % 4; ++q)
        cell = {kBoardCells - 1 - cell.row, cell.column};
    return cell;
}

}  // namespace tumbora::scenes
