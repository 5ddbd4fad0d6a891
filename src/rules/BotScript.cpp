/*
 * Turns a bot script into its shared text and back. Parsing splits the text at the first
 * semicolon, then one comma splitter feeds each half to its own number parser. The first refusal
 * stops everything and becomes the reported reason, and a script is handed out only once both
 * lists have passed and their lengths agree.
 */
#include "rules/BotScript.hpp"

#include <charconv>
#include <cmath>

namespace tumbora::rules {
namespace {

// Always returns false, so a parser can record the reason and refuse in one return statement; a
// null error just drops the reason.
bool Fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// Calls piece(text) for every ","-separated piece; stops at the first that it refuses.
template <class F>
bool ForEachPiece(std::string_view list, F&& piece) {
    // An empty list still yields one empty piece, and so does a trailing comma ("1,2," gives "1",
    // "2" and ""), so both parsers must refuse empty pieces themselves.
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        if (!piece(list.substr(start, comma == std::string_view::npos ? comma : comma - start)))
            return false;
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

bool ParseDice(std::string_view list, std::vector<int>& out, std::string* error) {
    return ForEachPiece(list, [&](std::string_view piece) {
        int value = 0;
        const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // The end check refuses leftovers such as "3x", which from_chars would otherwise read as
        // 3. The number in the message counts from 0.
        if (piece.empty() || ec != std::errc() || end != piece.data() + piece.size() || value < 1 ||
            value > 6)
            return Fail(error, "dice value " + std::to_string(out.size()) + " is not 1..6");
        if (out.size() == kBotScriptMaxEntries) return Fail(error, "too many dice values");
        out.push_back(value);
        return true;
    });
}

bool ParseDelays(std::string_view list, std::vector<float>& out, std::string* error) {
    return ForEachPiece(list, [&](std::string_view piece) {
        float value = 0;
        const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value,
                                               std::chars_format::fixed);
        // The sign test also refuses "-0", which would pass a plain comparison with zero. Fixed
        // format stops before an exponent, so "1e3" fails the end check, and isfinite refuses the
        // "inf" and "nan" that from_chars accepts.
        if (piece.empty() || piece[0] == '-' || ec != std::errc() ||
            end != piece.data() + piece.size() || !std::isfinite(value))
            return Fail(error, "delay " + std::to_string(out.size()) + " is not a number >= 0");
        if (out.size() == kBotScriptMaxEntries) return Fail(error, "too many delays");
        out.push_back(value);
        return true;
    });
}

}  // namespace

std::string FormatBotScript(const BotScript& script) {
    std::string text;
    text.reserve(script.botDiceValues.size() * 2 + script.botDelays.size() * 12);
    for (size_t i = 0; i < script.botDiceValues.size(); ++i) {
        if (i) text += ',';
        text += std::to_string(script.botDiceValues[i]);
    }
    text += ';';
    // Fixed notation of a finite float needs under 50 characters even for the tiniest values, so
    // 64 are enough.
    char buffer[64];
    for (size_t i = 0; i < script.botDelays.size(); ++i) {
        if (i) text += ',';
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, script.botDelays[i],
                                          std::chars_format::fixed);
        text.append(buffer, result.ptr);
    }
    return text;
}

std::optional<BotScript> ParseBotScript(std::string_view text, std::string* error) {
    if (text.size() > kBotScriptMaxTextSize) {
        Fail(error, "script text is longer than " + std::to_string(kBotScriptMaxTextSize));
        return std::nullopt;
    }
    const size_t semicolon = text.find(';');
    if (semicolon == std::string_view::npos) {
        Fail(error, "script text has no ';' between dice values and delays");
        return std::nullopt;
    }
    BotScript script;
    // Delays are parsed only after the dice pass, so the error keeps the first reason. A second
    // semicolon lands in the delay half and is refused there as part of a number.
    if (!ParseDice(text.substr(0, semicolon), script.botDiceValues, error) ||
        !ParseDelays(text.substr(semicolon + 1), script.botDelays, error))
        return std::nullopt;
    if (script.botDiceValues.size() != script.botDelays.size()) {
        Fail(error, "script has " + std::to_string(script.botDiceValues.size()) +
                        " dice values but " + std::to_string(script.botDelays.size()) + " delays");
        return std::nullopt;
    }
    return script;
}

}  // namespace tumbora::rules
