/*
 * Runs a prize wheel that can be spun free once per refill period or for coins, and builds the
 * window around it. Update refreshes the buttons and the countdown and turns the wheel while a
 * spin is running. TurnWheel draws the sector and fixes the target angle before the wheel moves;
 * Update eases towards that angle and at the end fires the sector's RewardCallback, which leads
 * through RewardCoins to the coin request. The counter on screen is kept apart from the player's
 * record: _currentCoinsAmount is where it is heading, _previousCoinsAmount where its animation
 * starts.
 */
#include "menu/FortuneWheelManager.hpp"

#include <cmath>
#include <cstdio>

#include "game/GameManager.hpp"
#include "game/MyPlayerData.hpp"
#include "game/StaticStrings.hpp"
#include "menu/MenuText.hpp"
#include "menu/MenuWidgets.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/Application.hpp"
#include "platform/services/LocalNotifications.hpp"

namespace tumbora::menu {

using account::MyPlayerData;
using engine::Color;
using engine::GameObject;
using game::GameManager;
using game::StaticStrings;

namespace {

// A tick is 100 nanoseconds. A refill of 3 hours is 10,800 seconds or 108,000,000,000 ticks, too
// many for 32 bits.
constexpr std::int64_t kTicksPerSecond = 10'000'000;

// Takes a signed change: positive for a prize, negative for a spin's price. Callers are not told
// when there is no manager; only the log shows it.
void AddCoins(engine::Application& app, int delta) {
    if (auto* manager = GameManager::Instance().playfabManager.get())
        manager->addCoinsRequest(delta);
    else
        app.log().error("wheel: no player manager; coins not written");
}

// Reads a leading number as sscanf does, so "12x" gives 12. Empty or non-numeric text gives no
// value, which SetNextFreeTime turns into an exception.
std::optional<std::int64_t> ParseTicks(const std::string& text) {
    std::int64_t v = 0;
    if (std::sscanf(text.c_str(), "%ld", &v) != 1) return std::nullopt;
    return v;
}

}  // namespace

// A sector's share of the values of r grows with its weight. Weights 30, 20, 14 have running sums
// 30, 50, 64: r = 30 gives index 0, r = 31 gives 1 and r = 51 gives 2. An empty list also ends at
// 0, so the caller must rule that out before indexing.
int FortuneWheelManager::PickSector(const std::vector<int>& weights, int r) {
    int sum = 0;
    for (size_t k = 0; k < weights.size(); ++k) {
        sum += weights[k];
        if (sum >= r) return int(k);
    }
    return 0;
}

// For example, 36,610,000,000 ticks are 3,661 seconds and give "01:01:01". Fractions of a second
// are dropped, so 59,999,999 ticks still read as five seconds.
std::string FortuneWheelManager::Countdown(std::int64_t remainingTicks) {
    const std::int64_t total = remainingTicks / kTicksPerSecond;  // toward zero, as time spans do
    const int h = int(total / 3600 % 24), m = int(total / 60 % 60), s = int(total % 60);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, m, s);
    return text;
}

// A null object, or one without a Text, is passed over, so the wheel also runs with some of its
// labels not wired.
void FortuneWheelManager::SetText(GameObject* o, const std::string& text) {
    if (!o) return;
    if (auto* t = o->GetComponent<engine::Text>()) t->text = text;
}

void FortuneWheelManager::SetDeltaColour(bool gain) {
    if (DeltaCoinsText)
        if (auto* t = DeltaCoinsText->GetComponent<engine::Text>())
            t->color = Color::Hex(gain ? 0x2E7D32 : 0xC62828);
}

void FortuneWheelManager::ShowCoins(int amount) {
    SetText(CurrentCoinsText.get(), GroupedCoins(amount));
}

