/*
 * Connects a device's sound events to SDL_mixer channels and carries a call's sound both ways. The
 * constructor installs hooks on the device only once the mixer is open; if that fails, the player
 * stays closed and its methods do nothing. Two tables indexed by channel remember which source
 * started the latest sound there and how loud, so that later stops and volume changes find the
 * right channels. PostMix and OnCaptured are called by SDL's audio threads, while the other
 * methods serve the device's hooks.
 */
#include "platform/sdl/SoundPlayer.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/sdl/Sdl.hpp"

namespace tumbora::sdl {

namespace {

// Whether the machine has anything to play sound on: a sound card, a sound server, or an audio
// driver the user chose. Without one, opening the audio would only make the sound library print
// its failed search for a card.
bool SoundOutputPresent() {
    namespace fs = std::filesystem;
    // With an error code, a missing directory or unreadable path counts as nothing found instead
    // of throwing.
    std::error_code ec;
    if (const char* driver = std::getenv("SDL_AUDIODRIVER"); driver && *driver) return true;
    if (const char* server = std::getenv("PULSE_SERVER"); server && *server) return true;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        for (const char* socket : {"pulse/native", "pipewire-0"})
            if (fs::exists(fs::path(runtime) / socket, ec)) return true;
    for (const auto& entry : fs::directory_iterator("/dev/snd", ec))
        if (entry.path().filename().string().rfind("pcm", 0) == 0) return true;
    // Reached when no driver or server is named in the environment, no socket exists and no device
    // name starts with "pcm".
    return false;
}

}  // namespace

SoundPlayer::SoundPlayer(engine::Application& app) : app_(app) {
    if (!SoundOutputPresent()) {
        app_.log().info("no sound card or sound server: the game plays silent");
        return;
    }
    // Lives until the constructor returns, so it covers both the subsystem start and the opening
    // of the device.
    SystemLibraryScope systemLibraries;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        app_.log().warn("no audio ({}): the game plays silent", SDL_GetError());
        return;
    }
    // The call's sound is at 48 kHz; the game's own sounds are converted on loading.
    if (Mix_OpenAudio(engine::CallAudio::kSampleRate, AUDIO_S16SYS, 2, 1024) != 0) {
        app_.log().warn("cannot open the audio device ({}): the game plays silent", Mix_GetError());
        // Balances the successful start above, because the destructor leaves SDL alone when open_
        // is false.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    // Sized by the number of channels the mixer really allocated, which keeps both tables in step
    // with valid channel numbers.
    channelSource_.assign(size_t(Mix_AllocateChannels(16)), nullptr);
    channelVolume_.assign(channelSource_.size(), 1);
    // Takes over the volume already set on the device; onVolume below brings later changes.
    volume_ = app_.device().audioVolume();
    open_ = true;
    app_.device().onSound = [this](const engine::PlayedSound& s) { Play(s); };
    app_.device().onSoundStop = [this](const void* source) { Stop(source); };
    app_.device().onVolume = [this](float v) { SetVolume(v); };
    app_.device().onSourceVolume = [this](const void* source, float v) {
        SetSourceVolume(source, v);
    };
    // PostMix treats the stream as 16-bit samples, so it is installed only if the opened device
    // really uses that format. The rate and channel count are kept because they may differ from
    // those requested.
    Uint16 format = 0;
    if (Mix_QuerySpec(&frequency_, &format, &channels_) && format == AUDIO_S16SYS)
        Mix_SetPostMix(&SoundPlayer::PostMix, this);
    app_.device().callAudio().OnCaptureWanted([this](bool wanted) { WantMicrophone(wanted); });
}

void SoundPlayer::PostMix(void* self, Uint8* stream, int bytes) {
    auto& p = *static_cast<SoundPlayer*>(self);
    if (p.frequency_ <= 0 || p.channels_ <= 0) return;
    // Two bytes per sample: 4096 bytes in stereo are 1024 frames.
    const std::size_t frames = std::size_t(bytes) / 2 / std::size_t(p.channels_);
    // The call's samples for this many frames at the device's rate (nearest sample when the
    // device did not take 48 kHz).
    const std::size_t need =
        frames * std::size_t(engine::CallAudio::kSampleRate) / std::size_t(p.frequency_);
    // Zeroed first, so whatever Play leaves unwritten adds silence.
    p.mono_.assign(need, 0);
    p.app_.device().callAudio().Play(p.mono_.data(), need);
    auto* out = reinterpret_cast<std::int16_t*>(stream);
    for (std::size_t f = 0; f < frames && need > 0; ++f) {
        // At 48 kHz need equals frames and the index is simply f. At 24 kHz, 1024 frames need 2048
        // samples and frame 10 takes sample 20.
        const std::int32_t x = p.mono_[std::min(need - 1, f * need / frames)];
        for (int c = 0; c < p.channels_; ++c) {
            std::int16_t& s = out[f * std::size_t(p.channels_) + std::size_t(c)];
            // The sum is formed in 32 bits and clamped, since wrapping around in 16 bits would
            // turn loud passages into harsh noise: 30000 + 10000 becomes 32767.
            s = std::int16_t(std::clamp<std::int32_t>(s + x, -32768, 32767));
        }
    }
}

void SoundPlayer::OnCaptured(void* self, Uint8* stream, int bytes) {
    auto& p = *static_cast<SoundPlayer*>(self);
    p.app_.device().callAudio().Captured(reinterpret_cast<const std::int16_t*>(stream),
                                         std::size_t(bytes) / 2);
}

// The microphone is open only while a call runs.
void SoundPlayer::WantMicrophone(bool wanted) {
    // Repeated requests for the present state do nothing, so a device is neither opened twice nor
    // closed twice.
    if (wanted == (microphone_ != 0)) return;
    if (!wanted) {
        SDL_CloseAudioDevice(microphone_);
        microphone_ = 0;
        return;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = engine::CallAudio::kSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    // 960 samples at 48 kHz make 20 ms of sound per callback.
    want.samples = 960;
    want.callback = &SoundPlayer::OnCaptured;
    want.userdata = this;
    // Allowing no changes (the final 0) makes SDL convert to the requested format, so OnCaptured
    // can rely on mono 16-bit samples at kSampleRate.
    microphone_ = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
    if (microphone_ == 0) {
        app_.log().info("no microphone ({}): the call sends a tone", SDL_GetError());
        return;
    }
    // SDL opens devices paused; capturing starts here.
    SDL_PauseAudioDevice(microphone_, 0);
}

SoundPlayer::~SoundPlayer() {
    // The hooks hold this object's address, so they are cleared before anything they use is torn
    // down.
    app_.device().onSound = nullptr;
    app_.device().onSoundStop = nullptr;
    app_.device().onVolume = nullptr;
    app_.device().onSourceVolume = nullptr;
    if (!open_) return;
    // Detached before the microphone closes, so that a late request cannot open it again.
    app_.device().callAudio().OnCaptureWanted(nullptr);
    WantMicrophone(false);
    Mix_SetPostMix(nullptr, nullptr);
    // Playback ends before the chunks are freed, and they are freed before the mixer that loaded
    // them closes.
    Mix_HaltChannel(-1);
    for (auto& [name, chunk] : chunks_)
        if (chunk) Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Loads a clip on first use and keeps it until destruction. A failure is stored as nullptr, so the
// next request returns at once without another load or log line.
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

void SoundPlayer::Play(const engine::PlayedSound& sound) {
    if (!open_) return;
    Mix_Chunk* chunk = Chunk(sound.clip);
    if (!chunk) return;
    // Channel -1 picks the first free one; loops counts repeats after the first pass, so -1
    // repeats endlessly and 0 plays once.
    const int channel = Mix_PlayChannel(-1, chunk, sound.loop ? -1 : 0);
    if (channel < 0) {
        app_.log().debug("sound '{}' dropped: {}", sound.clip,
                         Mix_GetError());  // every channel busy
        return;
    }
    // Set on each start because a channel keeps the volume of its previous sound. Adding 0.5
    // rounds: 0.5 * 0.3 * 128 = 19.2 gives 19.
    Mix_Volume(channel, int(sound.volume * volume_ * MIX_MAX_VOLUME + 0.5f));
    if (size_t(channel) < channelSource_.size()) {
        channelSource_[size_t(channel)] = sound.source;
        channelVolume_[size_t(channel)] = sound.volume;
    }
    ++started_;
}

void SoundPlayer::Stop(const void* source) {
    // A null source also marks unused channels, so it must not match.
    if (!open_ || !source) return;
    for (size_t channel = 0; channel < channelSource_.size(); ++channel) {
        if (channelSource_[channel] != source) continue;
        // A channel that finished on its own may since carry another source's sound: only
        // channels still marked with this source are halted.
        if (Mix_Playing(int(channel))) Mix_HaltChannel(int(channel));
        // Clearing the mark keeps later volume changes for this source away from the channel.
        channelSource_[channel] = nullptr;
    }
}

void SoundPlayer::SetVolume(float volume) {
    // Stored even while closed; when open, each channel is recomputed from its sound's own volume,
    // so repeated changes do not accumulate.
    volume_ = volume;
    if (!open_) return;
    for (size_t channel = 0; channel < channelSource_.size(); ++channel)
        Mix_Volume(int(channel), int(channelVolume_[channel] * volume_ * MIX_MAX_VOLUME + 0.5f));
}

void SoundPlayer::SetSourceVolume(const void* source, float volume) {
    if (!open_ || !source) return;
    for (size_t channel = 0; channel < channelSource_.size(); ++channel) {
        if (channelSource_[channel] != source) continue;
        // Remembered without the listener's volume, so SetVolume can combine the two afresh.
        channelVolume_[channel] = volume;
        Mix_Volume(int(channel), int(volume * volume_ * MIX_MAX_VOLUME + 0.5f));
    }
}

int SoundPlayer::ChannelVolume(int channel) const {
    if (!open_ || channel < 0 || size_t(channel) >= channelSource_.size()) return -1;
    if (!Mix_Playing(channel)) return -1;
    // A volume of -1 only asks the mixer for the current value.
    return Mix_Volume(channel, -1);
}

}  // namespace tumbora::sdl
