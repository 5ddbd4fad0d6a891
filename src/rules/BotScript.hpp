#pragma once
// The bot script: the dice values and thinking times every device of a table plays its bots by.
// Its shared text (the room property "bt") is
//     d,d,...,d;t,t,...,t
// with 100 dice values d (decimal 1..6) and 100 delays t (decimal seconds with a point), no
// other characters and no "," after the last value of either list.
// Not on the hot path: the script is drawn once per room and parsed once per table.
#include <algorithm>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tumbora::rules {

inline constexpr int kBotScriptLength = 100;
// The most entries a received script may hold in either list; the text is another device's.
inline constexpr int kBotScriptMaxEntries = 1000;
inline constexpr size_t kBotScriptMaxTextSize = 32 * 1024;

struct BotScript {
    std::vector<int> botDiceValues;
    std::vector<float> botDelays;
};

// Anything with the engine Random's two draws: uniform ints and reals, both ends included.
template <class R>
concept RandomSource = requires(R& random) {
    { random.RangeInclusive(1, 6) } -> std::convertible_to<int>;
    { random.Range(0.0, 1.0) } -> std::convertible_to<double>;
};

// Bounds of a bot delay for a turn of playerTime seconds: from max(t / 10, 1.5) to t * 0.125
// (2 to 2.5 s for the usual 20 s). Should the bounds cross (t < 12), a delay still lies between
// them.
struct DelayRange {
    double lo, hi;
};
constexpr DelayRange BotDelayRange(double playerTime) {
    const double a = std::max(playerTime / 10.0, 1.5), b = playerTime * 0.125;
    return {std::min(a, b), std::max(a, b)};
}

template <RandomSource R>
BotScript DrawBotScript(R& random, double playerTime) {
    BotScript script;
    script.botDiceValues.reserve(kBotScriptLength);
    script.botDelays.reserve(kBotScriptLength);
    for (int i = 0; i < kBotScriptLength; ++i)
        script.botDiceValues.push_back(int(random.RangeInclusive(1, 6)));
    const DelayRange range = BotDelayRange(playerTime);
    for (int i = 0; i < kBotScriptLength; ++i)
        script.botDelays.push_back(float(random.Range(range.lo, range.hi)));
    return script;
}

// The script as its shared text. Delays are written in the shortest form that reads back as the
// same float.
std::string FormatBotScript(const BotScript& script);

// generateBotMoves: a fresh script's text.
template <RandomSource R>
std::string GenerateBotScript(R& random, double playerTime) {
    return FormatBotScript(DrawBotScript(random, playerTime));
}

// extractBotMoves: the lists of a script text. Refuses (nullopt, with the reason in *error) a
// text that is too long, a piece that is not a die value 1..6 or a finite delay >= 0 written
// with digits and an optional point, an empty list, a list over kBotScriptMaxEntries, or lists
// of different lengths (both are indexed with the same counter).
std::optional<BotScript> ParseBotScript(std::string_view text, std::string* error = nullptr);

// The script entry a bot's roll or move uses: (botCounter + 1) mod the script's length.
constexpr int BotScriptIndex(int botCounter, int length) {
    return (botCounter + 1) % length;
}

}  // namespace tumbora::rules
