#pragma once
// Texts drawn with SDL2_ttf in the DejaVu fonts. Each distinct text (string, size, weight, wrap
// width, alignment) is rendered once, in white, and tinted when drawn; texts not drawn for a
// while are dropped so that changing texts (timers, counters) do not pile up.
#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>

namespace tumbora::sdl {

enum class HorizontalAlign { Left, Center, Right };

class TextCache {
  public:
    // Throws SdlError when the fonts cannot be opened.
    TextCache(SDL_Renderer* renderer, std::filesystem::path fontDir);
    ~TextCache();
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    struct Rendered {
        SDL_Texture* texture = nullptr;
        int width = 0, height = 0;
    };
    // wrapWidth 0: break lines only at newlines. An empty text gives no texture.
    Rendered Get(const std::string& text, int size, bool bold, int wrapWidth,
                 HorizontalAlign align);
    // Line height of a font size, for placing a caret after an empty text.
    int LineHeight(int size, bool bold);

    // Called once a frame: forgets texts unused for `keepFrames` frames.
    void EndFrame(uint64_t keepFrames = 120);
    size_t size() const { return texts_.size(); }

  private:
    TTF_Font* Font(int size, bool bold);

    using Key = std::tuple<std::string, int, bool, int, HorizontalAlign>;
    struct Entry {
        Rendered rendered;
        uint64_t lastUsed = 0;
    };
    SDL_Renderer* renderer_;
    std::filesystem::path regular_, bold_;
    std::map<std::pair<int, bool>, TTF_Font*> fonts_;
    std::map<Key, Entry> texts_;
    uint64_t frame_ = 0;
};

}  // namespace tumbora::sdl