void FortuneWheelManager::Start() {
    auto& prefs = app().prefs();
    auto& record = GameManager::Instance().myPlayerData;
    // This must come before SetNextFreeTime, which reads the last free spin from the setting and
    // not from the record.
    prefs.SetString(StaticStrings::LastFreeTurnTimeTicksKey, record.GetLastFortuneTime());
    // The wheel counts from the player's coins rather than from a fixed start, so that the
    // counter shows what the player has.
    _currentCoinsAmount = record.GetCoins();
    // Start and target are equal here, so the first animation sets out from the amount already
    // shown.
    _previousCoinsAmount = _currentCoinsAmount;
    ShowCoins(_currentCoinsAmount);
    for (auto& sector : Sectors)
        if (sector.ValueTextObject) SetText(sector.ValueTextObject.get(), sector.RewardValue);
    if (!IsFreeTurnEnabled) {
        if (NextTurnTimerWrapper) NextTurnTimerWrapper->SetActive(false);
    } else {
        SetNextFreeTime();
        if (!prefs.HasKey(StaticStrings::LastFreeTurnTimeTicksKey))
            prefs.SetString(StaticStrings::LastFreeTurnTimeTicksKey,
                            std::to_string(account::LocalTimeTicks()));
    }
}

// A coin change still showing when the window was closed must not greet the player when it opens
// again.
void FortuneWheelManager::OnEnable() {
    if (DeltaCoinsText) DeltaCoinsText->SetActive(false);
}

void FortuneWheelManager::ResetTimer() {
    _timerRemainingHours = TimerMaxHours;
    _timerRemainingMinutes = TimerMaxMinutes;
    _timerRemainingSeconds = TimerMaxSeconds;
}

// Works out the next free spin from the stored last one, withdraws the current one and renews the
// reminder. Only UpdateFreeTurnTimer sets the flag to true, so a period that ran out long ago is
// noticed there and not here.
void FortuneWheelManager::SetNextFreeTime() {
    ResetTimer();
    auto& prefs = app().prefs();
    const std::string stored = prefs.GetString(StaticStrings::LastFreeTurnTimeTicksKey,
                                               std::to_string(account::LocalTimeTicks()));
    const auto last = ParseTicks(stored);
    // Throws before the next time, the flag or the reminder is touched, so those keep their
    // earlier values.
    if (!last) throw std::runtime_error("the stored last free spin is not a number: " + stored);
    const std::int64_t period =
        (std::int64_t(TimerMaxHours) * 3600 + TimerMaxMinutes * 60 + TimerMaxSeconds);
    _nextFreeTurnTime = *last + period * kTicksPerSecond;
    _isFreeTurnAvailable = false;

    auto* notifications = app().Service<services::LocalNotifications>();
    if (!notifications) return;
    // The old reminder goes first, whatever the setting says, so turning notifications off also
    // drops one planned earlier. The setting's value 0 is the one that lets a new reminder be
    // scheduled.
    notifications->Cancel(kNotificationId);
    if (prefs.GetInt(StaticStrings::NotificationsKey) == 0) {
        services::LocalNotification n;
        n.id = kNotificationId;
        n.title = StaticStrings::notificationTitle;
        n.message = StaticStrings::notificationMessage;
        n.colorRgba = 0xFF4444FF;
        n.sound = n.vibrate = n.lights = true;
        n.largeIcon = "app_icon";
        notifications->Schedule(n, double(period));
    }
}

void FortuneWheelManager::EnableButton(GameObject& button) {
    if (auto* b = button.GetComponent<engine::Button>()) b->interactable = true;
    if (auto* image = button.GetComponent<engine::Image>()) image->color.a = 1;
}

// Blocks the button and fades it to half opacity; EnableButton has to undo both.
void FortuneWheelManager::DisableButton(GameObject& button) {
    if (auto* b = button.GetComponent<engine::Button>()) b->interactable = false;
    if (auto* image = button.GetComponent<engine::Image>()) image->color.a = 0.5f;
}

