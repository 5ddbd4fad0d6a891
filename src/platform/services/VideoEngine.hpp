#pragma once
// The hosted real-time video service as the game's components call it: one engine per
// application id, its log filter and encoder configuration, video and the video observer
// switched on or off, and one channel at a time joined by name with a numeric user id (0: the
// service picks one) and the back-end's signed realtime token. Who else is in the channel comes
// as callbacks, on the device's main thread, through its inbox.
//
// Media: in a channel the engine sends the device's sound, and with video enabled its picture
// (the camera, or a generated moving picture), and plays and shows the other members'.
// `VideoSurface` shows a user's latest picture on a raw image; until one has arrived it shows
// the user's colour (`PictureColor`). A device finds its engine through
// `app.Service<VideoEngine>()`.
#include <cstdint>
#include <string>

#include <memory>

#include "platform/engine/Component.hpp"
#include "platform/engine/Math.hpp"
#include "platform/engine/PixelImage.hpp"

namespace tumbora::engine {
class Application;
}

namespace tumbora::services {

enum class OrientationMode { Adaptive, FixedLandscape, FixedPortrait };
enum class DegradationPreference { MaintainQuality, MaintainFramerate, MaintainBalanced };

struct VideoEncoderConfiguration {
    int width = 640;
    int height = 360;
    int frameRate = 15;
    int minFrameRate = -1;
    int bitrate = 0;
    int minBitrate = -1;
    OrientationMode orientationMode = OrientationMode::Adaptive;
    DegradationPreference degradationPreference = DegradationPreference::MaintainQuality;
};

// Why a remote user went away.
enum class UserOfflineReason { Quit = 0, Dropped = 1 };

// Who joins with which token: the back-end player id the token was issued for.
struct VideoCredentials {
    std::string userId;
    std::string token;
};

// Override what you need. A handler must be detached (SetEventHandler(nullptr)) before it goes.
class VideoEngineEventHandler {
  public:
    virtual ~VideoEngineEventHandler() = default;
    virtual void onJoinChannelSuccess(const std::string& /*channel*/, std::uint32_t /*uid*/,
                                      int /*elapsed*/) {}
    virtual void onUserJoined(std::uint32_t /*uid*/, int /*elapsed*/) {}
    virtual void onUserOffline(std::uint32_t /*uid*/, UserOfflineReason /*reason*/) {}
    // The service refused the join or the link was lost; the engine is out of the channel.
    virtual void onError(int /*code*/, const std::string& /*message*/) {}
};

class VideoEngine {
  public:
    virtual ~VideoEngine() = default;

    // Gets the engine for an application id; false when the id is empty. Again with the same id:
    // the same engine.
    virtual bool Initialize(const std::string& applicationId) = 0;
    virtual bool Initialized() const = 0;
    virtual void SetLogFilter(unsigned filter) = 0;
    virtual void SetVideoEncoderConfiguration(const VideoEncoderConfiguration& config) = 0;
    virtual void EnableVideo() = 0;
    // Stops sending the picture; the sound goes on (an audio-only call).
    virtual void DisableVideo() {}
    virtual void EnableVideoObserver() = 0;
    virtual void DisableVideoObserver() = 0;
    virtual bool VideoEnabled() const = 0;
    virtual void SetEventHandler(VideoEngineEventHandler* handler) = 0;
    // Joins `channel` as `uid` (0: the service picks one). False when not initialized or
    // already in (or joining) a channel.
    virtual bool JoinChannel(const VideoCredentials& credentials, const std::string& channel,
                             std::uint32_t uid) = 0;
    virtual void LeaveChannel() = 0;
    // Leaves any channel and forgets the application id.
    virtual void Destroy() = 0;
    // Moves bytes and notices lost links; the device's loop calls it every frame.
    virtual void Service() = 0;

    // The latest picture of user `uid` (0: the device's own), null while none has arrived.
    virtual std::shared_ptr<const engine::PixelImage> Picture(std::uint32_t /*uid*/) {
        return nullptr;
    }
    // The call's playback volume in percent of the received level (0 to 400).
    virtual void AdjustPlaybackSignalVolume(int /*volume*/) {}

    // The channel joined and the uid the service confirmed (0 while not in one).
    virtual const std::string& Channel() const = 0;
    virtual std::uint32_t LocalUid() const = 0;
};

// What a call may capture on this device: the runtime permissions "Camera" (the picture) and
// "Microphone" (the sound) as the device holds them (`DeviceState::HasPermission`, which the
// permission dialog answers). Without one, that medium is not sent; receiving goes on.
struct CapturePermissions {
    bool camera = false;
    bool microphone = false;
};
CapturePermissions ReadCapturePermissions(const engine::Application& app);
inline constexpr const char* kCameraPermission = "Camera";
inline constexpr const char* kMicrophonePermission = "Microphone";

// The generated picture of a user: a colour drawn from its uid, never black, so that every
// device shows the same colour for the same user.
engine::Color PictureColor(std::uint32_t uid);

// Shows one user's picture on the object's raw image: `uid` 0 is the local user (the uid the
// device's engine joined with). Nothing is shown until enabled.
class VideoSurface : public engine::Component {
  public:
    void SetForUser(std::uint32_t uid) { uid_ = uid; }
    void SetEnable(bool enable) { showing_ = enable; }
    std::uint32_t ForUser() const { return uid_; }
    bool Showing() const { return showing_; }
    // The uid whose picture is shown now (the local uid for 0); 0 when nothing is shown.
    std::uint32_t ShownUid() const { return shown_; }
    void Update() override;

  private:
    std::uint32_t uid_ = 0;
    bool showing_ = false;
    std::uint32_t shown_ = 0;
    // The game stands its surfaces half a turn round; a picture shown on one is turned with it,
    // so that it stands upright on the screen. Kept for the picture it was made from.
    std::shared_ptr<const engine::PixelImage> source_, turned_;
};

// Keeps the object's height tied to its width (the only mode the game uses).
class AspectRatioFitter : public engine::Component {
  public:
    float aspectRatio = 1;
    void Update() override;
};

}  // namespace tumbora::services
