#pragma once
// A seat's turn timer: a radial image that drains in GameManager::playerTime seconds, a warning
// once it falls below a quarter (once per timer for the whole game), and on the local player's
// own timer the time-out that plays or passes the turn for them.
#include <vector>

#include "platform/engine/Audio.hpp"
#include "platform/engine/Component.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/Object.hpp"
#include "platform/engine/UI.hpp"

namespace tumbora::table {

class UpdatePlayerTimer : public engine::Component {
  public:
    float playerTime = 20;
    engine::Ref<engine::GameObject> timerObject;
    engine::Ref<engine::Image> timer;
    bool timeSoundsStarted = false;
    std::vector<engine::Ref<engine::AudioSource>> audioSources;  // 0: the low-time warning
    engine::Ref<engine::GameObject> GUIController;
    bool myTimer = false;  // the local player's slot
    bool paused = false;
    bool sendgamefinishturn = true;

    void Pause();
    void restartTimer();

    void OnEnable() override;
    void Start() override;
    void Update() override;
    void OnDisable() override;

  private:
    void StopWarning();
    void TimeOut();
};

}  // namespace tumbora::table
