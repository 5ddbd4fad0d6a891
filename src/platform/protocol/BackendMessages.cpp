/*
 * Holds the error table of the back-end protocol and the text checks that go with its messages.
 * Name, default message and reverse lookup all read the one table kErrors, so a code and its wire
 * name stay paired in both directions. MakeBackendError draws on it to fill in a missing message.
 * IsValidUtf8 is the base check, on which IsCleanText builds by also refusing control bytes. The
 * functions keep no changing state, so the order of calls does not matter.
 */
#include "platform/protocol/BackendMessages.hpp"

#include <array>

namespace tumbora::protocol {
namespace {

// The views point at string literals, so the lookups can hand them out without copying and they
// stay valid for the whole run.
struct ErrorText {
    BackendErrorCode code;
    std::string_view name;
    std::string_view message;
};

// The array size is deduced from the rows. Each enumerator needs one: without it the code is sent
// as "Unknown", which the receiving side cannot map back and reports as MalformedResponse. The
// name column is the wire form, so changing an entry breaks peers that know the old one.
constexpr std::array kErrors = {
    ErrorText{BackendErrorCode::MalformedRequest, "MalformedRequest",
              "The request is not well-formed"},
    ErrorText{BackendErrorCode::MalformedResponse, "MalformedResponse",
              "The service's answer is not well-formed"},
    ErrorText{BackendErrorCode::InvalidParams, "InvalidParams", "Invalid input parameters"},
    ErrorText{BackendErrorCode::NotAuthenticated, "NotAuthenticated",
              "The session ticket is missing, expired or invalid"},
    ErrorText{BackendErrorCode::AccountNotFound, "AccountNotFound", "Account not found"},
    ErrorText{BackendErrorCode::InvalidEmailOrPassword, "InvalidEmailOrPassword",
              "Invalid email address or password"},
    ErrorText{BackendErrorCode::EmailAddressNotAvailable, "EmailAddressNotAvailable",
              "Email address not available"},
    ErrorText{BackendErrorCode::InvalidEmailAddress, "InvalidEmailAddress",
              "Invalid email address"},
    ErrorText{BackendErrorCode::InvalidPassword, "InvalidPassword",
              "The password must have 6 to 100 characters"},
    ErrorText{BackendErrorCode::InvalidDisplayName, "InvalidDisplayName",
              "The display name must have 1 to 25 characters"},
    ErrorText{BackendErrorCode::NameNotAvailable, "NameNotAvailable", "Name not available"},
    ErrorText{BackendErrorCode::InvalidTitleId, "InvalidTitleId", "Unknown title"},
    ErrorText{BackendErrorCode::TooManyRequests, "TooManyRequests",
              "Too many requests; retry later"},
    ErrorText{BackendErrorCode::DataTooLarge, "DataTooLarge", "The data is too large"},
    ErrorText{BackendErrorCode::InvalidSocialToken, "InvalidSocialToken",
              "The social network did not accept the access token"},
    ErrorText{BackendErrorCode::SocialLoginUnavailable, "SocialLoginUnavailable",
              "Social network login is not available"},
    ErrorText{BackendErrorCode::LinkedAccountAlreadyClaimed, "LinkedAccountAlreadyClaimed",
              "The social account is linked to another player"},
    ErrorText{BackendErrorCode::AccountAlreadyLinked, "AccountAlreadyLinked",
              "The player is already linked to another social account"},
    ErrorText{BackendErrorCode::UsersAlreadyFriends, "UsersAlreadyFriends",
              "The players are already friends"},
    ErrorText{BackendErrorCode::NotFriends, "NotFriends", "The players are not friends"},
    ErrorText{BackendErrorCode::TooManyFriends, "TooManyFriends", "The friend list is full"},
    ErrorText{BackendErrorCode::InvalidRecoveryCode, "InvalidRecoveryCode",
              "The recovery code is wrong or has expired"},
    ErrorText{BackendErrorCode::InvalidApplicationId, "InvalidApplicationId",
              "Unknown application id"},
    ErrorText{BackendErrorCode::PermissionDenied, "PermissionDenied", "Permission denied"},
    ErrorText{BackendErrorCode::InvalidPath, "InvalidPath", "Invalid database path"},
    ErrorText{BackendErrorCode::InvalidJson, "InvalidJson", "The body is not valid JSON"},
    ErrorText{BackendErrorCode::StorageFailure, "StorageFailure",
              "The service could not store the data; retry later"},
};

// The pointer leads into the static table and stays valid; null means that the code has no row.
const ErrorText* Find(BackendErrorCode code) {
    for (const auto& e : kErrors) {
        if (e.code == code) return &e;
    }
    return nullptr;
}

}  // namespace

std::string_view BackendErrorName(BackendErrorCode code) {
    const auto* e = Find(code);
    return e ? e->name : "Unknown";
}

std::string_view BackendErrorMessage(BackendErrorCode code) {
    const auto* e = Find(code);
    return e ? e->message : "Unknown error";
}

// The comparison is exact and case-sensitive. "Unknown" has no row, so the fallback of
// BackendErrorName does not convert back to a code.
std::optional<BackendErrorCode> BackendErrorFromName(std::string_view name) {
    for (const auto& e : kErrors) {
        if (e.name == name) return e.code;
    }
    return std::nullopt;
}

BackendError MakeBackendError(BackendErrorCode code, std::string message,
                              std::int64_t retryAfterMs) {
    if (message.empty()) message = std::string(BackendErrorMessage(code));
    return BackendError{code, std::move(message), retryAfterMs};
}

bool IsPlayerId(std::string_view text) {
    if (text.size() != kPlayerIdLength) return false;
    for (char c : text) {
        // Lower-case a to f are refused, so an id has a single spelling and can be compared as
        // plain text.
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// Decodes each sequence to its code point, since the byte patterns alone do not reveal overlong
// forms or surrogates. For the bytes C3 A9, the lead gives length 2 and cp 3; the next byte adds
// 0x29, making (3 << 6) | 0x29 = 0xE9. Empty text is valid.
bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            cp = c & 0x07;
        } else {
            // Reached by a continuation byte with no lead before it, such as 0x80, and by 0xF8 and
            // above.
            return false;
        }
        // Must come before the loop below: a sequence cut off by the end of the text would
        // otherwise be read past its end.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr char32_t kMinForLength[] = {0, 0, 0x80, 0x800, 0x10000};
        // The table is indexed by sequence length; entries 0 and 1 are fillers. C0 80 decodes to
        // 0, below 0x80, and is refused as overlong; ED A0 80 decodes to 0xD800, a surrogate; F5
        // 80 80 80 gives 0x140000, past the upper limit.
        if (cp < kMinForLength[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

bool IsCleanText(std::string_view text) {
    if (!IsValidUtf8(text)) return false;
    for (char ch : text) {
        // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20
        // without this cast, so accented letters would be refused.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

}  // namespace tumbora::protocol
