/*
 * Turns strings into white textures and reuses them from frame to frame, with fonts opened on
 * demand for each size and weight. Get stamps an entry with the current frame number, and EndFrame
 * advances that number and drops entries whose stamp has grown too old. The cache owns the
 * textures it hands out, so a caller should fetch them anew each frame instead of keeping them.
 */
#include "platform/sdl/TextCache.hpp"

#include <algorithm>

#include "platform/sdl/Sdl.hpp"

namespace tumbora::sdl {

TextCache::TextCache(SDL_Renderer* renderer, std::filesystem::path fontDir)
    : renderer_(renderer),
      regular_(fontDir / "DejaVuSans.ttf"),
      bold_(fontDir / "DejaVuSans-Bold.ttf") {
    // Open the common size now so that a missing font is an error at start, not a blank screen.
    if (!Font(28, false) || !Font(28, true))
        throw SdlError("cannot open the DejaVu fonts in " + fontDir.string());
}

// Must run while the renderer and SDL_ttf are still up, as the textures and fonts belong to them.
TextCache::~TextCache() {
    for (auto& [key, e] : texts_)
        if (e.rendered.texture) SDL_DestroyTexture(e.rendered.texture);
    for (auto& [key, font] : fonts_)
        if (font) TTF_CloseFont(font);
}

TTF_Font* TextCache::Font(int size, bool bold) {
    // Clamped before the key is made, so sizes 0 and 1 share one font.
    size = std::clamp(size, 1, 512);
    auto key = std::make_pair(size, bold);
    if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
    TTF_Font* font = TTF_OpenFont((bold ? bold_ : regular_).c_str(), size);
    // Only successful opens are kept; a failed one is tried again on the next call.
    if (font) fonts_[key] = font;
    return font;
}

int TextCache::LineHeight(int size, bool bold) {
    TTF_Font* font = Font(size, bold);
    return font ? TTF_FontLineSkip(font) : size;
}

TextCache::Rendered TextCache::Get(const std::string& text, int size, bool bold, int wrapWidth,
                                   HorizontalAlign align) {
    if (text.empty()) return {};
    // Negative widths become 0 here, so they share the entry of unwrapped text.
    Key key{text, size, bold, std::max(0, wrapWidth), align};
    if (auto it = texts_.find(key); it != texts_.end()) {
        it->second.lastUsed = frame_;
        return it->second.rendered;
    }
    Entry entry;
    entry.lastUsed = frame_;
    if (TTF_Font* font = Font(size, bold)) {
        // Alignment is a setting of the shared font, so it is set before each rendering; otherwise
        // the previous text's choice would carry over.
        TTF_SetFontWrappedAlign(font, align == HorizontalAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                                      : align == HorizontalAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                                        : TTF_WRAPPED_ALIGN_CENTER);
        SDL_Surface* surface = TTF_RenderUTF8_Blended_Wrapped(
            font, text.c_str(), {255, 255, 255, 255}, uint32_t(std::max(0, wrapWidth)));
        if (surface) {
            // This can fail after the surface succeeded, leaving a size without a texture, so the
            // texture pointer is what tells success.
            entry.rendered.texture = SDL_CreateTextureFromSurface(renderer_, surface);
            entry.rendered.width = surface->w;
            entry.rendered.height = surface->h;
            SDL_FreeSurface(surface);
            if (entry.rendered.texture)
                SDL_SetTextureBlendMode(entry.rendered.texture, SDL_BLENDMODE_BLEND);
        }
    }
    // Cached even when it failed, so a text that cannot be drawn is not retried every frame.
    texts_.emplace(std::move(key), entry);
    return entry.rendered;
}

void TextCache::EndFrame(uint64_t keepFrames) {
    ++frame_;
    // Sweeps only every 30th frame. With keepFrames 120, a text last used in frame 10 survives the
    // sweep at 120 (age 110) and goes at 150 (age 140).
    if (frame_ % 30 != 0) return;
    for (auto it = texts_.begin(); it != texts_.end();) {
        if (frame_ - it->second.lastUsed > keepFrames) {
            if (it->second.rendered.texture) SDL_DestroyTexture(it->second.rendered.texture);
            // erase returns the next entry, so the iterator advances only in the other branch.
            it = texts_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace tumbora::sdl
