/*
 * Fills fresh pictures with black, turns them into screen pixels and boils them down to a number
 * for comparison. The three functions share one layout: rows packed without padding and one chroma
 * sample for each 2x2 block of luma, so sides are expected to be even. A picture needs its planes
 * sized by Resize before its pixels are read.
 */
#include "platform/media/Picture.hpp"

#include <algorithm>

namespace tumbora::media {

void Picture::Resize(int w, int h) {
    width = w;
    height = h;
    // In limited range, luma 16 with both chroma planes at 128 is black, so a resized picture
    // starts black; assign also overwrites what was there before.
    y.assign(std::size_t(w) * std::size_t(h), 16);
    u.assign(std::size_t(w / 2) * std::size_t(h / 2), 128);
    v.assign(u.size(), 128);
}

void ToRgba(const Picture& p, std::vector<std::uint8_t>& rgba) {
    rgba.resize(std::size_t(p.width) * std::size_t(p.height) * 4);
    const int cw = p.width / 2;
    std::uint8_t* out = rgba.data();
    for (int row = 0; row < p.height; ++row) {
        const std::uint8_t* yr = p.y.data() + std::size_t(row) * std::size_t(p.width);
        const std::uint8_t* ur = p.u.data() + std::size_t(row / 2) * std::size_t(cw);
        const std::uint8_t* vr = p.v.data() + std::size_t(row / 2) * std::size_t(cw);
        for (int col = 0; col < p.width; ++col) {
            // Fixed point, 8 fractional bits.
            const int c = 298 * (yr[col] - 16);
            const int d = ur[col / 2] - 128, e = vr[col / 2] - 128;
            auto clamp = [](int x) { return std::uint8_t(std::clamp((x + 128) >> 8, 0, 255)); };
            *out++ = clamp(c + 409 * e);
            *out++ = clamp(c - 100 * d - 208 * e);
            *out++ = clamp(c + 516 * d);
            *out++ = 255;
        }
    }
}

std::uint64_t LumaSignature(const Picture& p) {
    if (p.Empty()) return 0;
    std::uint64_t h = 1469598103934665603ull;
    for (int by = 0; by < 8; ++by)
        for (int bx = 0; bx < 8; ++bx) {
            unsigned sum = 0, n = 0;
            // Multiplying before dividing lets the blocks tile sides that 8 does not divide: at
            // height 100 they start at rows 0, 12, 25 and so on. Every second row and column is
            // enough for a mean.
            for (int row = by * p.height / 8; row < (by + 1) * p.height / 8; row += 2)
                for (int col = bx * p.width / 8; col < (bx + 1) * p.width / 8; col += 2) {
                    sum += p.y[std::size_t(row) * std::size_t(p.width) + std::size_t(col)];
                    ++n;
                }
            // Coarse steps, so coding noise does not change the fingerprint.
            h = (h ^ ((n ? sum / n : 0) / 16)) * 1099511628211ull;
        }
    return h;
}

}  // namespace tumbora::media
