// Sixes in a turn: each earns a roll, the third in a row ends the turn.
#include <gtest/gtest.h>

#include <vector>

#include "rules/Dice.hpp"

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

TEST(DiceTest, ATapNeverRollsAThirdSix) {
    EXPECT_EQ(MaxTapRoll(0), 6);
    EXPECT_EQ(MaxTapRoll(1), 6);
    EXPECT_EQ(MaxTapRoll(2), 5);
}

}  // namespace
}  // namespace tumbora::rules
