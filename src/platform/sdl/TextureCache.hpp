#pragma once
// Textures of the sprites the scene shows, loaded from their files on first use and kept for the
// window's life. A picture that cannot be loaded is reported once and then drawn as nothing.
#include <SDL.h>

#include <map>
#include <string>

#include "platform/engine/PixelImage.hpp"
#include "platform/engine/Resources.hpp"

namespace spdlog {
class logger;
}

namespace tumbora::sdl {

struct Texture {
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;
    int border = 0;       // edge kept unstretched when drawn sliced (from <picture>.border)
    bool opaque = false;  // no see-through pixel: drawn without blending when not faded
};

class TextureCache {
  public:
    TextureCache(SDL_Renderer* renderer, spdlog::logger& log) : renderer_(renderer), log_(log) {}
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // nullptr for a sprite made in code (no file) and for one whose file failed to load.
    const Texture* Get(const engine::Sprite& sprite);
    size_t size() const { return textures_.size(); }
    // A streaming texture per picture stream (a call's video), its pixels replaced with
    // SDL_UpdateTexture only when the picture's version moved on; nullptr when SDL refuses.
    const Texture* Stream(const engine::PixelImage& image);
    // Drops the streams not asked for since the last call (a call ended); once a frame.
    void ForgetIdleStreams();
    int streamUploads() const { return uploads_; }

  private:
    struct StreamTexture {
        Texture texture;
        std::uint64_t version = 0;
        bool used = false;
    };
    Texture Load(const engine::Sprite& sprite);

    SDL_Renderer* renderer_;
    spdlog::logger& log_;
    std::map<std::string, Texture> textures_;  // by file
    std::map<std::uint64_t, StreamTexture> streams_;
    int uploads_ = 0;
};

}  // namespace tumbora::sdl
