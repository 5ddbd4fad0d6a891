#pragma once
// Checks of the back-end's inputs and the identifiers it makes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tumbora::server {

// Characters (code points) of valid UTF-8 text.
std::size_t CountCharacters(std::string_view utf8);

// A title display name: clean text of 1 to 25 characters.
bool IsValidDisplayName(std::string_view name);
// What display names are compared by: the name after NFKC normalisation with case folding
// (ICU's NFKC_Casefold), so case variants and compatibility forms ("ＡＮＡ", "Ana", "ana") are
// one name. "" for text that is not valid UTF-8.
std::string DisplayNameKey(std::string_view name);
// The text with its ASCII letters in upper case; and whether it is a player id in some case
// (a name the game keeps for the player of that id).
std::string AsciiUpper(std::string_view text);
bool IsPlayerIdShaped(std::string_view name);
// A password: valid UTF-8 of 6 to 100 characters.
bool IsValidPassword(std::string_view password);

// The address in lower case when it is a plausible e-mail address: a local part of 1 to 64
// characters from the usual set (no leading, trailing or doubled dots), '@', and a domain of
// dot-separated labels of letters, digits and inner hyphens, 254 characters in all at most.
std::optional<std::string> NormalizeEmail(std::string_view email);

// A fresh player id: 16 upper-case hexadecimal characters from the system's random source.
std::string NewPlayerId();
// A recovery code of 12 characters from an alphabet without look-alike letters.
std::string NewRecoveryCode();
// The code's digest, as kept in the store (the code itself only travels in the mail).
std::string DigestRecoveryCode(std::string_view code);

}  // namespace tumbora::server
