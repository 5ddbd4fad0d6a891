#pragma once
// The fortune wheel window: a free spin once per refill period, paid spins at TurnCost coins,
// a weighted choice of sector drawn from the device's random numbers, a 4-second eased spin,
// the countdown to the next free spin and its reminder as local notification 1.
//
// The last free spin is kept in the stored setting "LastFreeTurnTimeTicks" and in the player
// record's "FortuneWheelLastFreeTime"; the record holds across devices and is copied into the
// setting when the window is first opened.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/Component.hpp"
#include "platform/engine/Event.hpp"
#include "platform/engine/UI.hpp"

namespace tumbora::menu {

struct FortuneWheelSector {
    engine::Ref<engine::GameObject> ValueTextObject;
    std::string RewardValue;
    int Probability = 1;
    engine::Event<> RewardCallback;
};

class FortuneWheelManager : public engine::Component {
  public:
    int TurnCost = 300;
    bool IsPaidTurnEnabled = true, IsFreeTurnEnabled = true;
    int TimerMaxHours = 0, TimerMaxMinutes = 0, TimerMaxSeconds = 10;
    std::vector<FortuneWheelSector> Sectors;

    engine::Ref<engine::GameObject> FreeTurnIndicator, TimeToFreeTurnIndicator, PaidTurnButton,
        FreeTurnButton, Circle, DeltaCoinsText, CurrentCoinsText, NextTurnTimerWrapper,
        NextFreeTurnTimerText;
    engine::Ref<engine::Text> timeToFreeText;

    void Start() override;
    void OnEnable() override;
    void Update() override;

    void TurnWheelButtonClick();
    void TurnWheelForFree();
    void TurnWheelForCoins();
    void TurnWheel(bool isFree);
    void RewardCoins(int awardCoins);
    void SetNextFreeTime();
    void ShowTurnButtons();
    void UpdateFreeTurnTimer();
    void ResetTimer();
    static void EnableButton(engine::GameObject& button);
    static void DisableButton(engine::GameObject& button);
    void ShowFreeTurnButton();
    void EnableFreeTurnButton();
    void DisableFreeTurnButton();
    void ShowPaidTurnButton();
    void EnablePaidTurnButton();
    void DisablePaidTurnButton();

    // The weighted choice: r drawn from 1 to (sum of weights) - 1; the first sector whose running
    // sum reaches r, or the first when none does. Returns the sector's index.
    static int PickSector(const std::vector<int>& weights, int r);

    // The state, for the window's tests.
    bool isStarted() const { return _isStarted; }
    bool isFreeTurnAvailable() const { return _isFreeTurnAvailable; }
    int currentCoinsAmount() const { return _currentCoinsAmount; }
    float finalAngle() const { return _finalAngle; }
    int finalSector() const { return _finalSector; }
    std::int64_t nextFreeTurnTime() const { return _nextFreeTurnTime; }
    // "hh:mm:ss" of a remaining time in ticks; only the hours of the day are shown.
    static std::string Countdown(std::int64_t remainingTicks);

    static constexpr int kNotificationId = 1;
    static constexpr double kSpinSeconds = 4;

  private:
    engine::Routine HideDeltaAfter(double seconds);
    engine::Routine AnimateCoins();
    void SetText(engine::GameObject* o, const std::string& text);
    void ShowCoins(int amount);
    void SetDeltaColour(bool gain);

    int _currentCoinsAmount = 1000, _previousCoinsAmount = 0;
    bool _isStarted = false;
    float _startAngle = 0, _finalAngle = 0;
    float _currentLerpRotationTime = 0;
    int _finalSector = -1;
    std::int64_t _nextFreeTurnTime = 0;  // local ticks
    int _timerRemainingHours = 0, _timerRemainingMinutes = 0, _timerRemainingSeconds = 0;
    bool _isFreeTurnAvailable = false;
    engine::RoutineHandle hideDelta_, animateCoins_;
};

inline const std::string kWheelWindowName = "FortuneWheelWindow";

// The wheel window under `canvas`, hidden: eight sectors of coins, the refill period of
// `refillHours` hours.
engine::GameObject& BuildWheelWindow(engine::GameObject& canvas, int refillHours = 3);
void OpenWheel(engine::Application& app);

}  // namespace tumbora::menu
