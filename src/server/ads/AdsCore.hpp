#pragma once
// The house advert service: interstitials (a picture whose close control shows after a short
// wait) and rewarded videos (a short clip), handed out under the ad unit ids it is configured
// with, from the creatives of its data directory or its own generated set.
//
// Every advert handed out is a view with an unguessable id. The client reports when it shows
// the view and when the view ends; a rewarded view counts as completed, and pays, only when the
// server's own clock saw at least the clip's length pass between the two. Impressions and
// completions are counted per unit for /metrics. Safe to call from any thread.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/protocol/AdsJson.hpp"
#include "server/auth/RateLimiter.hpp"
#include "server/auth/SignedTokens.hpp"

namespace tumbora::server {

struct AdsSettings {
    std::vector<std::string> interstitialUnits{"ca-app-pub-4815162342108153/7306152940",
                                               "ca-app-pub-4815162342108153/5120931847"};
    std::vector<std::string> rewardedUnits{"ca-app-pub-4815162342108153/8462019375"};
    double interstitialCloseAfter = 2;  // seconds before the close control shows
    double rewardedSeconds = 5;         // clip length, unless a creative says otherwise
    std::size_t maxOpenViews = 20000;   // the oldest are forgotten beyond this
    std::int64_t viewLifetimeMs = 3600 * 1000;
    // Adverts handed out to one address: so that one sender cannot crowd the open views out.
    RateLimit loadsPerAddress{1, 30};
};

// What a creative file says: <dataDir>/ads/<name>.json with "format" ("interstitial",
// "rewarded"), "headline", "body", optional "background"/"accent" ("#RRGGBB") and, for a
// rewarded clip, "seconds".
struct AdCreativeSource {
    std::string name;
    protocol::AdFormat format = protocol::AdFormat::Interstitial;
    std::string headline, body;
    std::uint32_t background = 0x1E3A5F, accent = 0xFFC83D;
    double seconds = 0;  // 0: the settings' length
};

// The creatives of `folder` (missing folder: none). A file that is not a creative is skipped
// and named in `skipped`.
std::vector<AdCreativeSource> ReadAdCreatives(const std::filesystem::path& folder,
                                              std::vector<std::string>* skipped = nullptr);
// The service's own house adverts, for a data directory without creatives.
std::vector<AdCreativeSource> GeneratedAdCreatives();
// `creatives`, with the generated ones of each format that it has none of.
std::vector<AdCreativeSource> WithGeneratedWhereMissing(std::vector<AdCreativeSource> creatives);

struct AdUnitCounts {
    std::uint64_t requests = 0, noFills = 0, impressions = 0, completions = 0;
};

class AdsCore {
  public:
    // `elapsed`: a monotonic clock in ms (the view's length is measured on it).
    AdsCore(AdsSettings settings, std::vector<AdCreativeSource> creatives, NowFn elapsed);

    struct Fault {
        std::string code;  // "NoFill", "InvalidRequest", "UnknownView", "TooManyRequests"
        std::string message;
    };
    // `peer`: the caller's network address, for its rate.
    std::variant<protocol::AdCreative, Fault> Load(const protocol::AdLoadRequest& request,
                                                   const std::string& peer = {});
    // The view is on screen: its impression counts (once) and its clock starts.
    std::optional<Fault> Shown(const std::string& view);
    // The view ended; whether it earned its reward (a rewarded view shown for its whole clip).
    // The view is gone afterwards, so a second report earns nothing.
    std::variant<bool, Fault> Finished(const std::string& view);

    std::map<std::string, AdUnitCounts> Counts() const;

  private:
    struct View {
        std::string unit;
        protocol::AdFormat format;
        double seconds;
        std::int64_t createdMs;
        std::optional<std::int64_t> shownMs;
        std::uint64_t serial;  // its place in byAge_
    };
    void Forget(std::int64_t now);

    AdsSettings settings_;
    std::vector<AdCreativeSource> creatives_;
    NowFn elapsed_;
    RateLimiter loads_;
    mutable std::mutex mutex_;
    std::map<std::string, AdUnitCounts> counts_;
    std::unordered_map<std::string, View> views_;
    std::map<std::uint64_t, std::string> byAge_;  // by serial, oldest first
    std::uint64_t served_ = 0;
};

}  // namespace tumbora::server
