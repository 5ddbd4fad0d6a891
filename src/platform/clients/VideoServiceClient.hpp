#pragma once
// The game's video engine, speaking the video signalling frames (video.proto) over a byte link,
// one link per channel joined. Like the chat client it has two sides on the device's main
// thread: Service() moves bytes (reads what arrived, notices silence, pings a quiet link, sends
// what is queued), and what arrives is posted to the device's inbox, where the engine's state
// and the handler's callbacks change together, between frames.
//
// In a channel the engine runs the device's media session (platform/media) on the same link:
// its datagrams go unreliably, each Service() sends what is due and hands what arrived to it, so
// decoding happens in the frame's own step (a seat-sized VP8 frame takes well under a
// millisecond). What it may capture is read at every step (services::ReadCapturePermissions).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/engine/Application.hpp"
#include "platform/media/MediaSession.hpp"
#include "platform/protocol/video.pb.h"
#include "platform/services/VideoEngine.hpp"
#include "platform/transport/Link.hpp"

namespace tumbora::clients {

struct VideoClientConfig {
    double connectTimeout = 10;     // seconds for the link to open and the join to be answered
    double disconnectTimeout = 10;  // seconds of silence from the server before giving up
    double keepAliveInterval = 2;   // seconds without sending before a ping goes out
    media::MediaSettings media;
    // Look for a camera (V4L2); otherwise, and in simulations, the picture is generated.
    bool useCamera = false;
    // How the camera is opened when useCamera is set; unset: the first V4L2 camera, else the
    // generated picture (media::OpenCameraOrPattern). It is opened while the call sends video
    // and closed as soon as it stops.
    std::function<std::unique_ptr<media::VideoSource>(std::uint32_t uid, int width, int height)>
        openCamera;
    // The time base of the media's capture stamps, in ms; unset: the device's clock. Devices
    // that measure delays between them must share it.
    std::function<std::uint64_t()> mediaClockMs;
};

class VideoServiceClient final : public services::VideoEngine {
  public:
    VideoServiceClient(engine::Application& app, std::shared_ptr<transport::Connector> connector,
                       std::string address, VideoClientConfig config = {});
    ~VideoServiceClient() override;
    VideoServiceClient(const VideoServiceClient&) = delete;
    VideoServiceClient& operator=(const VideoServiceClient&) = delete;

    // The server the next join reaches ("host:port"); a link already made stays where it is.
    void SetServer(std::string address) { address_ = std::move(address); }
    bool Initialize(const std::string& applicationId) override;
    bool Initialized() const override { return !applicationId_.empty(); }
    void SetLogFilter(unsigned filter) override { logFilter_ = filter; }
    void SetVideoEncoderConfiguration(const services::VideoEncoderConfiguration& config) override {
        encoder_ = config;
    }
    void EnableVideo() override { videoEnabled_ = true; }
    void DisableVideo() override { videoEnabled_ = false; }
    void EnableVideoObserver() override { observer_ = true; }
    void DisableVideoObserver() override { observer_ = false; }
    bool VideoEnabled() const override { return videoEnabled_; }
    void SetEventHandler(services::VideoEngineEventHandler* handler) override {
        handler_ = handler;
    }
    bool JoinChannel(const services::VideoCredentials& credentials, const std::string& channel,
                     std::uint32_t uid) override;
    void LeaveChannel() override;
    void Destroy() override;
    void Service() override;
    const std::string& Channel() const override { return channel_; }
    std::uint32_t LocalUid() const override { return localUid_; }
    std::shared_ptr<const engine::PixelImage> Picture(std::uint32_t uid) override;
    void AdjustPlaybackSignalVolume(int volume) override;

    // Where the microphone's samples go (the device's CallAudio capture fills it); while it was
    // never fed the call sends a tone.
    void SetMicrophone(std::shared_ptr<media::CaptureRing> microphone);
    // Adds the call's sound due to be heard into `out` (mono at the media's sample rate); any
    // thread (a sound card's callback).
    void MixPlayback(std::int16_t* out, std::size_t samples);
    // The running call's media, null outside a channel: its figures and levels, for the
    // game's checks and the front end's figures.
    const media::MediaSession* Media() const { return media_.get(); }

    // What the engine was set up with, for the game's checks.
    unsigned LogFilter() const { return logFilter_; }
    const services::VideoEncoderConfiguration& EncoderConfiguration() const { return encoder_; }
    bool VideoObserverEnabled() const { return observer_; }
    // Whether a link to the service is open or opening.
    bool Linked() const { return link_ != nullptr; }

  private:
    using Frame = protocol::video::VideoClientFrame;

    // link side
    void OnLinkOpened();
    void OnMessage(const std::string& bytes);
    void StartMedia(std::uint32_t uid);
    void StopMedia();
    // Turns what the call sends to the engine's video switch and the camera permission.
    void ApplyCapture();
    std::uint64_t MediaNowMs() const;
    void DropLink(const std::string& why);
    void Queue(Frame frame);
    void SendQueued();
    double Now() const { return app_.clock().Now(); }

    // main-thread side
    void Post(std::function<void()> work);
    void Apply(const protocol::video::VideoServerFrame& frame);

    engine::Application& app_;
    std::shared_ptr<transport::Connector> connector_;
    std::string address_;
    VideoClientConfig config_;
    services::VideoEngineEventHandler* handler_ = nullptr;

    std::string applicationId_;
    unsigned logFilter_ = 0;
    services::VideoEncoderConfiguration encoder_;
    bool videoEnabled_ = false;
    bool observer_ = false;

    protocol::video::VideoJoin join_;
    std::shared_ptr<transport::Link> link_;
    std::vector<std::string> outgoing_;
    std::uint32_t nextRequest_ = 0;
    std::uint32_t joinRequest_ = 0;
    double joinStarted_ = 0, lastHeard_ = 0, lastSent_ = 0;
    bool joined_ = false;  // the service confirmed the join (link side)
    std::string channel_;
    std::uint32_t localUid_ = 0;
    // Bumped on every join and leave, so that what a former link posted is not applied.
    std::uint64_t generation_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    std::unique_ptr<media::MediaSession> media_;
    std::mutex mediaMutex_;  // media_'s replacement against MixPlayback
    std::shared_ptr<media::CaptureRing> microphone_;
    float volume_ = 1;
    struct Shown {
        std::uint64_t version = 0;
        std::shared_ptr<const engine::PixelImage> image;
    };
    std::map<std::uint32_t, Shown> pictures_;  // by uid, 0 the device's own
};

}  // namespace tumbora::clients
