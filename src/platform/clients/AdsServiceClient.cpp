/*
 * Turns advert calls into POST requests and their responses into service-level results. Each
 * public operation encodes its arguments and passes a decoding closure to Send, which moves the
 * response from the channel's callback to a job posted on the application. The closure then calls
 * the caller's done with either the decoded answer or a fault text. Wire types are converted at
 * this boundary, so callers see only the services types.
 */
#include "platform/clients/AdsServiceClient.hpp"

#include "platform/protocol/AdsJson.hpp"

namespace tumbora::clients {
namespace {

protocol::AdFormat ToWire(services::AdFormat f) {
    return f == services::AdFormat::Rewarded ? protocol::AdFormat::Rewarded
                                             : protocol::AdFormat::Interstitial;
}

services::AdCreative FromWire(const protocol::AdCreative& c) {
    services::AdCreative out;
    out.view = c.view;
    out.unit = c.unit;
    out.format = c.format == protocol::AdFormat::Rewarded ? services::AdFormat::Rewarded
                                                          : services::AdFormat::Interstitial;
    out.headline = c.headline;
    out.body = c.body;
    out.background = c.background;
    out.accent = c.accent;
    out.seconds = c.seconds;
    out.closeAfter = c.closeAfter;
    return out;
}

// Status 0 stands for no response at all, so the transport's own error text is used. Otherwise the
// service's code is appended when the body holds one: status 404 with code NoFill reads "status
// 404 NoFill".
std::string FaultOf(const transport::Response& r) {
    if (r.status == 0) return "no answer from the advert service: " + r.error;
    const std::string code = protocol::DecodeAdErrorCode(r.body);
    return "status " + std::to_string(r.status) + (code.empty() ? "" : " " + code);
}

}  // namespace

AdsServiceClient::AdsServiceClient(engine::Application& app,
                                   std::shared_ptr<transport::RequestChannel> channel)
    : app_(app), channel_(std::move(channel)) {}

// The closure captures the application and a weak token instead of this, so a response arriving
// after the client is gone does not touch it. The token is tested inside the posted job, not
// before posting, because the client may be destroyed while the job waits. In that case apply is
// skipped and the caller's done is never called.
void AdsServiceClient::Send(const std::string& operation, std::string body,
                            std::function<void(const transport::Response&)> apply) {
    auto& app = app_;
    channel_->Send(
        transport::Request{
            "POST", std::string(protocol::kAdsPathPrefix) + operation, std::move(body), {}},
        [&app, alive = std::weak_ptr<int>(alive_),
         apply = std::move(apply)](transport::Response r) {
            app.Post([alive, apply, r = std::move(r)] {
                if (!alive.expired()) apply(r);
            });
        });
}

void AdsServiceClient::Load(services::AdFormat format, const std::string& unit,
                            std::function<void(const services::AdLoadResult&)> done) {
    Send("Load", protocol::EncodeAdLoadRequest({unit, ToWire(format)}),
         [done = std::move(done)](const transport::Response& r) {
             services::AdLoadResult result;
             // Status 200 alone is not success: the body must also decode, otherwise loaded keeps
             // its default and only the message is set.
             if (r.status == 200) {
                 if (auto c = protocol::DecodeAdCreative(r.body)) {
                     result.loaded = true;
                     result.ad = FromWire(*c);
                 } else {
                     result.message = "malformed advert";
                 }
             } else {
                 // noFill separates "no advert available" from real faults; message is filled in
                 // both cases.
                 result.noFill = protocol::DecodeAdErrorCode(r.body) == "NoFill";
                 result.message = FaultOf(r);
             }
             done(result);
         });
}

void AdsServiceClient::ReportShown(const std::string& view,
                                   std::function<void(const std::string& error)> done) {
    Send("Shown", protocol::EncodeAdView(view),
         [done = std::move(done)](const transport::Response& r) {
             // An empty string means the report was accepted.
             done(r.status == 200 ? std::string() : FaultOf(r));
         });
}

void AdsServiceClient::ReportFinished(
    const std::string& view, std::function<void(bool rewarded, const std::string& error)> done) {
    Send("Finished", protocol::EncodeAdView(view),
         [done = std::move(done)](const transport::Response& r) {
             if (r.status != 200) return done(false, FaultOf(r));
             auto rewarded = protocol::DecodeAdFinished(r.body);
             // rewarded is true only when a 200 answer decodes to true. A false with an empty
             // error is the service's own answer, while a false with a text is a failure.
             done(rewarded.value_or(false), rewarded ? "" : "malformed answer");
         });
}

}  // namespace tumbora::clients
