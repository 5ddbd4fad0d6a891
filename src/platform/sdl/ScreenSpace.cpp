/*
 * Converts between the engine's centred, y-up space and SDL's y-down pixels, and builds the
 * rectangle an object is drawn in. Place scales an object's size about its pivot into an unrotated
 * rectangle with a turning point, from which Map and Sub derive points and parts. Contains works
 * in engine space with the same extents as Place, so hits match what is drawn.
 */
#include "platform/sdl/ScreenSpace.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tumbora::sdl {

namespace {

Vec2 Rotate(Vec2 v, float degrees) {
    if (degrees == 0) return v;
    const float r = degrees * std::numbers::pi_v<float> / 180.0f;
    const float c = std::cos(r), s = std::sin(r);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// The rectangle's extent along one axis relative to the pivot, scale sign included.
void Extent(float size, float pivot, float scale, float& lo, float& hi) {
    // A negative scale swaps the ends, so they are sorted: size 100, pivot 0.25 and scale -2 give
    // a = 50 and b = -150, hence lo -150 and hi 50.
    const float a = -pivot * size * scale, b = (1 - pivot) * size * scale;
    lo = std::min(a, b);
    hi = std::max(a, b);
}

}  // namespace

SDL_FPoint ToPixels(Vec2 p, Vec2 screen) {
    return {p.x + screen.x / 2, screen.y / 2 - p.y};
}

Vec2 ToEngine(SDL_FPoint p, Vec2 screen) {
    return {p.x - screen.x / 2, screen.y / 2 - p.y};
}

SDL_FPoint Placement::Map(float u, float v) const {
    const float x = rect.w * u - pivot.x, y = rect.h * v - pivot.y;
    // Clockwise on the screen (y down) is the ordinary rotation formula.
    const float r = float(angle) * std::numbers::pi_v<float> / 180.0f;
    const float c = std::cos(r), s = std::sin(r);
    return {rect.x + pivot.x + x * c - y * s, rect.y + pivot.y + x * s + y * c};
}

Placement Placement::Sub(float u0, float v0, float u1, float v1) const {
    Placement p = *this;
    p.rect = {rect.x + rect.w * u0, rect.y + rect.h * v0, rect.w * (u1 - u0), rect.h * (v1 - v0)};
    // The turning point stays put on the screen; only its offset changes, being measured from the
    // part's own corner. It may lie outside the part.
    p.pivot = {pivot.x - rect.w * u0, pivot.y - rect.h * v0};
    return p;
}

Placement Place(const engine::GameObject& object, Vec2 screen) {
    const auto& t = object.transform();
    const Vec2 scale = object.WorldScale();
    const SDL_FPoint at = ToPixels(object.WorldPosition(), screen);
    float x0, x1, y0, y1;
    Extent(t.sizeDelta.x, t.pivot.x, scale.x, x0, x1);
    Extent(t.sizeDelta.y, t.pivot.y, scale.y, y0, y1);  // engine y: up
    Placement p;
    // Screen y runs down, so the engine's upper extent is the rectangle's top.
    p.rect = {at.x + x0, at.y - y1, x1 - x0, y1 - y0};
    p.pivot = {-x0, y1};
    // Engine angles run counter-clockwise with y up, SDL's clockwise, hence the sign.
    p.angle = -object.WorldRotation();
    p.flip = SDL_RendererFlip((scale.x < 0 ? SDL_FLIP_HORIZONTAL : 0) |
                              (scale.y < 0 ? SDL_FLIP_VERTICAL : 0));
    return p;
}

bool Contains(const engine::GameObject& object, Vec2 point) {
    const auto& t = object.transform();
    const Vec2 scale = object.WorldScale();
    // Turning the point back by the object's rotation lets it be tested against unrotated extents.
    const Vec2 local = Rotate(point - object.WorldPosition(), -object.WorldRotation());
    float x0, x1, y0, y1;
    Extent(t.sizeDelta.x, t.pivot.x, scale.x, x0, x1);
    Extent(t.sizeDelta.y, t.pivot.y, scale.y, y0, y1);
    return x1 > x0 && y1 > y0 && local.x >= x0 && local.x <= x1 && local.y >= y0 && local.y <= y1;
}

}  // namespace tumbora::sdl
