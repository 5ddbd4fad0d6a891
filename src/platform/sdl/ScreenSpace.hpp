#pragma once
// Where an engine object stands on the window's logical screen. The engine lays roots out on a
// screen centred on the origin with y up; SDL draws from the top-left corner with y down. Both
// use the same units: one logical pixel per engine unit.
#include <SDL.h>

#include "platform/engine/GameObject.hpp"
#include "platform/engine/Math.hpp"

namespace tumbora::sdl {

using engine::Vec2;

SDL_FPoint ToPixels(Vec2 p, Vec2 screen);
Vec2 ToEngine(SDL_FPoint p, Vec2 screen);

// An object's rectangle as SDL draws it: the unrotated rectangle in logical pixels, the point it
// turns about (relative to the rectangle's top-left corner), the angle clockwise in degrees, and
// the mirroring that negative scales ask for.
struct Placement {
    SDL_FRect rect{};
    SDL_FPoint pivot{};
    double angle = 0;
    SDL_RendererFlip flip = SDL_FLIP_NONE;

    bool empty() const { return rect.w <= 0 || rect.h <= 0; }
    bool turned() const { return angle != 0; }
    // A point of the unrotated rectangle, given as fractions of it (u right, v down), on the
    // screen after turning.
    SDL_FPoint Map(float u, float v) const;
    // The same placement for a sub-rectangle given as fractions of this one.
    Placement Sub(float u0, float v0, float u1, float v1) const;
};

Placement Place(const engine::GameObject& object, Vec2 screen);

// Whether an engine point lies inside the object's (turned, scaled) rectangle.
bool Contains(const engine::GameObject& object, Vec2 point);

}  // namespace tumbora::sdl
