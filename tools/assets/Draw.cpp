/*
 * Builds shapes, gradients, outlines and text on a cairo context, and supplies colour mixing and
 * repeatable noise. The shape helpers only add a closed path; nothing shows until a fill or stroke
 * uses it. The gradient fills keep that path so that an outline can follow, while Stroke uses it
 * up, so the usual order is shape, fill, stroke. Where no stroke follows a gradient, the caller
 * has to clear the path before the next shape.
 */
#include "Draw.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tumbora::assets {

// Mixes each channel linearly: 0.4 becomes 0.7 for k = 0.5 and 0.2 for k = -0.5. Within -1..1 the
// result cannot leave 0..1.
Rgb Rgb::Shade(double k) const {
    auto mix = [k](double v) { return k >= 0 ? v + (1 - v) * k : v * (1 + k); };
    return {mix(r), mix(g), mix(b)};
}

void SetColor(cairo_t* cr, Rgb c, double alpha) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double radius) {
    // Capped at half the shorter side, so too large a radius gives a pill shape instead of
    // overlapping corners.
    const double r = std::min({radius, w / 2, h / 2});
    const double pi = std::numbers::pi;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -pi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, pi / 2, pi);
    cairo_arc(cr, x + r, y + r, r, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

void Circle(cairo_t* cr, double cx, double cy, double radius) {
    // Without a new sub-path, cairo_arc would draw a line from the current point to the circle.
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, radius, 0, 2 * std::numbers::pi);
    cairo_close_path(cr);
}

void Star(cairo_t* cr, double cx, double cy, double outer, double inner, int points) {
    cairo_new_sub_path(cr);
    for (int i = 0; i < points * 2; ++i) {
        // Starts at the top, as y grows downwards, and alternates tips and notches: five points
        // give ten corners 36 degrees apart.
        const double a = -std::numbers::pi / 2 + i * std::numbers::pi / points;
        const double r = i % 2 == 0 ? outer : inner;
        cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
    }
    cairo_close_path(cr);
}

void FillVertical(cairo_t* cr, double y0, double y1, Rgb top, Rgb bottom, double alpha) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, alpha);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, alpha);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    // The context holds its own reference to the pattern, so this one can go.
    cairo_pattern_destroy(p);
}

void FillBall(cairo_t* cr, double cx, double cy, double radius, Rgb base) {
    cairo_pattern_t* p = cairo_pattern_create_radial(cx - radius * 0.35, cy - radius * 0.4,
                                                     radius * 0.05, cx, cy, radius);
    const Rgb hi = base.Shade(0.75), lo = base.Shade(-0.25);
    cairo_pattern_add_color_stop_rgb(p, 0, hi.r, hi.g, hi.b);
    cairo_pattern_add_color_stop_rgb(p, 0.55, base.r, base.g, base.b);
    cairo_pattern_add_color_stop_rgb(p, 1, lo.r, lo.g, lo.b);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
}

void Stroke(cairo_t* cr, Rgb c, double width, double alpha) {
    SetColor(cr, c, alpha);
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
}

void CenteredText(cairo_t* cr, const std::string& text, double cx, double cy, double size, Rgb c,
                  bool bold) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    // Centres the inked box of the text, not its advance width and baseline; the bearings are the
    // offset from the pen to that box.
    cairo_move_to(cr, cx - e.width / 2 - e.x_bearing, cy - e.height / 2 - e.y_bearing);
    SetColor(cr, c);
    cairo_show_text(cr, text.c_str());
    cairo_new_path(cr);
}

double Noise::Next() {
    // xorshift32: tiny, fast and the same everywhere.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // Divides by 2^32, so the result stays below 1.
    return state_ / 4294967296.0;
}

}  // namespace tumbora::assets
