/*
 * Runs the client side of a video call over one link: joining, keeping the link alive, passing
 * media and reporting events to the handler. JoinChannel only starts connecting; Service must then
 * be called regularly, as it polls the link, sends queued frames and checks the timeouts. Control
 * messages are posted to the application and reach the handler in Apply, while unreliable packets
 * go straight to the media session. generation_ marks posted work from an earlier join or leave as
 * stale, and mediaMutex_ guards media_ and microphone_ against the audio callbacks.
 */
#include "platform/clients/VideoServiceClient.hpp"

#include <atomic>
#include <cmath>

#include "platform/media/V4l2Camera.hpp"

namespace tumbora::clients {

namespace pb = protocol::video;

VideoServiceClient::VideoServiceClient(engine::Application& app,
                                       std::shared_ptr<transport::Connector> connector,
                                       std::string address, VideoClientConfig config)
    : app_(app), connector_(std::move(connector)), address_(std::move(address)), config_(config) {
    auto& audio = app_.device().callAudio();
    // Both callbacks take mediaMutex_, so StartMedia and StopMedia can swap media_ while audio is
    // running.
    audio.SetPlayback([this](std::int16_t* out, std::size_t n) { MixPlayback(out, n); });
    audio.SetCapture([this](const std::int16_t* samples, std::size_t n) {
        std::lock_guard lock(mediaMutex_);
        if (microphone_) microphone_->Push(samples, n);
    });
    microphone_ = std::make_shared<media::CaptureRing>();
}

VideoServiceClient::~VideoServiceClient() {
    auto& audio = app_.device().callAudio();
    // The callbacks hold `this`, so they are taken off before the members they use are destroyed.
    audio.SetPlayback(nullptr);
    audio.SetCapture(nullptr);
    audio.SetCaptureWanted(false);
    if (link_) link_->Close();
}

bool VideoServiceClient::Initialize(const std::string& applicationId) {
    if (applicationId.empty()) {
        app_.log().error("video: no application id; the engine is not created");
        return false;
    }
    applicationId_ = applicationId;
    return true;
}

// True means only that connecting has begun. The outcome comes later through the handler, as
// onJoinChannelSuccess or onError.
bool VideoServiceClient::JoinChannel(const services::VideoCredentials& credentials,
                                     const std::string& channel, std::uint32_t uid) {
    if (!Initialized()) {
        app_.log().warn("video: join asked before the engine exists; ignored");
        return false;
    }
    if (link_) {
        app_.log().warn("video: join of '{}' asked while in a channel; ignored", channel);
        return false;
    }
    // The request is kept in join_ because it cannot be sent until the link opens; OnLinkOpened
    // copies it into a frame.
    join_.Clear();
    join_.set_application_id(applicationId_);
    join_.set_user_id(credentials.userId);
    join_.set_token(credentials.token);
    join_.set_channel(channel);
    join_.set_uid(uid);
    // Work still posted from an earlier channel compares its saved generation with this one and is
    // dropped, so an old error cannot clear the new channel.
    ++generation_;
    joined_ = false;
    outgoing_.clear();
    link_ = connector_->Connect(address_);
    joinStarted_ = lastHeard_ = lastSent_ = Now();
    app_.log().info("video: joining '{}' as {}", channel, uid);
    return true;
}

void VideoServiceClient::LeaveChannel() {
    // Raised even when there is no link, because DropLink may have posted an error that should not
    // reach the handler after the game has left.
    ++generation_;
    channel_.clear();
    localUid_ = 0;
    if (!link_) return;
    // The leave frame is a courtesy to the service, sent only if the link is open; a join still
    // connecting is just closed.
    if (link_->State() == transport::LinkState::Open) {
        Frame leave;
        leave.mutable_leave();
        Queue(std::move(leave));
        SendQueued();
    }
    link_->Close();
    link_.reset();
    outgoing_.clear();
    joined_ = false;
    StopMedia();
}

void VideoServiceClient::Destroy() {
    LeaveChannel();
    applicationId_.clear();
    videoEnabled_ = observer_ = false;
}

// ---- link side

void VideoServiceClient::Service() {
    const double now = Now();
    // link_ is tested on every pass because handling an event can drop the link.
    while (link_) {
        auto event = link_->Poll();
        if (!event) break;
        // Media packets count as well as control messages, so a call with sound or pictures
        // arriving is not taken for silent.
        lastHeard_ = now;
        switch (event->kind) {
            case transport::LinkEvent::Kind::Opened:
                OnLinkOpened();
                break;
            case transport::LinkEvent::Kind::Message:
                // Reliable bytes are control frames. Unreliable ones are media, and are discarded
                // when no session exists, such as before the join is answered.
                if (!event->unreliable)
                    OnMessage(event->bytes);
                else if (media_)
                    media_->Receive(event->bytes, now, MediaNowMs());
                break;
            case transport::LinkEvent::Kind::Closed:
                DropLink("the service closed the link");
                break;
        }
    }
    if (!link_) return;
    if (media_) {
        ApplyCapture();
        media_->Tick(now, MediaNowMs());
    }
    if (!joined_) {
        // Measured from JoinChannel, so the time covers both opening the link and the answer; the
        // link opening does not restart it.
        if (now - joinStarted_ >= config_.connectTimeout) DropLink("the join was not answered");
        return;
    }
    if (now - lastHeard_ >= config_.disconnectTimeout) return DropLink("the service went silent");
    // A ping is needed only when nothing else is waiting, since any frame sent resets lastSent_.
    // With an interval of 5 seconds, a frame sent at 12 puts off the next ping until 17.
    if (outgoing_.empty() && now - lastSent_ >= config_.keepAliveInterval) {
        Frame ping;
        ping.mutable_ping();
        Queue(std::move(ping));
    }
    SendQueued();
}

void VideoServiceClient::OnLinkOpened() {
    Frame f;
    *f.mutable_join() = join_;
    f.set_request_id(++nextRequest_);
    // Remembered so that OnMessage and Apply can tell the join's answer from answers to other
    // requests.
    joinRequest_ = f.request_id();
    // Placed in front of anything queued, so the join is the first frame the service gets.
    outgoing_.insert(outgoing_.begin(), f.SerializeAsString());
    SendQueued();
}

void VideoServiceClient::OnMessage(const std::string& bytes) {
    pb::VideoServerFrame frame;
    if (!frame.ParseFromString(bytes))
        return DropLink("the service sent bytes that are not a frame");
    // The join's answer takes effect here at once, so media can start without waiting for the
    // posted Apply. channel_ and localUid_ are set only there, just before the handler is told.
    if (frame.has_result() && frame.result().request_id() == joinRequest_ && !joined_) {
        if (frame.result().error() != pb::VIDEO_OK) {
            const auto& r = frame.result();
            return DropLink("the service refused the join (" + pb::VideoErrorCode_Name(r.error()) +
                            "): " + r.message());
        }
        joined_ = true;
        StartMedia(frame.result().uid());
    }
    // The session forgets the user right away; the handler hears of it later, from the posted
    // frame.
    if (frame.has_user_offline() && media_) media_->Forget(frame.user_offline().uid());
    Post([this, f = std::move(frame), generation = generation_] {
        if (generation == generation_) Apply(f);
    });
}

// Ends the call from the link's side. The link and media go at once, while the names and the
// handler's onError wait for the posted task. generation_ is not raised here, so that task still
// runs unless the game joins or leaves first.
void VideoServiceClient::DropLink(const std::string& why) {
    if (!link_) return;
    link_->Close();
    link_.reset();
    outgoing_.clear();
    joined_ = false;
    StopMedia();
    app_.log().warn("video: out of the channel: {}", why);
    Post([this, why, generation = generation_] {
        if (generation != generation_) return;
        channel_.clear();
        localUid_ = 0;
        if (handler_) handler_->onError(1, why);
    });
}

void VideoServiceClient::Queue(Frame frame) {
    frame.set_request_id(++nextRequest_);
    outgoing_.push_back(frame.SerializeAsString());
}

void VideoServiceClient::SendQueued() {
    // Until the link is open the frames stay queued, and lastSent_ moves only when something was
    // really sent.
    if (!link_ || link_->State() != transport::LinkState::Open || outgoing_.empty()) return;
    for (const auto& bytes : outgoing_)
        link_->Send(bytes);
    outgoing_.clear();
    lastSent_ = Now();
}

// ---- media

std::uint64_t VideoServiceClient::MediaNowMs() const {
    if (config_.mediaClockMs) return config_.mediaClockMs();
    // Seconds become rounded milliseconds: 12.3456 gives 12346.
    return std::uint64_t(std::llround(Now() * 1000));
}

void VideoServiceClient::StartMedia(std::uint32_t uid) {
    std::unique_ptr<media::MediaSession> session;
    try {
        session =
            std::make_unique<media::MediaSession>(config_.media, uid, [this](std::string bytes) {
                if (link_) link_->SendUnreliable(bytes);
            });
    } catch (const std::exception& e) {
        app_.log().error("video: no media in this call: {}", e.what());
        return;
    }
    session->SetMicrophone(microphone_);
    session->SetPlaybackVolume(volume_);
    {
        std::lock_guard lock(mediaMutex_);
        media_ = std::move(session);
    }
    app_.device().callAudio().SetCaptureWanted(true);
}

void VideoServiceClient::ApplyCapture() {
    const auto allowed = services::ReadCapturePermissions(app_);
    const bool video = videoEnabled_ && allowed.camera;
    // The camera is held only while the picture is sent: an audio call, or a call switched back
    // to audio, leaves it free (and its light off).
    if (video != media_->VideoEnabled() && config_.useCamera) {
        const auto& s = config_.media;
        const std::uint32_t uid = media_->LocalUid();
        media_->SetVideoSource(!video ? nullptr
                               : config_.openCamera
                                   ? config_.openCamera(uid, s.width, s.height)
                                   : media::OpenCameraOrPattern(uid, s.width, s.height));
    }
    media_->SetVideoEnabled(video);
    media_->SetAudioEnabled(allowed.microphone);
}

void VideoServiceClient::StopMedia() {
    std::unique_ptr<media::MediaSession> gone;
    {
        std::lock_guard lock(mediaMutex_);
        // Moved out under the lock but destroyed after it is released, so an audio callback finds
        // null and does not wait for the session's teardown.
        gone = std::move(media_);
    }
    pictures_.clear();
    app_.device().callAudio().SetCaptureWanted(false);
}

void VideoServiceClient::SetMicrophone(std::shared_ptr<media::CaptureRing> microphone) {
    {
        std::lock_guard lock(mediaMutex_);
        microphone_ = std::move(microphone);
    }
    if (media_) media_->SetMicrophone(microphone_);
}

void VideoServiceClient::AdjustPlaybackSignalVolume(int volume) {
    // The volume is a percentage limited to 0 to 400: 150 becomes 1.5 and 500 becomes 4.0. It is
    // kept so that a session started later gets it too.
    volume_ = float(std::clamp(volume, 0, 400)) / 100.0f;
    if (media_) media_->SetPlaybackVolume(volume_);
}

void VideoServiceClient::MixPlayback(std::int16_t* out, std::size_t samples) {
    std::lock_guard lock(mediaMutex_);
    if (media_) media_->MixPlayback(out, samples);
}

std::shared_ptr<const engine::PixelImage> VideoServiceClient::Picture(std::uint32_t uid) {
    if (!media_) return nullptr;
    std::uint64_t version = 0;
    const media::Picture* picture = media_->PictureOf(uid, &version);
    if (!picture) return nullptr;
    Shown& shown = pictures_[uid];
    // Pixels are converted once per version, and repeated calls return the same image. A new
    // version gets a new object, so a caller still holding the old image does not see it change.
    if (!shown.image || shown.version != version) {
        // One version count for every picture made, so a texture kept for a stream never
        // mistakes a later call's frame for one it has.
        static std::atomic<std::uint64_t> versions{0};
        auto image = std::make_shared<engine::PixelImage>();
        // Uid 0 asks for the local picture; its stream is labelled with the uid the session really
        // uses.
        image->stream = uid == 0 ? media_->LocalUid() : uid;
        image->version = ++versions;
        image->width = picture->width;
        image->height = picture->height;
        media::ToRgba(*picture, image->rgba);
        shown = {version, std::move(image)};
    }
    return shown.image;
}

// ---- main-thread side

void VideoServiceClient::Post(std::function<void()> work) {
    // The weak pointer is checked when the work runs, so work left over after destruction does
    // nothing.
    app_.Post([alive = std::weak_ptr<int>(alive_), work = std::move(work)] {
        if (!alive.expired()) work();
    });
}

void VideoServiceClient::Apply(const pb::VideoServerFrame& frame) {
    switch (frame.body_case()) {
        case pb::VideoServerFrame::kResult: {
            const auto& r = frame.result();
            // Answers to requests other than the join are only logged, and only when refused.
            if (r.request_id() != joinRequest_) {
                if (r.error() != pb::VIDEO_OK)
                    app_.log().warn("video: request refused: {}", r.message());
                return;
            }
            channel_ = r.channel();
            localUid_ = r.uid();
            app_.log().info("video: in '{}' as {}", channel_, localUid_);
            // Milliseconds since JoinChannel: a join begun at 2.0 and applied at 3.25 reports
            // 1250.
            const int elapsed = int(std::lround((Now() - joinStarted_) * 1000));
            if (handler_) handler_->onJoinChannelSuccess(channel_, localUid_, elapsed);
            return;
        }
        case pb::VideoServerFrame::kUserJoined:
            if (handler_) handler_->onUserJoined(frame.user_joined().uid(), 0);
            return;
        case pb::VideoServerFrame::kUserOffline: {
            // Reason 0 is a user who quit; every other value is reported as dropped.
            const auto reason = frame.user_offline().reason() == 0
                                    ? services::UserOfflineReason::Quit
                                    : services::UserOfflineReason::Dropped;
            if (handler_) handler_->onUserOffline(frame.user_offline().uid(), reason);
            return;
        }
        case pb::VideoServerFrame::BODY_NOT_SET:
            return;
    }
}

}  // namespace tumbora::clients
