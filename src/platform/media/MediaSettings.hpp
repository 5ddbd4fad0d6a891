#pragma once
// What a call sends: the picture's size and rate and the sound's frames, with bitrates that fit a
// seat's small surface and a phone's uplink. Every value is a setting; these defaults suit a
// portrait seat picture of a few hundred pixels.
#include <cstdint>

namespace tumbora::media {

struct MediaSettings {
    // Video (VP8): a portrait picture, even sides (the chroma planes are half size).
    int width = 240;
    int height = 320;
    int frameRate = 15;
    int videoBitrateKbps = 250;
    // A key frame at least this often even when nobody asks for one, in frames.
    int keyFrameInterval = 150;
    // Audio (Opus): mono at 48 kHz in 20 ms frames.
    int sampleRate = 48000;
    int frameMs = 20;
    int audioBitrate = 24000;
    // The receiver's audio jitter buffer: how much it holds before it starts playing, and the
    // most it keeps before it skips ahead (either way late sound is worse than a gap).
    int jitterTargetMs = 60;
    int jitterMaxMs = 200;
    // A video frame older than this when it could be shown is dropped.
    int videoMaxLateMs = 200;
    // Key frame requests of one receiver to one sender, at most one in this time.
    int keyFrameRequestIntervalMs = 250;

    int SamplesPerFrame() const { return sampleRate * frameMs / 1000; }
};

}  // namespace tumbora::media
