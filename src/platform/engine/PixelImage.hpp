#pragma once
// A picture made while the game runs (a call's video frame), shown by a RawImage. Immutable once
// made: a new frame is a new PixelImage of the same stream with a higher version, so a front
// end keeps one texture per stream and updates it only when the version moves on.
#include <cstdint>
#include <vector>

namespace tumbora::engine {

struct PixelImage {
    std::uint64_t stream = 0;   // the same for every frame of one source
    std::uint64_t version = 0;  // higher for every new frame of the stream
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4, rows top to bottom
};

}  // namespace tumbora::engine
