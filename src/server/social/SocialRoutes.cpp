/*
 * Turns requests under the social path prefix into SocialCore calls, and the results into JSON or
 * raw bodies. Handle checks the prefix, percent-decodes what follows it and dispatches on the
 * method and that remainder. GET branches take their result from the core directly and reply
 * before returning, while POST branches check the body's fields and hand the core a reply wrapped
 * by Answer. Failures found here and failures from the core both go out through ErrorResponse.
 */
#include "server/social/SocialRoutes.hpp"

#include <nlohmann/json.hpp>

#include "platform/protocol/BackendJson.hpp"
#include "platform/protocol/SocialMessages.hpp"
#include "platform/transport/RequestTarget.hpp"

namespace tumbora::server {
namespace {

using protocol::BackendErrorCode;
using protocol::MakeBackendError;
using Reply = std::function<void(transport::Response)>;
using nlohmann::json;

// A status of 0 stands for the one BackendHttpStatus gives for the error's code; a nonzero status
// wins, as with the 404 for an unknown path.
transport::Response ErrorResponse(const protocol::BackendError& error, int status = 0) {
    return transport::Response{
        status ? status : protocol::BackendHttpStatus(error.code),
        protocol::EncodeBackendResponse(protocol::BackendResult<protocol::Empty>(error)),
        {}};
}

transport::Response Ok(const json& body) {
    return transport::Response{200, body.dump(), {}};
}

// A string member of a request body, or nullopt.
std::optional<std::string> Text(const json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// One element of another type rejects the whole list: ["a", 1] gives nullopt, while [] gives an
// empty list and counts as present.
std::optional<std::vector<std::string>> Texts(const json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || !it->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& v : *it) {
        if (!v.is_string()) return std::nullopt;
        out.push_back(v.get<std::string>());
    }
    return out;
}

// Adapts the transport's reply to the typed callback the core expects: an error skips `encode` and
// becomes an error response, a value is encoded and sent with status 200. T appears only in the
// return type, so callers have to name it.
template <class T, class Encode>
SocialReply<T> Answer(Reply reply, Encode encode) {
    return [reply = std::move(reply), encode](protocol::BackendResult<T> r) {
        if (!r) return reply(ErrorResponse(r.error()));
        reply(Ok(encode(r.value())));
    };
}

}  // namespace

// Only a reference to the core is kept, so the core must outlive this object.
SocialRoutes::SocialRoutes(SocialCore& core, NowFn now) : core_(core), now_(std::move(now)) {}

// Every path either calls `reply` itself or moves it into Answer for the core to call.
void SocialRoutes::Handle(const transport::Request& request, Reply reply) {
    const auto target = transport::ParseRequestTarget(request.path);
    const std::string_view prefix = protocol::kSocialPathPrefix;
    if (!target || !target->path.starts_with(prefix))
        return reply(ErrorResponse(MakeBackendError(BackendErrorCode::InvalidPath), 404));
    // Decoding comes after the prefix is cut off, so the prefix must arrive unescaped while the
    // rest may be escaped.
    const auto path =
        transport::PercentDecode(std::string_view(target->path).substr(prefix.size()));
    if (!path) return reply(ErrorResponse(MakeBackendError(BackendErrorCode::InvalidPath)));
    // A missing credential becomes an empty string instead of an error here, which leaves the
    // decision to the core. The clock is read once, so the whole call works with one time.
    const SocialCall call{target->Parameter(transport::kCredentialParameter).value_or(""),
                          request.peer, now_()};
    // A view into `path`, valid until Handle returns; nothing that runs later may capture it.
    const std::string_view op = *path;

    if (request.method == "GET") {
        if (op.starts_with("graph/")) {
            // The credential is taken out of the query before the core sees it, since it already
            // travels in `call`.
            std::vector<std::pair<std::string, std::string>> query;
            for (const auto& kv : target->query)
                if (kv.first != transport::kCredentialParameter) query.push_back(kv);
            // "graph/" is 6 characters long, so "graph/me" asks for the node "me". The last
            // argument is the path under which the picture branch below answers.
            auto node = core_.Graph(call, op.substr(6), query, std::string(prefix) + "picture/");
            if (!node) return reply(ErrorResponse(node.error()));
            return reply(transport::Response{200, std::move(node.value()), {}});
        }
        if (op.starts_with("picture/")) {
            int size = 50;
            if (const auto s = target->Parameter("size")) {
                // stoi throws both for text that does not start with a number, such as "abc", and
                // for a value too large for an int; either one is answered as InvalidParams.
                try {
                    size = std::stoi(*s);
                } catch (const std::exception&) {
                    return reply(ErrorResponse(MakeBackendError(BackendErrorCode::InvalidParams)));
                }
            }
            auto png = core_.Picture(call, op.substr(8), size);
            if (!png) return reply(ErrorResponse(png.error()));
            return reply(transport::Response{200, std::move(png.value()), {}});
        }
        if (op == "apprequests") {
            auto list = core_.AppRequests(call);
            if (!list) return reply(ErrorResponse(list.error()));
            // Starting from an explicit array makes an empty list go out as [] and not as null.
            // Ids are written as strings, so a client that holds numbers as doubles loses no
            // digits above 2^53.
            json data = json::array();
            for (const auto& r : list.value())
                data.push_back({{"id", std::to_string(r.id)},
                                {"from", r.fromId},
                                {"message", r.message},
                                {"created_time_ms", r.createdAtMs}});
            return reply(Ok({{"data", std::move(data)}}));
        }
        return reply(ErrorResponse(MakeBackendError(BackendErrorCode::InvalidPath), 404));
    }
    if (request.method != "POST")
        return reply(ErrorResponse(
            MakeBackendError(BackendErrorCode::MalformedRequest, "the network takes GET and POST"),
            405));

    // With exceptions turned off, bad syntax yields a discarded value. That is not an object, so
    // the one check below rejects it together with arrays and bare scalars.
    const json body = json::parse(request.body, nullptr, false);
    if (!body.is_object())
        return reply(ErrorResponse(MakeBackendError(BackendErrorCode::MalformedRequest)));
    // Uses `reply` by reference, so it may run only before `reply` has been moved into Answer.
    // That is why each branch checks its fields first.
    auto missing = [&] {
        reply(ErrorResponse(MakeBackendError(BackendErrorCode::MalformedRequest,
                                             "a field is missing or of the wrong type")));
    };
    if (op == "signup") {
        const auto email = Text(body, "email"), password = Text(body, "password"),
                   name = Text(body, "name");
        if (!email || !password || !name) return missing();
        return core_.SignUp(call, *email, *password, *name,
                            Answer<std::string>(std::move(reply), [](const std::string& id) {
                                return json{{"id", id}};
                            }));
    }
    if (op == "signin") {
        const auto email = Text(body, "email"), password = Text(body, "password");
        // The list is required but may be empty: "permissions": [] passes, leaving the key out
        // does not.
        const auto permissions = Texts(body, "permissions");
        if (!email || !password || !permissions) return missing();
        return core_.SignIn(call, *email, *password, *permissions,
                            Answer<SocialSession>(std::move(reply), [](const SocialSession& s) {
                                return json{{"access_token", s.accessToken},
                                            {"user_id", s.grant.userId},
                                            {"permissions", s.grant.permissions},
                                            {"expires_at_ms", s.expiresAtMs}};
                            }));
    }
    auto empty = [](const protocol::Empty&) { return json::object(); };
    // The body names only the other person, as "to" here and as "from" when accepting. Nothing in
    // it says who is acting, so that has to come from `call`.
    if (op == "friends/request") {
        const auto to = Text(body, "to");
        if (!to) return missing();
        return core_.RequestFriend(call, *to, Answer<protocol::Empty>(std::move(reply), empty));
    }
    if (op == "friends/accept") {
        const auto from = Text(body, "from");
        if (!from) return missing();
        return core_.AcceptFriend(call, *from, Answer<protocol::Empty>(std::move(reply), empty));
    }
    if (op == "apprequests") {
        const auto to = Texts(body, "to");
        const auto message = Text(body, "message");
        if (!to || !message) return missing();
        return core_.SendAppRequest(
            call, *to, *message,
            Answer<SocialAppRequestSent>(std::move(reply), [](const SocialAppRequestSent& s) {
                // The recipients come from the core's result, not from the request.
                return json{{"request", s.requestId}, {"to", s.to}};
            }));
    }
    if (op == "share") {
        SocialPostRecord post;
        const auto link = Text(body, "link");
        if (!link) return missing();
        post.link = *link;
        // The optional fields fall back to "" when absent and also when of another type, so
        // "title": 5 is the same as no title. Only the link is required, and the record's id, user
        // and time are not filled in here.
        post.title = Text(body, "title").value_or("");
        post.description = Text(body, "description").value_or("");
        post.picture = Text(body, "picture").value_or("");
        return core_.Share(call, post,
                           Answer<std::string>(std::move(reply), [](const std::string& id) {
                               return json{{"post_id", id}};
                           }));
    }
    // Reached only with a valid JSON object; a malformed body on an unknown path has already been
    // answered as MalformedRequest.
    reply(ErrorResponse(MakeBackendError(BackendErrorCode::InvalidPath), 404));
}

}  // namespace tumbora::server
