// Pawns, dice and their markers. Pawns, the die background and the pawn highlight are drawn in
// white and greys so that the table can tint them with a seat colour; outlines stay dark.
#include <cmath>
#include <numbers>

#include "Assets.hpp"
#include "Draw.hpp"

namespace tumbora::assets {

namespace {

// Paints the playing pieces with cairo as separate layers. A pawn's body, its single head and its
// joint of two heads share one frame, so they line up when laid over each other at the same w and
// h; the round pawns do the same around a common centre. Every die face goes through DieBody,
// which takes 0 for a die not yet rolled, and DrawDieRolling repeats it turned and faded. The
// current path passes from a shape to its fill and then to its outline, so the order of these
// calls matters.
const Rgb kPawnLight = Rgb::Hex(0xffffff);
const Rgb kPawnDark = Rgb::Hex(0xb8b8b8);

// The outline grows with the radius, so the smaller heads of DrawPawnJoint get a thinner line than
// the one of DrawPawnTop.
void PawnHead(cairo_t* cr, double cx, double cy, double r) {
    Circle(cr, cx, cy, r);
    FillBall(cr, cx, cy, r, Rgb::Hex(0xf2f2f2));
    Stroke(cr, kInk, r * 0.14);
}

// The die's body and pips, centred in a square of `size` pixels.
void DieBody(cairo_t* cr, double size, int value) {
    // The value must be from 0 to 6, as it picks a row of the pip table. DrawDieShadow uses the
    // same inset and corner radius; change them together.
    const double inset = size * 0.05, radius = size * 0.18;
    RoundedRect(cr, inset, inset, size - 2 * inset, size - 2 * inset, radius);
    FillVertical(cr, inset, size - inset, kWhite, Rgb::Hex(0xdfe2e6));
    Stroke(cr, Rgb::Hex(0x8c939c), size * 0.025);
    // Pip places on a 3 x 3 grid, row by row.
    static const int kPips[6][9] = {{0, 0, 0, 0, 1, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0, 1, 0, 0},
                                    {0, 0, 1, 0, 1, 0, 1, 0, 0}, {1, 0, 1, 0, 0, 0, 1, 0, 1},
                                    {1, 0, 1, 0, 1, 0, 1, 0, 1}, {1, 0, 1, 1, 0, 1, 1, 0, 1}};
    const double at[3] = {size * 0.28, size * 0.5, size * 0.72};
    // This case has to return before the loop, where value - 1 would be -1.
    if (value == 0) {
        // The die before its roll: no pips, a faint ring where they would be.
        Circle(cr, size * 0.5, size * 0.5, size * 0.2);
        Stroke(cr, Rgb::Hex(0xb8bec6), size * 0.03);
        return;
    }
    for (int i = 0; i < 9; ++i)
        if (kPips[value - 1][i]) {
            // The column is i % 3 and the row i / 3. A two has cells 2 and 6 set: cell 2 lands at
            // (0.72, 0.28) of the size, top right, and cell 6 at (0.28, 0.72), bottom left.
            Circle(cr, at[i % 3], at[i / 3], size * 0.075);
            // The single pip of a one is red, the pips of other values are dark.
            SetColor(cr, value == 1 ? Rgb::Hex(0xd62828) : kInk);
            cairo_fill(cr);
        }
}

}  // namespace

void DrawPawnBody(cairo_t* cr, int w, int h) {
    const double cx = w / 2.0;
    // Base, then the flared body up to the neck under the head.
    cairo_save(cr);
    // A unit circle stretched into an ellipse. The scale is undone before the outline is drawn,
    // since it would make the line thicker across than down; the path itself outlives
    // cairo_restore.
    cairo_translate(cr, cx, h * 0.87);
    cairo_scale(cr, w * 0.44, h * 0.1);
    Circle(cr, 0, 0, 1);
    cairo_restore(cr);
    FillVertical(cr, h * 0.77, h * 0.97, kPawnLight, kPawnDark);
    Stroke(cr, kInk, w * 0.04);

    cairo_move_to(cr, cx - w * 0.36, h * 0.86);
    cairo_curve_to(cr, cx - w * 0.3, h * 0.6, cx - w * 0.1, h * 0.55, cx - w * 0.1, h * 0.42);
    cairo_line_to(cr, cx + w * 0.1, h * 0.42);
    cairo_curve_to(cr, cx + w * 0.1, h * 0.55, cx + w * 0.3, h * 0.6, cx + w * 0.36, h * 0.86);
    cairo_close_path(cr);
    // The shading runs from left to right, brightest at 35 percent of the width, which makes the
    // flat shape look round and lit from the left.
    cairo_pattern_t* p = cairo_pattern_create_linear(cx - w * 0.36, 0, cx + w * 0.36, 0);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.82, 0.82, 0.82);
    cairo_pattern_add_color_stop_rgb(p, 0.35, 1, 1, 1);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.7, 0.7, 0.7);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    Stroke(cr, kInk, w * 0.04);

    // Collar under the head.
    cairo_save(cr);
    // The collar spans 0.395 h to 0.465 h and so hides the flat top of the neck at 0.42 h. It uses
    // the same stretched circle as the base.
    cairo_translate(cr, cx, h * 0.43);
    cairo_scale(cr, w * 0.2, h * 0.035);
    Circle(cr, 0, 0, 1);
    cairo_restore(cr);
    SetColor(cr, kPawnDark);
    cairo_fill_preserve(cr);
    Stroke(cr, kInk, w * 0.03);
}

