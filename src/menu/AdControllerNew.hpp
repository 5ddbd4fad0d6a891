#pragma once
// The advert controller: owns the interstitial and the rewarded video for the whole process,
// registers in GameManager::adsControllerNew and pays the rewarded video's coins, once per video
// however often the reward event arrives.
#include <memory>
#include <string>

#include "game/IAdverts.hpp"
#include "menu/MobileAds.hpp"
#include "platform/engine/Component.hpp"

namespace tumbora::menu {

class AdControllerNew : public engine::Component, public game::IAdverts {
  public:
    std::string admobAppID;  // ca-app-pub-<16 digits>~<10 digits>
    std::unique_ptr<InterstitialAd> interstitial;
    RewardBasedVideoAd* rewardBasedVideo = nullptr;
    // Despite its name: the reward of the current video has been paid.
    bool isLoaded = false;

    AdControllerNew();
    // A second controller (the menu scene built again) removes itself.
    void Awake() override;
    void Start() override;

    void RequestInterstitial();
    void RequestRewardBasedVideo();
    void showInterestitialAd() override;
    void showRewardedAdd();

    void HandleOnAdLoaded();
    void HandleOnAdFailedToLoad(const std::string& message);
    void HandleOnAdOpened();
    void HandleOnAdClosed();
    void HandleOnAdLeavingApplication();
    void HandleRewardBasedVideoRewarded(const AdReward& reward);

  private:
    bool duplicate_ = false;
};

// The older interstitial component: survives scene loads, registers in
// GameManager::interstitialAds and loads one interstitial for StaticStrings::adMobAndroidID.
class InterstitialAdsControllerScript : public engine::Component {
  public:
    std::unique_ptr<InterstitialAd> interstitial;
    void Start() override;
    void showInterstitial();
};

// The advert components as the menu scene holds them: made once, kept across scene loads.
void CreateAdverts(engine::Application& app);

// The rewarded-advert entry of the menu (InitMenuScript.ShowRewardedAd calls it).
void ShowRewardedAd(engine::Application& app);
// An interstitial at one of the menu's points (its start, a game type chosen, the store).
void ShowMenuInterstitial(engine::Application& app);

}  // namespace tumbora::menu
