/*
 * Loads adverts through the device's advertising service and shows them full screen. LoadAd asks
 * for a creative, the service's answer stores it and sets loaded_, and Show uses that load up, so
 * another showing needs another LoadAd. Show builds an AdView, hooks its ended and closed
 * callbacks, then reports the impression; the view's clock stands still until that report is
 * answered. From then on Update drives the animation, the countdown and the end of a clip. The
 * ended callback carries the finish report to the service, and the reward event is raised from the
 * service's answer to it.
 */
#include "menu/MobileAds.hpp"

#include <cmath>

#include "menu/MenuWidgets.hpp"

namespace tumbora::menu {

using engine::Color;
using engine::GameObject;
using engine::Vec2;

namespace {

services::Advertising* Service(engine::Application& app) {
    return app.Service<services::Advertising>();
}

// The view's report to the service that it is on screen; the clock starts with the answer.
void ReportShown(engine::Application& app, AdView& view, std::function<void()> opened) {
    auto* service = Service(app);
    // With no service to answer, the clock has to start here, or a clip would stay at
    // "Starting..." and a picture would never offer its close button.
    if (!service) return view.StartClock();
    service->ReportShown(view.ad.view, [&app, ref = engine::Ref<AdView>(&view),
                                        opened = std::move(opened)](const std::string& error) {
        // A refused impression is logged and nothing more: the clock still starts, so the player
        // can finish or close the view.
        if (!error.empty()) app.log().warn("advert impression not taken: {}", error);
        // The answer can arrive after the view has closed, hence the Ref and this test.
        if (ref) ref->StartClock();
        opened();
    });
}

}  // namespace

// ---- the view

void AdView::Build() {
    GameObject& root = gameObject();
    root.transform().sizeDelta = {720, 1280};
    Picture(root, "", {720, 1280}, Color::Hex(0x000000, 0.92f));
    const bool clip = ad.format == services::AdFormat::Rewarded;
    GameObject& card = Child(root, "Card", {0, 40}, {640, 900});
    Picture(card, "", {640, 900}, Color::Hex(ad.background));
    auto& tag = Label(card, "Tag", {-270, 420}, "Ad", 22, {70, 36}, Color::Hex(0x202020));
    tag.bold = true;
    // Created after the label, then moved to sibling index 0 so that it lies behind the "Ad" text
    // and not over it.
    Picture(Child(card, "TagBack", {-270, 420}, {70, 36}), "", {70, 36},
            Color::Hex(0xFFFFFF, 0.85f))
        .gameObject()
        .SetSiblingIndex(0);
    auto& headline = Label(card, "Headline", {0, 300}, ad.headline, 46, {580, 130}, Color::White());
    headline.bold = true;
    Label(card, "Body", {0, 150}, ad.body, 30, {560, 150}, Color::White());
    GameObject& stage = Child(card, "Stage", {0, -120}, {560, 300});
    Picture(stage, "", {560, 300}, Color::Hex(0x000000, 0.25f));
    GameObject& pawn = Child(stage, "Pawn", {}, {120, 120});
    Picture(pawn, "Sprites/ludoPawnRound_0", {120, 120}, Color::Hex(ad.accent));
    pawn_ = &pawn;
    Picture(Child(stage, "Coin", {200, 80}, {70, 70}), "Sprites/coin", {70, 70});
    Picture(Child(stage, "Star", {-200, -80}, {60, 60}), "Sprites/star", {60, 60});
    if (clip) {
        GameObject& bar = Child(card, "Progress", {0, -330}, {560, 24});
        Picture(bar, "", {560, 24}, Color::Hex(0xFFFFFF, 0.3f));
        auto& fill =
            Picture(Child(bar, "Fill", {}, {560, 24}), "", {560, 24}, Color::Hex(ad.accent));
        fill.type = engine::ImageType::Filled;
        fill.fillMethod = engine::FillMethod::Horizontal;
        // Refresh moves the fill from 0 to 1. A picture has no bar, so progress_ stays empty and
        // Refresh skips it.
        fill.SetFillAmount(0);
        progress_ = &fill;
    }
    countdown_ = &Label(card, "Countdown", {0, -395}, "", 28, {560, 44}, Color::White());
    // The last argument is the starting state: a clip can be closed from the start, forfeiting the
    // reward, while a picture's button stays hidden until Refresh turns it on.
    GameObject& close = Child(root, "Close", {300, 560}, {80, 80}, clip);
    Picture(close, "Sprites/button_close", {80, 80});
    close.AddComponent<engine::Button>().onClick.AddListener([self = engine::Ref<AdView>(this)] {
        if (self) self->Close();
    });
    closeButton_ = &close;
    // The back key works only while the close button is active, so it can't cut a picture's wait
    // short. The id is kept because Close must remove the listener.
    backListener_ = app().device().onBack.AddListener([self = engine::Ref<AdView>(this)] {
        if (self && self->closeButton_ && self->closeButton_->activeSelf()) self->Close();
    });
    Refresh();
}

void AdView::Update() {
    // Nothing moves before StartClock or after Close.
    if (!running_ || closing_) return;
    elapsed_ += app().deltaTime();
    if (ad.format == services::AdFormat::Rewarded && !playedOut_ && elapsed_ >= ad.seconds) {
        // Set before the callback and never cleared: ended(true) goes out once, and a later Close
        // sees the flag and doesn't add an ended(false).
        playedOut_ = true;
        if (ended) ended(true);
    }
    Refresh();
}

void AdView::Refresh() {
    const bool clip = ad.format == services::AdFormat::Rewarded;
    const double length = clip ? ad.seconds : ad.closeAfter;
    // A zero length counts as complete at once, which also avoids dividing by zero. For a 15 s
    // clip at 6 s, t is 0.4 and the bar is 40% full.
    const double t = length > 0 ? std::min(1.0, elapsed_ / length) : 1.0;
    if (pawn_) {
        // The clip: a pawn hopping across the stage and back, a hop a second.
        const double phase = elapsed_ * 2 * M_PI / 4;
        pawn_->transform().anchoredPosition = {
            float(200 * std::sin(phase)), float(90 * std::fabs(std::sin(elapsed_ * M_PI)) - 40)};
        pawn_->transform().rotation = float(-20 * std::sin(phase));
    }
    if (progress_) progress_->SetFillAmount(float(t));
    if (!countdown_) return;
    // Rounded up, so 8.2 s left reads as 9 and 0 appears only when the time is really over.
    const int left = int(std::ceil(std::max(0.0, length - elapsed_)));
    if (clip) {
        countdown_->text = !running_    ? "Starting..."
                           : playedOut_ ? "Reward earned! Close to collect."
                                        : "Reward in " + std::to_string(left) + " s";
    } else {
        const bool canClose = running_ && elapsed_ >= ad.closeAfter;
        if (closeButton_) closeButton_->SetActive(canClose);
        countdown_->text = canClose ? "" : "You can close this in " + std::to_string(left) + " s";
    }
}

void AdView::Close() {
    if (closing_) return;
    // Set before any callback runs, so a Close made from inside one of them returns at the guard
    // above.
    closing_ = true;
    app().device().onBack.RemoveListener(backListener_);
    if (ad.format == services::AdFormat::Rewarded) {
        // A clip that played out has already reported its end from Update; only an early close
        // reports here.
        if (!playedOut_ && ended) ended(false);
    } else if (ended) {
        ended(false);
    }
    // Runs before Destroy, so the overlay still exists while the handlers of the close event run.
    if (closed) closed();
    app().Destroy(gameObject());
}

AdView& ShowAdView(engine::Application& app, const services::AdCreative& ad) {
    // InterstitialAd::Show looks this name up to tell whether an advert is on screen; change both
    // together.
    GameObject& root = app.CreateObject("AdOverlay");
    app.DontDestroyOnLoad(root);
    auto& view = root.AddComponent<AdView>();
    // Must come before Build, which reads the format, texts and colours from it.
    view.ad = ad;
    view.Build();
    return view;
}

// ---- interstitials

InterstitialAd::InterstitialAd(engine::Application& app, std::string unit)
    : app_(app), unit_(std::move(unit)) {}

InterstitialAd::~InterstitialAd() = default;

void InterstitialAd::LoadAd() {
    loaded_ = false;
    auto* service = Service(app_);
    if (!service) {
        // Posted and not raised here, so the failure reaches listeners after LoadAd has returned,
        // as an answer would. The weak pointer expires with this object and stops the call from
        // touching it.
        app_.Post([this, alive = std::weak_ptr<int>(alive_)] {
            if (!alive.expired()) OnAdFailedToLoad.Invoke("no advertising service");
        });
        return;
    }
    service->Load(services::AdFormat::Interstitial, unit_,
                  [this, alive = std::weak_ptr<int>(alive_)](const services::AdLoadResult& r) {
                      if (alive.expired()) return;
                      if (!r.loaded)
                          return OnAdFailedToLoad.Invoke(r.noFill ? "No fill" : r.message);
                      ad_ = r.ad;
                      loaded_ = true;
                      OnAdLoaded.Invoke();
                  });
}

void InterstitialAd::Show() {
    // One full-screen advert at a time: while one is up, this one stays loaded for later.
    if (!loaded_ || app_.Find("AdOverlay")) return;
    loaded_ = false;
    AdView& view = ShowAdView(app_, ad_);
    auto* service = Service(app_);
    std::weak_ptr<int> alive = alive_;
    // Captures the view's id and not `this`, so the finish is reported even if the interstitial
    // object is gone by then.
    view.ended = [service, viewId = ad_.view](bool) {
        if (service) service->ReportFinished(viewId, [](bool, const std::string&) {});
    };
    view.closed = [this, alive] {
        if (!alive.expired()) OnAdClosed.Invoke();
    };
    ReportShown(app_, view, [this, alive] {
        if (!alive.expired()) OnAdOpened.Invoke();
    });
}

// ---- the rewarded video

void RewardBasedVideoAd::LoadAd(const std::string& unit) {
    loaded_ = false;
    engine::Application& app = engine::Application::Current();
    auto* service = Service(app);
    if (!service) {
        app.Post([this] { OnAdFailedToLoad.Invoke("no advertising service"); });
        return;
    }
    service->Load(services::AdFormat::Rewarded, unit,
                  [this, alive = std::weak_ptr<int>(alive_)](const services::AdLoadResult& r) {
                      if (alive.expired()) return;
                      if (!r.loaded)
                          return OnAdFailedToLoad.Invoke(r.noFill ? "No fill" : r.message);
                      ad_ = r.ad;
                      loaded_ = true;
                      OnAdLoaded.Invoke();
                  });
}

void RewardBasedVideoAd::Show() {
    // view_ refers to the view on screen; while it is set a second Show does nothing and the
    // loaded clip is kept.
    if (!loaded_ || view_) return;
    loaded_ = false;
    engine::Application& app = engine::Application::Current();
    AdView& view = ShowAdView(app, ad_);
    view_ = &view;
    auto* service = Service(app);
    view.ended = [this, &app, service, viewId = ad_.view](bool playedOut) {
        if (!service) return;
        // Reported either way, so the service forgets the view; only the service's judgement
        // pays.
        service->ReportFinished(viewId,
                                [this, &app, playedOut](bool rewarded, const std::string& error) {
                                    if (!error.empty())
                                        app.log().warn("rewarded video not judged: {}", error);
                                    // Both are needed: a clip closed early pays nothing, whatever
                                    // the service answers.
                                    if (playedOut && rewarded)
                                        OnAdRewarded.Invoke(AdReward{"coins", kRewardCoins});
                                });
    };
    view.closed = [this] { OnAdClosed.Invoke(); };
    ReportShown(app, view, [this] {
        OnAdOpened.Invoke();
        OnAdStarted.Invoke();
    });
}

}  // namespace tumbora::menu
