#pragma once
// One device's side of a call's media: it captures, encodes and sends its own picture and sound
// at the settings' pace, and receives, puts together, decodes and plays the other members'.
// Everything runs in the caller's steps (Tick, Receive) on the time it is handed, so a
// simulation runs calls on its virtual clock; only MixPlayback is called from another thread
// (a sound card's callback) and takes a lock.
//
// Receiving video: the pieces of a frame are put together and the frame is decoded once whole;
// one piece lost of a parity group is rebuilt from the group's parity packet.
// A frame that completes after a newer one was shown is late and dropped; a frame missing from
// the sequence (lost pieces) means the decoder's references are gone: the next frames are
// dropped until a key frame comes, which is asked of the sender at once and again every
// keyFrameRequestIntervalMs until it arrives.
//
// Receiving audio: a jitter buffer per sender holds jitterTargetMs before it starts playing and
// plays a frame every frameMs; a frame that did not come in time is concealed by the decoder,
// one that comes after its turn is dropped (and the playout waits a frame longer, up to
// jitterMaxMs), and a buffer past jitterMaxMs skips ahead.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media/Codecs.hpp"
#include "platform/media/MediaSettings.hpp"
#include "platform/media/Sources.hpp"
#include "platform/protocol/MediaPacket.hpp"

namespace tumbora::media {

using protocol::FormatMediaPacket;
using protocol::kMaxMediaPayloadBytes;
using protocol::kMaxPieces;
using protocol::MediaKind;
using protocol::MediaPacket;
using protocol::ParseMediaPacket;
using protocol::SetMediaUid;

struct MediaStats {
    std::uint64_t videoFramesSent = 0, keyFramesSent = 0, audioFramesSent = 0;
    std::uint64_t packetsSent = 0, bytesSent = 0, packetsReceived = 0, packetsRefused = 0;
    std::uint64_t videoFramesShown = 0, videoFramesLate = 0, videoFramesSkipped = 0;
    std::uint64_t keyFramesRequested = 0, keyFrameRequestsHeard = 0;
    std::uint64_t videoPiecesRebuilt = 0;  // from a group's parity
    std::uint64_t audioFramesPlayed = 0, audioFramesConcealed = 0, audioFramesLate = 0;
    // Capture to shown, in ms on the time base the session is handed, over the frames shown.
    double videoDelaySumMs = 0;
    double videoDelayMaxMs = 0;
};

class MediaSession {
  public:
    using Send = std::function<void(std::string bytes)>;
    // `send` takes each datagram for the service (unreliably). Throws std::runtime_error when
    // a codec cannot be made for the settings.
    MediaSession(MediaSettings settings, std::uint32_t localUid, Send send);
    ~MediaSession();
    MediaSession(const MediaSession&) = delete;
    MediaSession& operator=(const MediaSession&) = delete;

    // What this side sends; the sound is on from the start, the picture when enabled.
    void SetVideoEnabled(bool enabled);
    void SetAudioEnabled(bool enabled) { audioEnabled_ = enabled; }
    bool VideoEnabled() const { return videoEnabled_; }
    // The picture's source (the camera, or a TestPattern of the local uid when null).
    void SetVideoSource(std::unique_ptr<VideoSource> source);
    // The microphone's samples; null, or never fed: a ToneSource.
    void SetMicrophone(std::shared_ptr<CaptureRing> microphone) {
        microphone_ = std::move(microphone);
    }
    // The call's playback volume, 0 to 1 (more amplifies, up to 4).
    void SetPlaybackVolume(float volume);

    // Sends what is due at `now` (seconds; pacing) stamped with `nowMs` (the time base of the
    // capture stamps, shared by the devices when delays are to be measured), and plays the
    // received sound that is due.
    void Tick(double now, std::uint64_t nowMs);
    // A datagram from the service.
    void Receive(std::string_view bytes, double now, std::uint64_t nowMs);
    // A member left: its streams go.
    void Forget(std::uint32_t uid);

    // The latest picture shown of `uid` (0: the local one), with a number that changes with
    // every new picture; null when none has been shown.
    const Picture* PictureOf(std::uint32_t uid, std::uint64_t* version = nullptr) const;
    // The level (RMS, 0 to 1) of `uid`'s sound played over the last second.
    double AudioLevel(std::uint32_t uid) const;
    // Adds the received sound due to be heard into `out` (a sound card's callback; any thread).
    void MixPlayback(std::int16_t* out, std::size_t samples);
    const MediaStats& Stats() const { return stats_; }
    // The uids whose sound has come, in uid order.
    std::vector<std::uint32_t> Senders() const;
    const MediaSettings& Settings() const { return settings_; }
    std::uint32_t LocalUid() const { return localUid_; }

  private:
    struct VideoStream;
    struct AudioStream;
    void SendVideo(double now, std::uint64_t nowMs);
    void SendAudio(std::uint64_t nowMs);
    void Put(MediaPacket& packet);
    void OnVideo(const MediaPacket& p, double now, std::uint64_t nowMs);
    void OnAudio(const MediaPacket& p, double now);
    void AskKeyFrame(VideoStream& s, double now);
    void PlayAudio(double now);

    MediaSettings settings_;
    std::uint32_t localUid_;
    Send send_;
    bool videoEnabled_ = false, audioEnabled_ = true;
    float volume_ = 1;
    std::unique_ptr<VideoSource> source_;
    std::shared_ptr<CaptureRing> microphone_;
    ToneSource tone_;
    std::unique_ptr<VideoEncoder> videoEncoder_;
    AudioEncoder audioEncoder_;
    Picture captured_;
    std::uint64_t capturedVersion_ = 0;
    bool capturedAny_ = false;
    bool keyFrameDue_ = true;
    double nextVideoAt_ = -1, audioSentUntil_ = -1;
    std::uint16_t videoSeq_ = 0, audioSeq_ = 0, frameId_ = 0;
    std::map<std::uint32_t, std::unique_ptr<VideoStream>> video_;
    std::map<std::uint32_t, std::unique_ptr<AudioStream>> audio_;
    mutable std::mutex playbackMutex_;  // the streams' played samples, for MixPlayback
    MediaStats stats_;
};

}  // namespace tumbora::media
