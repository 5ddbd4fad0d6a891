// The bot script's text: drawn within its ranges, written in its exact form, read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "platform/engine/Random.hpp"
#include "rules/BotScript.hpp"

namespace tumbora::rules {
namespace {

// Always draws the low or the high end, to put the bounds themselves through the text.
struct EdgeRandom {
    bool high = false;
    // Each real-valued draw leaves its bounds here, so a test can check how many delays were drawn
    // and between which limits.
    std::vector<std::pair<double, double>> realRanges;
    int RangeInclusive(int lo, int hi) { return high ? hi : lo; }
    double Range(double lo, double hi) {
        realRanges.emplace_back(lo, hi);
        return high ? hi : lo;
    }
};

// Empty pieces are kept: "1," splits into "1" and "", and an empty text gives one empty piece.
// HasScriptForm depends on this, as a stray separator then shows up as a wrong count or an empty
// entry.
std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> pieces(1);
    for (char c : text) {
        if (c == by)
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    return pieces;
}

// 100 faces "1".."6" joined by ",", then ";", then 100 numbers "d+" or "d+.d+" joined by ",".
bool HasScriptForm(const std::string& text) {
    const auto halves = Split(text, ';');
    if (halves.size() != 2) return false;
    const auto dice = Split(halves[0], ','), delays = Split(halves[1], ',');
    if (dice.size() != 100 || delays.size() != 100) return false;
    for (const auto& d : dice)
        if (d.size() != 1 || d[0] < '1' || d[0] > '6') return false;
    const auto digits = [](const std::string& s) {
        // all_of holds for an empty range, so the empty check is what refuses "2." and ".5", which
        // split into a digit part and an empty one.
        return !s.empty() &&
               std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(c); });
    };
    for (const auto& t : delays) {
        const auto parts = Split(t, '.');
        // One part is a whole number, two are a number with a fraction. Signs and exponents fail
        // because they are not digits.
        if (parts.size() > 2 || !std::all_of(parts.begin(), parts.end(), digits)) return false;
    }
    return true;
}

TEST(BotScriptTest, GeneratedScriptHasItsFormAndRanges) {
    engine::Random random(7);  // the device generator the game draws scripts from
    for (int run = 0; run < 20; ++run) {
        const std::string text = GenerateBotScript(random, 20.0);
        EXPECT_TRUE(HasScriptForm(text)) << text;
        const auto script = ParseBotScript(text);
        // ASSERT rather than EXPECT, since the lines below dereference the result.
        ASSERT_TRUE(script);
        ASSERT_EQ(script->botDiceValues.size(), 100u);
        ASSERT_EQ(script->botDelays.size(), 100u);
        for (int d : script->botDiceValues)
            EXPECT_TRUE(d >= 1 && d <= 6) << d;
        for (float t : script->botDelays)
            EXPECT_TRUE(t >= 2.0f && t <= 2.5f) << t;
    }
    // A seeded run may never hit the exact bounds, so both ends are forced here.
    for (bool high : {false, true}) {
        EdgeRandom edge{high, {}};
        const std::string text = GenerateBotScript(edge, 20.0);
        EXPECT_TRUE(HasScriptForm(text)) << text;
        EXPECT_EQ(text.substr(0, 2), high ? "6," : "1,");
        // The low bound 2.0 is written as "2", without a point or trailing zero, while the high
        // bound keeps its fraction as "2.5".
        EXPECT_TRUE(text.ends_with(high ? ",2.5" : ",2,2")) << text;
        // Faces go through RangeInclusive and are not recorded, so 100 entries mean one real draw
        // per delay.
        ASSERT_EQ(edge.realRanges.size(), 100u);
        EXPECT_EQ(edge.realRanges[0], std::make_pair(2.0, 2.5));
    }
}

TEST(BotScriptTest, TakingTheTextBackYieldsTheSameLists) {
    engine::Random random(11);
    // Drawing and formatting are separate calls here, which keeps the original floats for
    // comparison with those read back.
    const BotScript drawn = DrawBotScript(random, 20.0);
    const auto back = ParseBotScript(FormatBotScript(drawn));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->botDiceValues, drawn.botDiceValues);
    EXPECT_EQ(back->botDelays, drawn.botDelays) << "delays read back to the very same floats";
}

TEST(BotScriptTest, DelayBoundsFollowTheTurnTime) {
    // The bounds do not simply scale with the turn time: 20 gives 2.0 to 2.5, but 10 gives 1.25 to
    // 1.5, not 1.0 to 1.25.
    const struct {
        double playerTime, lo, hi;
    } cases[] = {{20, 2.0, 2.5}, {40, 4.0, 5.0}, {10, 1.25, 1.5}};
    for (const auto& c : cases) {
        const DelayRange r = BotDelayRange(c.playerTime);
        EXPECT_DOUBLE_EQ(r.lo, c.lo) << c.playerTime;
        EXPECT_DOUBLE_EQ(r.hi, c.hi) << c.playerTime;
    }
}

TEST(BotScriptTest, MalformedTextsAreRefusedWithAReason) {
    const std::string tooMany = [] {
        std::string dice, delays;
        // The inclusive limit makes both lists one entry too long. Their lengths still match, so
        // unequal counts cannot be the reason for refusal.
        for (int i = 0; i <= kBotScriptMaxEntries; ++i) {
            dice += i ? ",1" : "1";
            delays += i ? ",2" : "2";
        }
        return dice + ";" + delays;
    }();
    const std::string cases[] = {
        "",
        "1,2,3",
        "1,2;2",
        "7;2",
        "0;2",
        "1;-2",
        "1;abc",
        "1;2,",
        "1,;2",
        "1;2;3",
        "1;1e5",
        "1;inf",
        "1;nan",
        " 1;2",
        "1 ;2",
        "+1;2",
        "1;0x1p3",
        "1.5;2",
        std::string(kBotScriptMaxTextSize + 1, '1'),
        tooMany,
    };
    for (const std::string& text : cases) {
        // Declared inside the loop so that a reason left by an earlier text cannot satisfy the
        // check for this one.
        std::string error;
        EXPECT_FALSE(ParseBotScript(text, &error)) << "accepted: " << text.substr(0, 40);
        EXPECT_FALSE(error.empty()) << text.substr(0, 40);
    }
    // A script read from text may be shorter than the 100 entries drawn ones have, and a delay of
    // 0 is accepted although it lies below the drawn range.
    const auto ok = ParseBotScript("6,1;2.25,0");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->botDiceValues, (std::vector<int>{6, 1}));
    EXPECT_EQ(ok->botDelays, (std::vector<float>{2.25f, 0.0f}));
}

TEST(BotScriptTest, EntriesAreUsedFromTheSecondOnAndWrapAround) {
    // The index is one past the turn number, modulo the count: 99 gives 100 % 100 = 0, and 250
    // gives 251 % 100 = 51.
    EXPECT_EQ(BotScriptIndex(0, 100), 1);
    EXPECT_EQ(BotScriptIndex(1, 100), 2);
    EXPECT_EQ(BotScriptIndex(98, 100), 99);
    EXPECT_EQ(BotScriptIndex(99, 100), 0);
    EXPECT_EQ(BotScriptIndex(250, 100), 51);
}

}  // namespace
}  // namespace tumbora::rules
