/*
 * Turns requests into database calls and their results into responses. Handle strips the route
 * prefix, decodes the rest of the path, takes the caller's id and token from the query and then
 * chooses by method. A GET is answered before Handle returns, while a PUT passes its reply on to
 * the core, which may call it later from another thread.
 */
#include "server/database/DatabaseRoutes.hpp"

#include "platform/protocol/BackendJson.hpp"
#include "platform/transport/RequestTarget.hpp"

namespace tumbora::server {
namespace {

using protocol::BackendErrorCode;

// A status of 0 means the one that belongs to the error code; Handle overrides it for an unknown
// route and an unsupported method.
transport::Response ErrorResponse(const protocol::BackendError& error, int status = 0) {
    return transport::Response{
        status ? status : protocol::BackendHttpStatus(error.code),
        protocol::EncodeBackendResponse(protocol::BackendResult<protocol::Empty>(error)),
        {}};
}

}  // namespace

DatabaseRoutes::DatabaseRoutes(DatabaseCore& core, NowFn now) : core_(core), now_(std::move(now)) {}

void DatabaseRoutes::Handle(const transport::Request& request,
                            std::function<void(transport::Response)> reply) {
    const auto target = transport::ParseRequestTarget(request.path);
    const std::string_view prefix = protocol::kDatabasePathPrefix;
    // The second test also accepts the prefix without its final slash, such as "/db" for "/db/".
    if (!target || !(target->path.starts_with(prefix) || target->path + "/" == prefix)) {
        return reply(ErrorResponse(protocol::MakeBackendError(BackendErrorCode::InvalidPath), 404));
    }
    // Starting one character before the prefix's end keeps the slash: "/db/Users/ABC" leaves
    // "/Users/ABC". For "/db" the offset equals the length, which substr allows and answers with
    // an empty view.
    const auto path =
        transport::PercentDecode(std::string_view(target->path).substr(prefix.size() - 1));
    if (!path)
        return reply(ErrorResponse(protocol::MakeBackendError(BackendErrorCode::InvalidPath)));
    // A missing parameter becomes an empty string, and DatabaseCore::Admit refuses an empty user
    // id as not authenticated.
    const DatabaseCall call{target->Parameter(transport::kUserParameter).value_or(""),
                            target->Parameter(transport::kCredentialParameter).value_or(""),
                            now_()};

    if (request.method == "GET") {
        auto node = core_.Read(call, *path);
        if (!node) return reply(ErrorResponse(node.error()));
        // The body is the node's bare JSON, without the envelope that errors and PUT answers have.
        return reply(transport::Response{200, std::move(node.value()), {}});
    }
    if (request.method == "PUT") {
        // `reply` is moved into the callback, so nothing after this call may use it.
        return core_.Write(
            call, *path, request.body,
            [reply = std::move(reply)](protocol::BackendResult<protocol::Empty> r) {
                if (!r) return reply(ErrorResponse(r.error()));
                reply(transport::Response{200, protocol::EncodeBackendResponse(r), {}});
            });
    }
    reply(ErrorResponse(protocol::MakeBackendError(BackendErrorCode::MalformedRequest,
                                                   "the database takes GET and PUT"),
                        405));
}

}  // namespace tumbora::server
