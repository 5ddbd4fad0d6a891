#pragma once
// A call's sound between the device's video engine and the front end's sound card: the engine
// hands over what is to be heard and takes what the microphone captured, the front end's audio
// threads pull and push. Mono, 16-bit, at kSampleRate. Every call but the setters' may come
// from any thread; the setters run on the main thread, and after a setter returns the function
// it replaced is no longer running.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace tumbora::engine {

class CallAudio {
  public:
    static constexpr int kSampleRate = 48000;
    using Playback = std::function<void(std::int16_t* out, std::size_t samples)>;
    using Capture = std::function<void(const std::int16_t* samples, std::size_t n)>;

    // The engine's side. `wanted`: a call is running and its microphone should be open.
    void SetPlayback(Playback playback) {
        std::lock_guard lock(mutex_);
        playback_ = std::move(playback);
    }
    void SetCapture(Capture capture) {
        std::lock_guard lock(mutex_);
        capture_ = std::move(capture);
    }
    void SetCaptureWanted(bool wanted) {
        std::function<void(bool)> notify;
        {
            std::lock_guard lock(mutex_);
            if (wanted_ == wanted) return;
            wanted_ = wanted;
            notify = onCaptureWanted_;
        }
        if (notify) notify(wanted);
    }

    // The front end's side.
    void Play(std::int16_t* out, std::size_t samples) {
        std::lock_guard lock(mutex_);
        if (playback_) playback_(out, samples);
    }
    void Captured(const std::int16_t* samples, std::size_t n) {
        std::lock_guard lock(mutex_);
        if (capture_) capture_(samples, n);
    }
    // Told (on the main thread) when the microphone should open or close; told at once of now.
    void OnCaptureWanted(std::function<void(bool)> notify) {
        bool now = false;
        {
            std::lock_guard lock(mutex_);
            onCaptureWanted_ = std::move(notify);
            now = wanted_;
        }
        if (onCaptureWanted_) onCaptureWanted_(now);
    }

  private:
    std::mutex mutex_;
    Playback playback_;
    Capture capture_;
    bool wanted_ = false;
    std::function<void(bool)> onCaptureWanted_;
};

}  // namespace tumbora::engine
