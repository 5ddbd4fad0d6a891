// The compiled-in configuration's invariants and the enums' names and values.
#include "game/StaticStrings.hpp"

#include <gtest/gtest.h>

#include <set>

#include "game/GameEnums.hpp"

namespace tumbora::game {
namespace {

// How the menu labels a stake: plain below ten thousand, then thousands and millions.
std::string StakeLabel(int coins) {
    // Integer division drops the remainder, so 12500 would read 12k and 2500000 would read 2M;
    // only stakes that are whole thousands or millions keep their full value in the label.
    if (coins >= 1000000) return std::to_string(coins / 1000000) + "M";
    if (coins >= 10000) return std::to_string(coins / 1000) + "k";
    return std::to_string(coins);
}

TEST(StaticStringsTest, StakeLabelsAndValuesStayIndexAligned) {
    // The loop below indexes both lists with one i, so a difference in length has to stop the test
    // before the longer list leads past the end of the shorter.
    ASSERT_EQ(StaticStrings::bidValuesStrings.size(), StaticStrings::bidValues.size());
    for (size_t i = 0; i < StaticStrings::bidValues.size(); ++i) {
        EXPECT_EQ(StaticStrings::bidValuesStrings[i], StakeLabel(StaticStrings::bidValues[i])) << i;
        // Strictly rising values also rule out a stake listed twice.
        if (i > 0) {
            EXPECT_LT(StaticStrings::bidValues[i - 1], StaticStrings::bidValues[i]) << i;
        }
    }
}

TEST(StaticStringsTest, CataloguesHaveDistinctEntries) {
    // A set keeps one copy of each name, so equal sizes mean that no name repeats.
    const std::set<std::string> names(StaticStrings::randomNames.begin(),
                                      StaticStrings::randomNames.end());
    EXPECT_EQ(names.size(), StaticStrings::randomNames.size());
    EXPECT_EQ(names.count(""), 0u);
    // No message is in two packs, nor in a pack and the free list.
    std::set<std::string> messages;
    // Counts entries with their repeats while the set keeps distinct ones: two packs of three that
    // share one message give 6 listed but only 5 in the set.
    size_t listed = 0;
    for (const auto& pack : StaticStrings::chatMessagesExtended) {
        messages.insert(pack.begin(), pack.end());
        listed += pack.size();
    }
    messages.insert(StaticStrings::chatMessages.begin(), StaticStrings::chatMessages.end());
    listed += StaticStrings::chatMessages.size();
    EXPECT_EQ(messages.size(), listed);
    // One price for each name; only the lengths are compared.
    EXPECT_EQ(StaticStrings::chatNames.size(), StaticStrings::chatPrices.size());
}

TEST(GameEnumsTest, MembersHaveTheirWireValuesAndNames) {
    struct TypeCase {
        MyGameType type;
        int value;
        const char* name;
    };
    for (const TypeCase& c : {TypeCase{MyGameType::TwoPlayer, 0, "TwoPlayer"},
                              TypeCase{MyGameType::FourPlayer, 1, "FourPlayer"},
                              TypeCase{MyGameType::Private, 2, "Private"}}) {
        EXPECT_EQ(static_cast<int>(c.type), c.value);
        EXPECT_EQ(EnumName(c.type), c.name);
    }
    struct ModeCase {
        MyGameMode mode;
        int value;
        const char* name;
    };
    for (const ModeCase& c :
         {ModeCase{MyGameMode::Classic, 0, "Classic"}, ModeCase{MyGameMode::Master, 1, "Master"},
          ModeCase{MyGameMode::Quick, 2, "Quick"}}) {
        EXPECT_EQ(static_cast<int>(c.mode), c.value);
        EXPECT_EQ(EnumName(c.mode), c.name);
    }
    // The match key: mode name + type name + stake.
    EXPECT_EQ(EnumName(MyGameMode::Quick) + EnumName(MyGameType::FourPlayer) + "2000",
              "QuickFourPlayer2000");
    // A value outside the enum comes back as its decimal number, sign included, instead of an
    // empty name or an error.
    EXPECT_EQ(EnumName(static_cast<MyGameType>(7)), "7");
    EXPECT_EQ(EnumName(static_cast<MyGameMode>(-1)), "-1");
}

}  // namespace
}  // namespace tumbora::game
