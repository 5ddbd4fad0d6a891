#pragma once
// Draws a device's objects with an SDL renderer: every active object, roots in order, each object
// before its children and children in sibling order, so later siblings cover earlier ones.
//
// What is drawn, per enabled component of an object:
//   Image     its sprite tinted by its colour (a plain coloured rectangle without a sprite);
//             Simple (optionally keeping the sprite's aspect), Sliced (the edge of
//             <picture>.border pixels kept, the middle stretched) or Filled (horizontal,
//             vertical, or radial from twelve o'clock, clockwise or not, by fillAmount);
//   RawImage  its texture tinted by its colour;
//   Text      in DejaVu Sans (bold or regular) at its size and colour, wrapped at the rectangle's
//             width or not, placed by its alignment;
//   InputField  its own text (or its placeholder, or stars for a password) and, while focused,
//             a blinking caret. It needs no Text beside it.
// Scale and rotation come from the object and its parents; negative scales mirror.
#include <SDL.h>

#include <cstdint>

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/engine/Application.hpp"
#include "platform/engine/UI.hpp"
#include "platform/sdl/ScreenSpace.hpp"
#include "platform/sdl/TextCache.hpp"
#include "platform/sdl/TextureCache.hpp"

namespace tumbora::sdl {

class SceneRenderer {
  public:
    SceneRenderer(SDL_Renderer* renderer, spdlog::logger& log,
                  const std::filesystem::path& fontDir);

    // Draws the device's scene over what the render target holds.
    void Draw(engine::Application& app);
    // Pictures and texts drawn by the last Draw.
    int drawnLastFrame() const { return drawn_; }
    // A fingerprint of what Draw would put on the screen now: where every shown picture and
    // text stands and what it shows. Equal fingerprints draw the same frame (the turn timers'
    // rings count in steps too small to see, a caret by its blink), so an unchanged one needs
    // no drawing.
    std::uint64_t Signature(const engine::Application& app) const;

  private:
    void SignTree(const engine::GameObject& object, engine::Vec2 screen, double time,
                  std::uint64_t& h) const;
    void DrawTree(const engine::GameObject& object, engine::Application& app);
    void DrawImage(const engine::Image& image, const Placement& p);
    void DrawText(const engine::Text& text, const engine::GameObject& object, const Placement& p);
    void DrawInputField(const engine::InputField& field, const Placement& p, double time);

    void Fill(const Placement& p, SDL_Color color);
    void Copy(const Texture& t, const SDL_Rect* source, const Placement& p, SDL_Color color);
    void CopySliced(const Texture& t, const Placement& p, SDL_Color color);
    // Filled images; without a texture the filled part is plain colour.
    void CopyFilled(const Texture* t, const engine::Image& image, const Placement& p,
                    SDL_Color color);
    void CopyRadial(const Texture* t, const Placement& p, SDL_Color color, float amount,
                    bool clockwise);

    SDL_Renderer* renderer_;
    TextureCache textures_;
    TextCache texts_;
    std::vector<SDL_Vertex> vertices_;
    std::vector<int> indices_;
    Vec2 screen_{720, 1280};
    // What a scroll view around the object being drawn lets through; none outside them.
    std::optional<SDL_Rect> clip_;
    int drawn_ = 0;
    bool unscaled_ = false;  // one logical pixel is one pixel of the target
};

}  // namespace tumbora::sdl
