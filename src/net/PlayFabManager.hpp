#pragma once
// The persistent manager: the one component that carries a signed-in player from the login
// scene to the end of the process or the next sign-out. It lives on the login scene's
// "PlayFabManager" object, survives every later scene load and registers itself in the session
// state (GameManager::playfabManager).
//
// Its duties are split by file: PlayFabManager.cpp (creation and registration) and
// PlayFabManagerData.cpp (the player data record). The connection, matchmaking, room, login and
// chat duties add their fields and files beside these.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/Component.hpp"
#include "platform/engine/Math.hpp"
#include "platform/engine/Object.hpp"

namespace tumbora::video {
class AgoraInterface;
}
namespace tumbora::engine {
class GameObject;
}

namespace tumbora::net {

class PlayFabManager : public engine::Component {
public:
    // ---- session
    // The signed-in player's back-end id, set by the login flows; also the player's room and
    // chat user id.
    std::string PlayFabId;

    // Runs once getPlayerDataRequest has installed the local player's record. The connection
    // duty points it at the menu-scene loading (loadSceneMenu); while it is empty nothing
    // follows the load.
    std::function<void()> playerDataLoaded;

    // ---- lifecycle
    // Back-end request settings (title id, time-out) and persistence across scene loads.
    void Awake() override;
    // Registers the manager as GameManager::playfabManager.
    void Start() override;

    // ---- the player data record (each write is one public update of whole values computed
    // from the local copy GameManager::myPlayerData)
    // The ten keys of a new account, social (`fb`) or not.
    void setInitNewAccountData(bool fb);
    // Fetches the record of PlayFabId and installs it as GameManager::myPlayerData (publishing
    // the player's name and avatar), then runs playerDataLoaded. A failure is logged only.
    void getPlayerDataRequest();
    // "Coins" := cached coins + count; not clamped at 0 (callers check the balance first).
    void addCoinsRequest(int count);
    // "Chats" := cached chats + ";'<index>'".
    void updateBoughtChats(int index);
    // "Emoji" := value in decimal (the player's video user id of the last video call).
    void UpdateBoughtEmojis(std::uint32_t value);
    // The record keeps neither gems nor the chosen board: these change nothing.
    void addGemsRequest(int count);
    void addBoardRequest(int index);

    // ---- video session hooks (PlayFabManagerVideo.cpp) ----------------------------------------
    // The running video session, when one exists (also GameManager::agoraappInstance).
    std::shared_ptr<video::AgoraInterface> agoraapp;
    // Shown while the camera permission is missing; destroyed once it is granted.
    engine::Ref<engine::GameObject> permissionPlaceholder;
    // Local preview zoom.
    bool isZoomed = false;
    engine::Vec3 startPosition, startScale;
    engine::Vec3 newPosition{0, 0, 1};
    engine::Vec3 newScale{1, 2.1f, 1};
    // Starts or joins the local video session for a call of `type` ("video" or "audio") as the
    // player `id`, at two-player and private tables, once camera and microphone are allowed.
    void startagoraChat(const std::string& type, const std::string& id);
    // The local preview on the local player's panel ("0;" + own id).
    void bindSurfaceVideoForLocalPlayer();
    void onVideoPlaceholderClick(engine::GameObject& preview);
    // ---- end of the video session hooks --------------------------------------------------------
};

}  // namespace tumbora::net
