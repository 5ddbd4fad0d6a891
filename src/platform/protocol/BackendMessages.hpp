#pragma once
// The back-end service's requests and responses, shared by the core that answers them and the
// client that sends them. BackendJson.hpp gives their wire form.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tumbora::protocol {

// Error names are stable: games log them and back off on TooManyRequests.
enum class BackendErrorCode {
    MalformedRequest,   // the body is not a well-formed request
    MalformedResponse,  // the client could not read the service's answer
    InvalidParams,      // a field is missing, too long or out of range
    NotAuthenticated,   // no session ticket, or a forged or expired one
    AccountNotFound,
    InvalidEmailOrPassword,  // wrong password and unknown address alike
    EmailAddressNotAvailable,
    InvalidEmailAddress,
    InvalidPassword,
    InvalidDisplayName,
    NameNotAvailable,
    InvalidTitleId,
    TooManyRequests,
    DataTooLarge,
    InvalidSocialToken,
    SocialLoginUnavailable,
    LinkedAccountAlreadyClaimed,  // the social account belongs to another player
    AccountAlreadyLinked,         // this player is linked to another social account
    UsersAlreadyFriends,
    NotFriends,
    TooManyFriends,
    InvalidRecoveryCode,
    InvalidApplicationId,
    PermissionDenied,  // realtime database: outside the caller's own node
    InvalidPath,
    InvalidJson,
    StorageFailure,
};

std::string_view BackendErrorName(BackendErrorCode code);
std::string_view BackendErrorMessage(BackendErrorCode code);
std::optional<BackendErrorCode> BackendErrorFromName(std::string_view name);

struct BackendError {
    BackendErrorCode code = BackendErrorCode::InvalidParams;
    std::string message;            // human text; the code's default message when left empty
    std::int64_t retryAfterMs = 0;  // set with TooManyRequests
};

BackendError MakeBackendError(BackendErrorCode code, std::string message = {},
                              std::int64_t retryAfterMs = 0);

// A value or an error.
template <class T>
class BackendResult {
  public:
    BackendResult(T value) : state_(std::move(value)) {}             // NOLINT: implicit by design
    BackendResult(BackendError error) : state_(std::move(error)) {}  // NOLINT
    BackendResult(BackendErrorCode code) : state_(MakeBackendError(code)) {}  // NOLINT

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<T>(state_); }
    T& value() { return std::get<T>(state_); }
    const BackendError& error() const { return std::get<BackendError>(state_); }

  private:
    std::variant<T, BackendError> state_;
};

struct Empty {
    bool operator==(const Empty&) const = default;
};

enum class UserDataPermission { Public, Private };

// --- Wire limits shared by both sides ---
inline constexpr std::size_t kMaxBackendBodyBytes = 64 * 1024;
inline constexpr std::size_t kPlayerIdLength = 16;
inline constexpr std::size_t kMaxCustomIdBytes = 100;
inline constexpr std::size_t kMaxEmailBytes = 254;
inline constexpr std::size_t kMinPasswordChars = 6;
inline constexpr std::size_t kMaxPasswordBytes = 100;
inline constexpr std::size_t kMaxDisplayNameChars = 25;
inline constexpr std::size_t kMaxTitleIdBytes = 32;
inline constexpr std::size_t kMaxAccessTokenBytes = 2048;
inline constexpr std::size_t kMaxUserDataKeysPerUpdate = 10;

// True for 16 upper-case hexadecimal characters.
bool IsPlayerId(std::string_view text);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view text);
// Valid UTF-8 without control characters: ids, keys and names.
bool IsCleanText(std::string_view text);

// --- Logins and accounts ---
struct LoginResult {
    std::string playerId;
    std::string sessionTicket;
    bool newlyCreated = false;
    bool operator==(const LoginResult&) const = default;
};

struct LoginWithCustomIdRequest {
    std::string titleId;
    std::string customId;
    bool createAccount = false;
    bool operator==(const LoginWithCustomIdRequest&) const = default;
};

struct LoginWithEmailAddressRequest {
    std::string titleId;
    std::string email;
    std::string password;
    bool operator==(const LoginWithEmailAddressRequest&) const = default;
};

struct RegisterUserRequest {
    std::string titleId;
    std::string email;
    std::string password;
    std::string displayName;  // optional
    bool operator==(const RegisterUserRequest&) const = default;
};

struct LoginWithSocialRequest {
    std::string titleId;
    std::string accessToken;
    bool createAccount = false;
    bool operator==(const LoginWithSocialRequest&) const = default;
};

struct LinkSocialAccountRequest {
    std::string accessToken;
    bool forceLink = false;
    bool operator==(const LinkSocialAccountRequest&) const = default;
};

struct SendAccountRecoveryEmailRequest {
    std::string titleId;
    std::string email;
    bool operator==(const SendAccountRecoveryEmailRequest&) const = default;
};

// Sets a new password with the code of a recovery mail.
struct ResetPasswordRequest {
    std::string email;
    std::string recoveryCode;
    std::string password;
    bool operator==(const ResetPasswordRequest&) const = default;
};

