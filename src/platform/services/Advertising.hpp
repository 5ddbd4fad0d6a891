#pragma once
// What the game sees of an advertising service: adverts are loaded for an ad unit, then shown,
// and their views reported; the service decides whether a rewarded view earned its reward.
// Answers arrive on the device's main thread through its inbox.
#include <cstdint>
#include <functional>
#include <string>

namespace tumbora::services {

enum class AdFormat { Interstitial, Rewarded };

// One advert to draw: a picture (headline and body on a coloured card) or a short clip.
struct AdCreative {
    std::string view;  // the service's id of this showing
    std::string unit;
    AdFormat format = AdFormat::Interstitial;
    std::string headline;
    std::string body;
    std::uint32_t background = 0x1E3A5F;  // RGB
    std::uint32_t accent = 0xFFC83D;
    double seconds = 0;     // a clip's length
    double closeAfter = 0;  // a picture's wait before its close control shows
};

struct AdLoadResult {
    bool loaded = false;
    bool noFill = false;  // the service answered, with nothing to show
    std::string message;  // why nothing was loaded
    AdCreative ad;
};

class Advertising {
  public:
    virtual ~Advertising() = default;
    virtual void Load(AdFormat format, const std::string& unit,
                      std::function<void(const AdLoadResult&)> done) = 0;
    // The advert of `view` is on screen now. `done` comes once the service has taken the
    // report (error empty) or failed to: a clip's time counts from there, so that the service,
    // which measures the view on its own clock, never sees it shorter than the device did.
    virtual void ReportShown(const std::string& view,
                             std::function<void(const std::string& error)> done) = 0;
    // Its view ended (played out or closed); `done` says whether the service grants the reward.
    virtual void ReportFinished(
        const std::string& view,
        std::function<void(bool rewarded, const std::string& error)> done) = 0;
};

}  // namespace tumbora::services
