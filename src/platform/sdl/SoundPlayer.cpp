#include "platform/sdl/SoundPlayer.hpp"

#include <SDL.h>

#include "platform/sdl/Sdl.hpp"

namespace tumbora::sdl {

SoundPlayer::SoundPlayer(engine::Application& app) : app_(app) {
    SystemLibraryScope systemLibraries;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        app_.log().warn("no audio ({}): the game plays silent", SDL_GetError());
        return;
    }
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        app_.log().warn("cannot open the audio device ({}): the game plays silent", Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    Mix_AllocateChannels(16);
    open_ = true;
    app_.device().onSound = [this](const engine::PlayedSound& s) { Play(s.clip); };
}

SoundPlayer::~SoundPlayer() {
    app_.device().onSound = nullptr;
    if (!open_) return;
    Mix_HaltChannel(-1);
    for (auto& [name, chunk] : chunks_)
        if (chunk) Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Mix_Chunk* SoundPlayer::Chunk(const std::string& clip) {
    if (auto it = chunks_.find(clip); it != chunks_.end()) return it->second;
    Mix_Chunk* chunk = nullptr;
    try {
        auto ref = app_.resources().LoadClip(clip);
        if (ref->file.empty()) {
            app_.log().warn("sound '{}' has no file to play", clip);
        } else if (!(chunk = Mix_LoadWAV(ref->file.c_str()))) {
            app_.log().error("cannot load sound '{}' from {}: {}", clip, ref->file.string(),
                             Mix_GetError());
        }
    } catch (const engine::ResourceError& e) {
        app_.log().error("cannot play sound: {}", e.what());
    }
    chunks_[clip] = chunk;
    return chunk;
}

void SoundPlayer::Play(const std::string& clip) {
    if (!open_) return;
    Mix_Chunk* chunk = Chunk(clip);
    if (!chunk) return;
    if (Mix_PlayChannel(-1, chunk, 0) >= 0) {
        ++started_;
    } else {
        app_.log().debug("sound '{}' dropped: {}", clip, Mix_GetError());  // every channel busy
    }
}

}  // namespace tumbora::sdl
