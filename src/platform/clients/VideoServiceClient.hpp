#pragma once
// The game's video engine, speaking the video signalling frames (video.proto) over a byte link,
// one link per channel joined. Like the chat client it has two sides on the device's main
// thread: Service() moves bytes (reads what arrived, notices silence, pings a quiet link, sends
// what is queued), and what arrives is posted to the device's inbox, where the engine's state
// and the handler's callbacks change together, between frames.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Application.hpp"
#include "platform/protocol/video.pb.h"
#include "platform/services/VideoEngine.hpp"
#include "platform/transport/Link.hpp"

namespace tumbora::clients {

struct VideoClientConfig {
    double connectTimeout = 10;     // seconds for the link to open and the join to be answered
    double disconnectTimeout = 10;  // seconds of silence from the server before giving up
    double keepAliveInterval = 2;   // seconds without sending before a ping goes out
};

class VideoServiceClient final : public services::VideoEngine {
  public:
    VideoServiceClient(engine::Application& app, std::shared_ptr<transport::Connector> connector,
                       std::string address, VideoClientConfig config = {});
    ~VideoServiceClient() override;
    VideoServiceClient(const VideoServiceClient&) = delete;
    VideoServiceClient& operator=(const VideoServiceClient&) = delete;

    bool Initialize(const std::string& applicationId) override;
    bool Initialized() const override { return !applicationId_.empty(); }
    void SetLogFilter(unsigned filter) override { logFilter_ = filter; }
    void SetVideoEncoderConfiguration(const services::VideoEncoderConfiguration& config) override {
        encoder_ = config;
    }
    void EnableVideo() override { videoEnabled_ = true; }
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
};

}  // namespace tumbora::clients
