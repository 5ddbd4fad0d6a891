/*
 * Maps POST requests onto the advert core and renders its counters as text. Handle cuts the
 * operation name out of the path, decodes the body, calls the core and encodes either the result
 * or a fault with its HTTP status. Each path through it calls reply once, before returning. The
 * handler keeps no state beyond a reference to the core, which must outlive it.
 */
#include "server/ads/AdsRoutes.hpp"

#include <sstream>

namespace tumbora::server {
namespace {

transport::Response Error(int status, const AdsCore::Fault& fault) {
    return {status, protocol::EncodeAdError(fault.code, fault.message), {}};
}

// Whatever is neither a rate refusal nor a bad request, such as NoFill or UnknownView, becomes
// 404.
int StatusOf(const AdsCore::Fault& fault) {
    if (fault.code == "TooManyRequests") return 429;
    return fault.code == "InvalidRequest" ? 400 : 404;
}

}  // namespace

void AdsRoutes::Handle(const transport::Request& request,
                       std::function<void(transport::Response)> reply) {
    // Without a '?' find returns npos, and substr then keeps the whole path.
    const std::string_view path = std::string_view(request.path).substr(0, request.path.find('?'));
    const std::string_view prefix = protocol::kAdsPathPrefix;
    const AdsCore::Fault bad{"InvalidRequest", "malformed advert request"};
    if (request.method != "POST" || path.substr(0, prefix.size()) != prefix)
        return reply(Error(404, {"NotFound", "no such advert operation"}));
    const std::string_view op = path.substr(prefix.size());
    if (op == "Load") {
        auto r = protocol::DecodeAdLoadRequest(request.body);
        if (!r) return reply(Error(400, bad));
        auto result = core_.Load(*r, request.peer);
        if (auto* fault = std::get_if<AdsCore::Fault>(&result))
            return reply(Error(StatusOf(*fault), *fault));
        return reply({200, protocol::EncodeAdCreative(std::get<protocol::AdCreative>(result)), {}});
    }
    // Decoded once for both remaining operations, but tested inside each, so an unknown operation
    // answers 404 whatever its body holds.
    auto view = protocol::DecodeAdView(request.body);
    if (op == "Shown") {
        if (!view) return reply(Error(400, bad));
        if (auto fault = core_.Shown(*view)) return reply(Error(StatusOf(*fault), *fault));
        return reply({200, "{}", {}});
    }
    if (op == "Finished") {
        if (!view) return reply(Error(400, bad));
        auto result = core_.Finished(*view);
        if (auto* fault = std::get_if<AdsCore::Fault>(&result))
            return reply(Error(StatusOf(*fault), *fault));
        // A view that ended too early is still a 200; the encoded flag tells the client that
        // nothing was earned.
        return reply({200, protocol::EncodeAdFinished(std::get<bool>(result)), {}});
    }
    reply(Error(404, {"NotFound", "no such advert operation"}));
}

std::string AdsMetricsText(const AdsCore& core) {
    // One copy taken under the core's lock feeds all four families, so their figures belong to the
    // same moment.
    const auto counts = core.Counts();
    std::ostringstream out;
    // The member pointer selects which counter to print, so one loop serves each family. The HELP
    // and TYPE lines go before the samples they describe.
    auto family = [&](const char* name, const char* help, std::uint64_t AdUnitCounts::*field) {
        out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << " counter\n";
        for (const auto& [unit, c] : counts)
            out << name << "{unit=\"" << unit << "\"} " << c.*field << '\n';
    };
    family("tumbora_ad_requests_total", "Adverts asked for, per ad unit.", &AdUnitCounts::requests);
    family("tumbora_ad_no_fills_total", "Advert requests with nothing to show, per ad unit.",
           &AdUnitCounts::noFills);
    family("tumbora_ad_impressions_total", "Adverts shown, per ad unit.",
           &AdUnitCounts::impressions);
    family("tumbora_ad_completions_total",
           "Rewarded videos the server saw play to their end, per ad unit.",
           &AdUnitCounts::completions);
    return out.str();
}

}  // namespace tumbora::server
