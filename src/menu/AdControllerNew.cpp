/*
 * Loads and shows adverts through two controllers: one handles an interstitial and the rewarded
 * video, the other a separate interstitial. CreateAdverts makes their objects if absent; in Start
 * each controller registers itself in GameManager and is kept across scene loads. The free
 * functions for showing adverts find the first controller through that registration. Showing an
 * advert there is followed by a request for the next, and a reward event adds coins through the
 * player manager and opens the reward dialog.
 */
#include "menu/AdControllerNew.hpp"

#include "game/GameManager.hpp"
#include "game/StaticStrings.hpp"
#include "menu/RewardWindow.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/Application.hpp"

namespace tumbora::menu {

using game::GameManager;
using game::StaticStrings;

AdControllerNew::AdControllerNew() : admobAppID(StaticStrings::adMobAppID()) {}

void AdControllerNew::Awake() {
    auto& gm = GameManager::Instance();
    if (gm.adsControllerNew && gm.adsControllerNew.get() != this) {
        // Lets Start return at once if it still runs after Destroy; otherwise the duplicate would
        // take over the registration and request adverts of its own.
        duplicate_ = true;
        app().Destroy(gameObject());
    }
}

void AdControllerNew::Start() {
    if (duplicate_) return;
    app().DontDestroyOnLoad(gameObject());
    // The SDK's start-up: the device's advertising service under our application id.
    if (!app().Service<services::Advertising>())
        app().log().warn("adverts: no advertising service on this device; none will load");
    else
        app().log().debug("adverts: started for {}", admobAppID);
    GameManager::Instance().adsControllerNew = this;
    RequestInterstitial();
    RequestRewardBasedVideo();
}

void AdControllerNew::RequestInterstitial() {
    // Each request makes a new interstitial, so its listeners have to be attached again. That is
    // done before LoadAd, so an event raised while loading finds them in place.
    interstitial = std::make_unique<InterstitialAd>(app(), StaticStrings::adMobInterstitialID());
    rewardBasedVideo = &RewardBasedVideoAd::Instance();
    // The rewarded-video object is not owned here and may raise events after this controller is
    // gone, so the listeners test this reference before using it.
    engine::Ref<AdControllerNew> self(this);
    interstitial->OnAdLoaded.AddListener([self] {
        if (self) self->HandleOnAdLoaded();
    });
    interstitial->OnAdFailedToLoad.AddListener([self](const std::string& m) {
        if (self) self->HandleOnAdFailedToLoad(m);
    });
    interstitial->OnAdOpened.AddListener([self] {
        if (self) self->HandleOnAdOpened();
    });
    interstitial->OnAdClosed.AddListener([self] {
        if (self) self->HandleOnAdClosed();
    });
    interstitial->OnAdLeavingApplication.AddListener([self] {
        if (self) self->HandleOnAdLeavingApplication();
    });
    // Subscribed again with every request, so the event reaches the handler several times;
    // the paid flag makes the extra calls harmless.
    rewardBasedVideo->OnAdRewarded.AddListener([self](const AdReward& reward) {
        if (self) self->HandleRewardBasedVideoRewarded(reward);
    });
    interstitial->LoadAd();
}

void AdControllerNew::RequestRewardBasedVideo() {
    rewardBasedVideo = &RewardBasedVideoAd::Instance();
    rewardBasedVideo->LoadAd(StaticStrings::adMobRewardedID());
    // Allows the next payment. Despite its name the flag does not follow loading: it is true once
    // the reward for the current request has been paid.
    isLoaded = false;
}

// With no advert loaded the call does nothing and keeps the current interstitial.
void AdControllerNew::showInterestitialAd() {
    if (!interstitial || !interstitial->IsLoaded()) return;
    interstitial->Show();
    RequestInterstitial();
}

void AdControllerNew::showRewardedAdd() {
    rewardBasedVideo = &RewardBasedVideoAd::Instance();
    if (rewardBasedVideo->IsLoaded()) rewardBasedVideo->Show();
    // Runs whether or not a video was shown, so after a failed load each call tries again.
    RequestRewardBasedVideo();
}

void AdControllerNew::HandleOnAdLoaded() {
    app().log().debug("HandleAdLoaded event received");
}

void AdControllerNew::HandleOnAdFailedToLoad(const std::string& message) {
    app().log().info("HandleFailedToReceiveAd event received with message: {}", message);
}

void AdControllerNew::HandleOnAdOpened() {
    app().log().debug("HandleAdOpened event received");
}

void AdControllerNew::HandleOnAdClosed() {
    app().log().debug("HandleAdClosed event received");
}

void AdControllerNew::HandleOnAdLeavingApplication() {
    app().log().debug("HandleAdLeavingApplication event received");
}

void AdControllerNew::HandleRewardBasedVideoRewarded(const AdReward& /*reward*/) {
    // If the listener has been added three times, one reward calls this three times: the first
    // call finds false and adds 1000 coins, the other two return here.
    if (isLoaded) return;
    isLoaded = true;
    auto& gm = GameManager::Instance();
    if (auto* manager = gm.playfabManager.get())
        manager->addCoinsRequest(StaticStrings::rewardForVideoAdToShow);
    else
        app().log().error("adverts: no player manager; the reward is not written");
    showrewardDiag(app());
}

void InterstitialAdsControllerScript::Start() {
    auto& gm = GameManager::Instance();
    if (gm.interstitialAds && gm.interstitialAds.get() != this) {
        // The duplicate check and the registration both stand in Start, so returning is enough and
        // no flag like `duplicate_` is needed.
        app().Destroy(gameObject());
        return;
    }
    app().DontDestroyOnLoad(gameObject());
    gm.interstitialAds = this;
    interstitial = std::make_unique<InterstitialAd>(app(), StaticStrings::adMobAndroidID());
    interstitial->OnAdFailedToLoad.AddListener([this](const std::string& message) {
        app().log().info("HandleFailedToReceiveAd event received with message: {}", message);
    });
    interstitial->LoadAd();
}

void InterstitialAdsControllerScript::showInterstitial() {
    if (interstitial && interstitial->IsLoaded()) interstitial->Show();
}

void CreateAdverts(engine::Application& app) {
    // Inactive objects count as present too, so a controller that is switched off does not get a
    // second one beside it.
    if (!app.FindIncludingInactive("AdControllerNew"))
        app.CreateObject("AdControllerNew").AddComponent<AdControllerNew>();
    if (!app.FindIncludingInactive("InterstitialAdsController"))
        app.CreateObject("InterstitialAdsController")
            .AddComponent<InterstitialAdsControllerScript>();
}

void ShowRewardedAd(engine::Application& app) {
    if (auto* ads = GameManager::Instance().adsControllerNew.get())
        ads->showRewardedAdd();
    else
        app.log().warn("adverts: no advert controller; no rewarded video");
}

// Unlike ShowRewardedAd, this passes over a missing controller without a log entry.
void ShowMenuInterstitial(engine::Application& /*app*/) {
    if (auto* ads = GameManager::Instance().adsControllerNew.get()) ads->showInterestitialAd();
}

}  // namespace tumbora::menu