struct UpdateUserTitleDisplayNameRequest {
    std::string displayName;
    bool operator==(const UpdateUserTitleDisplayNameRequest&) const = default;
};
struct UpdateUserTitleDisplayNameResult {
    std::string displayName;
    bool operator==(const UpdateUserTitleDisplayNameResult&) const = default;
};

// --- User data ---
struct UserDataRecord {
    std::string value;
    UserDataPermission permission = UserDataPermission::Public;
    bool operator==(const UserDataRecord&) const = default;
};

struct GetUserDataRequest {
    std::string playerId;           // empty: the caller's own record (private keys included)
    std::vector<std::string> keys;  // empty: every key
    bool operator==(const GetUserDataRequest&) const = default;
};
struct GetUserDataResult {
    std::map<std::string, UserDataRecord> data;
    bool operator==(const GetUserDataResult&) const = default;
};

struct UpdateUserDataRequest {
    std::map<std::string, std::string> data;
    UserDataPermission permission = UserDataPermission::Public;
    bool operator==(const UpdateUserDataRequest&) const = default;
};

// --- Friends ---
struct AddFriendRequest {
    std::string friendPlayerId;
    bool operator==(const AddFriendRequest&) const = default;
};
struct RemoveFriendRequest {
    std::string friendPlayerId;
    bool operator==(const RemoveFriendRequest&) const = default;
};
struct GetFriendsListRequest {
    bool includeSocialFriends = false;
    bool operator==(const GetFriendsListRequest&) const = default;
};
struct FriendInfo {
    std::string playerId;
    std::string titleDisplayName;
    std::string socialUserId;  // set for a friend found through the social network
    bool operator==(const FriendInfo&) const = default;
};
struct GetFriendsListResult {
    std::vector<FriendInfo> friends;
    bool operator==(const GetFriendsListResult&) const = default;
};

// --- Realtime tokens (rooms and chat) ---
struct GetRealtimeTokenRequest {
    std::string applicationId;
    bool operator==(const GetRealtimeTokenRequest&) const = default;
};
struct GetRealtimeTokenResult {
    std::string token;
    bool operator==(const GetRealtimeTokenResult&) const = default;
};

// The operations: endpoint name, result type and whether a session ticket is needed.
template <class Request>
struct BackendOperation;

#define TUMBORA_BACKEND_OPERATION(Request, Result, Name, Ticket) \
    template <>                                                  \
    struct BackendOperation<Request> {                           \
        using ResultType = Result;                               \
        static constexpr std::string_view name = Name;           \
        static constexpr bool needsTicket = Ticket;              \
    };

TUMBORA_BACKEND_OPERATION(LoginWithCustomIdRequest, LoginResult, "LoginWithCustomID", false)
TUMBORA_BACKEND_OPERATION(LoginWithEmailAddressRequest, LoginResult, "LoginWithEmailAddress", false)
TUMBORA_BACKEND_OPERATION(RegisterUserRequest, LoginResult, "RegisterUser", false)
TUMBORA_BACKEND_OPERATION(LoginWithSocialRequest, LoginResult, "LoginWithSocial", false)
TUMBORA_BACKEND_OPERATION(LinkSocialAccountRequest, Empty, "LinkSocialAccount", true)
TUMBORA_BACKEND_OPERATION(SendAccountRecoveryEmailRequest, Empty, "SendAccountRecoveryEmail", false)
TUMBORA_BACKEND_OPERATION(ResetPasswordRequest, Empty, "ResetPassword", false)
TUMBORA_BACKEND_OPERATION(UpdateUserTitleDisplayNameRequest, UpdateUserTitleDisplayNameResult,
                          "UpdateUserTitleDisplayName", true)
TUMBORA_BACKEND_OPERATION(GetUserDataRequest, GetUserDataResult, "GetUserData", true)
TUMBORA_BACKEND_OPERATION(UpdateUserDataRequest, Empty, "UpdateUserData", true)
TUMBORA_BACKEND_OPERATION(AddFriendRequest, Empty, "AddFriend", true)
TUMBORA_BACKEND_OPERATION(RemoveFriendRequest, Empty, "RemoveFriend", true)
TUMBORA_BACKEND_OPERATION(GetFriendsListRequest, GetFriendsListResult, "GetFriendsList", true)
TUMBORA_BACKEND_OPERATION(GetRealtimeTokenRequest, GetRealtimeTokenResult, "GetRealtimeToken", true)

#undef TUMBORA_BACKEND_OPERATION

template <class Request>
using BackendResultOf = BackendResult<typename BackendOperation<Request>::ResultType>;

// The path of every endpoint is kBackendPathPrefix + operation name; requests are POSTed.
inline constexpr std::string_view kBackendPathPrefix = "/Client/";
// The session ticket travels in this header.
inline constexpr std::string_view kSessionTicketHeader = "X-Authorization";

}  // namespace tumbora::protocol
