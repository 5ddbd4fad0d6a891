#pragma once
// A sound source on an object. Playing records the clip on the device (what a test can check and
// what the window's mixer plays).
#include <vector>

#include "platform/engine/Component.hpp"
#include "platform/engine/Resources.hpp"

namespace tumbora::engine {

class AudioSource : public Component {
  public:
    AudioClipRef clip;
    float volume = 1;
    bool mute = false;
    bool loop = false;

    // Changes the volume, also of what this source is sounding now.
    void SetVolume(float value);
    void Play();
    void PlayOneShot(const AudioClipRef& oneShot);
    void Stop();
    bool isPlaying() const;
    // Clips this source started, in order.
    const std::vector<std::string>& played() const { return played_; }

    void OnDestroy() override { Stop(); }

  private:
    void Emit(const AudioClipRef& c, bool looping);
    bool playing_ = false;
    double startedAt_ = 0;
    std::vector<std::string> played_;
};

}  // namespace tumbora::engine
