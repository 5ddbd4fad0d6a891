#pragma once
// The menu's dialogs: the private room's code entry (EnterPrivateCodeDialogController), the
// animated windows (WindowTransitionController) and the one persistent dialog root
// (DialogGUIController).
#include <string>

#include "platform/engine/Component.hpp"
#include "platform/engine/Object.hpp"
#include "platform/engine/Routine.hpp"

namespace tumbora::engine {
class GameObject;
class InputField;
class Button;
}  // namespace tumbora::engine

namespace tumbora::menu {

class EnterPrivateCodeDialogController : public engine::Component {
  public:
    using SceneObject = engine::Ref<engine::GameObject>;
    // How long the service's answer about a code is awaited.
    static constexpr double kLookupSeconds = 10;

    SceneObject inputField, joinButton, confirmationText, GameConfiguration, failedDialog;
    engine::InputField* field = nullptr;
    engine::Button* join = nullptr;

    void Awake() override;
    void Start() override;
    void OnEnable() override;

    void onValueChanged();
    void JoinByRoomID();

  private:
    engine::Routine LookUp(std::string code);
    void Grab();
};

// A window that plays "ShowScreen" when it is shown and "HideScreen" when asked to go; the
// hide state's end deactivates it.
class WindowTransitionController : public engine::Component {
  public:
    void OnEnable() override;
    void HideScreen();
    void DisableGameObject();
};

// The single dialog root: the first one persists across scene loads, later ones remove
// themselves.
class DialogGUIController : public engine::Component {
  public:
    void Awake() override;
};

}  // namespace tumbora::menu
