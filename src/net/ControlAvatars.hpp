#pragma once
// The matchmaking screen of the menu scene, shown from the moment the player asks for a game
// until the game scene loads: the own avatar (SetMyData), one seat per opponent with its
// arrival, the private room's code, the private start, cancel, share and invite controls, and
// the sounds (ControlAvatars). It also decides the table size (GameManager::requiredPlayers)
// and how long the room service keeps the connection while the app is in the background.
//
// The manager (PlayFabManager) drives it through GameManager::controlAvatars; once the game
// scene loads the screen is gone and the manager's calls find nothing.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/Audio.hpp"
#include "platform/engine/Component.hpp"
#include "platform/engine/Object.hpp"

namespace tumbora::engine {
class GameObject;
}

namespace tumbora::net {

class ControlAvatars : public engine::Component {
  public:
    using SceneObject = engine::Ref<engine::GameObject>;
    static constexpr int kSeats = 3;
    // The code panel's text until the private room exists.
    static constexpr const char* kFetching = "Fetching...";
    static constexpr double kCancelMatchingDelay = 3.0;

    engine::Ref<engine::AudioSource> playerJoin, playerLeft;
    SceneObject FailedToJoinRoomWindow;
    SceneObject CancelButton;
    SceneObject startButtonPrivate, startButtonPrivateArrow;
    // Shown in place of the start button to a player who joined someone else's room while that
    // button cannot be used: the room's creator starts the game.
    SceneObject waitingForHost;
    SceneObject RoomIDObject, RoomIDText;
    std::array<SceneObject, kSeats> OppoProgressBar, OppoAvatar, OppoAvatarImage,
        InviteToJoinButtons;
    SceneObject cancelGameButton;
    SceneObject matchPlayersCanvas;
    SceneObject cantPlayNowOppo;
    SceneObject longTimeMessage;
    SceneObject messageBubble;
    // Shows a short note on the screen ("Copied to the clipboard"); set by the scene.
    std::function<void(const std::string&)> notify;
    std::vector<engine::AudioSource*> audioSources;

    void Awake() override;
    void Start() override;
    void OnApplicationPause(bool paused) override;

    // Prepares the screen for one matchmaking attempt and shows it.
    void reset();
    void updateRoomID(const std::string& id);
    void setCancelButton();
    void ShowJoinFailed(const std::string& error);
    // The screen side of an arrival and of a departure (the counts are the manager's).
    void PlayerJoined(int index, const std::string& id);
    void PlayerDisconnected(int index);
    // The private start button: usable, with its arrow, while `members` >= 2.
    void SetPrivateStart(int members);

    void StartGamePrivate();
    void CancelWaitingForPlayer();
    void cancelMatching();
    void cancelGame();
    void ShareCode();
    void showLongTimeMessage();
    void hideLongTimeMessage();
    void hideMessageBubble();

    // The share text of the shown code.
    static std::string ShareText(const std::string& code);
    // The player creates the private room being waited for (not joined by its code).
    static bool CreatesPrivateRoom();

  private:
    void SetKeepAlive(double seconds);
};

// The entry point of the screen and its own avatar and back button.
class SetMyData : public engine::Component {
  public:
    using SceneObject = engine::Ref<engine::GameObject>;
    SceneObject avatar, name, matchCanvas, controlAvatars, backButton;

    void MatchPlayer();
    void setBackButton(bool active);
};

}  // namespace tumbora::net
