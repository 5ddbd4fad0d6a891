#pragma once
// The advertising layer the menu talks to, shaped as a mobile advertising SDK: an interstitial
// object per ad unit and one rewarded-video object per device, each loaded through the device's
// services::Advertising and shown full screen above everything (an AdView on a root object of
// its own that survives scene loads). Their events are raised on the main thread.
//
// An interstitial is a card with a close control that shows after the creative's wait. A
// rewarded video is a short clip with its countdown; when it has played to its end the view is
// reported and OnAdRewarded is raised if, and only if, the service grants the reward. Closing
// it early forfeits the reward.
#include <memory>
#include <string>

#include "platform/engine/Application.hpp"
#include "platform/engine/Event.hpp"
#include "platform/engine/UI.hpp"
#include "platform/services/Advertising.hpp"

namespace tumbora::menu {

struct AdReward {
    std::string type = "coins";
    double amount = 0;
};

// The full-screen showing of one advert.
class AdView : public engine::Component {
  public:
    services::AdCreative ad;
    // The view ended: a clip played to its end (true) or was closed before (false); for a
    // picture, when it is closed.
    std::function<void(bool playedOut)> ended;
    std::function<void()> closed;

    // The clip's clock runs once the service has taken the impression.
    void StartClock() { running_ = true; }
    double elapsed() const { return elapsed_; }
    bool playedOut() const { return playedOut_; }
    // The close control (also the back key while the view is up).
    void Close();

    void Build();
    void Update() override;

  private:
    void Refresh();
    bool running_ = false;
    bool playedOut_ = false;
    bool closing_ = false;
    double elapsed_ = 0;
    engine::Ref<engine::GameObject> closeButton_, pawn_;
    engine::Ref<engine::Text> countdown_;
    engine::Ref<engine::Image> progress_;
    std::uint64_t backListener_ = 0;
};

// Shows `ad` above everything; the object is destroyed when the view closes.
AdView& ShowAdView(engine::Application& app, const services::AdCreative& ad);

// One interstitial for one ad unit; load it, then show it once.
class InterstitialAd {
  public:
    InterstitialAd(engine::Application& app, std::string unit);
    ~InterstitialAd();
    InterstitialAd(const InterstitialAd&) = delete;
    InterstitialAd& operator=(const InterstitialAd&) = delete;

    engine::Event<> OnAdLoaded;
    engine::Event<const std::string&> OnAdFailedToLoad;
    engine::Event<> OnAdOpened;
    engine::Event<> OnAdClosed;
    engine::Event<> OnAdLeavingApplication;  // house adverts never leave the game

    void LoadAd();
    bool IsLoaded() const { return loaded_; }
    void Show();
    const std::string& unit() const { return unit_; }

  private:
    engine::Application& app_;
    std::string unit_;
    bool loaded_ = false;
    services::AdCreative ad_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The device's one rewarded-video object.
class RewardBasedVideoAd : public engine::DeviceSingleton<RewardBasedVideoAd> {
  public:
    engine::Event<> OnAdLoaded;
    engine::Event<const std::string&> OnAdFailedToLoad;
    engine::Event<> OnAdOpened;
    engine::Event<> OnAdStarted;
    engine::Event<> OnAdClosed;
    engine::Event<const AdReward&> OnAdRewarded;

    void LoadAd(const std::string& unit);
    bool IsLoaded() const { return loaded_; }
    void Show();
    // The view on screen now, if any.
    AdView* showing() const { return view_.get(); }

    static constexpr double kRewardCoins = 1000;

  private:
    friend class engine::Application;
    RewardBasedVideoAd() = default;
    bool loaded_ = false;
    services::AdCreative ad_;
    engine::Ref<AdView> view_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tumbora::menu