void DrawPawnTop(cairo_t* cr, int w, int h) {
    // With w = 100 and h = 160 the head's lower edge is at 43.2 + 25 = 68.2, right by the collar's
    // centre at 68.8. Other proportions move the head away from the collar or into it.
    PawnHead(cr, w / 2.0, h * 0.27, w * 0.25);
}

void DrawPawnJoint(cairo_t* cr, int w, int h) {
    // Two heads side by side: a pair of pawns moving as one.
    RoundedRect(cr, w * 0.2, h * 0.3, w * 0.6, h * 0.1, h * 0.04);
    SetColor(cr, kPawnDark);
    cairo_fill_preserve(cr);
    Stroke(cr, kInk, w * 0.03);
    PawnHead(cr, w * 0.3, h * 0.24, w * 0.2);
    PawnHead(cr, w * 0.7, h * 0.24, w * 0.2);
}

void DrawRoundPawnBody(cairo_t* cr, int w, int h) {
    const double cx = w / 2.0, cy = h / 2.0, r = std::min(w, h) * 0.46;
    Circle(cr, cx, cy, r);
    FillBall(cr, cx, cy, r, Rgb::Hex(0xe8e8e8));
    Stroke(cr, kInk, r * 0.08);
    // This ring stays visible around the top and the joint, whose discs reach only 0.5 and 0.58 of
    // r.
    Circle(cr, cx, cy, r * 0.72);
    Stroke(cr, kPawnDark, r * 0.07);
}

void DrawRoundPawnTop(cairo_t* cr, int w, int h) {
    const double r = std::min(w, h) * 0.46;
    Circle(cr, w / 2.0, h / 2.0, r * 0.5);
    FillBall(cr, w / 2.0, h / 2.0, r * 0.5, kWhite);
    Stroke(cr, kInk, r * 0.07);
}

void DrawRoundPawnJoint(cairo_t* cr, int w, int h) {
    const double cx = w / 2.0, cy = h / 2.0, r = std::min(w, h) * 0.46;
    // The larger disc goes first, or it would hide the smaller one.
    for (double k : {0.58, 0.34}) {
        Circle(cr, cx, cy, r * k);
        FillBall(cr, cx, cy, r * k, kWhite);
        Stroke(cr, kInk, r * 0.07);
    }
    Circle(cr, cx, cy, r * 0.1);
    SetColor(cr, kInk);
    cairo_fill(cr);
}

void DrawPawnHighlight(cairo_t* cr, int w, int h) {
    const double cx = w / 2.0, cy = h / 2.0, r = std::min(w, h) * 0.5;
    // A soft ring with a clear middle. With a 100 pixel square r is 50: the light starts at 27.5,
    // peaks at 27.5 + 0.3 * 22.5 = 34.25 and is gone at 50. Inside the inner circle the first stop
    // applies, which is fully transparent.
    cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, r * 0.55, cx, cy, r);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0);
    cairo_pattern_add_color_stop_rgba(p, 0.3, 1, 1, 1, 0.95);
    cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0);
    cairo_set_source(cr, p);
    Circle(cr, cx, cy, r);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

