// Call icons, panels, buttons, badges and the table's backdrop.
#include <cmath>
#include <numbers>
#include <string>

#include "Assets.hpp"
#include "Draw.hpp"

namespace tumbora::assets {

namespace {

// Paints the interface pictures with cairo, each function drawing one picture into the caller's
// context, from (0, 0) to the size given in pixels. Shapes are laid down back to front, so a later
// fill covers an earlier one. Most measures are fractions of the size, which lets a picture scale,
// while panels, buttons and the bubble also use fixed pixel margins. The round buttons begin with
// RoundButtonBase and put a white sign on top. The drawing counts on FillVertical and FillBall
// keeping the current path for the Stroke after them, and on Stroke leaving no path behind.
constexpr double kPi = std::numbers::pi;

// The radius of 0.46 s leaves room for the outline: half of its 0.04 s width falls outside the
// circle, so the button ends at 0.48 s from the centre, just inside the picture.
void RoundButtonBase(cairo_t* cr, double s, Rgb c) {
    Circle(cr, s / 2, s / 2, s * 0.46);
    FillVertical(cr, 0, s, c.Shade(0.3), c.Shade(-0.2));
    Stroke(cr, c.Shade(-0.5), s * 0.04);
}

void Camera(cairo_t* cr, double s) {
    RoundedRect(cr, s * 0.22, s * 0.36, s * 0.38, s * 0.28, s * 0.05);
    SetColor(cr, kWhite);
    cairo_fill(cr);
    // The lens starts at x = 0.6 s, where the body ends (0.22 + 0.38), and widens to the body's
    // full height. It needs no new colour, since cairo_fill drops the path but keeps the source.
    cairo_move_to(cr, s * 0.6, s * 0.46);
    cairo_line_to(cr, s * 0.78, s * 0.36);
    cairo_line_to(cr, s * 0.78, s * 0.64);
    cairo_line_to(cr, s * 0.6, s * 0.54);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void Speaker(cairo_t* cr, double s) {
    cairo_move_to(cr, s * 0.22, s * 0.42);
    cairo_line_to(cr, s * 0.34, s * 0.42);
    cairo_line_to(cr, s * 0.5, s * 0.28);
    cairo_line_to(cr, s * 0.5, s * 0.72);
    cairo_line_to(cr, s * 0.34, s * 0.58);
    cairo_line_to(cr, s * 0.22, s * 0.58);
    cairo_close_path(cr);
    SetColor(cr, kWhite);
    cairo_fill(cr);
    // Two sound waves, each a quarter circle from -45 to 45 degrees, opening to the right. Each is
    // stroked by itself, because cairo_arc would otherwise join the second to the end of the first
    // with a line.
    for (double r : {0.1, 0.19}) {
        cairo_arc(cr, s * 0.52, s * 0.5, s * r, -kPi / 4, kPi / 4);
        Stroke(cr, kWhite, s * 0.05);
    }
}

void Handset(cairo_t* cr, double s) {
    // A receiver lying down: the sign for hanging up.
    cairo_save(cr);
    // From here on, (0, 0) is the middle of the receiver, so its two halves differ only in the
    // sign of x.
    cairo_translate(cr, s / 2, s * 0.54);
    cairo_move_to(cr, -s * 0.3, s * 0.04);
    cairo_curve_to(cr, -s * 0.3, -s * 0.14, s * 0.3, -s * 0.14, s * 0.3, s * 0.04);
    Stroke(cr, kWhite, s * 0.11);
    for (int side : {-1, 1}) {
        // Subtracting half the width of 0.16 s centres each earpiece on an end of the curve: the
        // left one spans -0.38 s to -0.22 s around -0.3 s.
        RoundedRect(cr, side * s * 0.3 - s * 0.08, -s * 0.02, s * 0.16, s * 0.1, s * 0.03);
        SetColor(cr, kWhite);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

}  // namespace

// The base has to come first, as its disc would cover the sign. A value outside the three cases
// draws nothing at all.
void DrawCallIcon(cairo_t* cr, int size, CallIcon icon) {
    const double s = size;
    switch (icon) {
        case CallIcon::Video:
            RoundButtonBase(cr, s, Rgb::Hex(0x2e7d32));
            Camera(cr, s);
            break;
        case CallIcon::Volume:
            RoundButtonBase(cr, s, Rgb::Hex(0x1565c0));
            Speaker(cr, s);
            break;
        case CallIcon::CallEnd:
            RoundButtonBase(cr, s, Rgb::Hex(0xd32f2f));
            Handset(cr, s);
            break;
    }
}

void DrawMuteMark(cairo_t* cr, int size) {
    const double s = size;
    cairo_move_to(cr, s * 0.18, s * 0.18);
    cairo_line_to(cr, s * 0.82, s * 0.82);
    Stroke(cr, kWhite, s * 0.16);
    // The same diagonal again, because the first Stroke used up the path. The red line is narrower
    // than the white one below it, which leaves a white edge of (0.16 - 0.09) / 2 = 0.035 s on
    // either side.
    cairo_move_to(cr, s * 0.18, s * 0.18);
    cairo_line_to(cr, s * 0.82, s * 0.82);
    Stroke(cr, Rgb::Hex(0xd32f2f), s * 0.09);
}

void DrawPanel(cairo_t* cr, int w, int h, bool dark) {
    const double r = std::min(w, h) * 0.25;
    // The 2 pixel inset makes room for the 3 pixel outline, of which 1.5 pixels lie outside the
    // path.
    RoundedRect(cr, 2, 2, w - 4, h - 4, r);
    if (dark) {
        // The dark panel is slightly see-through, in fill and outline; the light one passes no
        // opacity.
        FillVertical(cr, 0, h, Rgb::Hex(0x2b3a67), Rgb::Hex(0x1b2340), 0.92);
        Stroke(cr, Rgb::Hex(0x8fa2d8), 3, 0.8);
    } else {
        FillVertical(cr, 0, h, kWhite, Rgb::Hex(0xeef0f4));
        Stroke(cr, Rgb::Hex(0xb0b6c2), 3);
    }
}

// The raised look comes from two offset shapes. With h = 100 the dark base covers y from 6 to 98
// and the coloured face from 2 to 92, so a dark lip shows below the face. Change the offsets
// together, or the lip's depth changes.
void DrawButton(cairo_t* cr, int w, int h, unsigned rgb) {
    const Rgb c = Rgb::Hex(rgb);
    const double r = h * 0.4;
    RoundedRect(cr, 3, 6, w - 6, h - 8, r);
    SetColor(cr, c.Shade(-0.55));
    cairo_fill(cr);
    RoundedRect(cr, 3, 2, w - 6, h - 10, r);
    FillVertical(cr, 2, h - 8, c.Shade(0.35), c.Shade(-0.1));
    Stroke(cr, c.Shade(-0.5), 3);
    // A translucent white strip over the upper part of the face serves as gloss, so it must be
    // painted after the face.
    RoundedRect(cr, 12, 7, w - 24, (h - 10) * 0.38, r * 0.6);
    SetColor(cr, kWhite, 0.28);
    cairo_fill(cr);
}

void DrawCloseButton(cairo_t* cr, int size) {
    const double s = size;
    RoundButtonBase(cr, s, Rgb::Hex(0xe53935));
    for (int d : {-1, 1}) {
        // With d = -1 the line rises from left to right, with d = 1 it falls. Both go into one
        // path, and the single Stroke after the loop paints the cross.
        cairo_move_to(cr, s * 0.34, s * (0.5 - d * 0.16));
        cairo_line_to(cr, s * 0.66, s * (0.5 + d * 0.16));
    }
    Stroke(cr, kWhite, s * 0.09);
}

void DrawChatButton(cairo_t* cr, int size) {
    const double s = size;
    RoundButtonBase(cr, s, Rgb::Hex(0xfb8c00));
    RoundedRect(cr, s * 0.24, s * 0.28, s * 0.52, s * 0.34, s * 0.1);
    cairo_move_to(cr, s * 0.34, s * 0.6);
    cairo_line_to(cr, s * 0.3, s * 0.74);
    cairo_line_to(cr, s * 0.46, s * 0.6);
    SetColor(cr, kWhite);
    cairo_fill(cr);
    for (double x : {0.38, 0.5, 0.62}) {
        // The dots take the button's own orange, so they look like holes in the bubble. Keep this
        // colour equal to the one given to RoundButtonBase.
        Circle(cr, s * x, s * 0.45, s * 0.035);
        SetColor(cr, Rgb::Hex(0xfb8c00));
        cairo_fill(cr);
    }
}

void DrawChatBubble(cairo_t* cr, int w, int h) {
    // The tail points down-left, towards the avatar the bubble belongs to.
    const double body = h * 0.8, r = h * 0.22;
    RoundedRect(cr, 3, 3, w - 6, body - 3, r);
    cairo_move_to(cr, w * 0.16, body - 2);
    cairo_line_to(cr, w * 0.1, h - 3);
    cairo_line_to(cr, w * 0.32, body - 2);
    cairo_close_path(cr);
    SetColor(cr, kWhite);
    cairo_fill_preserve(cr);
    Stroke(cr, Rgb::Hex(0x9aa3ad), 3);
}

void DrawTimerRing(cairo_t* cr, int size) {
    const double s = size;
    cairo_arc(cr, s / 2, s / 2, s * 0.45, 0, 2 * kPi);
    // The inner circle runs the opposite way to the outer one. Under cairo's default winding rule
    // the two cancel out in the middle, which leaves a hole; with both in the same direction the
    // whole disc would be filled.
    cairo_arc_negative(cr, s / 2, s / 2, s * 0.38, 2 * kPi, 0);
    cairo_close_path(cr);
    SetColor(cr, kWhite);
    cairo_fill(cr);
}

void DrawAvatarFrame(cairo_t* cr, int size) {
    const double s = size;
    cairo_arc(cr, s / 2, s / 2, s * 0.49, 0, 2 * kPi);
    // The hole is made as in DrawTimerRing, by running the inner circle backwards.
    cairo_arc_negative(cr, s / 2, s / 2, s * 0.43, 2 * kPi, 0);
    cairo_close_path(cr);
    FillVertical(cr, 0, s, kWhite, Rgb::Hex(0xc8c8c8));
    // No outline follows here, so the path is dropped by hand to keep it out of the caller's next
    // drawing.
    cairo_new_path(cr);
}

void DrawAvatarMask(cairo_t* cr, int size) {
    // This disc touches the picture's edges, a little beyond the 0.49 outer radius of
    // DrawAvatarFrame.
    Circle(cr, size / 2.0, size / 2.0, size * 0.5);
    SetColor(cr, kWhite);
    cairo_fill(cr);
}

void DrawCrown(cairo_t* cr, int w, int h) {
    cairo_move_to(cr, w * 0.1, h * 0.85);
    cairo_line_to(cr, w * 0.06, h * 0.3);
    cairo_line_to(cr, w * 0.3, h * 0.55);
    cairo_line_to(cr, w * 0.5, h * 0.15);
    cairo_line_to(cr, w * 0.7, h * 0.55);
    cairo_line_to(cr, w * 0.94, h * 0.3);
    cairo_line_to(cr, w * 0.9, h * 0.85);
    cairo_close_path(cr);
    // The gradient runs from the middle peak at 0.15 h to the foot at 0.85 h, so the crown itself
    // shows the full range of gold.
    FillVertical(cr, h * 0.15, h * 0.85, kGold.Shade(0.45), kGold.Shade(-0.25));
    Stroke(cr, kGold.Shade(-0.55), std::min(w, h) * 0.04);
    // These repeat the three upper points of the outline above; move them together, or the balls
    // leave the peaks.
    const double tips[3][2] = {{0.06, 0.3}, {0.5, 0.15}, {0.94, 0.3}};
    for (auto& t : tips) {
        Circle(cr, w * t[0], h * t[1], std::min(w, h) * 0.07);
        SetColor(cr, kGold.Shade(0.2));
        cairo_fill(cr);
    }
    const unsigned gems[3] = {0xe53935, 0x1e88e5, 0x43a047};
    for (int i = 0; i < 3; ++i) {
        Circle(cr, w * (0.3 + 0.2 * i), h * 0.7, std::min(w, h) * 0.07);
        FillBall(cr, w * (0.3 + 0.2 * i), h * 0.7, std::min(w, h) * 0.07, Rgb::Hex(gems[i]));
        // Clears the gem's circle, as there is no Stroke after FillBall to use it up.
        cairo_new_path(cr);
    }
}

void DrawPlaceBadge(cairo_t* cr, int size, int place) {
    const double s = size;
    // Gold, silver and bronze tones serve places 1 to 3. Any other number gets the grey, and is
    // still printed on the medal.
    const Rgb metal = place == 1   ? kGold
                      : place == 2 ? Rgb::Hex(0xc0c6cc)
                      : place == 3 ? Rgb::Hex(0xcd7f32)
                                   : Rgb::Hex(0x8d99a6);
    // Ribbon tails behind the medal.
    for (int side : {-1, 1}) {
        // The tails start at 0.55 s, well inside the medal, whose lower edge is at 0.42 + 0.36 =
        // 0.78 s, so the disc painted later hides their tops.
        cairo_move_to(cr, s * (0.5 + side * 0.08), s * 0.55);
        cairo_line_to(cr, s * (0.5 + side * 0.3), s * 0.98);
        cairo_line_to(cr, s * (0.5 + side * 0.14), s * 0.9);
        cairo_line_to(cr, s * (0.5 + side * 0.02), s * 0.98);
        cairo_close_path(cr);
        SetColor(cr, side < 0 ? Rgb::Hex(0x1e88e5) : Rgb::Hex(0xe53935));
        cairo_fill(cr);
    }
    Circle(cr, s / 2, s * 0.42, s * 0.36);
    FillBall(cr, s / 2, s * 0.42, s * 0.36, metal);
    Stroke(cr, metal.Shade(-0.5), s * 0.04);
    CenteredText(cr, std::to_string(place), s / 2, s * 0.43, s * 0.4, metal.Shade(-0.65));
}

void DrawCoin(cairo_t* cr, int size) {
    const double s = size;
    Circle(cr, s / 2, s / 2, s * 0.46);
    FillBall(cr, s / 2, s / 2, s * 0.46, kGold);
    Stroke(cr, kGold.Shade(-0.5), s * 0.04);
    Circle(cr, s / 2, s / 2, s * 0.34);
    Stroke(cr, kGold.Shade(-0.3), s * 0.03);
    Star(cr, s / 2, s * 0.51, s * 0.2, s * 0.09);
    SetColor(cr, kGold.Shade(-0.35));
    cairo_fill(cr);
}

void DrawStarIcon(cairo_t* cr, int size) {
    const double s = size;
    Star(cr, s / 2, s * 0.53, s * 0.46, s * 0.2);
    FillBall(cr, s / 2, s / 2, s * 0.46, kGold);
    Stroke(cr, kGold.Shade(-0.5), s * 0.04);
}

void DrawBackground(cairo_t* cr, int w, int h) {
    cairo_rectangle(cr, 0, 0, w, h);
    FillVertical(cr, 0, h, Rgb::Hex(0x145a6b), Rgb::Hex(0x0b2239));
    // Without this the rectangle would still be in the path and the lattice's Stroke would outline
    // it too.
    cairo_new_path(cr);
    // A soft light behind the board and a faint lattice.
    cairo_pattern_t* glow =
        cairo_pattern_create_radial(w / 2.0, h / 2.0, 0, w / 2.0, h / 2.0, w * 0.8);
    cairo_pattern_add_color_stop_rgba(glow, 0, 1, 1, 1, 0.18);
    cairo_pattern_add_color_stop_rgba(glow, 1, 1, 1, 1, 0);
    cairo_set_source(cr, glow);
    cairo_paint(cr);
    // The context holds its own reference to the pattern, so ours can be given up once the paint
    // is done.
    cairo_pattern_destroy(glow);
    // Each d starts two 45 degree lines from the top edge, one to each side. The range goes h
    // beyond both sides so that the lower corners are covered too: the line from (-h, 0) reaches
    // (0, h).
    for (double d = -h; d < w + h; d += 60) {
        cairo_move_to(cr, d, 0);
        cairo_line_to(cr, d + h, h);
        cairo_move_to(cr, d, 0);
        cairo_line_to(cr, d - h, h);
    }
    // One Stroke for the whole lattice keeps the crossings as faint as the lines; separate strokes
    // would add up there.
    Stroke(cr, kWhite, 1.5, 0.05);
}

void DrawWheel(cairo_t* cr, int size) {
    const double s = size, c = s / 2, r = s * 0.47;
    const Rgb colours[] = {Rgb::Hex(0xe53935), Rgb::Hex(0xffb300), Rgb::Hex(0x43a047),
                           Rgb::Hex(0x1e88e5), Rgb::Hex(0x8e24aa), Rgb::Hex(0xf4511e),
                           Rgb::Hex(0x00897b), Rgb::Hex(0x3949ab)};
    const double step = 2 * M_PI / kWheelSectors;
    for (int k = 0; k < kWheelSectors; ++k) {
        // Sector k is centred at k steps clockwise from straight up (cairo's y grows down).
        const double mid = -M_PI / 2 + k * step;
        cairo_move_to(cr, c, c);
        // Half a step either side of the middle. With 8 sectors a step is 45 degrees, so sector 0
        // spans 22.5 degrees to each side of straight up and sector 2 points right.
        cairo_arc(cr, c, c, r, mid - step / 2, mid + step / 2);
        cairo_close_path(cr);
        // Colours repeat after eight. A count such as 9 would put two sectors of the same colour
        // side by side, the last one and sector 0.
        SetColor(cr, colours[k % 8]);
        cairo_fill_preserve(cr);
        Stroke(cr, kWhite, s * 0.008);
    }
    // The rim comes after the sectors to cover the outer ends of their white borders, and the hub
    // covers the point where they meet.
    Circle(cr, c, c, r);
    Stroke(cr, kGold.Shade(-0.3), s * 0.03);
    Circle(cr, c, c, s * 0.07);
    FillBall(cr, c, c, s * 0.07, kGold);
}

void DrawWheelPointer(cairo_t* cr, int w, int h) {
    // A triangle with its flat side up and its tip down at 0.95 h.
    cairo_move_to(cr, w * 0.1, h * 0.05);
    cairo_line_to(cr, w * 0.9, h * 0.05);
    cairo_line_to(cr, w * 0.5, h * 0.95);
    cairo_close_path(cr);
    SetColor(cr, kWhite);
    cairo_fill_preserve(cr);
    Stroke(cr, kInk, w * 0.06);
}

}  // namespace tumbora::assets
