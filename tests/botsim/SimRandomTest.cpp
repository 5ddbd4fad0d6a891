// The simulator's dice: fair faces from the system's generator, drawn one by one or in blocks.
#include <gtest/gtest.h>

#include <vector>

#include "botsim/SimRandom.hpp"

namespace tumbora::botsim {
namespace {

// A draw's high 32 bits times 6 give the face in the product's high word; a low word below 4
// (2^32 mod 6) is the draw's rejection.
TEST(SimRandomTest, ADrawGivesItsFaceOrIsRejected) {
    const struct {
        uint64_t draw;
        int face;
        bool kept;
    } cases[] = {
        {0, 1, false},                    // product 0: low word 0
        {uint64_t(1) << 32, 1, true},     // product 6
        {0xFFFFFFFFull << 32, 6, true},   // the largest high word: 6 * (2^32 - 1)
        {0x2AAAAAAAull << 32, 1, true},   // 0xFFFFFFFC: the highest product of face 1
        {0x2AAAAAABull << 32, 2, false},  // 2^32 + 2: low word 2
        {0x2AAAAAACull << 32, 2, true},   // 2^32 + 8
        {0xFFFFFFFFull, 1, false},        // the low 32 bits of a draw play no part
    };
    for (const auto& c : cases) {
        const uint64_t product = DieProduct(c.draw);
        EXPECT_EQ(DieFace(product), c.face) << std::hex << c.draw;
        EXPECT_EQ(DieKept(product), c.kept) << std::hex << c.draw;
    }
}

// The simulator draws its dice in blocks: the faces, and the generator after the block, must be
// those of drawing them one by one.
TEST(SimRandomTest, DiceDrawnInABlockAreTheDiceDrawnOneByOne) {
    for (uint64_t seed : {1ULL, 7ULL, 0x9e3779b97f4a7c15ULL}) {
        SimRandom single(seed), block(seed);
        for (int size : {1, 7, 64, 3}) {
            std::vector<uint8_t> faces(size_t(size), 0);
            block.Dice(faces.data(), size);
            for (int i = 0; i < size; ++i)
                ASSERT_EQ(faces[size_t(i)], single.Die())
                    << "seed " << seed << " block " << size << " die " << i;
        }
        EXPECT_EQ(block.Next(), single.Next()) << "the generator goes on from the same state";
    }
}

// A state whose draws are rejected: Die() and Dice() both skip them.
TEST(SimRandomTest, RejectedDrawsAreDrawnAgain) {
    // The second state word 0 makes the next draw 0, which is rejected.
    const SimRandom::State state = {0x1234, 0, 0x5678, 0x9abc};
    SimRandom one = SimRandom::FromState(state), block = SimRandom::FromState(state),
              raw = SimRandom::FromState(state);
    ASSERT_FALSE(DieKept(DieProduct(raw.Next())));
    uint64_t next = DieProduct(raw.Next());
    while (!DieKept(next))
        next = DieProduct(raw.Next());
    EXPECT_EQ(one.Die(), DieFace(next));
    uint8_t face = 0;
    block.Dice(&face, 1);
    EXPECT_EQ(face, DieFace(next));
    EXPECT_EQ(one.state(), raw.state());
    EXPECT_EQ(block.state(), raw.state());
}

}  // namespace
}  // namespace tumbora::botsim
