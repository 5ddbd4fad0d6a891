// The persistent manager's video session hooks: starting the local session for a call, the local
// preview and its zoom.
#include "game/GameManager.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/UI.hpp"
#include "platform/services/RoomClient.hpp"
#include "video/AgoraInterface.hpp"
#include "video/IVideoTable.hpp"

namespace tumbora::net {

using game::GameManager;

namespace {
constexpr const char* kCamera = "Camera";
constexpr const char* kMicrophone = "Microphone";

// Whether the permission is there; asks for it when not.
bool GrantedOrRequest(engine::Application& app, const char* permission) {
    // The answer to the request is not awaited: the call that asks returns false, so the caller
    // gives up this time, and a later call finds the permission if it was granted.
    if (app.device().HasPermission(permission)) return true;
    app.device().RequestPermission(permission);
    return false;
}
}  // namespace

void PlayFabManager::startagoraChat(const std::string& type, const std::string& id) {
    GameManager& gm = GameManager::Instance();
    auto* table = gm.gameGUIController.As<video::IVideoTable>();
    const std::uint32_t uid = table ? table->getUidFromId(id) : 0;
    // An audio call needs only the microphone: a side whose camera is refused still talks.
    const bool video = type == "video";
    // An audio call only looks at the camera permission and never prompts for it; a video call
    // asks for it here and for the microphone further down, so a first video call can raise both
    // requests.
    const bool camera =
        video ? GrantedOrRequest(app(), kCamera) : app().device().HasPermission(kCamera);
    if (camera && permissionPlaceholder) app().Destroy(*permissionPlaceholder);
    // The other game types get no session from here: the microphone is asked for, its answer is
    // ignored, and nothing below runs.
    if (gm.type != game::MyGameType::TwoPlayer && gm.type != game::MyGameType::Private) {
        GrantedOrRequest(app(), kMicrophone);
        return;
    }
    if (!GrantedOrRequest(app(), kMicrophone) || (video && !camera)) {
        app().log().warn("video: no {} call without {} permission", type,
                         video ? "camera and microphone" : "microphone");
        return;
    }
    if (table) table->ResetVideoDialog();
    gm.startVideoCall = type == "video" ? 1 : 0;
    // The session is made once and kept in the game manager. Later calls skip this block, so the
    // engine is not loaded again and the level subscription is not repeated.
    if (!gm.agoraappInstance) {
        auto session = std::make_shared<video::AgoraInterface>(app());
        session->loadEngine();
        agoraapp = session;
        gm.agoraappInstance = session;
        gm.agoraEngine = session->mRtcEngine;
        gm.isVideoLoaded = true;
        SubscribeLevelFinishedLoading();
    }
    // The preview is bound before the room is looked up, so it can be on screen even when the join
    // below is given up.
    if (type == "video") bindSurfaceVideoForLocalPlayer();
    auto* room = app().Service<services::RoomClient>();
    const services::Room* current = room ? room->CurrentRoom() : nullptr;
    if (!current) {
        app().log().warn("video: not in a room; no channel to join");
        return;
    }
    // The room's name serves as the channel name, so members of one room meet in the same channel.
    gm.agoraappInstance->joinChannel(current->Name, uid);
}

void PlayFabManager::bindSurfaceVideoForLocalPlayer() {
    GameManager& gm = GameManager::Instance();
    auto* table = gm.gameGUIController.As<video::IVideoTable>();
    engine::GameObject* slot = table ? table->SlotObject(0) : nullptr;
    auto* panel = slot ? slot->GetComponent<video::IVideoPanel>() : nullptr;
    engine::GameObject* main = panel ? panel->VideoParts().MainObject.get() : nullptr;
    if (!main) {
        app().log().warn("video: no local panel for the preview");
        return;
    }
    // The name doubles as the key of the duplicate check below. The clicked list takes the same
    // two parts in reverse: an id of AB12 gives 0;AB12 here and AB12;0 there.
    const std::string name = "0;" + PlayFabId;
    // One preview, however many video calls the player takes part in.
    for (size_t i = 0; i < main->childCount(); ++i)
        if (main->child(i).name() == name && !main->child(i).destroyed()) return;
    engine::GameObject& preview = app().CreateObject(name);
    gm.videoPlaceholdersClicked.push_back(PlayFabId + ";0");
    preview.AddComponent<engine::RawImage>();
    // The listener holds a Ref to the preview and tests it on each click, so a click after the
    // object is gone does nothing.
    preview.AddComponent<engine::Button>().onClick.AddListener(
        [this, ref = engine::Ref<engine::GameObject>(&preview)] {
            if (ref) onVideoPlaceholderClick(*ref);
        });
    preview.SetParent(main);
    auto& t = preview.transform();
    t.rotation = video::kSurfaceRotation;
    t.anchoredPosition = {0, 0};
    t.localScale = video::kSurfaceScale;
    t.sizeDelta = video::SurfaceSizeFor(main->transform().sizeDelta);
    // Read only after the parent, anchor and size are set, because the world position depends on
    // them. onVideoPlaceholderClick returns the preview to this place and scale when it zooms out.
    const engine::Vec2 at = preview.WorldPosition();
    startPosition = {at.x, at.y, 0};
    startScale = t.localScale;
    auto& surface = preview.AddComponent<services::VideoSurface>();
    surface.SetForUser(0);
    surface.SetEnable(true);
    preview.AddComponent<services::AspectRatioFitter>().aspectRatio = 1;
}

// The zoom flag belongs to the manager, not to the preview, and flips on each click. Zooming out
// relies on startPosition and startScale having been stored by bindSurfaceVideoForLocalPlayer.
void PlayFabManager::onVideoPlaceholderClick(engine::GameObject& preview) {
    isZoomed = !isZoomed;
    const engine::Vec3& position = isZoomed ? newPosition : startPosition;
    preview.SetWorldPosition({position.x, position.y});
    preview.transform().localScale = isZoomed ? newScale : startScale;
}

}  // namespace tumbora::net
