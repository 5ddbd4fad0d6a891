/*
 * Turns a transport request into a call on the back-end core and the core's result into a
 * response. Handle splits the target, finds the operation by name in a table built once, and calls
 * the Serve instance for that request type, which decodes the body and passes it on. The reply
 * travels along by move and is called once on each path, possibly after Handle has returned.
 */
#include "server/backend/BackendHttpRoutes.hpp"

#include <map>

#include "platform/protocol/BackendJson.hpp"
#include "platform/transport/RequestTarget.hpp"

namespace tumbora::server {
namespace {

using protocol::BackendErrorCode;
using Reply = std::function<void(transport::Response)>;

template <class Result>
transport::Response ToResponse(const protocol::BackendResult<Result>& result) {
    const int status = result ? 200 : protocol::BackendHttpStatus(result.error().code);
    return transport::Response{status, protocol::EncodeBackendResponse(result), {}};
}

// For requests refused before an operation is known. Empty merely fills the result type, since
// only the error is encoded. The status is given by the caller, because 400, 404 and 405 all share
// the MalformedRequest code.
transport::Response Refusal(int status, std::string message) {
    return transport::Response{
        status,
        protocol::EncodeBackendResponse(protocol::BackendResult<protocol::Empty>(
            protocol::MakeBackendError(BackendErrorCode::MalformedRequest, std::move(message)))),
        {}};
}

// Decodes the body as `Request` and passes it to the core.
template <class Request>
void Serve(BackendCore& core, const BackendCall& call, std::string_view body, Reply reply) {
    using Result = typename protocol::BackendOperation<Request>::ResultType;
    // A body that does not decode is answered here, with the status its error maps to, and never
    // reaches the core.
    auto decoded = protocol::DecodeBackendRequest<Request>(body);
    if (!decoded) return reply(ToResponse(protocol::BackendResult<Result>(decoded.error())));
    // The callback owns `reply`, since the core may call it later and on another thread. `call`
    // and the decoded request are only lent for the duration of Handle.
    core.Handle(call, decoded.value(),
                [reply = std::move(reply)](protocol::BackendResult<Result> result) {
                    reply(ToResponse(result));
                });
}

using Route = void (*)(BackendCore&, const BackendCall&, std::string_view, Reply);

// Each request type yields one entry, its operation name paired with its Serve instance, so name
// and decoder cannot drift apart. std::less<> lets the table be searched with a string_view
// without building a string.
template <class... Requests>
std::map<std::string, Route, std::less<>> RoutesOf() {
    return {{std::string(protocol::BackendOperation<Requests>::name), &Serve<Requests>}...};
}

// An operation must be listed here to be reachable; a core overload alone would still answer 404.
// The table is built on first use and is read-only afterwards, so threads can share it.
const std::map<std::string, Route, std::less<>>& Routes() {
    static const auto routes =
        RoutesOf<protocol::LoginWithCustomIdRequest, protocol::LoginWithEmailAddressRequest,
                 protocol::RegisterUserRequest, protocol::LoginWithSocialRequest,
                 protocol::LinkSocialAccountRequest, protocol::SendAccountRecoveryEmailRequest,
                 protocol::ResetPasswordRequest, protocol::UpdateUserTitleDisplayNameRequest,
                 protocol::GetUserDataRequest, protocol::UpdateUserDataRequest,
                 protocol::AddFriendRequest, protocol::RemoveFriendRequest,
                 protocol::GetFriendsListRequest, protocol::GetRealtimeTokenRequest>();
    return routes;
}

}  // namespace

BackendHttpRoutes::BackendHttpRoutes(BackendCore& core, NowFn now)
    : core_(core), now_(std::move(now)) {}

void BackendHttpRoutes::Handle(const transport::Request& request, Reply reply) {
    const auto target = transport::ParseRequestTarget(request.path);
    if (!target) return reply(Refusal(400, "the query of the request cannot be read"));
    const std::string_view path = target->path;
    const std::string_view prefix = protocol::kBackendPathPrefix;
    // "/Client/GetUserData" is looked up as "GetUserData". The match is exact, so a trailing slash
    // or different letter case finds nothing.
    const auto route =
        path.starts_with(prefix) ? Routes().find(path.substr(prefix.size())) : Routes().end();
    if (route == Routes().end()) {
        // At most 128 characters of the path are echoed, which bounds the error body however long
        // the request target is.
        return reply(Refusal(404, "no operation at " + std::string(path.substr(0, 128))));
    }
    if (request.method != "POST") return reply(Refusal(405, "operations are POSTed"));
    // A missing ticket becomes an empty string rather than a refusal, because logins come without
    // one; operations that need a ticket refuse it in the core.
    const BackendCall call{target->Parameter(transport::kCredentialParameter).value_or(""),
                           request.peer, now_()};
    route->second(core_, call, request.body, std::move(reply));
}

}  // namespace tumbora::server
