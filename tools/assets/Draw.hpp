#pragma once
// Small drawing vocabulary on top of cairo shared by every picture of the generator. Pictures are
// drawn in their own pixel size; colours are 0xRRGGBB with a separate alpha.
#include <cairo.h>

#include <cstdint>
#include <string>

namespace tumbora::assets {

struct Rgb {
    double r = 1, g = 1, b = 1;
    static constexpr Rgb Hex(uint32_t rgb) {
        return {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0};
    }
    // Towards white (k > 0) or black (k < 0), k in -1..1.
    Rgb Shade(double k) const;
};

// The four seat colours of the table, in the yards of every board design.
inline constexpr Rgb kYellow = Rgb::Hex(0xffa300);
inline constexpr Rgb kGreen = Rgb::Hex(0x08ae1e);
inline constexpr Rgb kRed = Rgb::Hex(0xfa0c0c);
inline constexpr Rgb kBlue = Rgb::Hex(0x0056ff);
inline constexpr Rgb kWhite = Rgb::Hex(0xffffff);
inline constexpr Rgb kInk = Rgb::Hex(0x20242c);  // outlines and pips
inline constexpr Rgb kGold = Rgb::Hex(0xf5c518);

void SetColor(cairo_t* cr, Rgb c, double alpha = 1);
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double radius);
void Circle(cairo_t* cr, double cx, double cy, double radius);
// A regular star with `points` tips around (cx, cy).
void Star(cairo_t* cr, double cx, double cy, double outer, double inner, int points = 5);
// Fills the current path with a top-to-bottom gradient between two colours, keeping the path.
void FillVertical(cairo_t* cr, double y0, double y1, Rgb top, Rgb bottom, double alpha = 1);
// Fills the current path with a ball-like radial gradient lit from the upper left, keeping it.
void FillBall(cairo_t* cr, double cx, double cy, double radius, Rgb base);
void Stroke(cairo_t* cr, Rgb c, double width, double alpha = 1);
// Text centred on (cx, cy) in DejaVu Sans.
void CenteredText(cairo_t* cr, const std::string& text, double cx, double cy, double size, Rgb c,
                  bool bold = true);

// Deterministic noise for textures and sounds: the same picture on every build.
class Noise {
  public:
    explicit Noise(uint32_t seed) : state_(seed * 2654435761u + 1) {}
    double Next();  // 0..1
  private:
    uint32_t state_;
};

}  // namespace tumbora::assets
