/*
 * Turns database reads and writes into HTTP-style requests over a RequestChannel and hands the
 * outcome to the caller's callback on the main thread. GetValue and SetRawJsonValue both go
 * through Send, which builds the address with Target and posts the answer to the application's
 * inbox. Any status other than 200 becomes a faulted result whose text comes from FaultOf.
 * Credentials are read when a request is built, so SetCredentials has to come before the calls
 * that need them.
 */
#include "platform/clients/DatabaseServiceClient.hpp"

#include <nlohmann/json.hpp>

#include "platform/protocol/BackendDatabase.hpp"
#include "platform/protocol/BackendJson.hpp"
#include "platform/transport/RequestTarget.hpp"

namespace tumbora::clients {
namespace {

// "<code>: <message>" of an answer that is not a success.
std::string FaultOf(const transport::Response& response) {
    // Status 0 stands for a request that got no answer at all, so there is no body to decode, only
    // the channel's own error text, if any.
    if (response.status == 0) {
        return "ServiceUnavailable: " + (response.error.empty()
                                             ? std::string("no answer from the database")
                                             : response.error);
    }
    const auto decoded = protocol::DecodeBackendResponse<protocol::Empty>(response.body);
    // A body that decodes as a success contradicts the failing status, so it is reported as
    // malformed.
    if (decoded)
        return "MalformedResponse: status " + std::to_string(response.status) + " without an error";
    return std::string(protocol::BackendErrorName(decoded.error().code)) + ": " +
           decoded.error().message;
}

std::size_t ChildrenOf(const std::string& json) {
    // With exceptions off, bad JSON yields a discarded value, which is not an object and counts as
    // 0. {"a":1,"b":{"c":2}} gives 2, since only direct children count; arrays and scalars give 0.
    const auto node = nlohmann::json::parse(json, nullptr, false);
    return node.is_object() ? node.size() : 0;
}

}  // namespace

DatabaseServiceClient::DatabaseServiceClient(engine::Application& app,
                                             std::shared_ptr<transport::RequestChannel> channel)
    : app_(app), channel_(std::move(channel)) {}

void DatabaseServiceClient::SetCredentials(const std::string& userId, const std::string& token) {
    userId_ = userId;
    token_ = token;
}

std::string DatabaseServiceClient::Target(const std::string& path) const {
    std::string encoded(protocol::kDatabasePathPrefix);
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        // Empty segments are skipped: "/rooms//7/" adds just "rooms" and "7". Each key is encoded
        // on its own, so the slashes between keys stay separators.
        if (end > start) {
            if (encoded.back() != '/') encoded.push_back('/');
            encoded += transport::PercentEncode(std::string_view(path).substr(start, end - start));
        }
        start = end + 1;
    }
    return transport::BuildRequestTarget(encoded,
                                         {{std::string(transport::kUserParameter), userId_},
                                          {std::string(transport::kCredentialParameter), token_}});
}

void DatabaseServiceClient::Send(std::string method, const std::string& path, std::string body,
                                 std::function<void(const transport::Response&)> apply) {
    auto& app = app_;
    channel_->Send(transport::Request{std::move(method), Target(path), std::move(body), {}},
                   [&app, alive = std::weak_ptr<int>(alive_),
                    apply = std::move(apply)](transport::Response r) {
                       app.Post([alive, apply, r = std::move(r)] {
                           if (!alive.expired()) apply(r);
                       });
                   });
}

void DatabaseServiceClient::GetValue(
    const std::string& path, std::function<void(const services::DatabaseReadResult&)> done) {
    Send("GET", path, {}, [this, path, done = std::move(done)](const transport::Response& r) {
        services::DatabaseReadResult result;
        if (r.status != 200) {
            result.IsFaulted = true;
            result.Error = FaultOf(r);
            app_.log().debug("database: reading {} failed: {}", path, result.Error);
        } else {
            result.Json = r.body;
            result.ChildrenCount = ChildrenOf(r.body);
        }
        done(result);
    });
}

void DatabaseServiceClient::SetRawJsonValue(
    const std::string& path, const std::string& json,
    std::function<void(const services::DatabaseWriteResult&)> done) {
    Send("PUT", path, json, [this, path, done = std::move(done)](const transport::Response& r) {
        services::DatabaseWriteResult result;
        if (r.status != 200) {
            result.IsFaulted = true;
            result.Error = FaultOf(r);
            app_.log().debug("database: writing {} failed: {}", path, result.Error);
        }
        done(result);
    });
}

}  // namespace tumbora::clients