void FortuneWheelManager::ShowFreeTurnButton() {
    if (FreeTurnButton) FreeTurnButton->SetActive(true);
    if (PaidTurnButton) PaidTurnButton->SetActive(false);
}
void FortuneWheelManager::EnableFreeTurnButton() {
    if (FreeTurnButton) EnableButton(*FreeTurnButton);
}
void FortuneWheelManager::DisableFreeTurnButton() {
    if (FreeTurnButton) DisableButton(*FreeTurnButton);
}
void FortuneWheelManager::ShowPaidTurnButton() {
    if (PaidTurnButton) PaidTurnButton->SetActive(true);
    if (FreeTurnButton) FreeTurnButton->SetActive(false);
}
void FortuneWheelManager::EnablePaidTurnButton() {
    if (PaidTurnButton) EnableButton(*PaidTurnButton);
}
void FortuneWheelManager::DisablePaidTurnButton() {
    if (PaidTurnButton) DisableButton(*PaidTurnButton);
}

// Chooses which of the two buttons is visible. An available free spin wins over a paid one. The
// paid button can be pressed only while the wheel rests and the player holds at least TurnCost
// coins. With paid spins off, the free button stays in view but disabled until the countdown ends.
void FortuneWheelManager::ShowTurnButtons() {
    if (_isFreeTurnAvailable) {
        ShowFreeTurnButton();
        EnableFreeTurnButton();
    } else if (IsPaidTurnEnabled) {
        ShowPaidTurnButton();
        if (!_isStarted && GameManager::Instance().myPlayerData.GetCoins() >= TurnCost)
            EnablePaidTurnButton();
        else
            DisablePaidTurnButton();
    } else {
        ShowFreeTurnButton();
        DisableFreeTurnButton();
    }
}

// Does nothing once the spin is ready, so "Ready!" stays until SetNextFreeTime clears the flag.
// The test uses whole seconds: with 9,999,999 ticks left, total is 0 and the spin already counts
// as free.
void FortuneWheelManager::UpdateFreeTurnTimer() {
    if (_isFreeTurnAvailable) return;
    const std::int64_t remaining = _nextFreeTurnTime - account::LocalTimeTicks();
    const std::int64_t total = remaining / kTicksPerSecond;
    _timerRemainingHours = int(total / 3600 % 24);
    _timerRemainingMinutes = int(total / 60 % 60);
    _timerRemainingSeconds = int(total % 60);
    // Ready once the whole remaining time has run out; the hours shown leave out whole days.
    if (total <= 0) {
        if (FreeTurnIndicator) FreeTurnIndicator->SetActive(true);
        if (TimeToFreeTurnIndicator) TimeToFreeTurnIndicator->SetActive(false);
        SetText(NextFreeTurnTimerText.get(), "Ready!");
        _isFreeTurnAvailable = true;
    } else {
        if (FreeTurnIndicator) FreeTurnIndicator->SetActive(false);
        if (TimeToFreeTurnIndicator) TimeToFreeTurnIndicator->SetActive(true);
        const std::string text = Countdown(remaining);
        SetText(NextFreeTurnTimerText.get(), text);
        if (timeToFreeText) timeToFreeText->text = text;
    }
}

