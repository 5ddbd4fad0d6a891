// The three board designs. All share one layout on a grid of 15 x 15 cells, drawn in cell units
// so that cell (col, row) covers exactly the picture's [col, col+1) x [row, row+1) cell square:
//
//   yards (6 x 6) in the corners: yellow bottom left, green top left, red top right, blue
//   bottom right (the seat order goes clockwise, as the pawns do);
//   the track: the three middle columns and rows outside the centre;
//   each seat's start square, home column (five cells) and the entry arrow before it;
//   the centre: four triangles, each in the colour of the home column that leads into it;
//   stars on the eight protected squares: the four start squares and the square eight steps
//   after each of them.
//
// The yellow seat's places are listed once; the others are the same turned by quarter turns.
#include <cmath>
#include <numbers>

#include "Assets.hpp"
#include "Draw.hpp"

namespace tumbora::assets {

namespace {

struct Cell {
    int col, row;
};

// Turns a cell clockwise about the board's centre, `quarters` times.
Cell Turn(Cell c, int quarters) {
    for (int i = 0; i < quarters; ++i)
        c = {14 - c.row, c.col};
    return c;
}

// The yellow seat (bottom left); seat k is turned k quarter turns: yellow, green, red, blue.
constexpr Cell kStart{6, 13};
constexpr Cell kStar{2, 8};
constexpr Cell kEntry{7, 14};
constexpr int kHomeColumn = 7;  // rows 9..13 of column 7
const Rgb kSeats[4] = {kYellow, kGreen, kRed, kBlue};

struct Style {
    Rgb background, track, line;
    double lineWidth;   // 0: cells drawn as separate tiles instead of a ruled grid
    double tileRadius;  // corner radius of track tiles
    Rgb yardInner;      // the square inside each yard that holds the pawn spots
    Rgb star;           // star outline on plain track squares
    bool grain;         // wood texture under everything
};

Style StyleOf(BoardDesign d) {
    switch (d) {
        case BoardDesign::Night:
            return {Rgb::Hex(0x1b2340),
                    Rgb::Hex(0xe9edf7),
                    Rgb::Hex(0x1b2340),
                    0,
                    0.16,
                    Rgb::Hex(0x1b2340),
                    Rgb::Hex(0xf5c518),
                    false};
        case BoardDesign::Wood:
            return {Rgb::Hex(0x8b5a2b),
                    Rgb::Hex(0xf4e4c1),
                    Rgb::Hex(0x6b4423),
                    0.05,
                    0,
                    Rgb::Hex(0xf4e4c1),
                    Rgb::Hex(0x6b4423),
                    true};
        case BoardDesign::Classic:
        default:
            return {kWhite, kWhite, kInk, 0.04, 0, kWhite, kInk, false};
    }
}

bool OnTrack(int col, int row) {
    const bool midCol = col >= 6 && col <= 8, midRow = row >= 6 && row <= 8;
    return (midCol || midRow) && !(midCol && midRow);
}

void WoodGrain(cairo_t* cr, double alpha) {
    Noise noise(17);
    for (int i = 0; i < 90; ++i) {
        const double y = noise.Next() * 15, amp = 0.05 + noise.Next() * 0.15;
        cairo_move_to(cr, 0, y);
        for (double x = 0; x <= 15; x += 0.5)
            cairo_line_to(cr, x, y + amp * std::sin(x * 0.9 + i));
        Stroke(cr, Rgb::Hex(0x5e3a17), 0.02 + noise.Next() * 0.05, alpha);
    }
}

void Tile(cairo_t* cr, const Style& s, Cell c, Rgb fill) {
    if (s.lineWidth > 0) {
        cairo_rectangle(cr, c.col, c.row, 1, 1);
        SetColor(cr, fill);
        cairo_fill_preserve(cr);
        Stroke(cr, s.line, s.lineWidth);
    } else {
        RoundedRect(cr, c.col + 0.05, c.row + 0.05, 0.9, 0.9, s.tileRadius);
        SetColor(cr, fill);
        cairo_fill(cr);
    }
}

void StarOn(cairo_t* cr, Cell c, Rgb color, bool filled) {
    Star(cr, c.col + 0.5, c.row + 0.52, 0.36, 0.15);
    if (filled) {
        SetColor(cr, color);
        cairo_fill(cr);
    } else {
        Stroke(cr, color, 0.06);
    }
}

// An arrow in the seat's colour pointing from the entry square into the home column.
void EntryArrow(cairo_t* cr, int seat, Rgb color) {
    const Cell c = Turn(kEntry, seat);
    cairo_save(cr);
    cairo_translate(cr, c.col + 0.5, c.row + 0.5);
    cairo_rotate(cr, seat * std::numbers::pi / 2);  // yellow's points up
    cairo_move_to(cr, 0, -0.34);
    cairo_line_to(cr, 0.3, 0.02);
    cairo_line_to(cr, 0.12, 0.02);
    cairo_line_to(cr, 0.12, 0.32);
    cairo_line_to(cr, -0.12, 0.32);
    cairo_line_to(cr, -0.12, 0.02);
    cairo_line_to(cr, -0.3, 0.02);
    cairo_close_path(cr);
    SetColor(cr, color);
    cairo_fill(cr);
    cairo_restore(cr);
}

void Yard(cairo_t* cr, const Style& s, int seat) {
    const Rgb color = kSeats[seat];
    // The yard's top-left cell: turn the yellow yard's corner cell and take the box around it.
    const Cell a = Turn({0, 9}, seat), b = Turn({5, 14}, seat);
    const double x = std::min(a.col, b.col), y = std::min(a.row, b.row);
    if (s.lineWidth > 0) {
        cairo_rectangle(cr, x, y, 6, 6);
    } else {
        RoundedRect(cr, x + 0.08, y + 0.08, 5.84, 5.84, 0.5);
    }
    SetColor(cr, color);
    cairo_fill_preserve(cr);
    if (s.lineWidth > 0) Stroke(cr, s.line, s.lineWidth * 1.5);
    cairo_new_path(cr);

    RoundedRect(cr, x + 1, y + 1, 4, 4, s.lineWidth > 0 ? 0.25 : 0.45);
    SetColor(cr, s.yardInner);
    cairo_fill_preserve(cr);
    if (s.lineWidth > 0) Stroke(cr, s.line, s.lineWidth);
    cairo_new_path(cr);

    // Four pawn spots, centred on the grid points two and four cells into the yard.
    for (double dy : {2.0, 4.0})
        for (double dx : {2.0, 4.0}) {
            // A flat, pale spot with a ring: an empty place, never mistaken for a pawn.
            Circle(cr, x + dx, y + dy, 0.62);
            SetColor(cr, color.Shade(0.55));
            cairo_fill_preserve(cr);
            Stroke(cr, color.Shade(-0.1), 0.1);
        }
}

void Centre(cairo_t* cr, const Style& s) {
    // Triangle of seat k points from its side of the centre square to the middle.
    const double c = 7.5;
    const double corners[4][4] = {{6, 9, 9, 9}, {6, 6, 6, 9}, {6, 6, 9, 6}, {9, 6, 9, 9}};
    for (int seat = 0; seat < 4; ++seat) {
        const auto& k = corners[seat];
        cairo_move_to(cr, k[0], k[1]);
        cairo_line_to(cr, k[2], k[3]);
        cairo_line_to(cr, c, c);
        cairo_close_path(cr);
        SetColor(cr, kSeats[seat]);
        cairo_fill_preserve(cr);
        Stroke(cr, s.lineWidth > 0 ? s.line : s.background, s.lineWidth > 0 ? s.lineWidth : 0.06);
    }
    Circle(cr, c, c, 0.42);
    SetColor(cr, kWhite, 0.9);
    cairo_fill(cr);
    Star(cr, c, c + 0.02, 0.3, 0.12);
    SetColor(cr, kGold);
    cairo_fill(cr);
}

}  // namespace

void DrawBoard(cairo_t* cr, int size, BoardDesign design) {
    const Style s = StyleOf(design);
    cairo_scale(cr, size / 15.0, size / 15.0);

    cairo_rectangle(cr, 0, 0, 15, 15);
    SetColor(cr, s.background);
    cairo_fill(cr);
    if (s.grain) WoodGrain(cr, 0.35);

    for (int row = 0; row < 15; ++row)
        for (int col = 0; col < 15; ++col)
            if (OnTrack(col, row)) Tile(cr, s, {col, row}, s.track);

    for (int seat = 0; seat < 4; ++seat) {
        const Rgb color = kSeats[seat];
        for (int row = 9; row <= 13; ++row)
            Tile(cr, s, Turn({kHomeColumn, row}, seat), color);
        const Cell start = Turn(kStart, seat);
        Tile(cr, s, start, color);
        StarOn(cr, start, kWhite, true);
        StarOn(cr, Turn(kStar, seat), s.star, design == BoardDesign::Night);
        EntryArrow(cr, seat, color);
        Yard(cr, s, seat);
    }
    Centre(cr, s);
    if (s.grain) WoodGrain(cr, 0.12);  // the grain shows through the paint

    // A frame around the whole board.
    cairo_rectangle(cr, 0, 0, 15, 15);
    Stroke(cr, s.lineWidth > 0 ? s.line : s.background, 0.12);
}

}  // namespace tumbora::assets
