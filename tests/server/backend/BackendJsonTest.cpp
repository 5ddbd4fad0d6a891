/*
 * Checks the JSON form of back-end messages in both directions, without a core or a store. Two
 * templates encode a sample, decode the text and compare the outcome with the sample, and the
 * first test runs them over tuples of requests and results. The other tests feed hand-written
 * bodies to the decoders, then check error codes, message text, HTTP statuses and error names.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "platform/protocol/BackendJson.hpp"

namespace tumbora::protocol {
namespace {

// Request needs an equality operator and a BackendOperation specialization, whose name labels a
// failure. A failed ASSERT returns from this helper only, so the remaining samples are still
// tried.
template <class Request>
void ExpectRequestRoundTrip(const Request& sample) {
    const auto decoded = DecodeBackendRequest<Request>(EncodeBackendRequest(sample));
    ASSERT_TRUE(decoded) << BackendOperation<Request>::name << ": " << decoded.error().message;
    EXPECT_EQ(decoded.value(), sample) << BackendOperation<Request>::name;
}

template <class Result>
void ExpectResultRoundTrip(const Result& sample) {
    // A response carries either data or an error, so the sample is first wrapped as a successful
    // BackendResult.
    const auto decoded =
        DecodeBackendResponse<Result>(EncodeBackendResponse(BackendResult<Result>(sample)));
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded.value(), sample);
}

// The samples include text that encoders tend to damage: non-ASCII letters, embedded quotes,
// semicolons and empty strings.
TEST(BackendJson, EveryRequestAndResultSurvivesARoundTrip) {
    const auto requests = std::make_tuple(
        LoginWithCustomIdRequest{"T1", "6f1c-ünï", true},
        LoginWithEmailAddressRequest{"T1", "a@b.org", "pw \"q\""},
        RegisterUserRequest{"T1", "a@b.org", "secret1", "Ana"},
        LoginWithSocialRequest{"T1", "tok", true}, LinkSocialAccountRequest{"tok", true},
        SendAccountRecoveryEmailRequest{"T1", "a@b.org"},
        ResetPasswordRequest{"a@b.org", "CODE", "newpass"},
        UpdateUserTitleDisplayNameRequest{"Ana"},
        GetUserDataRequest{"0123456789ABCDEF", {"Coins", "Chats"}},
        UpdateUserDataRequest{{{"Chats", ";'0';'3'"}, {"Emoji", ""}}, UserDataPermission::Private},
        AddFriendRequest{"0123456789ABCDEF"}, RemoveFriendRequest{"0123456789ABCDEF"},
        GetFriendsListRequest{true}, GetRealtimeTokenRequest{"app"});
    // The samples have different types, so a fold over the tuple stands in for a loop. A new
    // request type is covered only once a sample of it is added above.
    std::apply([](const auto&... r) { (ExpectRequestRoundTrip(r), ...); }, requests);

    const auto results = std::make_tuple(
        Empty{}, LoginResult{"0123456789ABCDEF", "ticket", true},
        UpdateUserTitleDisplayNameResult{"Ana"},
        GetUserDataResult{{{"Coins", {"5000", UserDataPermission::Public}},
                           {"S", {"x", UserDataPermission::Private}}}},
        GetFriendsListResult{{{"0123456789ABCDEF", "Ana", ""}, {"FEDCBA9876543210", "", "fb-1"}}},
        GetRealtimeTokenResult{"token"});
    std::apply([](const auto&... r) { (ExpectResultRoundTrip(r), ...); }, results);
}

TEST(BackendJson, MalformedRequestsGetErrorsNamingTheProblem) {
    // mention is a fragment the error message must contain, so the rest of the wording may change
    // freely.
    struct Case {
        std::string body;
        BackendErrorCode code;
        const char* mention;
    };
    // The byte 0xff never occurs in valid UTF-8, so that body fails as JSON. Nine arrays inside
    // the outer object make ten levels of nesting. The last body passes the size limit by the 16
    // bytes of JSON around its kMaxBackendBodyBytes letters.
    const std::vector<Case> cases = {
        {"", BackendErrorCode::MalformedRequest, "not valid JSON"},
        {"{\"CustomId\": ", BackendErrorCode::MalformedRequest, "not valid JSON"},
        {"[]", BackendErrorCode::MalformedRequest, "JSON object"},
        {"{\"CustomId\": 5}", BackendErrorCode::MalformedRequest, "CustomId must be a string"},
        {"{\"CreateAccount\": \"yes\"}", BackendErrorCode::MalformedRequest,
         "CreateAccount must be true or false"},
        {"{\"CustomId\": \"\xff\"}", BackendErrorCode::MalformedRequest, "not valid JSON"},
        {"{\"a\":" + std::string(9, '[') + std::string(9, ']') + "}",
         BackendErrorCode::MalformedRequest, "nested"},
        {"{\"CustomId\": \"" + std::string(kMaxBackendBodyBytes, 'x') + "\"}",
         BackendErrorCode::DataTooLarge, "64 KiB"},
    };
    for (const auto& c : cases) {
        const auto r = DecodeBackendRequest<LoginWithCustomIdRequest>(c.body);
        // Only the first 40 characters are printed, which keeps the oversized body out of the test
        // log.
        ASSERT_FALSE(r) << c.body.substr(0, 40);
        EXPECT_EQ(r.error().code, c.code) << c.body.substr(0, 40);
        EXPECT_NE(r.error().message.find(c.mention), std::string::npos) << r.error().message;
    }
    const auto map = DecodeBackendRequest<UpdateUserDataRequest>("{\"Data\": {\"Coins\": 5}}");
    ASSERT_FALSE(map);
    // An error inside a map names the whole path, field and key, not just the key.
    EXPECT_NE(map.error().message.find("Data.Coins must be a string"), std::string::npos)
        << map.error().message;
    const auto permission =
        DecodeBackendRequest<UpdateUserDataRequest>("{\"Permission\": \"Friends\"}");
    ASSERT_FALSE(permission);
    EXPECT_NE(permission.error().message.find("Permission"), std::string::npos);

    // Brackets inside strings are text, not nesting; unknown fields are ignored.
    const auto fine = DecodeBackendRequest<LoginWithCustomIdRequest>(
        "{\"CustomId\": \"[[[[[[[[[[[[\\\"{{{{\", \"Future\": {\"x\": 1}}");
    ASSERT_TRUE(fine) << fine.error().message;
    // The escaped quote matters here: a depth check that took it for the end of the string would
    // count the braces after it as nesting.
    EXPECT_EQ(fine.value().customId, "[[[[[[[[[[[[\"{{{{");
}

TEST(BackendJson, ErrorsTravelWithNameMessageAndRetryTime) {
    const BackendResult<Empty> limited(
        MakeBackendError(BackendErrorCode::TooManyRequests, "slow down", 1500));
    const auto decoded = DecodeBackendResponse<Empty>(EncodeBackendResponse(limited));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().code, BackendErrorCode::TooManyRequests);
    EXPECT_EQ(decoded.error().message, "slow down");
    EXPECT_EQ(decoded.error().retryAfterMs, 1500);

    // In order: neither data nor error, an unknown error name, an error that is not an object, a
    // wrong type deep inside the data, and data that is not an object. Each must give
    // MalformedResponse instead of an empty success.
    for (const char* body : {"{}", "{\"error\": {\"name\": \"NoSuchError\"}}", "{\"error\": \"x\"}",
                             "{\"data\": {\"Friends\": [{\"PlayerId\": 3}]}}", "{\"data\": []}"}) {
        const auto r = DecodeBackendResponse<GetFriendsListResult>(body);
        ASSERT_FALSE(r) << body;
        EXPECT_EQ(r.error().code, BackendErrorCode::MalformedResponse) << body;
    }
    // For lists the path also holds the index, so the first friend's bad id is reported under
    // Friends[0].
    EXPECT_NE(DecodeBackendResponse<GetFriendsListResult>(
                  "{\"data\": {\"Friends\": [{\"PlayerId\": 3}]}}")
                  .error()
                  .message.find("data.Friends[0].PlayerId"),
              std::string::npos);
}

TEST(BackendJson, ErrorsMapToHttpStatuses) {
    const std::pair<BackendErrorCode, int> cases[] = {
        {BackendErrorCode::InvalidParams, 400},
        {BackendErrorCode::NotAuthenticated, 401},
        {BackendErrorCode::PermissionDenied, 403},
        {BackendErrorCode::AccountNotFound, 404},
        {BackendErrorCode::EmailAddressNotAvailable, 409},
        {BackendErrorCode::DataTooLarge, 413},
        {BackendErrorCode::TooManyRequests, 429},
        {BackendErrorCode::StorageFailure, 503},
    };
    for (const auto& [code, status] : cases)
        EXPECT_EQ(BackendHttpStatus(code), status) << BackendErrorName(code);
    // Every code has a name that reads back to it.
    for (int i = 0; i <= static_cast<int>(BackendErrorCode::StorageFailure); ++i) {
        // The loop casts each integer from 0 up to StorageFailure, so it relies on the codes being
        // numbered without gaps and on StorageFailure staying last. A code added after it would
        // not be checked.
        const auto code = static_cast<BackendErrorCode>(i);
        EXPECT_EQ(BackendErrorFromName(BackendErrorName(code)), code) << i;
    }
}

}  // namespace
}  // namespace tumbora::protocol
