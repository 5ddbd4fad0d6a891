/*
 * Turns each social network call into one HTTP-style request and its answer into a result struct
 * for the caller's callback. Most calls build their target with Target, which adds the current
 * token, and pass a small function to Send that decodes the answer. Decoding goes through FaultOf
 * or ObjectOf, so failures arrive as text in the result and not as exceptions. A successful LogIn
 * stores the token that later calls carry; signing in and signing up go without one.
 */
#include "platform/clients/SocialServiceClient.hpp"

#include <nlohmann/json.hpp>

#include "platform/protocol/BackendJson.hpp"
#include "platform/protocol/SocialMessages.hpp"
#include "platform/transport/RequestTarget.hpp"

namespace tumbora::clients {
namespace {

using nlohmann::json;

// "<code>: <message>" of an answer that is not a success; empty for a success.
std::string FaultOf(const transport::Response& r) {
    // Only 200 counts as success; another 2xx status is handled as a fault below.
    if (r.status == 200) return {};
    // Status 0 stands for no answer at all, so there is no body to decode and the transport's own
    // error text is used if it has one.
    if (r.status == 0)
        return "ServiceUnavailable: " +
               (r.error.empty() ? std::string("no answer from the social network") : r.error);
    // Other statuses should carry an error envelope. If the body decodes as a success instead,
    // status and body contradict each other, and a 500 of that kind gives "MalformedResponse:
    // status 500".
    const auto decoded = protocol::DecodeBackendResponse<protocol::Empty>(r.body);
    if (decoded) return "MalformedResponse: status " + std::to_string(r.status);
    return std::string(protocol::BackendErrorName(decoded.error().code)) + ": " +
           decoded.error().message;
}

// The answer's JSON object, or an error text in `error`.
json ObjectOf(const transport::Response& r, std::string& error) {
    error = FaultOf(r);
    if (!error.empty()) return json::object();
    // With exceptions turned off, text that does not parse gives a discarded value, which is not
    // an object either, so the one check below covers both bad JSON and a bare array or number.
    // Every failure returns an empty object, in which later lookups find nothing.
    json body = json::parse(r.body, nullptr, false);
    if (!body.is_object()) {
        error = "MalformedResponse: the answer is not a JSON object";
        return json::object();
    }
    return body;
}

// A key that is missing or holds another type, such as the number 12, gives an empty string, so
// callers that require the value must test for empty.
std::string StringAt(const json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

SocialServiceClient::SocialServiceClient(engine::Application& app,
                                         std::shared_ptr<transport::RequestChannel> channel)
    : app_(app), channel_(std::move(channel)) {}

// The channel's callback holds the application and a weak pointer but not `this`, so it touches no
// member of the client. It only posts to the application; the check of `alive` is made there, just
// before `apply` runs. That check is what lets the callers' functions capture `this`. If the
// client is gone by then, the answer is dropped and the caller's `done` is not called.
void SocialServiceClient::Send(std::string method, std::string target, std::string body,
                               std::function<void(const transport::Response&)> apply) {
    auto& app = app_;
    channel_->Send(transport::Request{std::move(method), std::move(target), std::move(body), {}},
                   [&app, alive = std::weak_ptr<int>(alive_),
                    apply = std::move(apply)](transport::Response r) {
                       app.Post([alive, apply, r = std::move(r)] {
                           if (!alive.expired()) apply(r);
                       });
                   });
}

// The token joins a query the path may already have: "graph/me" gets '?' before the parameter,
// "graph/me?fields=id" gets '&'. It is percent-encoded so that characters such as '&' or '=' in it
// cannot split the query. Without a token the target is returned bare.
std::string SocialServiceClient::Target(const std::string& path) const {
    std::string target = std::string(protocol::kSocialPathPrefix) + path;
    if (token_.TokenString.empty()) return target;
    target += target.find('?') == std::string::npos ? '?' : '&';
    return target + std::string(transport::kCredentialParameter) + "=" +
           transport::PercentEncode(token_.TokenString);
}

void SocialServiceClient::Init(std::function<void()> onInit, std::function<void(bool)>) {
    app_.Post([this, alive = std::weak_ptr<int>(alive_), onInit = std::move(onInit)] {
        if (alive.expired()) return;
        // Set before onInit runs, so the callback already finds IsInitialized() true.
        initialized_ = true;
        if (onInit) onInit();
    });
}

void SocialServiceClient::LogInWithReadPermissions(
    const std::vector<std::string>& permissions,
    std::function<void(const services::SocialLoginResult&)> done) {
    auto cancelled = [this, alive = std::weak_ptr<int>(alive_), done] {
        app_.Post([alive, done] {
            if (alive.expired()) return;
            services::SocialLoginResult r;
            r.Cancelled = true;
            done(r);
        });
    };
    // Without a sheet there is nobody to ask for an email and password, so the login ends as
    // cancelled, reported by a posted task like a cancel in the sheet.
    if (!sheet_) return cancelled();
    sheet_(
        [this, alive = std::weak_ptr<int>(alive_), permissions, done](const std::string& email,
                                                                      const std::string& password) {
            if (!alive.expired()) LogIn(email, password, permissions, done);
        },
        cancelled);
}

void SocialServiceClient::LogIn(const std::string& email, const std::string& password,
                                const std::vector<std::string>& permissions,
                                std::function<void(const services::SocialLoginResult&)> done) {
    const json body{{"email", email}, {"password", password}, {"permissions", permissions}};
    // The target is built by hand because Target would add the token of an earlier login to this
    // request.
    Send("POST", std::string(protocol::kSocialPathPrefix) + "signin", body.dump(),
         [this, done = std::move(done)](const transport::Response& r) {
             services::SocialLoginResult result;
             const json j = ObjectOf(r, result.Error);
             if (result.Error.empty()) {
                 result.AccessToken.TokenString = StringAt(j, "access_token");
                 result.AccessToken.UserId = StringAt(j, "user_id");
                 // Entries that are not strings are skipped, and a missing or mistyped list leaves
                 // Permissions empty without failing the login.
                 if (j.contains("permissions") && j["permissions"].is_array())
                     for (const auto& p : j["permissions"])
                         if (p.is_string()) result.AccessToken.Permissions.push_back(p);
                 if (j.contains("expires_at_ms") && j["expires_at_ms"].is_number_integer())
                     result.AccessToken.ExpiresAtMs = j["expires_at_ms"].get<std::int64_t>();
                 // Both token and user id are required. token_ changes only when both are present,
                 // so a failed sign-in leaves the earlier login in place, and it changes before
                 // `done` runs, so the callback can make calls with the new token at once.
                 if (result.AccessToken.TokenString.empty() || result.AccessToken.UserId.empty())
                     result.Error = "MalformedResponse: no access token";
                 else
                     token_ = result.AccessToken;
             }
             if (!result.Error.empty()) app_.log().info("social: sign-in failed: {}", result.Error);
             done(result);
         });
}

void SocialServiceClient::API(const std::string& path,
                              std::function<void(const services::SocialGraphResult&)> done) {
    std::string bare = path;
    // The prefix "graph/" already ends in a slash, so leading ones are removed: "/me" and "//me"
    // both become "graph/me".
    while (!bare.empty() && bare.front() == '/')
        bare.erase(bare.begin());
    Send("GET", Target("graph/" + bare), {},
         [done = std::move(done)](const transport::Response& r) {
             services::SocialGraphResult result;
             const json j = ObjectOf(r, result.Error);
             if (result.Error.empty()) {
                 result.RawResult = r.body;
                 // Only top-level strings go into the dictionary. Numbers, arrays and nested
                 // objects have to be read from RawResult, which keeps the whole body.
                 for (const auto& [key, value] : j.items())
                     if (value.is_string()) result.ResultDictionary[key] = value.get<std::string>();
             }
             done(result);
         });
}

void SocialServiceClient::DownloadPicture(
    const std::string& url, std::function<void(const services::SocialPictureResult&)> done) {
    // The graph gives addresses on the network itself; nothing else is fetched from here.
    if (!url.starts_with(protocol::kSocialPathPrefix)) {
        // The refusal is posted and not called directly, so `done` is reached the same way as for
        // a real download.
        app_.Post([alive = std::weak_ptr<int>(alive_), done] {
            if (!alive.expired()) done({"InvalidParams: not a picture of the network", {}});
        });
        return;
    }
    Send("GET", url, {}, [done = std::move(done)](const transport::Response& r) {
        services::SocialPictureResult result;
        result.Error = FaultOf(r);
        if (result.Error.empty()) {
            // These eight bytes are the standard PNG signature. Only the start of the body is
            // checked, so a picture cut short is still passed on and the decoder must cope with
            // it.
            if (r.body.starts_with("\x89PNG\r\n\x1a\n"))
                result.Png = r.body;
            else
                result.Error = "MalformedResponse: the picture is not a PNG";
        }
        done(result);
    });
}

void SocialServiceClient::ShareLink(const std::string& contentUrl, const std::string& title,
                                    const std::string& description, const std::string& photoUrl,
                                    std::function<void(const services::SocialShareResult&)> done) {
    const json body{{"link", contentUrl},
                    {"title", title},
                    {"description", description},
                    {"picture", photoUrl}};
    Send("POST", Target("share"), body.dump(),
         [done = std::move(done)](const transport::Response& r) {
             services::SocialShareResult result;
             const json j = ObjectOf(r, result.Error);
             // An answer without "post_id" still counts as success, with an empty PostId.
             if (result.Error.empty()) result.PostId = StringAt(j, "post_id");
             done(result);
         });
}

void SocialServiceClient::AppRequest(
    const std::string& message, const std::vector<std::string>& to,
    std::function<void(const services::SocialAppRequestResult&)> done) {
    const json body{{"to", to}, {"message", message}};
    Send("POST", Target("apprequests"), body.dump(),
         [done = std::move(done)](const transport::Response& r) {
             services::SocialAppRequestResult result;
             const json j = ObjectOf(r, result.Error);
             if (result.Error.empty()) {
                 result.RequestId = StringAt(j, "request");
                 // To lists the ids the answer names, which need not equal the ids asked for;
                 // entries that are not strings are skipped.
                 if (j.contains("to") && j["to"].is_array())
                     for (const auto& id : j["to"])
                         if (id.is_string()) result.To.push_back(id);
             }
             done(result);
         });
}

void SocialServiceClient::SignUp(const std::string& email, const std::string& password,
                                 const std::string& name,
                                 std::function<void(const std::string&, const std::string&)> done) {
    const json body{{"email", email}, {"password", password}, {"name", name}};
    // Creating an account does not log in: token_ is untouched, and the callback gets an error
    // text or the new id. Like sign-in, the request carries no token.
    Send("POST", std::string(protocol::kSocialPathPrefix) + "signup", body.dump(),
         [done = std::move(done)](const transport::Response& r) {
             std::string error;
             const json j = ObjectOf(r, error);
             done(error, error.empty() ? StringAt(j, "id") : std::string());
         });
}

void SocialServiceClient::RequestFriend(const std::string& userId,
                                        std::function<void(const services::SocialDone&)> done) {
    // FaultOf alone judges the answer, so the body of a 200 is not read and an empty error means
    // the request was accepted. AcceptFriend works the same way, but names the other user under
    // "from".
    Send("POST", Target("friends/request"), json{{"to", userId}}.dump(),
         [done = std::move(done)](const transport::Response& r) { done({FaultOf(r)}); });
}

void SocialServiceClient::AcceptFriend(const std::string& userId,
                                       std::function<void(const services::SocialDone&)> done) {
    Send("POST", Target("friends/accept"), json{{"from", userId}}.dump(),
         [done = std::move(done)](const transport::Response& r) { done({FaultOf(r)}); });
}

}  // namespace tumbora::clients
