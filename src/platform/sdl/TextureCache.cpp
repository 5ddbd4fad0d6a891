#include "platform/sdl/TextureCache.hpp"

#include <SDL_image.h>
#include <spdlog/logger.h>

#include <fstream>

namespace tumbora::sdl {

namespace {

bool Opaque(const SDL_Surface& s) {
    for (int y = 0; y < s.h; ++y) {
        const auto* row =
            reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s.pixels) + y * s.pitch);
        for (int x = 0; x < s.w; ++x)
            if ((row[x] >> 24) != 0xff) return false;
    }
    return true;
}

}  // namespace

TextureCache::~TextureCache() {
    for (auto& [file, t] : textures_)
        if (t.texture) SDL_DestroyTexture(t.texture);
}

const Texture* TextureCache::Get(const engine::Sprite& sprite) {
    if (sprite.file.empty()) return nullptr;
    const std::string key = sprite.file.string();
    auto it = textures_.find(key);
    if (it == textures_.end()) it = textures_.emplace(key, Load(sprite)).first;
    return it->second.texture ? &it->second : nullptr;
}

Texture TextureCache::Load(const engine::Sprite& sprite) {
    Texture t;
    SDL_Surface* loaded = IMG_Load(sprite.file.c_str());
    SDL_Surface* surface =
        loaded ? SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0) : nullptr;
    SDL_FreeSurface(loaded);
    if (surface) {
        t.opaque = Opaque(*surface);
        t.texture = SDL_CreateTextureFromSurface(renderer_, surface);
        SDL_FreeSurface(surface);
    }
    if (!t.texture) {
        log_.error("cannot load picture '{}' from {}: {}", sprite.name, sprite.file.string(),
                   IMG_GetError());
        return t;
    }
    SDL_SetTextureBlendMode(t.texture, SDL_BLENDMODE_BLEND);
    SDL_QueryTexture(t.texture, nullptr, nullptr, &t.width, &t.height);
    auto borderFile = sprite.file;
    borderFile.replace_extension(".border");
    if (std::ifstream in(borderFile); in) {
        int border = 0;
        if (in >> border && border > 0 && 2 * border < std::min(t.width, t.height))
            t.border = border;
        else
            log_.warn("ignoring border of picture '{}' in {}", sprite.name, borderFile.string());
    }
    return t;
}

}  // namespace tumbora::sdl