void DrawHomeLock(cairo_t* cr, int w, int h) {
    const double cx = w / 2.0;
    // With y growing down, the angles from pi to 2 pi trace the upper half of the circle, from
    // left to right. The right leg continues the arc, while the left one needs its own move_to.
    cairo_arc(cr, cx, h * 0.42, w * 0.22, std::numbers::pi, 2 * std::numbers::pi);
    cairo_line_to(cr, cx + w * 0.22, h * 0.5);
    cairo_move_to(cr, cx - w * 0.22, h * 0.42);
    cairo_line_to(cr, cx - w * 0.22, h * 0.5);
    Stroke(cr, Rgb::Hex(0x9aa3ad), w * 0.09);
    // The body starts at 0.46 h, above the legs' ends at 0.5 h, and covers them.
    RoundedRect(cr, w * 0.18, h * 0.46, w * 0.64, h * 0.44, w * 0.08);
    FillVertical(cr, h * 0.46, h * 0.9, kGold.Shade(0.3), kGold.Shade(-0.3));
    Stroke(cr, kInk, w * 0.04);
    Circle(cr, cx, h * 0.63, w * 0.06);
    SetColor(cr, kInk);
    cairo_fill(cr);
    cairo_rectangle(cr, cx - w * 0.025, h * 0.63, w * 0.05, h * 0.14);
    cairo_fill(cr);
}

void DrawDieFace(cairo_t* cr, int size, int value) {
    DieBody(cr, size, value);
}
void DrawDieNeutral(cairo_t* cr, int size) {
    DieBody(cr, size, 0);
}

void DrawDieRolling(cairo_t* cr, int size, int frame) {
    // A tumbling die: turned a little further each frame, squashed as it bounces, with a faint
    // trail of where it was, and a different face up each time.
    const double c = size / 2.0, step = 2 * std::numbers::pi / kDieRollFrames;
    const int faces[kDieRollFrames] = {3, 5, 2, 6, 1, 4, 2, 5};
    // Counts down so that the faintest and oldest copy is painted first and the real die, ghost 0,
    // ends up on top.
    for (int ghost = 2; ghost >= 0; --ghost) {
        // With 8 frames each one turns the die by 67.5 degrees, and a whole cycle by 540. Each
        // ghost lags 0.25 radians behind the next.
        const double angle = frame * step * 1.5 - ghost * 0.25;
        const double squash = 0.82 + 0.1 * std::cos(frame * step * 2);
        // The die is drawn whole into a group and then faded once; fading its parts one by one
        // would let the body show through the pips. The group also saves the context's state, so
        // the turn and the scale end with it.
        cairo_push_group(cr);
        cairo_translate(cr, c, c);
        cairo_rotate(cr, angle);
        cairo_scale(cr, squash, squash * (1.0 - 0.06 * (frame % 2)));
        cairo_translate(cr, -c, -c);
        DieBody(cr, size, faces[frame]);
        cairo_pop_group_to_source(cr);
        // The trail gets 0.22 and 0.11. Testing for ghost 0 gives the die full strength and also
        // avoids a division by zero.
        cairo_paint_with_alpha(cr, ghost == 0 ? 1.0 : 0.22 / ghost);
    }
}

void DrawDieBackground(cairo_t* cr, int size) {
    RoundedRect(cr, size * 0.03, size * 0.03, size * 0.94, size * 0.94, size * 0.2);
    FillVertical(cr, 0, size, kWhite, Rgb::Hex(0xc9c9c9));
    Stroke(cr, Rgb::Hex(0x6b6b6b), size * 0.03);
    // A half-transparent white panel lightens the middle and leaves a darker border around it.
    RoundedRect(cr, size * 0.12, size * 0.12, size * 0.76, size * 0.76, size * 0.14);
    SetColor(cr, kWhite, 0.5);
    cairo_fill(cr);
}

void DrawDieShadow(cairo_t* cr, int size) {
    const double inset = size * 0.05;
    RoundedRect(cr, inset, inset, size - 2 * inset, size - 2 * inset, size * 0.18);
    // The colour is translucent, so whatever lies below stays visible through it.
    SetColor(cr, Rgb::Hex(0x3a3f47), 0.62);
    cairo_fill(cr);
}

void DrawArrow(cairo_t* cr, int w, int h) {
    // Points down, at the die below it.
    cairo_move_to(cr, w * 0.5, h * 0.95);
    cairo_line_to(cr, w * 0.92, h * 0.5);
    cairo_line_to(cr, w * 0.66, h * 0.5);
    cairo_line_to(cr, w * 0.66, h * 0.05);
    cairo_line_to(cr, w * 0.34, h * 0.05);
    cairo_line_to(cr, w * 0.34, h * 0.5);
    cairo_line_to(cr, w * 0.08, h * 0.5);
    cairo_close_path(cr);
    FillVertical(cr, 0, h, kWhite, Rgb::Hex(0xdddddd));
    Stroke(cr, kInk, w * 0.06);
}

}  // namespace tumbora::assets
