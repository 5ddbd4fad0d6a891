// Sixes in a turn: each earns a roll, the third in a row ends the turn.
#include <gtest/gtest.h>

#include <vector>

#include "rules/Dice.hpp"
#include "rules/SimRandom.hpp"

namespace tumbora::rules {
namespace {

TEST(DiceTest, SixCountingThroughATurn) {
    const struct {
        std::vector<int> rolls;
        std::vector<int> counts;  // SixStepsCount after each roll
        int lostAt;               // roll that ends the turn unmoved, -1 none
    } cases[] = {
        {{6, 6, 6}, {1, 2, 3}, 2},
        {{6, 6, 4, 6, 6}, {1, 2, 0, 1, 2}, -1},
        {{3}, {0}, -1},
        {{6, 2, 6, 6, 6}, {1, 0, 1, 2, 3}, 4},
    };
    for (const auto& c : cases) {
        int sixes = 0;
        for (size_t i = 0; i < c.rolls.size(); ++i) {
            const SixRule r = ApplySixRule(sixes, c.rolls[i]);
            sixes = r.SixStepsCount;
            EXPECT_EQ(sixes, c.counts[i]) << "roll " << i;
            EXPECT_EQ(r.turnLost, int(i) == c.lostAt) << "roll " << i;
            EXPECT_EQ(r.nextShotPossible, c.rolls[i] == 6 && !r.turnLost) << "roll " << i;
        }
    }
}

// The simulator draws its dice in blocks: the faces, and the generator after the block, must be
// those of drawing them one by one.
TEST(DiceTest, DiceDrawnInABlockAreTheDiceDrawnOneByOne) {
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

TEST(DiceTest, ATapNeverRollsAThirdSix) {
    EXPECT_EQ(MaxTapRoll(0), 6);
    EXPECT_EQ(MaxTapRoll(1), 6);
    EXPECT_EQ(MaxTapRoll(2), 5);
}

}  // namespace
}  // namespace tumbora::rules
