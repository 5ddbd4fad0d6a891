#pragma once
// A picture as the codecs take it (I420: a full-size luma plane and two half-size chroma planes,
// rows packed) and its conversion to the RGBA the screen takes.
#include <cstdint>
#include <vector>

namespace tumbora::media {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> y, u, v;  // width*height, and (width/2)*(height/2) each

    void Resize(int w, int h);
    bool Empty() const { return width == 0 || height == 0; }
};

// Writes `picture` as RGBA bytes (width*height*4), BT.601 limited range, opaque.
void ToRgba(const Picture& picture, std::vector<std::uint8_t>& rgba);

// A picture's luma as a small fingerprint: the mean of each of 8x8 blocks of the frame, for
// telling pictures apart in tests and figures.
std::uint64_t LumaSignature(const Picture& picture);

}  // namespace tumbora::media
