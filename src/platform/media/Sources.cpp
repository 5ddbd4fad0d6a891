/*
 * Makes the generated picture and tone, buffers microphone samples between threads, and measures
 * loudness. Both generators hash the uid through Mix to pick their colours or pitch, then keep a
 * little state of their own: a frame counter for the pattern, a running phase for the tone.
 * CaptureRing guards its samples and its fed flag with one mutex, so pushing and taking may happen
 * on different threads.
 */
#include "platform/media/Sources.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tumbora::media {
namespace {

// Multiplications and shifts spread neighbouring uids far apart, so users with consecutive ids get
// unlike colours and tones. Zero stays zero, which is still a valid seed for both generators.
std::uint32_t Mix(std::uint32_t x) {
    x *= 2654435761u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return x;
}

void FillRect(Picture& p, int x0, int y0, int w, int h, std::uint8_t y, std::uint8_t u,
              std::uint8_t v) {
    // The far edges are worked out before x0 and y0 are clamped; the other way round, a rectangle
    // starting off the picture would keep its full size. A bar at y0 = -20 with h = 40 fills rows
    // 0 to 19. The max with 0 below turns a rectangle wholly outside into an empty fill.
    const int x1 = std::min(p.width, x0 + w), y1 = std::min(p.height, y0 + h);
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    for (int row = y0; row < y1; ++row)
        std::fill_n(p.y.begin() + row * p.width + x0, std::max(0, x1 - x0), y);
    const int cw = p.width / 2;
    for (int row = y0 / 2; row < y1 / 2; ++row) {
        std::fill_n(p.u.begin() + row * cw + x0 / 2, std::max(0, x1 / 2 - x0 / 2), u);
        std::fill_n(p.v.begin() + row * cw + x0 / 2, std::max(0, x1 / 2 - x0 / 2), v);
    }
}

}  // namespace

bool TestPattern::Capture(double t, Picture& p) {
    if (p.Empty()) return false;
    const std::uint32_t h = Mix(uid_);
    // Both chroma values fall in 64 to 191, so 255 minus them, used for the square, stays in that
    // range on the opposite side of grey. The field's luma is 60 to 123, which leaves the bar at
    // 235 and the square at 30 visible on any uid's colours.
    const auto bu = std::uint8_t(64 + (h & 0x7F)), bv = std::uint8_t(64 + ((h >> 8) & 0x7F));
    std::fill(p.y.begin(), p.y.end(), std::uint8_t(60 + ((h >> 16) & 0x3F)));
    std::fill(p.u.begin(), p.u.end(), bu);
    std::fill(p.v.begin(), p.v.end(), bv);
    const double cycle = t - std::floor(t);
    // The bar sweeps from top to bottom once a second.
    const int bar = int(cycle * p.height);
    FillRect(p, 0, bar - p.height / 16, p.width, p.height / 8, 235, 128, 128);
    // The square circles the middle every two seconds.
    const double angle = t * std::numbers::pi;
    const int side = p.width / 4;
    const int cx = p.width / 2 + int(std::cos(angle) * p.width / 4) - side / 2;
    const int cy = p.height / 2 + int(std::sin(angle) * p.width / 4) - side / 2;
    FillRect(p, cx, cy, side, side, 30, 255 - bu, 255 - bv);
    // Eight blocks along the bottom count the frames.
    const int block = p.width / 8;
    // The lowest bit is the leftmost block. At width 240 each block takes 30 pixels and paints 28,
    // leaving a gap between neighbours; the count shown wraps after 256 frames.
    for (int bit = 0; bit < 8; ++bit)
        FillRect(p, bit * block, p.height - block, block - 2, block - 2,
                 (frames_ >> bit & 1) ? 235 : 16, 128, 128);
    ++frames_;
    return true;
}

// step_ reads frequency_, so frequency_ must stay declared before it in the class. The remainder
// gives whole pitches from 300 to 899 Hz.
ToneSource::ToneSource(std::uint32_t uid, int sampleRate)
    : frequency_(300.0 + double(Mix(uid) % 600)),
      step_(2 * std::numbers::pi * frequency_ / sampleRate) {}

void ToneSource::Fill(std::int16_t* out, int samples) {
    for (int i = 0; i < samples; ++i) {
        out[i] = std::int16_t(std::lround(8192.0 * std::sin(phase_)));
        phase_ += step_;
        // Wrapping keeps the phase small, so the sine loses no precision over a long call. One
        // subtraction is enough while a step is under a full turn.
        if (phase_ > 2 * std::numbers::pi) phase_ -= 2 * std::numbers::pi;
    }
}

void CaptureRing::Push(const std::int16_t* samples, std::size_t n) {
    std::lock_guard lock(mutex_);
    fed_ = fed_ || n > 0;
    samples_.insert(samples_.end(), samples, samples + n);
    // With capacity 48000 and 47900 samples held, a push of 480 drops the oldest 380.
    if (samples_.size() > capacity_)
        samples_.erase(samples_.begin(),
                       samples_.begin() + std::ptrdiff_t(samples_.size() - capacity_));
}

bool CaptureRing::Take(std::int16_t* out, std::size_t n) {
    std::lock_guard lock(mutex_);
    // All or nothing: on a shortfall neither `out` nor the buffer changes, so the samples wait for
    // the next call.
    if (samples_.size() < n) return false;
    std::copy_n(samples_.begin(), n, out);
    samples_.erase(samples_.begin(), samples_.begin() + std::ptrdiff_t(n));
    return true;
}

bool CaptureRing::Fed() const {
    std::lock_guard lock(mutex_);
    return fed_;
}

std::size_t CaptureRing::Size() const {
    std::lock_guard lock(mutex_);
    return samples_.size();
}

// A sine at the tone's amplitude of 8192 gives about 0.177. No samples count as silence, which
// also avoids dividing by zero.
double RmsLevel(const std::int16_t* samples, std::size_t n) {
    if (n == 0) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += double(samples[i]) * double(samples[i]);
    return std::sqrt(sum / double(n)) / 32768.0;
}

}  // namespace tumbora::media
