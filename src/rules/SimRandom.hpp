#pragma once
// A small, fast, seedable generator for rules-only games (xoshiro256** seeded by SplitMix64).
// It also offers the engine Random's two draws, so it can draw a bot script.
#include <array>
#include <cstdint>

namespace tumbora::rules {

constexpr uint64_t SplitMix64(uint64_t& state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

class SimRandom {
  public:
    explicit SimRandom(uint64_t seed) {
        for (auto& s : s_)
            s = SplitMix64(seed);
    }
    // The four state words, to carry a generator in and out of a batch of games played at once.
    static SimRandom FromState(const std::array<uint64_t, 4>& state) {
        SimRandom random(0);
        for (int i = 0; i < 4; ++i)
            random.s_[i] = state[i];
        return random;
    }
    std::array<uint64_t, 4> State() const { return {s_[0], s_[1], s_[2], s_[3]}; }

    uint64_t Next() {
        const uint64_t result = Rotl(s_[1] * 5, 7) * 9;
        const uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = Rotl(s_[3], 45);
        return result;
    }

    // A fair die, 1..6, from the high 32 bits of a draw (exact, by rejection).
    int Die() {
        for (;;) {
            const uint64_t m = (Next() >> 32) * 6u;
            // A low part below 2^32 mod 6 (= 4) would bias the faces: draw again.
            if (uint32_t(m) >= 4u) return int(m >> 32) + 1;
        }
    }

    // n dice in a row, the same as n calls of Die(): the state stays in registers and a
    // rejected draw only holds the write position back, so the loop has no branch on it.
    void Dice(uint8_t* out, int n) {
        uint64_t s0 = s_[0], s1 = s_[1], s2 = s_[2], s3 = s_[3];
        for (int i = 0; i < n;) {
            const uint64_t m = ((Rotl(s1 * 5, 7) * 9) >> 32) * 6u;
            const uint64_t t = s1 << 17;
            s2 ^= s0;
            s3 ^= s1;
            s1 ^= s2;
            s0 ^= s3;
            s2 ^= t;
            s3 = Rotl(s3, 45);
            out[i] = uint8_t((m >> 32) + 1);
            i += uint32_t(m) >= 4u;
        }
        s_[0] = s0;
        s_[1] = s1;
        s_[2] = s2;
        s_[3] = s3;
    }

    // Uniform integer in [lo, hi], both ends included (lo >= hi gives lo).
    int RangeInclusive(int lo, int hi) {
        if (lo >= hi) return lo;
        const uint64_t span = uint64_t(int64_t(hi) - lo) + 1;
        const uint64_t limit = UINT64_MAX - UINT64_MAX % span;
        uint64_t x;
        do
            x = Next();
        while (x >= limit);
        return int(int64_t(lo) + int64_t(x % span));
    }

    // Uniform real in [lo, hi], both ends included.
    double Range(double lo, double hi) {
        if (lo >= hi) return lo;
        uint64_t x;
        do
            x = Next() >> 10;  // 54 bits, keep [0, 2^53]
        while (x > (1ULL << 53));
        return lo + (hi - lo) * (double(x) / double(1ULL << 53));
    }

  private:
    static constexpr uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t s_[4];
};

}  // namespace tumbora::rules
