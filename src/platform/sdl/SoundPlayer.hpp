#pragma once
// Plays the sounds a device's sources start (DeviceState::onSound) through SDL2_mixer. Without
// an audio device the game runs silent: that is said once in the log, not treated as an error.
#include <SDL_mixer.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/engine/Application.hpp"

namespace tumbora::sdl {

class SoundPlayer {
  public:
    explicit SoundPlayer(engine::Application& app);
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    bool open() const { return open_; }
    // Starts a clip of the device's resources on a free channel at the sound's volume, looping
    // when asked; unknown clips are logged once.
    void Play(const engine::PlayedSound& sound);
    // Halts the channels still sounding what `source` started.
    void Stop(const void* source);
    // The listener's volume over every channel; a source's own volume on its channels.
    void SetVolume(float volume);
    void SetSourceVolume(const void* source, float volume);
    // A sounding channel's mixer volume now (0 to MIX_MAX_VOLUME); -1 for a channel that is
    // silent or does not exist.
    int ChannelVolume(int channel) const;
    int started() const { return started_; }
    // The microphone opened for a call's sound (false without a capture device).
    bool microphoneOpen() const { return microphone_ != 0; }

  private:
    // After the game's own sounds are mixed, adds the call's sound (the device's CallAudio).
    static void PostMix(void* self, Uint8* stream, int bytes);
    static void OnCaptured(void* self, Uint8* stream, int bytes);
    void WantMicrophone(bool wanted);
    int frequency_ = 0, channels_ = 0;
    std::vector<std::int16_t> mono_;  // the call's sound for one mix, at kSampleRate
    SDL_AudioDeviceID microphone_ = 0;
    Mix_Chunk* Chunk(const std::string& clip);

    engine::Application& app_;
    bool open_ = false;
    std::map<std::string, Mix_Chunk*> chunks_;  // nullptr: could not be loaded
    std::vector<const void*> channelSource_;    // by channel: the source of its latest sound
    std::vector<float> channelVolume_;          // by channel: that sound's own volume
    float volume_ = 1;                          // the listener's
    int started_ = 0;
};

}  // namespace tumbora::sdl
