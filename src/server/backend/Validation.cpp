/*
 * Checks and normalizes what clients type, and makes the random ids, codes and digests the backend
 * stores. Names and addresses are reduced to one comparable form, so that different spellings meet
 * in the same lookup. The functions keep no state of their own.
 */
#include "server/backend/Validation.hpp"

#include <sodium.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <array>
#include <cctype>
#include <stdexcept>

#include "platform/protocol/BackendMessages.hpp"

namespace tumbora::server {

using protocol::IsCleanText;

namespace {

bool IsLocalChar(char c) {
    if (std::isalnum(static_cast<unsigned char>(c))) return true;
    static constexpr std::string_view kSpecial = "!#$%&'*+/=?^_`{|}~-.";
    return kSpecial.find(c) != std::string_view::npos;
}

// The empty-label test also catches doubled, leading and trailing dots, because NormalizeEmail
// cuts the domain at each dot.
bool IsDomainLabel(std::string_view label) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
        return false;
    for (char c : label) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    return true;
}

// The high half of each byte comes first, so the byte 0x4F becomes "4F", or "4f" in lower case.
std::string ToHex(const unsigned char* bytes, std::size_t size, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

}  // namespace

// Counts the bytes that do not continue a character: "é" is C3 A9 and counts as 1. Stray
// continuation bytes count as nothing, so the result means something only for valid UTF-8, which
// callers check separately.
std::size_t CountCharacters(std::string_view utf8) {
    std::size_t count = 0;
    for (char ch : utf8) {
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++count;
    }
    return count;
}

// A character that shows nothing, or shows another's: controls, format characters (zero-width
// space and joiners, direction marks), other default-ignorable ones (variation selectors, the
// Hangul filler), line and paragraph separators, and unassigned or private-use code points.
static bool IsInvisible(UChar32 c) {
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_UNASSIGNED:
        case U_PRIVATE_USE_CHAR:
        case U_SURROGATE:
            return true;
        default:
            break;
    }
    // By category, variation selectors are marks and the Hangul filler is a letter, so the switch
    // lets them through and this property catches them.
    return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// NFKC case folding makes full-width and upper-case forms alike: both "ＡＮＮＡ" and "Anna" give
// "anna". An empty result stands for text that could not be folded as well as for an empty name.
std::string DisplayNameKey(std::string_view name) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* fold = icu::Normalizer2::getNFKCCasefoldInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU has no NFKC_Casefold data");
    const auto text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
    if (text.isBogus()) return {};
    const icu::UnicodeString folded = fold->normalize(text, status);
    if (U_FAILURE(status)) return {};
    std::string key;
    folded.toUTF8String(key);
    return key;
}

std::string AsciiUpper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Folding turns full-width letters and digits into ASCII, but also into lower case. The
// upper-casing has to follow, since a player id is written in capitals.
bool IsPlayerIdShaped(std::string_view name) {
    return protocol::IsPlayerId(AsciiUpper(DisplayNameKey(name)));
}

bool IsValidDisplayName(std::string_view name) {
    const auto characters = CountCharacters(name);
    if (!IsCleanText(name) || characters < 1 || characters > protocol::kMaxDisplayNameChars)
        return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    // U8_NEXT moves i past the character it reads, so the loop has no step of its own. It sets c
    // below zero for malformed bytes.
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || IsInvisible(c)) return false;
    }
    return true;
}

// Despite its name, kMaxPasswordBytes limits characters here. The byte limit is four times that,
// since a UTF-8 character takes at most four bytes.
bool IsValidPassword(std::string_view password) {
    const auto characters = CountCharacters(password);
    return protocol::IsValidUtf8(password) && characters >= protocol::kMinPasswordChars &&
           characters <= protocol::kMaxPasswordBytes &&
           password.size() <= 4 * protocol::kMaxPasswordBytes;
}

std::optional<std::string> NormalizeEmail(std::string_view email) {
    if (email.size() > protocol::kMaxEmailBytes) return std::nullopt;
    const auto at = email.find('@');
    if (at == std::string_view::npos || email.find('@', at + 1) != std::string_view::npos)
        return std::nullopt;
    const std::string_view local = email.substr(0, at);
    const std::string_view domain = email.substr(at + 1);
    if (local.empty() || local.size() > 64 || local.front() == '.' || local.back() == '.' ||
        local.find("..") != std::string_view::npos) {
        return std::nullopt;
    }
    for (char c : local) {
        if (!IsLocalChar(c)) return std::nullopt;
    }
    std::size_t labels = 0;
    // Takes one label per round: "mail.example.com" gives three, while "example.com." ends in an
    // empty fourth round's worth of text and is refused.
    for (std::size_t start = 0;;) {
        const auto dot = domain.find('.', start);
        const auto label = domain.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!IsDomainLabel(label)) return std::nullopt;
        ++labels;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // A bare host such as "localhost" has one label and is refused.
    if (labels < 2) return std::nullopt;
    std::string normal(email);
    for (char& c : normal)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return normal;
}

// Each random byte gives two digits, hence half the id's length in bytes. Nothing here checks that
// the id is unused; the callers do that in their write.
std::string NewPlayerId() {
    std::array<unsigned char, protocol::kPlayerIdLength / 2> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    return ToHex(bytes.data(), bytes.size(), true);
}

// I, O, 0 and 1 are left out because they are easily misread. Twelve symbols out of 32 carry 5
// bits each, 60 bits in all.
std::string NewRecoveryCode() {
    static constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";  // 32 symbols
    std::string code(12, ' ');
    for (char& c : code)
        c = kAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kAlphabet.size()))];
    return code;
}

// The hash has no key or salt, so the same code always gives the same digest and the two can be
// compared. Its 32 bytes become 64 lower-case digits.
std::string DigestRecoveryCode(std::string_view code) {
    std::array<unsigned char, crypto_generichash_BYTES> digest{};
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(code.data()), code.size(), nullptr,
                       0);
    return ToHex(digest.data(), digest.size(), false);
}

}  // namespace tumbora::server
