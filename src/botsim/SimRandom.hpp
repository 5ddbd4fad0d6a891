#pragma once
// The dice of rules-only games: the system's generator (xoshiro256**, seeded by SplitMix64)
// with a fair die drawn from it, one at a time or a block at a time.
#include <cstdint>

#include "platform/prng/Xoshiro256.hpp"

namespace tumbora::botsim {

// A die from one draw: the high 32 bits times 6 put the face in the product's high word. A low
// word below 2^32 mod 6 would bias the faces, so such a draw is rejected and the next one taken.
inline constexpr uint32_t kDieRejectedBelow = uint32_t((uint64_t(1) << 32) % 6);
static_assert(kDieRejectedBelow == 4);

// The product a draw's die is read from, its face and whether it is kept.
constexpr uint64_t DieProduct(uint64_t draw) {
    return (draw >> 32) * 6u;
}
constexpr int DieFace(uint64_t product) {
    return int(product >> 32) + 1;
}
constexpr bool DieKept(uint64_t product) {
    return uint32_t(product) >= kDieRejectedBelow;
}

class SimRandom {
  public:
    using State = prng::Xoshiro256::State;

    explicit SimRandom(uint64_t seed) : generator_(seed) {}
    // The four state words, to carry a generator in and out of a batch of games played at once.
    static SimRandom FromState(const State& state) { return SimRandom(prng::Xoshiro256(state)); }
    const State& state() const { return generator_.state(); }

    uint64_t Next() { return generator_.Next(); }

    // A fair die, 1..6 (exact, by rejection).
    int Die() {
        for (;;) {
            const uint64_t product = DieProduct(Next());
            if (DieKept(product)) return DieFace(product);
        }
    }

    // n dice in a row, the same as n calls of Die(): the state stays in registers and a
    // rejected draw only holds the write position back, so the loop has no branch on it.
    void Dice(uint8_t* out, int n) {
        // Four plain words: held as an array, the compiler keeps the state in memory.
        const State& state = generator_.state();
        uint64_t s0 = state[0], s1 = state[1], s2 = state[2], s3 = state[3];
        for (int i = 0; i < n;) {
            uint64_t draw;
            prng::Xoshiro256Draw(s0, s1, s2, s3, draw);
            const uint64_t product = DieProduct(draw);
            out[i] = uint8_t(DieFace(product));
            i += DieKept(product);
        }
        generator_ = prng::Xoshiro256(State{s0, s1, s2, s3});
    }

  private:
    explicit SimRandom(const prng::Xoshiro256& generator) : generator_(generator) {}
    prng::Xoshiro256 generator_;
};

}  // namespace tumbora::botsim
