// The bot script text comes from a room property another device wrote. Whatever it holds, the
// parser must not crash, and what it accepts must be a valid script that writes back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rules/BotScript.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tumbora::rules;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto script = ParseBotScript(text, &error);
    if (!script) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (script->botDiceValues.empty() || script->botDiceValues.size() != script->botDelays.size() ||
        script->botDelays.size() > size_t(kBotScriptMaxEntries))
        std::abort();
    for (int d : script->botDiceValues)
        if (d < 1 || d > 6) std::abort();
    for (float t : script->botDelays)
        if (!(t >= 0)) std::abort();
    const auto again = ParseBotScript(FormatBotScript(*script));
    if (!again || again->botDiceValues != script->botDiceValues ||
        again->botDelays != script->botDelays)
        std::abort();
    return 0;
}