void FortuneWheelManager::Update() {
    // The buttons are refreshed before the timer, so a free spin falling due in this frame changes
    // them in the next.
    ShowTurnButtons();
    if (IsFreeTurnEnabled) UpdateFreeTurnTimer();
    if (!_isStarted) return;
    _currentLerpRotationTime += float(app().deltaTime());
    // Without a Circle the rotation reads as the final angle, so the spin ends at once and still
    // pays its reward.
    const float rotation = Circle ? Circle->transform().rotation : _finalAngle;
    if (_currentLerpRotationTime <= kSpinSeconds && rotation != _finalAngle) {
        const float t = _currentLerpRotationTime / float(kSpinSeconds);
        // The curve 6t^5 - 15t^4 + 10t^3 starts and stops with no speed: t = 0 gives 0, t = 0.5
        // gives 0.5 and t = 1 gives 1.
        const float eased = t * t * t * (t * (6 * t - 15) + 10);
        if (Circle)
            Circle->transform().rotation = _startAngle + (_finalAngle - _startAngle) * eased;
        return;
    }
    _currentLerpRotationTime = float(kSpinSeconds);
    // The spin is closed and its angles settled before the reward callback runs, so a callback
    // that looks at the wheel finds it at rest.
    _isStarted = false;
    // A spin that ended at 1935 degrees leaves the wheel at 135, and the next one starts from
    // there.
    _startAngle = std::fmod(_finalAngle, 360.0f);
    // The same place, turned back by whole turns, so that the next spin's target (five turns
    // on) always differs from where the wheel stands.
    if (Circle) Circle->transform().rotation = _startAngle;
    // Sectors is public and may have changed since the draw, so the index is checked again.
    if (_finalSector >= 0 && size_t(_finalSector) < Sectors.size())
        Sectors[size_t(_finalSector)].RewardCallback.Invoke();
    // RewardCoins shows the change but does not plan its hiding. That happens here, and any
    // earlier hide is stopped so that it cannot cut the new text short.
    StopCoroutine(hideDelta_);
    hideDelta_ = StartCoroutine(HideDeltaAfter(1));
}

// Serves both buttons: the wheel's state decides between a free and a paid spin, not which button
// was pressed.
void FortuneWheelManager::TurnWheelButtonClick() {
    if (_isFreeTurnAvailable) {
        TurnWheelForFree();
    } else if (IsPaidTurnEnabled && !_isStarted &&
               GameManager::Instance().myPlayerData.GetCoins() >= TurnCost) {
        // The price must be taken before TurnWheel, which adds TurnCost back to the record's coins
        // to find the counter's starting amount.
        AddCoins(app(), -TurnCost);
        TurnWheelForCoins();
    }
}

void FortuneWheelManager::TurnWheelForFree() {
    TurnWheel(true);
}

void FortuneWheelManager::TurnWheelForCoins() {
    TurnWheel(false);
}

// The outcome is settled here, before any movement; the animation only leads up to it. Calling
// this with isFree false does not charge the player, which is the click handler's part.
void FortuneWheelManager::TurnWheel(bool isFree) {
    if (Sectors.empty()) return;
    _currentLerpRotationTime = 0;
    const int n = int(Sectors.size());
    std::vector<int> weights;
    int sum = 0;
    for (const auto& s : Sectors) {
        weights.push_back(s.Probability);
        sum += s.Probability;
    }
    const int r = app().random().RangeExclusive(1, sum);  // 1 .. sum - 1 (1 when sum <= 1)
    _finalSector = PickSector(weights, r);
    // With eight sectors a step is 45 degrees, so sector 2 stands at 135. The added 1800 is five
    // full turns, giving a target of 1935.
    const int angle = (360 / n) * (_finalSector + 1);
    _finalAngle = float(angle + 1800);
    _isStarted = true;
    // The counter follows coins changed elsewhere since (adverts, the shop); a paid spin's
    // price, already taken from the record, is taken from the counter below.
    _currentCoinsAmount = GameManager::Instance().myPlayerData.GetCoins() + (isFree ? 0 : TurnCost);
    // With 1000 coins and a price of 300 the record already holds 700. The counter starts at 700 +
    // 300 = 1000, and the subtraction below makes 700 its target.
    _previousCoinsAmount = _currentCoinsAmount;
    if (isFree) {
        // The same time goes to the setting and to the record. The setting has to be written
        // before SetNextFreeTime, which counts the new period from it.
        const std::string now = std::to_string(account::LocalTimeTicks());
        app().prefs().SetString(StaticStrings::LastFreeTurnTimeTicksKey, now);
        GameManager::Instance().myPlayerData.UpdateUserData(
            {{MyPlayerData::FortuneWheelLastFreeKey, now}});
        SetNextFreeTime();
    } else {
        _currentCoinsAmount -= TurnCost;
        SetText(DeltaCoinsText.get(), "-" + std::to_string(TurnCost));
        SetDeltaColour(false);
        if (DeltaCoinsText) DeltaCoinsText->SetActive(true);
        StopCoroutine(hideDelta_);
        hideDelta_ = StartCoroutine(HideDeltaAfter(1));
        // Only one animation may run at a time, or two would write different amounts to the
        // counter.
        StopCoroutine(animateCoins_);
        animateCoins_ = StartCoroutine(AnimateCoins());
    }
}

