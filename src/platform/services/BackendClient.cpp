/*
 * Works out the pause between retries and gives the optional back-end calls their default bodies.
 * Each default drops its arguments and success callback and passes its own name and the error
 * callback to NotSupported, which posts the error to the current application's inbox. A concrete
 * client overrides the calls it offers; reading and writing user data have no default and must be
 * implemented.
 */
#include "platform/services/BackendClient.hpp"

#include <algorithm>
#include <cmath>

#include "platform/engine/Application.hpp"

namespace tumbora::services {

// Failures 1 to 5 give 0.5, 1, 2, 4 and 5 seconds, the last cut down from 8. The service's
// back-off is not capped: 8000 ms gives 8 seconds.
double RetryPauseSeconds(int failures, std::int64_t retryAfterMs) {
    // A count of 0 or less is treated as the first failure. The upper bound keeps the exponent
    // small and changes no result, since the cap is reached long before 16 doublings.
    const int steps = std::clamp(failures - 1, 0, 16);
    const double delay = std::min(kMaxRetrySeconds, kFirstRetrySeconds * std::ldexp(1.0, steps));
    return std::max(delay, retryAfterMs / 1000.0);
}

namespace {

// The answer of an operation this client does not offer: an error, through the inbox like
// every answer.
void NotSupported(const char* operation, const BackendClient::ErrorCallback& onError) {
    // The callback is copied because the caller's is gone when the posted work runs, and it must
    // hold a function. Only the pointer to `operation` is kept, so pass a string literal.
    engine::Application::Current().Post([onError, operation] {
        onError(BackendError{"NotSupported",
                             std::string("this back-end client does not offer ") + operation});
    });
}

}  // namespace

void BackendClient::LoginWithCustomID(const std::string&, bool, LoginCallback,
                                      ErrorCallback onError) {
    NotSupported("LoginWithCustomID", onError);
}
void BackendClient::LoginWithEmailAddress(const std::string&, const std::string&, LoginCallback,
                                          ErrorCallback onError) {
    NotSupported("LoginWithEmailAddress", onError);
}
void BackendClient::RegisterUser(const std::string&, const std::string&, LoginCallback,
                                 ErrorCallback onError) {
    NotSupported("RegisterUser", onError);
}
void BackendClient::LoginWithSocialToken(const std::string&, bool, LoginCallback,
                                         ErrorCallback onError) {
    NotSupported("LoginWithSocialToken", onError);
}
// No session is looked for first, so this fails with "NotSupported" even when nobody is logged in.
void BackendClient::LinkSocialAccount(const std::string&, bool, DoneCallback,
                                      ErrorCallback onError) {
    NotSupported("LinkSocialAccount", onError);
}
void BackendClient::SendAccountRecoveryEmail(const std::string&, DoneCallback,
                                             ErrorCallback onError) {
    NotSupported("SendAccountRecoveryEmail", onError);
}
void BackendClient::ResetPassword(const std::string&, const std::string&, const std::string&,
                                  DoneCallback, ErrorCallback onError) {
    NotSupported("ResetPassword", onError);
}
void BackendClient::UpdateUserTitleDisplayName(const std::string&,
                                               std::function<void(const std::string&)>,
                                               ErrorCallback onError) {
    NotSupported("UpdateUserTitleDisplayName", onError);
}
void BackendClient::GetFriendsList(bool, std::function<void(const std::vector<FriendInfo>&)>,
                                   ErrorCallback onError) {
    NotSupported("GetFriendsList", onError);
}
void BackendClient::AddFriend(const std::string&, DoneCallback, ErrorCallback onError) {
    NotSupported("AddFriend", onError);
}
void BackendClient::RemoveFriend(const std::string&, DoneCallback, ErrorCallback onError) {
    NotSupported("RemoveFriend", onError);
}
// The token callback is dropped without running; the caller hears only through onError, later and
// not inside this call.
void BackendClient::GetRealtimeToken(const std::string&, std::function<void(const std::string&)>,
                                     ErrorCallback onError) {
    NotSupported("GetRealtimeToken", onError);
}

}  // namespace tumbora::services
