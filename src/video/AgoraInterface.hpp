#pragma once
// One running video session: it loads the device's video engine with the fixed settings, joins
// the current room's channel with a video user id, keeps the ids present in the channel, puts a
// video surface on a seat's panel for every remote user that sends video, enlarges a surface when
// it is tapped, and removes surfaces when a participant leaves or the calls end. Which seat a
// video belongs to and when calls start and end is the table's call control
// (GameGUIControllerVideo.cpp), which the session reaches through IVideoTable.
//
// A plain object, made by the call control and referenced by PlayFabManager::agoraapp and
// GameManager::agoraappInstance; it belongs to the device that made it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/Math.hpp"
#include "platform/services/RoomTypes.hpp"
#include "platform/services/VideoEngine.hpp"

namespace tumbora::engine {
class Application;
class GameObject;
}  // namespace tumbora::engine

namespace tumbora::video {

// One remote video surface and its two placements.
struct videoPlaceholders {
    engine::Vec3 startPosition;
    engine::Vec3 startScale;
    engine::Vec3 newPosition{0, 0, 1};
    engine::Vec3 newScale{1, 2.1f, 1};
    std::string id = "0";
    std::uint32_t uid = 0;
    bool isZoomed = false;
};

// Where an enlarged surface stands and how large it is.
inline constexpr engine::Vec3 kZoomedPosition{0, 0, 1};
inline constexpr engine::Vec3 kZoomedScale{1, 2.1f, 1};
// How a surface sits on a seat's panel.
inline constexpr float kSurfaceRotation = 180;
inline constexpr engine::Vec3 kSurfaceScale{1.4f, 1.4f, 1};
// A surface's own size on a seat panel's avatar of size `avatar`: scaled, it covers the avatar
// exactly, not the seat's name and buttons around it.
inline engine::Vec2 SurfaceSizeFor(engine::Vec2 avatar) {
    return {avatar.x / kSurfaceScale.x, avatar.y / kSurfaceScale.y};
}

// The fixed engine settings.
inline constexpr unsigned kVideoLogFilter = 2063;
services::VideoEncoderConfiguration VideoEncoderSettings();

class AgoraInterface final : public services::VideoEngineEventHandler {
  public:
    explicit AgoraInterface(engine::Application& app);
    ~AgoraInterface() override;
    AgoraInterface(const AgoraInterface&) = delete;
    AgoraInterface& operator=(const AgoraInterface&) = delete;

    std::vector<std::uint32_t> AgoraPlayers;  // in the channel, the own id included, no duplicates
    services::VideoEngine* mRtcEngine = nullptr;
    services::RaiseEventOptions raiseEventOptions{services::ReceiverGroup::All};
    std::vector<video::videoPlaceholders> videoPlaceholders;

    void loadEngine();
    void joinChannel(const std::string& channelName, std::uint32_t uid);
    void leaveChannel();
    void unloadEngine();

    void onJoinChannelSuccess(const std::string& channelName, std::uint32_t uid,
                              int elapsed) override;
    void onUserJoined(std::uint32_t uid, int elapsed) override;
    void onUserOffline(std::uint32_t uid, services::UserOfflineReason reason) override;

    // The surface of remote user `uid` on seat `place` (seat index of the table).
    void setvideo(std::uint32_t uid, int place);
    void onVideoPlaceholderClick(engine::GameObject& surface);
    // A participant hung up or left: its video goes.
    void deleteSpecificVideoData(const std::string& id);
    // The local player's calls end: every video picture goes and the own video id is withdrawn.
    void DeleteAllPlaceholders();
    // An audio call's own picture turned on while it runs, and back off: the engine sends it
    // (or stops, freeing the camera) and the own video id is announced (183) or withdrawn (185,
    // with every picture of the call). The preview is the manager's.
    void startLocalVideo();
    void stopLocalVideo();
    bool switchedToVideo = false;  // the call began as audio and its video is on
    // One remote user's picture goes; the user stays in the channel and is still heard.
    void removeVideo(std::uint32_t uid);

    // The game scene was loaded while the session runs; the surfaces are made by the call control.
    void onSceneGameSceneLoaded() {}

  private:
    std::string OwnId() const;
    void RaiseNow(std::uint8_t code, const std::string& text);
    // The own video id into the player record and to the room (183).
    void AnnounceVideo(std::uint32_t uid);
    void DestroyLater(const std::string& objectName, double seconds);

    engine::Application& app_;
};

}  // namespace tumbora::video
