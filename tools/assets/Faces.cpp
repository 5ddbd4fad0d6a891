// Avatars (portraits put together from a few palettes and hair styles) and the emoji packs.
#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "Assets.hpp"
#include "Draw.hpp"

namespace tumbora::assets {

namespace {

constexpr double kPi = std::numbers::pi;

// ---- avatars

const Rgb kAvatarBackgrounds[] = {Rgb::Hex(0x4fc3f7), Rgb::Hex(0xff8a65), Rgb::Hex(0x9575cd),
                                  Rgb::Hex(0x81c784), Rgb::Hex(0xf06292), Rgb::Hex(0xffd54f),
                                  Rgb::Hex(0x4db6ac), Rgb::Hex(0x7986cb)};
// DrawAvatar picks from these palettes with the literal counts 8 for backgrounds and 5 for skins.
// An entry added here is not used until the count there is raised, and one removed would let the
// index run past the end.
const Rgb kSkins[] = {Rgb::Hex(0xffdbb4), Rgb::Hex(0xedb98a), Rgb::Hex(0xd08b5b),
                      Rgb::Hex(0xae5d29), Rgb::Hex(0x694d3d)};
// Six colours, but DrawAvatar takes the index modulo 5, so the last one, grey, is never picked.
// Keep it last, or another colour drops out in its place.
const Rgb kHair[] = {Rgb::Hex(0x2c1b10), Rgb::Hex(0x6a4e35), Rgb::Hex(0xe3c16f),
                     Rgb::Hex(0xb55239), Rgb::Hex(0x1c1c1c), Rgb::Hex(0x9e9e9e)};
enum class HairStyle { Short, Long, Bun, Spiky };

// The part of long hair that hangs behind the head. It has to be drawn before the neck, ears and
// face, which then cover its middle; the other styles have nothing back there.
void HairBehind(cairo_t* cr, double s, HairStyle style, Rgb hair) {
    if (style != HairStyle::Long) return;
    RoundedRect(cr, s * 0.25, s * 0.2, s * 0.5, s * 0.5, s * 0.2);
    SetColor(cr, hair);
    cairo_fill(cr);
}

// Expects an empty path, because cairo_arc would join its start to any current point. The centre
// and radius repeat those of the head circle in DrawAvatar and have to change with it. Angles run
// clockwise from the right, as y grows downwards, so pi to 2 pi is the top of the head; the factor
// 1.04 lets the hair reach slightly past the skin.
void HairOnTop(cairo_t* cr, double s, HairStyle style, Rgb hair) {
    const double cx = s * 0.5, cy = s * 0.42, r = s * 0.22;
    SetColor(cr, hair);
    switch (style) {
        case HairStyle::Short:
        case HairStyle::Long:
            cairo_arc(cr, cx, cy, r * 1.04, kPi * 1.05, kPi * 1.95);
            // The arc runs over the crown from left to right, and the curve comes back across the
            // forehead as a slanted fringe. Long hair shares this front with Short and differs
            // only by what HairBehind has drawn.
            cairo_curve_to(cr, cx + r * 0.6, cy - r * 0.55, cx - r * 0.2, cy - r * 0.2,
                           cx - r * 1.0, cy - r * 0.2);
            cairo_close_path(cr);
            cairo_fill(cr);
            break;
        case HairStyle::Bun:
            Circle(cr, cx, cy - r * 1.15, r * 0.42);
            cairo_fill(cr);
            cairo_arc(cr, cx, cy, r * 1.04, kPi * 1.08, kPi * 1.92);
            cairo_close_path(cr);
            cairo_fill(cr);
            break;
        case HairStyle::Spiky:
            cairo_move_to(cr, cx - r * 1.02, cy - r * 0.2);
            // Seven points spread over the top of the head. The odd ones, i = 1, 3 and 5, reach
            // out to 1.45 radii and the others stay on the head's edge, which makes three spikes.
            for (int i = 0; i <= 6; ++i) {
                const double a = kPi * (1.05 + 0.9 * i / 6.0);
                const double tip = i % 2 ? 1.45 : 1.0;
                cairo_line_to(cr, cx + r * tip * std::cos(a), cy + r * tip * std::sin(a));
            }
            cairo_line_to(cr, cx + r * 1.02, cy - r * 0.2);
            cairo_close_path(cr);
            cairo_fill(cr);
            break;
    }
}

// ---- emoji

const Rgb kEmojiYellow = Rgb::Hex(0xffcc33);
const Rgb kMouthRed = Rgb::Hex(0x8e2424);
const Rgb kHeartRed = Rgb::Hex(0xe53935);
const Rgb kTearBlue = Rgb::Hex(0x4fc3f7);

// Wink is no shape of its own: EyePair turns it into one Dots eye and one Happy eye. Angry and Sad
// use the same pupils as Dots and differ by their brows.
enum class Eyes { Dots, Happy, Wink, Hearts, Closed, Wide, Cross, Cool, Angry, Sad, Laugh };
enum class Mouth { Smile, Grin, Frown, O, Tongue, Flat, Kiss, Teeth };
// Each value is its own bit, so extras can be combined with |: Blush | LittleHeart is 4 + 64 = 68.
// A plain enum is used so that this works without casts; the next free bit is 128.
enum Extra : unsigned {
    None = 0,
    Tear = 1,
    Sweat = 2,
    Blush = 4,
    Zzz = 8,
    PartyHat = 16,
    Halo = 32,
    LittleHeart = 64
};

// Only builds the path, so the caller picks the fill. The lower tip lies 0.95 r below (cx, cy) and
// the notch 0.45 r above it; Clover relies on the tip's place to join its leaves.
void Heart(cairo_t* cr, double cx, double cy, double r) {
    cairo_new_sub_path(cr);
    cairo_move_to(cr, cx, cy + r * 0.95);
    cairo_curve_to(cr, cx - r * 1.4, cy + r * 0.1, cx - r * 0.9, cy - r * 1.1, cx, cy - r * 0.45);
    cairo_curve_to(cr, cx + r * 0.9, cy - r * 1.1, cx + r * 1.4, cy + r * 0.1, cx, cy + r * 0.95);
    cairo_close_path(cr);
}

// Unlike Heart, this fills the drop itself, always in the tear colour. The tip is 1.6 r above (cx,
// cy), and the half circle from 0 to pi forms the round bottom, as y grows downwards.
void Drop(cairo_t* cr, double cx, double cy, double r) {
    cairo_move_to(cr, cx, cy - r * 1.6);
    cairo_curve_to(cr, cx + r * 0.4, cy - r * 0.8, cx + r, cy - r * 0.3, cx + r, cy + r * 0.1);
    cairo_arc(cr, cx, cy + r * 0.1, r, 0, kPi);
    cairo_curve_to(cr, cx - r, cy - r * 0.3, cx - r * 0.4, cy - r * 0.8, cx, cy - r * 1.6);
    cairo_close_path(cr);
    SetColor(cr, kTearBlue);
    cairo_fill(cr);
}

// Draws both eyes in one loop, side 0 on the left of the picture and side 1 on the right. All
// measures are fractions of s, so a face scales with its picture. Each case ends by filling or
// stroking, which leaves an empty path for the next eye.
void EyePair(cairo_t* cr, double s, Eyes eyes) {
    const double y = s * 0.42, xs[2] = {s * 0.36, s * 0.64};
    for (int side = 0; side < 2; ++side) {
        const double x = xs[side];
        Eyes kind = eyes == Eyes::Wink ? (side == 0 ? Eyes::Dots : Eyes::Happy) : eyes;
        switch (kind) {
            case Eyes::Dots:
            case Eyes::Angry:
            case Eyes::Sad:
                cairo_save(cr);
                cairo_translate(cr, x, y);
                // A unit circle under an uneven scale becomes an upright oval, 0.045 s by 0.065 s
                // in radius. Cairo fixes path points when they are added, so the shape stays after
                // cairo_restore.
                cairo_scale(cr, s * 0.045, s * 0.065);
                Circle(cr, 0, 0, 1);
                cairo_restore(cr);
                SetColor(cr, kInk);
                cairo_fill(cr);
                break;
            case Eyes::Happy:
                cairo_arc(cr, x, y + s * 0.03, s * 0.06, kPi * 1.1, kPi * 1.9);
                Stroke(cr, kInk, s * 0.03);
                break;
            case Eyes::Laugh:
                // The left eye becomes > and the right one <, so both points face the nose.
                cairo_move_to(cr, x + (side ? 0.05 : -0.05) * s, y - s * 0.04);
                cairo_line_to(cr, x + (side ? -0.04 : 0.04) * s, y);
                cairo_line_to(cr, x + (side ? 0.05 : -0.05) * s, y + s * 0.04);
                Stroke(cr, kInk, s * 0.03);
                break;
            case Eyes::Hearts:
                Heart(cr, x, y, s * 0.085);
                SetColor(cr, kHeartRed);
                cairo_fill(cr);
                break;
            case Eyes::Closed:
                // The arc is the lower part of a circle and sags, while Happy takes the upper part
                // and arches.
                cairo_arc(cr, x, y - s * 0.02, s * 0.06, kPi * 0.15, kPi * 0.85);
                Stroke(cr, kInk, s * 0.028);
                break;
            case Eyes::Wide:
                Circle(cr, x, y, s * 0.095);
                SetColor(cr, kWhite);
                cairo_fill_preserve(cr);
                Stroke(cr, kInk, s * 0.02);
                // The pupil is shifted the same way in both eyes, slightly right and down, so that
                // they look in one direction.
                Circle(cr, x + s * 0.015, y + s * 0.01, s * 0.045);
                SetColor(cr, kInk);
                cairo_fill(cr);
                break;
            case Eyes::Cross:
                // The two values of d give the two diagonals; both go into one path and are
                // stroked together.
                for (int d : {-1, 1}) {
                    cairo_move_to(cr, x - s * 0.05, y - d * s * 0.05);
                    cairo_line_to(cr, x + s * 0.05, y + d * s * 0.05);
                }
                Stroke(cr, kInk, s * 0.03);
                break;
            case Eyes::Cool:
                RoundedRect(cr, x - s * 0.11, y - s * 0.06, s * 0.22, s * 0.13, s * 0.04);
                SetColor(cr, kInk);
                cairo_fill(cr);
                break;
            // Not reached, as kind was resolved to Dots or Happy above; the case keeps the switch
            // complete.
            case Eyes::Wink:
                break;
        }
        if (eyes == Eyes::Angry || eyes == Eyes::Sad) {
            // Inner is the end of the brow nearer the nose. As y grows downwards, a positive lift
            // lowers it: for Angry the inner end lies 0.07 s above the eye's centre and the outer
            // end 0.13 s, and for Sad the two are swapped.
            const double inner = x + (side == 0 ? 1 : -1) * s * 0.07;
            const double outer = x - (side == 0 ? 1 : -1) * s * 0.07;
            const double lift = eyes == Eyes::Angry ? 1 : -1;
            cairo_move_to(cr, outer, y - s * 0.1 - lift * s * 0.03);
            cairo_line_to(cr, inner, y - s * 0.1 + lift * s * 0.03);
            Stroke(cr, kInk, s * 0.03);
        }
    }
    // The bridge of the sunglasses is drawn once, after both lenses. They end at 0.47 s and begin
    // again at 0.53 s, so a line from 0.44 s to 0.56 s overlaps both and leaves no gap.
    if (eyes == Eyes::Cool) {
        cairo_move_to(cr, s * 0.44, s * 0.41);
        cairo_line_to(cr, s * 0.56, s * 0.41);
        Stroke(cr, kInk, s * 0.025);
    }
}

void MouthOf(cairo_t* cr, double s, Mouth mouth) {
    const double cx = s * 0.5, y = s * 0.64;
    switch (mouth) {
        case Mouth::Smile:
            cairo_arc(cr, cx, y - s * 0.06, s * 0.16, kPi * 0.2, kPi * 0.8);
            Stroke(cr, kInk, s * 0.032);
            break;
        case Mouth::Grin:
            cairo_move_to(cr, cx - s * 0.18, y - s * 0.02);
            // Going backwards from pi to 0 passes through the bottom of the circle, so this is the
            // lower half; its start is the point moved to above, and closing the path draws the
            // straight upper lip.
            cairo_arc_negative(cr, cx, y - s * 0.02, s * 0.18, kPi, 0);
            cairo_close_path(cr);
            SetColor(cr, kMouthRed);
            cairo_fill_preserve(cr);
            Stroke(cr, kInk, s * 0.025);
            // The teeth come after the outline and are narrower than the mouth, 0.28 s against
            // 0.36 s, so they stay inside its curve.
            cairo_rectangle(cr, cx - s * 0.14, y - s * 0.015, s * 0.28, s * 0.045);
            SetColor(cr, kWhite);
            cairo_fill(cr);
            break;
        case Mouth::Frown:
            // The circle's centre lies below the mouth and only its upper arc is drawn, which
            // turns the corners down.
            cairo_arc(cr, cx, y + s * 0.13, s * 0.14, kPi * 1.2, kPi * 1.8);
            Stroke(cr, kInk, s * 0.032);
            break;
        case Mouth::O:
            cairo_save(cr);
            cairo_translate(cr, cx, y + s * 0.04);
            cairo_scale(cr, s * 0.07, s * 0.09);
            Circle(cr, 0, 0, 1);
            cairo_restore(cr);
            SetColor(cr, kMouthRed);
            cairo_fill(cr);
            break;
        case Mouth::Tongue:
            cairo_arc(cr, cx, y - s * 0.06, s * 0.16, kPi * 0.2, kPi * 0.8);
            Stroke(cr, kInk, s * 0.032);
            // Drawn after the smile so that it covers the middle of that line. The radius is half
            // the width, which makes the ends fully round.
            RoundedRect(cr, cx - s * 0.06, y + s * 0.04, s * 0.12, s * 0.13, s * 0.06);
            SetColor(cr, Rgb::Hex(0xf06292));
            cairo_fill_preserve(cr);
            Stroke(cr, kInk, s * 0.02);
            break;
        case Mouth::Flat:
            cairo_move_to(cr, cx - s * 0.1, y + s * 0.04);
            cairo_line_to(cr, cx + s * 0.1, y + s * 0.04);
            Stroke(cr, kInk, s * 0.032);
            break;
        case Mouth::Kiss:
            // Two half circles open to the left, shaped like a 3. The second starts exactly where
            // the first ends, 0.035 s below y, so they join without a stray line.
            cairo_arc(cr, cx, y, s * 0.035, -kPi * 0.5, kPi * 0.5);
            cairo_arc(cr, cx, y + s * 0.07, s * 0.035, -kPi * 0.5, kPi * 0.5);
            Stroke(cr, kInk, s * 0.03);
            break;
        case Mouth::Teeth:
            RoundedRect(cr, cx - s * 0.17, y - s * 0.02, s * 0.34, s * 0.11, s * 0.04);
            SetColor(cr, kWhite);
            cairo_fill_preserve(cr);
            Stroke(cr, kInk, s * 0.022);
            // The offsets are quarters of the width 0.34 s, so the lines mark four equal columns;
            // the line across below halves the height.
            for (double dx : {-0.085, 0.0, 0.085}) {
                cairo_move_to(cr, cx + dx * s, y - s * 0.02);
                cairo_line_to(cr, cx + dx * s, y + s * 0.09);
            }
            cairo_move_to(cr, cx - s * 0.17, y + s * 0.035);
            cairo_line_to(cr, cx + s * 0.17, y + s * 0.035);
            Stroke(cr, kInk, s * 0.015);
            break;
    }
}

// Paints the requested extras over the finished face, each one independent of the others. A bit
// without a test here is silently ignored.
void Extras(cairo_t* cr, double s, unsigned extras) {
    if (extras & Blush)
        for (double x : {0.27, 0.73}) {
            cairo_save(cr);
            cairo_translate(cr, s * x, s * 0.56);
            cairo_scale(cr, s * 0.07, s * 0.04);
            Circle(cr, 0, 0, 1);
            cairo_restore(cr);
            SetColor(cr, Rgb::Hex(0xff6f91), 0.6);
            cairo_fill(cr);
        }
    if (extras & Tear) {
        Drop(cr, s * 0.26, s * 0.56, s * 0.045);
        Drop(cr, s * 0.74, s * 0.56, s * 0.045);
    }
    if (extras & Sweat) Drop(cr, s * 0.78, s * 0.26, s * 0.05);
    if (extras & Zzz) {
        CenteredText(cr, "z", s * 0.78, s * 0.2, s * 0.13, Rgb::Hex(0x3949ab));
        CenteredText(cr, "z", s * 0.88, s * 0.09, s * 0.09, Rgb::Hex(0x3949ab));
    }
    if (extras & PartyHat) {
        cairo_move_to(cr, s * 0.2, s * 0.02);
        cairo_line_to(cr, s * 0.42, s * 0.14);
        cairo_line_to(cr, s * 0.14, s * 0.3);
        cairo_close_path(cr);
        SetColor(cr, Rgb::Hex(0x8e24aa));
        cairo_fill(cr);
        Circle(cr, s * 0.2, s * 0.03, s * 0.04);
        SetColor(cr, kGold);
        cairo_fill(cr);
    }
    if (extras & Halo) {
        cairo_save(cr);
        cairo_translate(cr, s * 0.5, s * 0.07);
        cairo_scale(cr, s * 0.26, s * 0.05);
        Circle(cr, 0, 0, 1);
        cairo_restore(cr);
        // The scale is undone before stroking; under it the line would be thick at the sides and
        // thin above and below, and its width would be multiplied as well.
        Stroke(cr, kGold, s * 0.035);
    }
    if (extras & LittleHeart) {
        Heart(cr, s * 0.78, s * 0.62, s * 0.08);
        SetColor(cr, kHeartRed);
        cairo_fill(cr);
    }
}

// The order matters: the ball is filled and outlined first, then eyes, mouth and extras go on top.
// FillBall keeps the circle for Stroke, and Stroke clears it, so the features start with an empty
// path.
void Face(cairo_t* cr, double s, Eyes eyes, Mouth mouth, unsigned extras, Rgb skin = kEmojiYellow) {
    Circle(cr, s * 0.5, s * 0.52, s * 0.42);
    FillBall(cr, s * 0.5, s * 0.52, s * 0.42, skin);
    Stroke(cr, skin.Shade(-0.35), s * 0.02);
    EyePair(cr, s, eyes);
    MouthOf(cr, s, mouth);
    Extras(cr, s, extras);
}

using Symbol = std::function<void(cairo_t*, double s)>;

// Captures by value, because the returned function is kept in the emoji table long after the
// arguments are gone.
Symbol FaceOf(Eyes e, Mouth m, unsigned x = None, Rgb skin = kEmojiYellow) {
    return [=](cairo_t* cr, double s) { Face(cr, s, e, m, x, skin); };
}

void BigHeart(cairo_t* cr, double s) {
    Heart(cr, s * 0.5, s * 0.5, s * 0.36);
    FillBall(cr, s * 0.5, s * 0.45, s * 0.4, kHeartRed);
    Stroke(cr, kHeartRed.Shade(-0.4), s * 0.02);
}

void BrokenHeart(cairo_t* cr, double s) {
    // Draws the whole heart twice, each time clipped to one side of a zigzag line. The shift is
    // applied before the clip is set, so clip and heart move together: 0.04 s to each side opens a
    // crack 0.08 s wide. The clip has to be undone by cairo_restore, or the second half would be
    // cut by the first one's.
    for (int half = 0; half < 2; ++half) {
        cairo_save(cr);
        const double dx = half ? s * 0.04 : -s * 0.04;
        cairo_translate(cr, dx, 0);
        cairo_move_to(cr, s * 0.5, s * 0.2);
        cairo_line_to(cr, s * 0.44, s * 0.4);
        cairo_line_to(cr, s * 0.54, s * 0.52);
        cairo_line_to(cr, s * 0.46, s * 0.66);
        cairo_line_to(cr, s * 0.5, s * 0.9);
        cairo_line_to(cr, half ? s : 0, s * 0.9);
        cairo_line_to(cr, half ? s : 0, s * 0.2);
        cairo_close_path(cr);
        cairo_clip(cr);
        BigHeart(cr, s);
        cairo_restore(cr);
    }
}

void GoldStar(cairo_t* cr, double s) {
    Star(cr, s * 0.5, s * 0.53, s * 0.44, s * 0.19);
    FillBall(cr, s * 0.5, s * 0.5, s * 0.45, kGold);
    Stroke(cr, kGold.Shade(-0.45), s * 0.025);
}

void ThumbsUp(cairo_t* cr, double s) {
    const Rgb c = kEmojiYellow;
    RoundedRect(cr, s * 0.3, s * 0.45, s * 0.42, s * 0.42, s * 0.08);
    FillBall(cr, s * 0.5, s * 0.65, s * 0.35, c);
    Stroke(cr, c.Shade(-0.45), s * 0.025);
    // The thumb is drawn after the fist so that it covers the edge where they meet; the finger
    // lines and the cuff follow on top.
    RoundedRect(cr, s * 0.36, s * 0.1, s * 0.15, s * 0.44, s * 0.075);
    FillBall(cr, s * 0.43, s * 0.3, s * 0.25, c);
    Stroke(cr, c.Shade(-0.45), s * 0.025);
    for (double y : {0.58, 0.7}) {
        cairo_move_to(cr, s * 0.5, s * y);
        cairo_line_to(cr, s * 0.7, s * y);
    }
    Stroke(cr, c.Shade(-0.45), s * 0.02);
    RoundedRect(cr, s * 0.14, s * 0.48, s * 0.14, s * 0.4, s * 0.03);
    SetColor(cr, Rgb::Hex(0x1e88e5));
    cairo_fill(cr);
}

// Scales by k around the middle of the bottom edge, so flames of different sizes stand on the same
// spot. The left tip is 0.8 k above the base: at 0.1 s for k = 1 and at 0.58 s for k = 0.4.
void Flame(cairo_t* cr, double s, double k, Rgb c) {
    const double cx = s * 0.5, base = s * 0.9;
    cairo_move_to(cr, cx, base);
    cairo_curve_to(cr, cx - s * 0.4 * k, base, cx - s * 0.38 * k, base - s * 0.45 * k,
                   cx - s * 0.1 * k, base - s * 0.8 * k);
    cairo_curve_to(cr, cx - s * 0.05 * k, base - s * 0.5 * k, cx + s * 0.1 * k, base - s * 0.55 * k,
                   cx + s * 0.12 * k, base - s * 0.7 * k);
    cairo_curve_to(cr, cx + s * 0.42 * k, base - s * 0.45 * k, cx + s * 0.38 * k, base, cx, base);
    cairo_close_path(cr);
    SetColor(cr, c);
    cairo_fill(cr);
}

// From the largest to the smallest, as each flame would be hidden if a bigger one came after it.
void Fire(cairo_t* cr, double s) {
    Flame(cr, s, 1.0, Rgb::Hex(0xf4511e));
    Flame(cr, s, 0.7, Rgb::Hex(0xffa000));
    Flame(cr, s, 0.4, Rgb::Hex(0xffee58));
}

void Trophy(cairo_t* cr, double s) {
    cairo_move_to(cr, s * 0.25, s * 0.15);
    cairo_line_to(cr, s * 0.75, s * 0.15);
    cairo_curve_to(cr, s * 0.75, s * 0.5, s * 0.6, s * 0.58, s * 0.5, s * 0.58);
    cairo_curve_to(cr, s * 0.4, s * 0.58, s * 0.25, s * 0.5, s * 0.25, s * 0.15);
    cairo_close_path(cr);
    FillVertical(cr, s * 0.15, s * 0.58, kGold.Shade(0.4), kGold.Shade(-0.2));
    Stroke(cr, kGold.Shade(-0.5), s * 0.025);
    for (int side : {-1, 1}) {
        cairo_arc(cr, s * (0.5 + side * 0.27), s * 0.28, s * 0.09, 0, 2 * kPi);
        Stroke(cr, kGold.Shade(-0.2), s * 0.04);
    }
    cairo_rectangle(cr, s * 0.45, s * 0.58, s * 0.1, s * 0.14);
    SetColor(cr, kGold.Shade(-0.2));
    cairo_fill(cr);
    RoundedRect(cr, s * 0.3, s * 0.72, s * 0.4, s * 0.12, s * 0.03);
    SetColor(cr, Rgb::Hex(0x6d4c41));
    cairo_fill(cr);
}

// The returned function keeps the pointer and not the characters, so the text has to live as long
// as the emoji table; string literals do.
Symbol Word(const char* text, unsigned rgb) {
    return [=](cairo_t* cr, double s) {
        CenteredText(cr, text, s * 0.5, s * 0.47, s * 0.42, Rgb::Hex(rgb));
        cairo_move_to(cr, s * 0.16, s * 0.76);
        cairo_line_to(cr, s * 0.84, s * 0.76);
        cairo_move_to(cr, s * 0.24, s * 0.86);
        cairo_line_to(cr, s * 0.76, s * 0.86);
        Stroke(cr, Rgb::Hex(rgb), s * 0.05);
    };
}

void Lightning(cairo_t* cr, double s) {
    cairo_move_to(cr, s * 0.58, s * 0.06);
    cairo_line_to(cr, s * 0.24, s * 0.56);
    cairo_line_to(cr, s * 0.48, s * 0.56);
    cairo_line_to(cr, s * 0.38, s * 0.94);
    cairo_line_to(cr, s * 0.78, s * 0.4);
    cairo_line_to(cr, s * 0.54, s * 0.4);
    cairo_close_path(cr);
    FillVertical(cr, 0, s, Rgb::Hex(0xfff176), Rgb::Hex(0xffb300));
    Stroke(cr, Rgb::Hex(0xe65100), s * 0.025);
}

// Adapts a drawing that takes a whole pixel size to the Symbol form and centres it with an equal
// margin. For k = 0.8 and s = 128 the margin is 12.8 on each side and the drawing gets int(102.4)
// = 102 pixels. Only plain functions fit the pointer, hence the small wrappers below that fix the
// other arguments.
Symbol Scaled(void (*draw)(cairo_t*, int), double k) {
    return [=](cairo_t* cr, double s) {
        cairo_save(cr);
        cairo_translate(cr, s * (1 - k) / 2, s * (1 - k) / 2);
        draw(cr, int(s * k));
        cairo_restore(cr);
    };
}

void Die(cairo_t* cr, int size) {
    DrawDieFace(cr, size, 5);
}
void Medal(cairo_t* cr, int size) {
    DrawPlaceBadge(cr, size, 1);
}
// The crown gets a square here, while its own picture in the catalog is wider than high.
void CrownIcon(cairo_t* cr, int size) {
    DrawCrown(cr, size, size);
}

void Clover(cairo_t* cr, double s) {
    for (int i = 0; i < 4; ++i) {
        cairo_save(cr);
        cairo_translate(cr, s * 0.5, s * 0.46);
        // Turns each leaf by a further quarter, starting at 45 degrees. The heart sits 0.17 s out
        // from the middle with its tip 0.95 of that back in, so the four tips nearly touch at the
        // centre.
        cairo_rotate(cr, i * kPi / 2 + kPi / 4);
        Heart(cr, 0, -s * 0.17, s * 0.17);
        cairo_restore(cr);
        SetColor(cr, Rgb::Hex(0x43a047));
        cairo_fill(cr);
    }
    cairo_move_to(cr, s * 0.5, s * 0.5);
    cairo_curve_to(cr, s * 0.52, s * 0.7, s * 0.6, s * 0.82, s * 0.68, s * 0.92);
    Stroke(cr, Rgb::Hex(0x2e7d32), s * 0.04);
}

void Balloon(cairo_t* cr, double s) {
    cairo_move_to(cr, s * 0.5, s * 0.72);
    cairo_curve_to(cr, s * 0.42, s * 0.82, s * 0.58, s * 0.88, s * 0.5, s * 0.98);
    Stroke(cr, kInk, s * 0.015);
    cairo_save(cr);
    cairo_translate(cr, s * 0.5, s * 0.4);
    cairo_scale(cr, s * 0.28, s * 0.33);
    Circle(cr, 0, 0, 1);
    cairo_restore(cr);
    FillBall(cr, s * 0.5, s * 0.4, s * 0.33, Rgb::Hex(0xe53935));
    // FillBall keeps the oval and no outline follows to use it up. Without this, filling the knot
    // would also paint the whole balloon dark red.
    cairo_new_path(cr);
    cairo_move_to(cr, s * 0.46, s * 0.76);
    cairo_line_to(cr, s * 0.54, s * 0.76);
    cairo_line_to(cr, s * 0.5, s * 0.72);
    cairo_close_path(cr);
    SetColor(cr, Rgb::Hex(0xb71c1c));
    cairo_fill(cr);
}

void Gift(cairo_t* cr, double s) {
    cairo_rectangle(cr, s * 0.16, s * 0.42, s * 0.68, s * 0.48);
    SetColor(cr, Rgb::Hex(0x1e88e5));
    cairo_fill(cr);
    cairo_rectangle(cr, s * 0.1, s * 0.3, s * 0.8, s * 0.14);
    SetColor(cr, Rgb::Hex(0x42a5f5));
    cairo_fill(cr);
    cairo_rectangle(cr, s * 0.44, s * 0.3, s * 0.12, s * 0.6);
    SetColor(cr, Rgb::Hex(0xfdd835));
    cairo_fill(cr);
    for (int side : {-1, 1}) {
        cairo_save(cr);
        cairo_translate(cr, s * (0.5 + side * 0.12), s * 0.22);
        cairo_scale(cr, s * 0.12, s * 0.07);
        Circle(cr, 0, 0, 1);
        cairo_restore(cr);
        Stroke(cr, Rgb::Hex(0xfdd835), s * 0.04);
    }
}

void Sun(cairo_t* cr, double s) {
    for (int i = 0; i < 12; ++i) {
        const double a = i * kPi / 6;
        cairo_move_to(cr, s * 0.5 + s * 0.3 * std::cos(a), s * 0.5 + s * 0.3 * std::sin(a));
        cairo_line_to(cr, s * 0.5 + s * 0.45 * std::cos(a), s * 0.5 + s * 0.45 * std::sin(a));
    }
    Stroke(cr, Rgb::Hex(0xffa000), s * 0.05);
    cairo_save(cr);
    // Moves the smaller face to the middle of the rays: its circle centre lands at 0.22 + 0.5 x
    // 0.56 = 0.5 s across and about 0.49 s down. Its radius is about 0.24 s, so the rays, which
    // start at 0.3 s, stand clear of it.
    cairo_translate(cr, s * 0.22, s * 0.2);
    Face(cr, s * 0.56, Eyes::Happy, Mouth::Smile, None, Rgb::Hex(0xffd54f));
    cairo_restore(cr);
}

void Note(cairo_t* cr, double s) {
    cairo_move_to(cr, s * 0.38, s * 0.72);
    cairo_line_to(cr, s * 0.38, s * 0.2);
    cairo_line_to(cr, s * 0.78, s * 0.12);
    cairo_line_to(cr, s * 0.78, s * 0.64);
    Stroke(cr, Rgb::Hex(0x5e35b1), s * 0.06);
    for (double x : {0.3, 0.7}) {
        cairo_save(cr);
        // The right head sits 0.08 s higher than the left one, matching the slanted beam and the
        // shorter reach of the right stem.
        cairo_translate(cr, s * x, s * (x < 0.5 ? 0.74 : 0.66));
        cairo_rotate(cr, -0.4);
        cairo_scale(cr, s * 0.11, s * 0.08);
        Circle(cr, 0, 0, 1);
        cairo_restore(cr);
        SetColor(cr, Rgb::Hex(0x5e35b1));
        cairo_fill(cr);
    }
}

void Rainbow(cairo_t* cr, double s) {
    const unsigned bands[] = {0xe53935, 0xfb8c00, 0xfdd835, 0x43a047, 0x1e88e5, 0x8e24aa};
    for (int i = 0; i < 6; ++i) {
        // The radius shrinks by the width of the line, 0.05 s, so the bands touch without a gap;
        // the radii run from 0.42 s down to 0.17 s.
        cairo_arc(cr, s * 0.5, s * 0.72, s * (0.42 - i * 0.05), kPi, 2 * kPi);
        Stroke(cr, Rgb::Hex(bands[i]), s * 0.05);
    }
}

void Flower(cairo_t* cr, double s) {
    for (int i = 0; i < 6; ++i) {
        const double a = i * kPi / 3;
        Circle(cr, s * 0.5 + s * 0.2 * std::cos(a), s * 0.45 + s * 0.2 * std::sin(a), s * 0.14);
        SetColor(cr, Rgb::Hex(0xf48fb1));
        cairo_fill(cr);
    }
    Circle(cr, s * 0.5, s * 0.45, s * 0.12);
    SetColor(cr, Rgb::Hex(0xffca28));
    cairo_fill(cr);
    cairo_move_to(cr, s * 0.5, s * 0.62);
    cairo_line_to(cr, s * 0.5, s * 0.95);
    Stroke(cr, Rgb::Hex(0x43a047), s * 0.04);
}

// Pack after pack, kEmojiPerPack each: the emoji number is the index here.
const std::vector<Symbol>& Emoji() {
    // Built on the first call and shared by all later ones. Since the position is the number, an
    // entry put in the middle renumbers all that follow and so changes which picture each catalog
    // path holds; a change in the count has to match the product used there.
    static const std::vector<Symbol> all = {
        // 0: smileys (free)
        FaceOf(Eyes::Dots, Mouth::Smile),
        FaceOf(Eyes::Laugh, Mouth::Grin, Tear),
        FaceOf(Eyes::Wink, Mouth::Tongue),
        FaceOf(Eyes::Sad, Mouth::Frown, Tear),
        FaceOf(Eyes::Angry, Mouth::Frown, None, Rgb::Hex(0xff7043)),
        FaceOf(Eyes::Cool, Mouth::Smile),
        // 1: love
        FaceOf(Eyes::Hearts, Mouth::Grin),
        FaceOf(Eyes::Happy, Mouth::Kiss, Blush | LittleHeart),
        BigHeart,
        BrokenHeart,
        FaceOf(Eyes::Happy, Mouth::Smile, Blush),
        Flower,
        // 2: cheers
        ThumbsUp,
        GoldStar,
        Fire,
        Trophy,
        Word("100", 0xe53935),
        Lightning,
        // 3: silly
        FaceOf(Eyes::Wide, Mouth::Tongue),
        FaceOf(Eyes::Cross, Mouth::O),
        FaceOf(Eyes::Wide, Mouth::O),
        FaceOf(Eyes::Closed, Mouth::Flat, Zzz),
        FaceOf(Eyes::Happy, Mouth::Teeth, Sweat),
        FaceOf(Eyes::Happy, Mouth::Smile, Halo),
        // 4: the game
        Scaled(Die, 0.8),
        Scaled(CrownIcon, 0.9),
        Scaled(DrawCoin, 0.85),
        Word("GG", 0x7b1fa2),
        Scaled(Medal, 0.9),
        Clover,
        // 5: party
        FaceOf(Eyes::Happy, Mouth::Grin, PartyHat),
        Balloon,
        Gift,
        Sun,
        Note,
        Rainbow,
    };
    return all;
}

}  // namespace

// Derives the whole portrait from the index, so a number gives the same face each time. Index 7
// takes background 7, skin 21 % 5 = 1 and hair 22 % 5 = 2, is Spiky since 7 % 4 = 3, and has both
// glasses and a beard. The index must not be negative, as the remainders would then point before
// the palettes.
void DrawAvatar(cairo_t* cr, int size, int index) {
    const double s = size;
    const Rgb bg = kAvatarBackgrounds[index % 8];
    const Rgb skin = kSkins[(index * 3) % 5];
    // Even numbers are women, odd ones men: the bots' names follow the same rule
    // (StaticStrings::randomNames), so a bot's face fits its name. No grey hair: the names are
    // young people's.
    const bool woman = index % 2 == 0;
    // The factor 3 shares no divisor with 5, so five indices in a row use five different colours.
    // Hair is always one step ahead of skin, which fixes the pairs that can occur.
    const Rgb hair = kHair[(index * 3 + 1) % 5];
    // The styles repeat every four indices: Long, Short, Bun, Spiky.
    const auto style = woman ? (index % 4 == 0 ? HairStyle::Long : HairStyle::Bun)
                             : (index % 4 == 1 ? HairStyle::Short : HairStyle::Spiky);
    // A bun with glasses reads as a grandmother's: glasses go with the other styles.
    const bool glasses = index % 5 == 2 && style != HairStyle::Bun,
               beard = !woman && index % 8 == 7;

    Circle(cr, s / 2, s / 2, s / 2);
    // Clipping uses up the path, so the circle is built again for the background. The clip stays
    // on for everything below and cuts the shoulders to the round edge; it is still set when the
    // function returns.
    cairo_clip(cr);
    cairo_paint(cr);  // transparent outside the circle; the clip does the rest
    Circle(cr, s / 2, s / 2, s / 2);
    FillVertical(cr, 0, s, bg.Shade(0.25), bg.Shade(-0.15));
    cairo_new_path(cr);

    HairBehind(cr, s, style, hair);
    // Shoulders and neck.
    cairo_save(cr);
    // The oval's centre lies below the picture, so only its top shows, from about 0.7 s down. The
    // neck, drawn next, reaches to 0.71 s and so overlaps the shoulders slightly.
    cairo_translate(cr, s * 0.5, s * 1.02);
    cairo_scale(cr, s * 0.4, s * 0.32);
    Circle(cr, 0, 0, 1);
    cairo_restore(cr);
    SetColor(cr, bg.Shade(-0.45));
    cairo_fill(cr);
    cairo_rectangle(cr, s * 0.43, s * 0.55, s * 0.14, s * 0.16);
    SetColor(cr, skin.Shade(-0.1));
    cairo_fill(cr);
    // Head and ears.
    for (double x : {0.28, 0.72}) {
        Circle(cr, s * x, s * 0.45, s * 0.045);
        SetColor(cr, skin.Shade(-0.05));
        cairo_fill(cr);
    }
    Circle(cr, s * 0.5, s * 0.42, s * 0.22);
    FillBall(cr, s * 0.5, s * 0.42, s * 0.22, skin);
    // FillBall has kept the head circle; left in the path, it would be filled with the hair colour
    // too.
    cairo_new_path(cr);
    HairOnTop(cr, s, style, hair);
    // Eyes, brows, smile.
    for (double x : {0.42, 0.58}) {
        Circle(cr, s * x, s * 0.44, s * 0.022);
        SetColor(cr, kInk);
        cairo_fill(cr);
        cairo_move_to(cr, s * (x - 0.035), s * 0.385);
        cairo_line_to(cr, s * (x + 0.035), s * 0.38);
        Stroke(cr, hair.Shade(-0.2), s * 0.014);
    }
    if (glasses) {
        for (double x : {0.42, 0.58}) {
            Circle(cr, s * x, s * 0.44, s * 0.05);
            Stroke(cr, kInk, s * 0.012);
        }
        cairo_move_to(cr, s * 0.47, s * 0.44);
        cairo_line_to(cr, s * 0.53, s * 0.44);
        Stroke(cr, kInk, s * 0.012);
    }
    if (beard) {
        // A crescent: the outer arc runs along the jaw from right to left and the inner one comes
        // back from left to right. At the chin it spans 0.6 s to 0.65 s. It is drawn before the
        // mouth so that the smile stays on top.
        cairo_arc(cr, s * 0.5, s * 0.45, s * 0.2, kPi * 0.1, kPi * 0.9);
        cairo_arc_negative(cr, s * 0.5, s * 0.5, s * 0.1, kPi * 0.9, kPi * 0.1);
        cairo_close_path(cr);
        SetColor(cr, hair);
        cairo_fill(cr);
    }
    cairo_arc(cr, s * 0.5, s * 0.47, s * 0.08, kPi * 0.2, kPi * 0.8);
    Stroke(cr, Rgb::Hex(0x8e2424), s * 0.016);
}

// Rejects numbers outside the table with an exception, because indexing a vector does not check
// its bounds. The size becomes the s that the symbols measure everything by.
void DrawEmoji(cairo_t* cr, int size, int number) {
    const auto& all = Emoji();
    if (number < 0 || number >= int(all.size()))
        throw std::out_of_range("no emoji number " + std::to_string(number));
    all[number](cr, size);
}

// Counts the table itself and not the pack constants, so the two can be compared.
int EmojiCount() {
    return int(Emoji().size());
}

}  // namespace tumbora::assets
