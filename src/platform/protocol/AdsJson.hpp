#pragma once
// JSON wire form of the house advert service, POSTed to kAdsPathPrefix + operation:
//
//   Load     {"unit":"ca-app-pub-…/…","format":"rewarded"}
//            -> 200 {"view":"<32 hex>","unit":…,"format":…,"headline":…,"body":…,
//                    "background":"#1E3A5F","accent":"#FFC83D","seconds":5,"closeAfter":2}
//            -> 404 {"error":"NoFill","message":…}     nothing to show for that unit now
//            -> 400 {"error":"InvalidRequest","message":…}
//   Shown    {"view":…} -> 200 {}                     the view starts: the server's clock runs
//   Finished {"view":…} -> 200 {"rewarded":true}      the view ends (played out or closed)
//
// A rewarded view pays only when the server saw it run for its clip's whole length between
// Shown and Finished; the client's word that it played to the end is not taken.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tumbora::protocol {

inline constexpr std::string_view kAdsPathPrefix = "/ads/";

enum class AdFormat { Interstitial, Rewarded };
std::string_view AdFormatName(AdFormat format);
std::optional<AdFormat> ParseAdFormat(std::string_view name);

// Ad unit ids: "ca-app-pub-" + 16 digits + "/" + 10 digits; the application id has "~" instead
// of "/".
bool IsAdUnitId(std::string_view id);
bool IsAdAppId(std::string_view id);

// One advert as the server hands it out: its view and what to draw.
struct AdCreative {
    std::string view;  // the view's id, unguessable; every report names it
    std::string unit;
    AdFormat format = AdFormat::Interstitial;
    std::string headline;
    std::string body;
    std::uint32_t background = 0x1E3A5F;  // RGB
    std::uint32_t accent = 0xFFC83D;
    double seconds = 0;     // a rewarded clip's length
    double closeAfter = 0;  // an interstitial's wait before its close control shows
};

struct AdLoadRequest {
    std::string unit;
    AdFormat format = AdFormat::Interstitial;
};

std::string EncodeAdLoadRequest(const AdLoadRequest& request);
std::optional<AdLoadRequest> DecodeAdLoadRequest(std::string_view json);
std::string EncodeAdCreative(const AdCreative& creative);
std::optional<AdCreative> DecodeAdCreative(std::string_view json);
std::string EncodeAdView(const std::string& view);
std::optional<std::string> DecodeAdView(std::string_view json);
std::string EncodeAdFinished(bool rewarded);
std::optional<bool> DecodeAdFinished(std::string_view json);
// {"error":code,"message":message}, and its reading ("" when the text is not one).
std::string EncodeAdError(std::string_view code, std::string_view message);
std::string DecodeAdErrorCode(std::string_view json);

// "#RRGGBB".
std::string FormatRgb(std::uint32_t rgb);
std::optional<std::uint32_t> ParseRgb(std::string_view text);

}  // namespace tumbora::protocol