// Moves the counter's target and shows the gain before the coins are requested, so the display
// does not wait for the request. _previousCoinsAmount is left alone because the animation starts
// from it.
void FortuneWheelManager::RewardCoins(int awardCoins) {
    _currentCoinsAmount += awardCoins;
    SetText(DeltaCoinsText.get(), "+" + std::to_string(awardCoins));
    SetDeltaColour(true);
    if (DeltaCoinsText) DeltaCoinsText->SetActive(true);
    StopCoroutine(animateCoins_);
    animateCoins_ = StartCoroutine(AnimateCoins());
    AddCoins(app(), awardCoins);
}

engine::Routine FortuneWheelManager::HideDeltaAfter(double seconds) {
    co_await engine::WaitForSeconds{seconds};
    if (DeltaCoinsText) DeltaCoinsText->SetActive(false);
}

// Runs the counter to its target in half a second. From 700 to 1200 it shows 950 after a quarter
// of a second. The start amount is moved up only at the end, and the last ShowCoins puts the exact
// target on screen whatever the frame times were.
engine::Routine FortuneWheelManager::AnimateCoins() {
    const double start = app().time();
    while (app().time() - start < 0.5) {
        const double t = std::min(1.0, 2 * (app().time() - start));
        ShowCoins(int(_previousCoinsAmount + (_currentCoinsAmount - _previousCoinsAmount) * t));
        co_await engine::NextFrame{};
    }
    _previousCoinsAmount = _currentCoinsAmount;
    ShowCoins(_currentCoinsAmount);
}

// ---- the window

