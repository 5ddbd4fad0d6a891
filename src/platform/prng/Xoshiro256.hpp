#pragma once
// The system's one pseudo-random generator: xoshiro256** (Blackman and Vigna), its four state
// words seeded by SplitMix64. The device's Random, the bot simulator's dice and the simulator's
// vector lanes all draw by the definition here, so a seed gives the same numbers everywhere.
// Header only and free of everything else, so any layer can link it.
#include <array>
#include <cstdint>

namespace tumbora::prng {

// SplitMix64: one output, and the state moves on. Seeds the generator; also a good 64-bit mixer.
constexpr uint64_t SplitMix64(uint64_t& state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// One draw of xoshiro256**: the output of the state s0..s3 into `out`, then the state's step.
// For any word type of 64-bit lanes with << >> | ^ and + (uint64_t, or a vector of them), so
// the vector lanes step by this same definition: the multiplications by 5 and 9 are written as
// shifts and adds, which 64-bit vector lanes have. Words go by reference only, since a vector
// passed or returned by value would change the calling convention of a function built without
// the vector instructions; forced inline, the vector form takes its caller's instructions.
template <class W>
[[gnu::always_inline]] constexpr void Xoshiro256Draw(W& s0, W& s1, W& s2, W& s3, W& out) {
    W x = (s1 << 2) + s1;      // * 5
    x = (x << 7) | (x >> 57);  // rotated left by 7
    out = (x << 3) + x;        // * 9
    const W t = s1 << 17;
    s2 ^= s0;
    s3 ^= s1;
    s1 ^= s2;
    s0 ^= s3;
    s2 ^= t;
    s3 = (s3 << 45) | (s3 >> 19);  // rotated left by 45
}

class Xoshiro256 {
  public:
    using State = std::array<uint64_t, 4>;

    constexpr explicit Xoshiro256(uint64_t seed) { Seed(seed); }
    constexpr explicit Xoshiro256(const State& state) : s_(state) {}

    constexpr void Seed(uint64_t seed) {
        for (uint64_t& word : s_)
            word = SplitMix64(seed);
    }
    // The four state words, to carry a generator into and out of code that steps them itself.
    constexpr const State& state() const { return s_; }

    // The next 64 random bits.
    constexpr uint64_t Next() {
        uint64_t out = 0;
        Xoshiro256Draw(s_[0], s_[1], s_[2], s_[3], out);
        return out;
    }

  private:
    State s_{};
};

}  // namespace tumbora::prng
