/*
 * Makes SDL textures from picture files and from streamed pixels, and owns them. Get finds a
 * sprite's texture by file path and loads it on the first miss, while Stream keeps one texture per
 * stream id and uploads pixels only when the version differs. ForgetIdleStreams sweeps out the
 * streams that Stream has not marked since the last sweep. The textures belong to the renderer, so
 * the cache has to be destroyed before it.
 */
#include "platform/sdl/TextureCache.hpp"

#include <SDL_image.h>
#include <spdlog/logger.h>

#include <fstream>

namespace tumbora::sdl {

namespace {

// Expects 32-bit pixels with alpha in the top byte, which is why Load converts to ARGB8888 before
// asking.
bool Opaque(const SDL_Surface& s) {
    for (int y = 0; y < s.h; ++y) {
        // Rows are stepped by pitch, in bytes, because a surface may pad its rows beyond w * 4.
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
    for (auto& [stream, s] : streams_)
        if (s.texture.texture) SDL_DestroyTexture(s.texture.texture);
}

const Texture* TextureCache::Stream(const engine::PixelImage& image) {
    // The upload reads width * 4 bytes for each row, so a shorter buffer would be read past its
    // end. A 2 x 2 picture must carry exactly 16 bytes.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != std::size_t(image.width) * std::size_t(image.height) * 4)
        return nullptr;
    StreamTexture& s = streams_[image.stream];
    s.used = true;
    // A texture's size is fixed when it is made, so a resized stream gives up its texture and
    // falls into the creation below.
    if (s.texture.texture && (s.texture.width != image.width || s.texture.height != image.height)) {
        SDL_DestroyTexture(s.texture.texture);
        s.texture = {};
    }
    if (!s.texture.texture) {
        s.texture.texture =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING,
                              image.width, image.height);
        if (!s.texture.texture) return nullptr;
        s.texture.width = image.width;
        s.texture.height = image.height;
        s.texture.opaque = true;
        s.version = 0;
    }
    if (s.version != image.version) {
        // ABGR8888 packed is R, G, B, A in memory on a little-endian machine: the bytes as made.
        SDL_UpdateTexture(s.texture.texture, nullptr, image.rgba.data(), image.width * 4);
        s.version = image.version;
        ++uploads_;
    }
    return &s.texture;
}

// A stream asked for in frame 1 loses its mark in that frame's sweep; if frame 2 does not ask
// again, the next sweep destroys it. Pointers that Stream returned for it are then dangling.
void TextureCache::ForgetIdleStreams() {
    for (auto it = streams_.begin(); it != streams_.end();) {
        if (it->second.used) {
            it->second.used = false;
            ++it;
            continue;
        }
        if (it->second.texture.texture) SDL_DestroyTexture(it->second.texture.texture);
        it = streams_.erase(it);
    }
}

const Texture* TextureCache::Get(const engine::Sprite& sprite) {
    if (sprite.file.empty()) return nullptr;
    const std::string key = sprite.file.string();
    auto it = textures_.find(key);
    // A failed load is stored too, with a null texture, so the file is tried and logged only once.
    // Map nodes do not move, so pointers handed out earlier survive later insertions.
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
        // Both edges must leave a middle to stretch: for a 64 x 40 picture a border of 19 passes
        // (38 < 40) and 20 is refused.
        if (in >> border && border > 0 && 2 * border < std::min(t.width, t.height))
            t.border = border;
        else
            log_.warn("ignoring border of picture '{}' in {}", sprite.name, borderFile.string());
    }
    return t;
}

}  // namespace tumbora::sdl
