/*
 * Converts advert messages to and from JSON text, and checks the ids and colours they carry.
 * Decoders go through Object and String, so malformed text, a missing field or a wrong type comes
 * back as an empty result and not as an exception. A message is decoded whole or not at all, and
 * unknown extra fields are ignored.
 */
#include "platform/protocol/AdsJson.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace tumbora::protocol {
namespace {

using nlohmann::json;

std::optional<json> Object(std::string_view text) {
    // The false turns off parse exceptions: bad syntax yields a discarded value, which is not an
    // object and so fails the next test along with arrays and bare numbers.
    auto j = json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    return j;
}

std::optional<std::string> String(const json& j, const char* key) {
    auto it = j.find(key);
    // The type is tested first because get would throw on a number or null. A field of the wrong
    // type thus counts as missing.
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// An empty text passes, so callers must check the length themselves, as IdOfForm does.
bool Digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool IdOfForm(std::string_view id, char separator) {
    constexpr std::string_view prefix = "ca-app-pub-";
    // The total must be 11 + 16 + 1 + 10 = 38 characters. Checking it first keeps the fixed
    // positions below in range: once the prefix is gone, digits sit at 0 to 15, the separator at
    // 16 and digits at 17 to 26.
    if (id.size() != prefix.size() + 16 + 1 + 10 || id.substr(0, prefix.size()) != prefix)
        return false;
    id.remove_prefix(prefix.size());
    return Digits(id.substr(0, 16)) && id[16] == separator && Digits(id.substr(17));
}

}  // namespace

std::string_view AdFormatName(AdFormat format) {
    return format == AdFormat::Rewarded ? "rewarded" : "interstitial";
}

// The match is exact, including case. An unknown name gives nothing instead of a default, so
// decoders refuse the message.
std::optional<AdFormat> ParseAdFormat(std::string_view name) {
    if (name == "rewarded") return AdFormat::Rewarded;
    if (name == "interstitial") return AdFormat::Interstitial;
    return std::nullopt;
}

bool IsAdUnitId(std::string_view id) {
    return IdOfForm(id, '/');
}

bool IsAdAppId(std::string_view id) {
    return IdOfForm(id, '~');
}

std::string FormatRgb(std::uint32_t rgb) {
    // Room for '#', six digits and the terminator. The mask drops bits above 24, which would
    // otherwise need more digits than fit; small values are padded, so 0xFF becomes "#0000FF".
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", unsigned(rgb & 0xFFFFFF));
    return text;
}

// Takes digits of either case, though FormatRgb writes capitals. Exactly six are required, so the
// value stays within 24 bits; the short form "#FFF" is refused.
std::optional<std::uint32_t> ParseRgb(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    std::uint32_t v = 0;
    for (char c : text.substr(1)) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) return std::nullopt;
        v = v * 16 + std::uint32_t(d);
    }
    return v;
}

std::string EncodeAdLoadRequest(const AdLoadRequest& r) {
    // Here and in the other encoders, dump throws if a string is not valid UTF-8, so text must be
    // valid before it gets here.
    return json{{"unit", r.unit}, {"format", AdFormatName(r.format)}}.dump();
}

std::optional<AdLoadRequest> DecodeAdLoadRequest(std::string_view text) {
    auto j = Object(text);
    if (!j) return std::nullopt;
    auto unit = String(*j, "unit");
    auto format = String(*j, "format");
    if (!unit || !format) return std::nullopt;
    auto f = ParseAdFormat(*format);
    if (!f) return std::nullopt;
    // The unit is passed on as received: its form is not checked here, and a caller that needs
    // that asks IsAdUnitId.
    return AdLoadRequest{*unit, *f};
}

std::string EncodeAdCreative(const AdCreative& c) {
    return json{{"view", c.view},
                {"unit", c.unit},
                {"format", AdFormatName(c.format)},
                {"headline", c.headline},
                {"body", c.body},
                {"background", FormatRgb(c.background)},
                {"accent", FormatRgb(c.accent)},
                {"seconds", c.seconds},
                {"closeAfter", c.closeAfter}}
        .dump();
}

std::optional<AdCreative> DecodeAdCreative(std::string_view text) {
    auto j = Object(text);
    if (!j) return std::nullopt;
    AdCreative c;
    auto view = String(*j, "view"), unit = String(*j, "unit"), format = String(*j, "format");
    auto headline = String(*j, "headline"), body = String(*j, "body");
    auto background = String(*j, "background"), accent = String(*j, "accent");
    if (!view || !unit || !format || !headline || !body || !background || !accent)
        return std::nullopt;
    auto f = ParseAdFormat(*format);
    auto bg = ParseRgb(*background), ac = ParseRgb(*accent);
    auto seconds = j->find("seconds"), closeAfter = j->find("closeAfter");
    // The order matters: each iterator is compared with the end before it is read, and the number
    // type is confirmed before get, which would throw on another type. Whole numbers and fractions
    // are both accepted.
    if (!f || !bg || !ac || seconds == j->end() || !seconds->is_number() ||
        closeAfter == j->end() || !closeAfter->is_number())
        return std::nullopt;
    c.view = *view;
    c.unit = *unit;
    c.format = *f;
    c.headline = *headline;
    c.body = *body;
    c.background = *bg;
    c.accent = *ac;
    c.seconds = seconds->get<double>();
    c.closeAfter = closeAfter->get<double>();
    // Both times must be from 0 up to, but not including, 600 seconds. Testing for "not in range"
    // would also refuse a NaN, which compares false with everything.
    if (!(c.seconds >= 0 && c.seconds < 600 && c.closeAfter >= 0 && c.closeAfter < 600))
        return std::nullopt;
    return c;
}

std::string EncodeAdView(const std::string& view) {
    return json{{"view", view}}.dump();
}

std::optional<std::string> DecodeAdView(std::string_view text) {
    auto j = Object(text);
    if (!j) return std::nullopt;
    // An empty view id is still a string and is returned as such; only a missing or non-string one
    // gives nothing.
    return String(*j, "view");
}

std::string EncodeAdFinished(bool rewarded) {
    return json{{"rewarded", rewarded}}.dump();
}

std::optional<bool> DecodeAdFinished(std::string_view text) {
    auto j = Object(text);
    if (!j) return std::nullopt;
    auto it = j->find("rewarded");
    // Only a JSON true or false counts; 1 or "true" gives nothing. An empty result means an
    // unreadable answer, while a held false means no reward, so callers must look inside the
    // optional and not just test it.
    if (it == j->end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::string EncodeAdError(std::string_view code, std::string_view message) {
    return json{{"error", code}, {"message", message}}.dump();
}

std::string DecodeAdErrorCode(std::string_view text) {
    auto j = Object(text);
    if (!j) return {};
    // An empty code covers text that is not JSON, a missing error field and one that is not a
    // string; the caller cannot tell these apart. The message is not read.
    return String(*j, "error").value_or("");
}

}  // namespace tumbora::protocol
