/*
 * Turns each back-end operation into a POSTed request and hands its decoded answer, or an error,
 * to the caller's callbacks. The public methods build a typed request and pass it to Call,
 * directly or through CallLogin and CallDone. Call files the request in pending_ under a fresh
 * number, sends it, and posts the answer to the main thread, where the entry is taken out and one
 * callback runs. Service() takes overdue entries out of the same map, so whichever side removes
 * the entry decides the outcome. A successful login stores the ticket that later requests carry.
 */
#include "platform/clients/BackendServiceClient.hpp"

#include <variant>

#include "platform/protocol/BackendJson.hpp"
#include "platform/transport/RequestTarget.hpp"

namespace tumbora::clients {
namespace {

namespace pb = protocol;

// Replaces the protocol's error code with its name, since the game's error type carries the code
// as text; the message and retry delay pass through unchanged.
services::BackendError ToServiceError(const pb::BackendError& e) {
    return {std::string(pb::BackendErrorName(e.code)), e.message, e.retryAfterMs};
}

// The result, or the error to report: the service's own, or the client's when no answer came.
template <class Result>
std::variant<Result, services::BackendError> Decode(const transport::Response& response) {
    // Status 0 stands for no answer at all, so there is no body to decode. Any other status,
    // including an HTTP error, goes on to the decoder, which finds the service's own error in the
    // body.
    if (response.status == 0) {
        return services::BackendError{
            "ServiceUnavailable",
            response.error.empty() ? "no answer from the back-end" : response.error, 0};
    }
    auto decoded = pb::DecodeBackendResponse<Result>(response.body);
    if (!decoded) return ToServiceError(decoded.error());
    return std::move(decoded.value());
}

}  // namespace

// Only keeps its two collaborators; nothing is sent until an operation is called.
BackendServiceClient::BackendServiceClient(engine::Application& app,
                                           std::shared_ptr<transport::RequestChannel> channel)
    : app_(app), channel_(std::move(channel)) {}

// The request type picks the operation at compile time: its name, its result type and whether it
// needs a ticket. A new operation therefore needs a BackendOperation specialisation before it can
// be passed here.
template <class Request, class OnResult>
void BackendServiceClient::Call(const Request& request, OnResult onResult, ErrorCallback onError) {
    using Operation = pb::BackendOperation<Request>;
    using Result = typename Operation::ResultType;
    std::string path = std::string(pb::kBackendPathPrefix) + std::string(Operation::name);
    // The ticket is read when the call is made, so a later login doesn't change requests already
    // sent. Before the first login the request goes out without one, and the back-end decides what
    // to answer.
    if (Operation::needsTicket && !ticket_.empty()) {
        path = transport::BuildRequestTarget(
            path, {{std::string(transport::kCredentialParameter), ticket_}});
    }
    // Numbers grow by one per call and tie an answer to its entry, so two identical requests in
    // flight stay apart.
    const std::uint64_t call = ++nextCall_;
    const int timeoutMs = Settings().RequestTimeoutMs;
    // The entry is filed before Send so that the answer finds it however soon it comes. The clock
    // counts seconds and the setting milliseconds: 2500 ms asked at 10.0 gives a deadline of 12.5.
    // A setting of zero or less stores -1, and the request then waits without limit.
    pending_.emplace(call, Waiting{timeoutMs > 0 ? app_.clock().Now() + timeoutMs / 1000.0 : -1,
                                   timeoutMs, onError});

    // The channel may answer on any thread; everything after that happens on the main thread.
    auto apply = [this, call, onResult = std::move(onResult)](transport::Response response) {
        auto it = pending_.find(call);
        if (it == pending_.end()) return;  // already failed by the time-out
        // The callback is moved out and the entry erased before any caller code runs, so a
        // callback that starts another call or reads Pending() no longer sees this one.
        ErrorCallback fail = std::move(it->second.onError);
        pending_.erase(it);
        auto result = Decode<Result>(response);
        if (const auto* error = std::get_if<services::BackendError>(&result)) {
            app_.log().debug("backend: {} failed: {}: {}", Operation::name, error->code,
                             error->message);
            return fail(*error);
        }
        onResult(std::get<Result>(result));
    };
    // The answer lambda holds the application and a weak pointer, and leaves the client itself
    // alone until it is on the main thread. The client may be destroyed while a request is in
    // flight; the application must outlive the channel's answers.
    auto& app = app_;
    channel_->Send(
        transport::Request{"POST", std::move(path), pb::EncodeBackendRequest(request), {}},
        [&app, alive = std::weak_ptr<int>(alive_),
         apply = std::move(apply)](transport::Response r) mutable {
            app.Post([alive, apply = std::move(apply), r = std::move(r)]() mutable {
                // Checked on the main thread just before use, because `apply` holds a raw `this`.
                // Once the client is gone the answer is dropped and neither callback runs.
                if (!alive.expired()) apply(std::move(r));
            });
        });
}

void BackendServiceClient::Service() {
    const double now = app_.clock().Now();
    for (auto it = pending_.begin(); it != pending_.end();) {
        // A request fails as soon as the clock reaches its deadline: with 12.5 stored it still
        // waits at 12.4 and fails at 12.5.
        if (it->second.deadline < 0 || now < it->second.deadline) {
            ++it;
            continue;
        }
        // The failure is posted like an ordinary answer, so the caller's code doesn't run inside
        // this loop over pending_. The time-out is copied because the entry is gone by the time
        // the message is built.
        app_.Post([alive = std::weak_ptr<int>(alive_), fail = std::move(it->second.onError),
                   timeoutMs = it->second.timeoutMs] {
            if (!alive.expired())
                fail({"RequestTimeout",
                      "no answer from the back-end within " + std::to_string(timeoutMs) + " ms",
                      0});
        });
        // Erasing now makes a late answer find no entry, and keeps the next Service() from failing
        // the request twice.
        it = pending_.erase(it);
    }
}

// Shared by the logins and by registration. A failed attempt goes straight to onError and leaves
// the ticket and player of an earlier login in place.
template <class Request>
void BackendServiceClient::CallLogin(const Request& request, LoginCallback onSuccess,
                                     ErrorCallback onError) {
    Call(
        request,
        [this, onSuccess = std::move(onSuccess)](const pb::LoginResult& login) {
            // Ticket and player are stored before onSuccess, so the callback can make calls that
            // need the ticket at once.
            ticket_ = login.sessionTicket;
            playFabId_ = login.playerId;
            app_.log().info("backend: logged in as {}{}", login.playerId,
                            login.newlyCreated ? " (new account)" : "");
            onSuccess(services::LoginResult{login.playerId, login.newlyCreated});
        },
        std::move(onError));
}

// For operations whose answer carries no data. The body is still decoded, so an error from the
// service reaches onError.
template <class Request>
void BackendServiceClient::CallDone(const Request& request, DoneCallback onSuccess,
                                    ErrorCallback onError) {
    Call(
        request, [onSuccess = std::move(onSuccess)](const pb::Empty&) { onSuccess(); },
        std::move(onError));
}

void BackendServiceClient::GetUserData(const std::string& playFabId,
                                       std::function<void(const services::UserData&)> onSuccess,
                                       ErrorCallback onError) {
    Call(
        pb::GetUserDataRequest{playFabId, {}},
        [onSuccess = std::move(onSuccess)](const pb::GetUserDataResult& result) {
            services::UserData data;
            // Only the value of each record is passed on; whatever else the record holds stops
            // here.
            for (const auto& [key, record] : result.data)
                data.emplace(key, record.value);
            // The callback gets a reference to a local, so it must copy what it wants to keep. The
            // same holds for the friends list below.
            onSuccess(data);
        },
        std::move(onError));
}

void BackendServiceClient::UpdateUserData(const services::UserDataChanges& data,
                                          services::UserDataPermission permission,
                                          std::function<void()> onSuccess, ErrorCallback onError) {
    pb::UpdateUserDataRequest request;
    for (const auto& [key, value] : data)
        request.data[key] = value;  // a later value wins
    // One permission covers all the keys in the request, and any value other than Public is sent
    // as Private.
    request.permission = permission == services::UserDataPermission::Public
                             ? pb::UserDataPermission::Public
                             : pb::UserDataPermission::Private;
    CallDone(request, std::move(onSuccess), std::move(onError));
}

void BackendServiceClient::LoginWithCustomID(const std::string& customId, bool createAccount,
                                             LoginCallback onSuccess, ErrorCallback onError) {
    CallLogin(pb::LoginWithCustomIdRequest{Settings().TitleId, customId, createAccount},
              std::move(onSuccess), std::move(onError));
}

void BackendServiceClient::LoginWithEmailAddress(const std::string& email,
                                                 const std::string& password,
                                                 LoginCallback onSuccess, ErrorCallback onError) {
    CallLogin(pb::LoginWithEmailAddressRequest{Settings().TitleId, email, password},
              std::move(onSuccess), std::move(onError));
}

// Registration goes through CallLogin, so a new account is logged in at once and needs no separate
// login call.
void BackendServiceClient::RegisterUser(const std::string& email, const std::string& password,
                                        LoginCallback onSuccess, ErrorCallback onError) {
    CallLogin(pb::RegisterUserRequest{Settings().TitleId, email, password, {}},
              std::move(onSuccess), std::move(onError));
}

void BackendServiceClient::LoginWithSocialToken(const std::string& accessToken, bool createAccount,
                                                LoginCallback onSuccess, ErrorCallback onError) {
    CallLogin(pb::LoginWithSocialRequest{Settings().TitleId, accessToken, createAccount},
              std::move(onSuccess), std::move(onError));
}

// Goes through CallDone, so the current ticket and player stay as they are.
void BackendServiceClient::LinkSocialAccount(const std::string& accessToken, bool forceLink,
                                             DoneCallback onSuccess, ErrorCallback onError) {
    CallDone(pb::LinkSocialAccountRequest{accessToken, forceLink}, std::move(onSuccess),
             std::move(onError));
}

void BackendServiceClient::SendAccountRecoveryEmail(const std::string& email,
                                                    DoneCallback onSuccess, ErrorCallback onError) {
    CallDone(pb::SendAccountRecoveryEmailRequest{Settings().TitleId, email}, std::move(onSuccess),
             std::move(onError));
}

// A successful reset doesn't log the player in: no ticket is stored, and the game has to log in
// with the new password.
void BackendServiceClient::ResetPassword(const std::string& email, const std::string& recoveryCode,
                                         const std::string& newPassword, DoneCallback onSuccess,
                                         ErrorCallback onError) {
    CallDone(pb::ResetPasswordRequest{email, recoveryCode, newPassword}, std::move(onSuccess),
             std::move(onError));
}

void BackendServiceClient::UpdateUserTitleDisplayName(
    const std::string& displayName, std::function<void(const std::string&)> onSuccess,
    ErrorCallback onError) {
    Call(
        pb::UpdateUserTitleDisplayNameRequest{displayName},
        [onSuccess = std::move(onSuccess)](const pb::UpdateUserTitleDisplayNameResult& r) {
            // Reports the name from the answer and not the one asked for, so the caller shows what
            // the back-end stored.
            onSuccess(r.displayName);
        },
        std::move(onError));
}

void BackendServiceClient::GetFriendsList(
    bool includeSocialFriends,
    std::function<void(const std::vector<services::FriendInfo>&)> onSuccess,
    ErrorCallback onError) {
    Call(
        pb::GetFriendsListRequest{includeSocialFriends},
        [onSuccess = std::move(onSuccess)](const pb::GetFriendsListResult& result) {
            // A player without friends gets an empty list through onSuccess, not an error.
            std::vector<services::FriendInfo> friends;
            for (const auto& f : result.friends)
                friends.push_back({f.playerId, f.titleDisplayName, f.socialUserId});
            onSuccess(friends);
        },
        std::move(onError));
}

// No friends list is kept here, so after adding or removing a friend the caller asks
// GetFriendsList again to see the change.
void BackendServiceClient::AddFriend(const std::string& friendPlayFabId, DoneCallback onSuccess,
                                     ErrorCallback onError) {
    CallDone(pb::AddFriendRequest{friendPlayFabId}, std::move(onSuccess), std::move(onError));
}

void BackendServiceClient::RemoveFriend(const std::string& friendPlayFabId, DoneCallback onSuccess,
                                        ErrorCallback onError) {
    CallDone(pb::RemoveFriendRequest{friendPlayFabId}, std::move(onSuccess), std::move(onError));
}

void BackendServiceClient::GetRealtimeToken(const std::string& applicationId,
                                            std::function<void(const std::string&)> onSuccess,
                                            ErrorCallback onError) {
    Call(
        pb::GetRealtimeTokenRequest{applicationId},
        [onSuccess = std::move(onSuccess)](const pb::GetRealtimeTokenResult& r) {
            // The token is handed over without being kept; each call asks the back-end for another
            // one.
            onSuccess(r.token);
        },
        std::move(onError));
}

}  // namespace tumbora::clients
