#pragma once
// Where a call's picture and sound come from. A device with a camera gives its frames
// (V4l2Camera); without one, a generated picture that moves, so a call is visibly live. Sound
// comes from the microphone (a front end pushes it into a CaptureRing) or, without one, a tone.
// Both generated sources are drawn from the sender's uid, so every device shows and plays the
// same for the same user, and from the time, so successive frames differ.
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/media/Picture.hpp"

namespace tumbora::media {

class VideoSource {
  public:
    virtual ~VideoSource() = default;
    // The picture at time `t` (seconds) in `out`, at out's size; false when none is ready.
    virtual bool Capture(double t, Picture& out) = 0;
};

// A colour field drawn from the uid with a bright bar that sweeps down once a second, a square
// that circles, and a row of blocks that counts the frames in binary.
class TestPattern final : public VideoSource {
  public:
    explicit TestPattern(std::uint32_t uid) : uid_(uid) {}
    bool Capture(double t, Picture& out) override;

  private:
    std::uint32_t uid_;
    std::uint32_t frames_ = 0;
};

// The generated sound: a sine whose pitch is drawn from the uid (between 300 and 900 Hz), at
// a quarter of full scale. Its phase runs on, so frames join without clicks.
class ToneSource {
  public:
    ToneSource(std::uint32_t uid, int sampleRate);
    void Fill(std::int16_t* out, int samples);
    double Frequency() const { return frequency_; }

  private:
    double frequency_;
    double phase_ = 0;
    double step_;
};

// Samples a capture thread hands to the call: the front end's microphone callback pushes, the
// call's step takes whole frames. Bounded: the oldest samples go when the call does not keep up.
class CaptureRing {
  public:
    explicit CaptureRing(std::size_t capacity = 48000) : capacity_(capacity) {}
    void Push(const std::int16_t* samples, std::size_t n);
    // Takes `n` samples when that many are there.
    bool Take(std::int16_t* out, std::size_t n);
    std::size_t Size() const;
    // Whether a microphone ever pushed: then a shortfall is silence, never the tone.
    bool Fed() const;

  private:
    bool fed_ = false;
    mutable std::mutex mutex_;
    std::deque<std::int16_t> samples_;
    std::size_t capacity_;
};

// The root-mean-square level of samples, 0 to 1 of full scale.
double RmsLevel(const std::int16_t* samples, std::size_t n);

}  // namespace tumbora::media
