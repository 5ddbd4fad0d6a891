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

struct DieDraw {
    uint8_t face;  // 1..6
    bool kept;     // false: the draw is rejected and the die drawn again
};
constexpr DieDraw DieOfDraw(uint64_t draw) {
    const uint64_t m = (draw >> 32) * 6u;
    return {uint8_t((m >> 32) + 1), uint32_t(m) >= kDieRejectedBelow};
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
            const DieDraw die = DieOfDraw(Next());
            if (die.kept) return die.face;
        }
    }

    // n dice in a row, the same as n calls of Die(): the state stays in registers and a
    // rejected draw only holds the write position back, so the loop has no branch on it.
    void Dice(uint8_t* out, int n) {
        State s = generator_.state();
        for (int i = 0; i < n;) {
            uint64_t draw;
            prng::Xoshiro256Draw(s[0], s[1], s[2], s[3], draw);
            const DieDraw die = DieOfDraw(draw);
            out[i] = die.face;
            i += die.kept;
        }
        generator_ = prng::Xoshiro256(s);
    }

  private:
    explicit SimRandom(const prng::Xoshiro256& generator) : generator_(generator) {}
    prng::Xoshiro256 generator_;
};

}  // namespace tumbora::botsim