engine::GameObject& BuildWheelWindow(engine::GameObject& canvas, int refillHours) {
    GameObject& w = Window(canvas, kWheelWindowName, "Fortune Wheel", {680, 1140});
    GameObject& panel = PanelOf(w);
    auto& wheel = w.AddComponent<FortuneWheelManager>();
    // All three parts are set because the seconds default to 10, which would otherwise be added to
    // the hours.
    wheel.TimerMaxHours = refillHours;
    wheel.TimerMaxMinutes = 0;
    wheel.TimerMaxSeconds = 0;

    GameObject& coins = Child(panel, "Coins", {0, 450}, {300, 60});
    Picture(Child(coins, "Coin", {-100, 0}, {52, 52}), "Sprites/coin", {52, 52});
    auto& coinText = Label(coins, "Amount", {30, 0}, "0", 34, {200, 52});
    coinText.bold = true;
    wheel.CurrentCoinsText = &coinText.gameObject();
    auto& delta = Label(panel, "DeltaCoins", {200, 450}, "", 32, {140, 52}, Color::Hex(0x2E7D32));
    delta.bold = true;
    wheel.DeltaCoinsText = &delta.gameObject();

    GameObject& circle = Child(panel, "Circle", {0, 80}, {560, 560});
    Picture(circle, "Sprites/wheel", {560, 560});
    wheel.Circle = &circle;
    // The two arrays go together by index and must be of equal length, as the loop's count comes
    // from the rewards alone.
    const int rewards[] = {100, 250, 500, 1000, 150, 2000, 300, 5000};
    const int weights[] = {30, 20, 14, 6, 25, 3, 18, 1};
    const int n = int(std::size(rewards));
    for (int k = 0; k < n; ++k) {
        // Sector k comes under the pointer when the wheel has turned (k + 1) steps: its label
        // stands that far clockwise from the top.
        const double theta = (k + 1) * 2 * M_PI / n;
        // Sector 0 stands 45 degrees clockwise, at about (131, 131), and is tilted by -45. Once
        // the wheel has turned 45 degrees the label is upright under the pointer.
        auto& label = Label(circle, "Sector" + std::to_string(k),
                            {float(185 * std::sin(theta)), float(185 * std::cos(theta))}, "", 30,
                            {140, 44}, Color::White());
        label.bold = true;
        label.transform().rotation = float(-theta * 180 / M_PI);
        FortuneWheelSector sector;
        sector.ValueTextObject = &label.gameObject();
        sector.RewardValue = std::to_string(rewards[k]);
        sector.Probability = weights[k];
        wheel.Sectors.push_back(std::move(sector));
    }
    // The listeners are added once the vector is complete, so it no longer grows and moves the
    // events. Each holds its own amount; RewardValue is only the text on the label.
    for (int k = 0; k < n; ++k)
        wheel.Sectors[size_t(k)].RewardCallback.AddListener(
            [self = engine::Ref<FortuneWheelManager>(&wheel), amount = rewards[k]] {
                if (self) self->RewardCoins(amount);
            });
    Picture(Child(panel, "Pointer", {0, 370}, {60, 76}), "Sprites/wheel_pointer", {60, 76});

    auto& free = TextButton(panel, "FreeTurnButton", {0, -300}, "Sprites/button_green", "FREE SPIN",
                            {300, 96}, 32);
    // The price is written into the caption once, here; a later change of TurnCost does not reach
    // it.
    auto& paid = TextButton(panel, "PaidTurnButton", {0, -300}, "Sprites/button_yellow",
                            "SPIN FOR " + std::to_string(wheel.TurnCost), {300, 96}, 28);
    for (auto* b : {&free, &paid})
        b->onClick.AddListener([self = engine::Ref<FortuneWheelManager>(&wheel)] {
            if (self) self->TurnWheelButtonClick();
        });
    wheel.FreeTurnButton = &free.gameObject();
    wheel.PaidTurnButton = &paid.gameObject();
    auto& badge = Label(free.gameObject(), "FreeTurnIndicator", {0, 66}, "Your free spin is here!",
                        22, {300, 32}, Color::Hex(0xC62828));
    badge.bold = true;
    wheel.FreeTurnIndicator = &badge.gameObject();

    GameObject& timer = Child(panel, "NextTurnTimerWrapper", {0, -420}, {560, 90});
    Label(timer, "Caption", {0, 22}, "Next free spin", 24, {400, 36});
    auto& timerText = Label(timer, "NextFreeTurnTimerText", {0, -20}, "", 34, {300, 44});
    timerText.bold = true;
    wheel.NextTurnTimerWrapper = &timer;
    wheel.NextFreeTurnTimerText = &timerText.gameObject();
    // The paid button also says when the next free spin comes.
    paid.gameObject().Find("Text")->transform().anchoredPosition = {0, 14};
    // This one label serves as both the indicator and its text: UpdateFreeTurnTimer switches it on
    // and off through the first reference and writes the time through the second.
    auto& soon = Label(paid.gameObject(), "TimeToFreeTurnIndicator", {0, -26}, "", 18, {260, 26},
                       Color::White());
    wheel.TimeToFreeTurnIndicator = &soon.gameObject();
    wheel.timeToFreeText = &soon;
    return w;
}

// The window is hidden while closed, so the search has to include inactive objects. If it was
// never built, nothing happens.
void OpenWheel(engine::Application& app) {
    if (auto* w = app.FindIncludingInactive(kWheelWindowName)) Open(*w);
}

}  // namespace tumbora::menu
