// The system's generator: the published xoshiro256** and SplitMix64 sequences, and the same
// draws when its definition steps vector words.
#include <gtest/gtest.h>

#include <array>

#include "platform/prng/Xoshiro256.hpp"

namespace tumbora::prng {
namespace {

TEST(Xoshiro256Test, DrawsTheReferenceSequences) {
    // xoshiro256** from the state {1, 2, 3, 4}, as its authors' reference code draws it.
    Xoshiro256 generator(Xoshiro256::State{1, 2, 3, 4});
    for (uint64_t expected : {11520ull, 0ull, 1509978240ull, 1215971899390074240ull})
        EXPECT_EQ(generator.Next(), expected);
    // SplitMix64 from 0.
    uint64_t state = 0;
    for (uint64_t expected : {0xe220a8397b1dcdafull, 0x6e789e6aa1b965f4ull, 0x06c45d188009454full})
        EXPECT_EQ(SplitMix64(state), expected);
    // A seed fills the four words from SplitMix64 of it.
    uint64_t seed = 42;
    Xoshiro256::State words{};
    for (uint64_t& w : words)
        w = SplitMix64(seed);
    EXPECT_EQ(Xoshiro256(42).state(), words);
}

// The simulator's lanes step four generators at once with the same definition; here two 64-bit
// lanes of a plain vector, built for any processor, against the scalar draws of each.
TEST(Xoshiro256Test, VectorWordsDrawWhatEachGeneratorDraws) {
    using Words = uint64_t __attribute__((vector_size(16)));
    Xoshiro256 a(7), b(0x9e3779b97f4a7c15ull);
    Words s[4];
    for (int w = 0; w < 4; ++w)
        s[w] = Words{a.state()[w], b.state()[w]};
    for (int i = 0; i < 1000; ++i) {
        Words out;
        Xoshiro256Draw(s[0], s[1], s[2], s[3], out);
        ASSERT_EQ(out[0], a.Next()) << "draw " << i;
        ASSERT_EQ(out[1], b.Next()) << "draw " << i;
    }
    for (int w = 0; w < 4; ++w) {
        EXPECT_EQ(s[w][0], a.state()[w]);
        EXPECT_EQ(s[w][1], b.state()[w]);
    }
}

// Usable at compile time: the same numbers in a constant expression.
static_assert([] {
    Xoshiro256 generator(Xoshiro256::State{1, 2, 3, 4});
    generator.Next();
    generator.Next();
    return generator.Next();
}() == 1509978240ull);

}  // namespace
}  // namespace tumbora::prng
