#pragma once
// The call's codecs: VP8 (libvpx) for the picture, Opus (libopus) for the sound, each tuned for
// a live call: no look-ahead, a constant bitrate, one thread, resilient to lost frames. A
// decoder never throws on hostile bytes: what it cannot read is refused and it waits for the
// next key frame (video) or conceals the gap (audio).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/MediaSettings.hpp"
#include "platform/media/Picture.hpp"

namespace tumbora::media {

class VideoEncoder {
  public:
    // Throws std::runtime_error when the encoder cannot be made for the settings.
    explicit VideoEncoder(const MediaSettings& settings);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    struct Encoded {
        std::string bytes;
        bool keyFrame = false;
    };
    // Encodes the next picture (the settings' size); a key frame when asked. Empty when the
    // encoder dropped the frame to keep its rate.
    Encoded Encode(const Picture& picture, bool keyFrame);
    std::uint64_t FramesEncoded() const { return frames_; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint64_t frames_ = 0;
};

class VideoDecoder {
  public:
    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Decodes one frame into `out`; false when the bytes are not a frame it can decode (then
    // only a key frame helps). A picture larger than kMaxSide on a side is refused.
    bool Decode(const std::uint8_t* data, std::size_t size, Picture& out);
    static constexpr int kMaxSide = 1920;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// True when `data` starts a VP8 key frame (the frame tag's first bit clear, and the start code).
bool IsVp8KeyFrame(const std::uint8_t* data, std::size_t size);

class AudioEncoder {
  public:
    explicit AudioEncoder(const MediaSettings& settings);
    ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;

    // One frame of SamplesPerFrame() mono samples; empty on failure.
    std::string Encode(const std::int16_t* samples);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int frameSamples_;
};

class AudioDecoder {
  public:
    explicit AudioDecoder(const MediaSettings& settings);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // One frame into `out` (SamplesPerFrame() samples); false when the bytes are no Opus frame
    // of at most one frame's length (then `out` holds concealment).
    bool Decode(const std::uint8_t* data, std::size_t size, std::int16_t* out);
    // A lost frame: the decoder's concealment.
    void Conceal(std::int16_t* out);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int frameSamples_;
};

}  // namespace tumbora::media
