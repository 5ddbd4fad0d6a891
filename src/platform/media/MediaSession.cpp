/*
 * Carries a call's picture and sound between this device and the other senders. Tick drives the
 * clocked work: it captures, encodes and sends, and plays out buffered sound. Receive parses what
 * arrives and hands it to a stream kept for each sender. Video frames travel as pieces with
 * parity, and after a gap the receiver waits for a key frame. Audio waits in a jitter buffer for
 * its turn, then joins a queue that MixPlayback drains. playbackMutex_ guards that queue and
 * changes to the audio map.
 */
#include "platform/media/MediaSession.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace tumbora::media {
namespace {

// Signed distance from b to a on numbers that wrap: 2 against 65535 gives 3, and the reverse gives
// -3. The sign holds while the two are less than 32768 apart.
std::int32_t Diff16(std::uint16_t a, std::uint16_t b) {
    return std::int16_t(std::uint16_t(a - b));
}

std::int16_t Saturate(std::int32_t x) {
    return std::int16_t(std::clamp<std::int32_t>(x, std::numeric_limits<std::int16_t>::min(),
                                                 std::numeric_limits<std::int16_t>::max()));
}

}  // namespace

// What is kept for one sender's picture: frames still being put together, the decoder with its
// references, and the last picture shown.
struct MediaSession::VideoStream {
    VideoDecoder decoder;
    struct Assembly {
        // An empty string marks a piece that has not come yet.
        std::vector<std::string> pieces;
        std::vector<std::string> parity;  // by group: the frame's size u32, then the XOR
        std::size_t got = 0;
        bool keyFrame = false;
        std::uint64_t captureMs = 0;
    };
    // The map sorts by plain number, which is not age once the counter wraps, so old entries are
    // found with Diff16.
    std::map<std::uint16_t, Assembly> assembling;  // by frame number
    bool shownAny = false;
    std::uint16_t lastShown = 0;
    // True from the start, since a new decoder has no references.
    bool needKey = true;
    // Far in the past, so that the first request is never held back by the interval.
    double lastAsked = -1e9;
    Picture picture;
    std::uint64_t version = 0;
};

struct MediaSession::AudioStream {
    explicit AudioStream(const MediaSettings& s) : decoder(s) {}
    AudioDecoder decoder;
    std::map<std::uint16_t, std::string> waiting;  // by sequence number
    bool playing = false;
    // The sequence number to play next; playAt is the time at which it is due.
    std::uint16_t next = 0;
    double playAt = 0, lastHeard = 0;
    std::deque<std::int16_t> played;  // for the sound card; under playbackMutex_
    std::deque<double> levels;        // mean square of each frame played in the last second
};

MediaSession::MediaSession(MediaSettings settings, std::uint32_t localUid, Send send)
    : settings_(settings),
      localUid_(localUid),
      send_(std::move(send)),
      tone_(localUid, settings.sampleRate),
      audioEncoder_(settings) {
    captured_.Resize(settings_.width, settings_.height);
}

MediaSession::~MediaSession() = default;

void MediaSession::SetVideoEnabled(bool enabled) {
    // The encoder is made at the first enabling and kept when video is turned off.
    if (enabled && !videoEncoder_) videoEncoder_ = std::make_unique<VideoEncoder>(settings_);
    // Receivers may have joined or lost their references while nothing was sent, so each start
    // opens with a key frame.
    if (enabled && !videoEnabled_) keyFrameDue_ = true;
    videoEnabled_ = enabled;
}

void MediaSession::SetVideoSource(std::unique_ptr<VideoSource> source) {
    // A null source is allowed: SendVideo then puts a test pattern in its place.
    source_ = std::move(source);
}

void MediaSession::SetPlaybackVolume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 4.0f);
}

void MediaSession::Put(MediaPacket& packet) {
    packet.uid = localUid_;
    std::string bytes = FormatMediaPacket(packet);
    ++stats_.packetsSent;
    stats_.bytesSent += bytes.size();
    send_(std::move(bytes));
}

void MediaSession::Tick(double now, std::uint64_t nowMs) {
    if (videoEnabled_) SendVideo(now, nowMs);
    const double frame = settings_.frameMs / 1000.0;
    // Starts the audio clock, or restarts it after a stall of more than 0.2 s, so that one frame
    // goes out now rather than a burst of old ones.
    if (audioSentUntil_ < 0 || now - audioSentUntil_ > 0.2) audioSentUntil_ = now - frame;
    // Sends as many frames as the time holds: with 20 ms frames and 50 ms passed, two go out and
    // 10 ms carry over. The tiny margin absorbs rounding in the sums.
    while (audioSentUntil_ + frame <= now + 1e-9) {
        audioSentUntil_ += frame;
        // The clock advances even with audio off, so turning it on does not release a backlog.
        if (audioEnabled_) SendAudio(nowMs);
    }
    PlayAudio(now);
    // Repeats the request while a stream is stuck, in case an earlier one was lost. Streams that
    // have shown nothing yet ask from OnVideo instead.
    for (auto& [uid, s] : video_)
        if (s->needKey && s->shownAny) AskKeyFrame(*s, now);
}

void MediaSession::SendVideo(double now, std::uint64_t nowMs) {
    const double interval = 1.0 / std::max(1, settings_.frameRate);
    // A small delay keeps the schedule: at 40 ms a frame, one due at 40 and sent at 50 is followed
    // by one due at 80, not 90. Falling behind by more than an interval starts the schedule
    // afresh.
    if (nextVideoAt_ < 0 || now - nextVideoAt_ > interval) nextVideoAt_ = now;
    if (now + 1e-9 < nextVideoAt_) return;
    nextVideoAt_ += interval;
    if (!source_) source_ = std::make_unique<TestPattern>(localUid_);
    if (!source_->Capture(now, captured_)) return;
    capturedAny_ = true;
    ++capturedVersion_;
    const auto encoded = videoEncoder_->Encode(captured_, keyFrameDue_);
    if (encoded.bytes.empty()) return;
    // Cleared only once bytes came out, so a failed encode does not lose the request.
    keyFrameDue_ = false;
    // Rounded up: two full payloads and one byte make three pieces.
    const std::size_t pieces =
        (encoded.bytes.size() + kMaxMediaPayloadBytes - 1) / kMaxMediaPayloadBytes;
    if (pieces > kMaxPieces) {
        keyFrameDue_ = true;  // the receivers' references are gone with it
        return;
    }
    ++stats_.videoFramesSent;
    if (encoded.keyFrame) ++stats_.keyFramesSent;
    // Numbers go only to frames that are sent, because receivers take a gap for a loss and wait
    // for a key frame.
    const std::uint16_t frame = frameId_++;
    const std::string_view bytes(encoded.bytes);
    MediaPacket p;
    p.kind = MediaKind::Video;
    p.frame = frame;
    p.pieces = std::uint8_t(pieces);
    p.keyFrame = encoded.keyFrame;
    p.captureMs = nowMs;
    for (std::size_t i = 0; i < pieces; ++i) {
        p.seq = videoSeq_++;
        p.piece = std::uint8_t(i);
        p.payload = bytes.substr(i * kMaxMediaPayloadBytes, kMaxMediaPayloadBytes);
        Put(p);
    }
    // One parity packet a group of pieces: a lost piece is rebuilt at once instead of costing
    // a key frame's round trip.
    p.parity = true;
    for (std::size_t g = 0; g < protocol::ParityGroups(pieces); ++g) {
        // The four bytes in front hold the frame's size, low byte first: 3000 is B8 0B 00 00. The
        // receiver needs it to find the length of a rebuilt last piece.
        std::string parity(4 + kMaxMediaPayloadBytes, '\0');
        for (int b = 0; b < 4; ++b)
            parity[std::size_t(b)] = char(bytes.size() >> (8 * b) & 0xFF);
        // Shorter pieces count as if padded with zeros, and the parity is cut to the longest one
        // in its group.
        std::size_t longest = 0;
        for (std::size_t i = g * protocol::kParityGroup;
             i < std::min(pieces, (g + 1) * protocol::kParityGroup); ++i) {
            const auto piece = bytes.substr(i * kMaxMediaPayloadBytes, kMaxMediaPayloadBytes);
            for (std::size_t k = 0; k < piece.size(); ++k)
                parity[4 + k] ^= piece[k];
            longest = std::max(longest, piece.size());
        }
        parity.resize(4 + longest);
        p.seq = videoSeq_++;
        // On a parity packet this field is the group's number, not a piece's.
        p.piece = std::uint8_t(g);
        p.payload = parity;
        Put(p);
    }
}

// Sends the tone when there is no fed microphone, and silence when the microphone cannot fill a
// frame, so that the stream keeps its pace. A number is used up only by a frame that was encoded.
void MediaSession::SendAudio(std::uint64_t nowMs) {
    const int n = settings_.SamplesPerFrame();
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(n));
    if (!microphone_ || !microphone_->Fed())
        tone_.Fill(pcm.data(), n);  // no microphone on this device
    else if (!microphone_->Take(pcm.data(), pcm.size()))
        std::fill(pcm.begin(), pcm.end(), std::int16_t{0});  // it fell behind the clock
    const std::string opus = audioEncoder_.Encode(pcm.data());
    if (opus.empty()) return;
    MediaPacket p;
    p.kind = MediaKind::Audio;
    p.seq = audioSeq_++;
    p.captureMs = nowMs;
    p.payload = opus;
    ++stats_.audioFramesSent;
    Put(p);
}

void MediaSession::Receive(std::string_view bytes, double now, std::uint64_t nowMs) {
    const auto packet = ParseMediaPacket(bytes);
    // Packets bearing this side's own uid count as refused, like ones that do not parse.
    if (!packet || packet->uid == localUid_) {
        ++stats_.packetsRefused;
        return;
    }
    ++stats_.packetsReceived;
    switch (packet->kind) {
        case MediaKind::KeyFrameRequest:
            ++stats_.keyFrameRequestsHeard;
            // Only noted here; the next captured picture answers it, so several requests close
            // together cost one key frame.
            keyFrameDue_ = true;
            return;
        case MediaKind::Video:
            return OnVideo(*packet, now, nowMs);
        case MediaKind::Audio:
            return OnAudio(*packet, now);
    }
}

// Limits requests to one an interval for each stream. A stream does not know its uid, so the map
// is searched for the entry that holds it.
void MediaSession::AskKeyFrame(VideoStream& s, double now) {
    if (now - s.lastAsked < settings_.keyFrameRequestIntervalMs / 1000.0) return;
    s.lastAsked = now;
    ++stats_.keyFramesRequested;
    for (auto& [uid, stream] : video_)
        if (stream.get() == &s) {
            MediaPacket p;
            p.kind = MediaKind::KeyFrameRequest;
            // Put is bypassed because it would stamp the local uid on the packet.
            std::string bytes = FormatMediaPacket(p);
            SetMediaUid(bytes, uid);  // the publisher asked; the service puts ours in its place
            ++stats_.packetsSent;
            stats_.bytesSent += bytes.size();
            send_(std::move(bytes));
        }
}

void MediaSession::OnVideo(const MediaPacket& p, double now, std::uint64_t nowMs) {
    auto& slot = video_[p.uid];
    if (!slot) slot = std::make_unique<VideoStream>();
    VideoStream& s = *slot;
    if (s.shownAny && Diff16(p.frame, s.lastShown) <= 0) {
        ++stats_.videoFramesLate;  // a newer frame is on the screen already
        return;
    }
    auto& a = s.assembling[p.frame];
    // Whichever packet comes first, piece or parity, fixes the frame's shape; later ones that
    // disagree on the piece count are dropped.
    if (a.pieces.empty()) {
        a.pieces.resize(p.pieces);
        a.parity.resize(protocol::ParityGroups(p.pieces));
        a.keyFrame = p.keyFrame;
        a.captureMs = p.captureMs;
    }
    if (a.pieces.size() != p.pieces) return;  // forged
    std::size_t group = p.piece / protocol::kParityGroup;
    if (p.parity) {
        group = p.piece;
        if (!a.parity[group].empty()) return;
        a.parity[group] = std::string(p.payload);
    } else {
        // A piece that was already rebuilt also counts as present, so its late original is ignored
        // and got stays right.
        if (!a.pieces[p.piece].empty()) return;  // again
        a.pieces[p.piece] = std::string(p.payload);
        ++a.got;
    }
    // Tried after each new packet, whether the piece or the parity came last.
    if (a.got < a.pieces.size() && !a.parity[group].empty()) {
        // The group's one missing piece is the XOR of its parity and the pieces that came.
        const std::size_t first = group * protocol::kParityGroup;
        const std::size_t end = std::min(a.pieces.size(), first + protocol::kParityGroup);
        std::size_t missing = end, gaps = 0;
        for (std::size_t i = first; i < end; ++i)
            if (a.pieces[i].empty()) missing = i, ++gaps;
        const std::string& parity = a.parity[group];
        std::size_t frameBytes = 0;
        // Reads the size back, low byte first, as SendVideo wrote it.
        for (int b = 0; b < 4; ++b)
            frameBytes |= std::size_t(std::uint8_t(parity[std::size_t(b)])) << (8 * b);
        const std::size_t start = missing * kMaxMediaPayloadBytes;
        // One parity can restore one piece only. The size must also reach into the missing piece
        // and fit in the frame's piece count, or the subtraction below would wrap.
        if (gaps == 1 && frameBytes > start &&
            frameBytes <= a.pieces.size() * kMaxMediaPayloadBytes) {
            // Full for all but the frame's last piece, which takes what remains.
            const std::size_t length = std::min(kMaxMediaPayloadBytes, frameBytes - start);
            std::string rebuilt = parity.substr(4);
            rebuilt.resize(std::max(rebuilt.size(), length), '\0');
            // With A, C and the parity A^B^C at hand, XORing out A and C leaves B. The missing
            // piece is empty and adds nothing.
            for (std::size_t i = first; i < end; ++i)
                for (std::size_t k = 0; k < a.pieces[i].size() && k < rebuilt.size(); ++k)
                    rebuilt[k] ^= a.pieces[i][k];
            rebuilt.resize(length);
            a.pieces[missing] = std::move(rebuilt);
            ++a.got;
            ++stats_.videoPiecesRebuilt;
        }
    }
    if (a.got < a.pieces.size()) return;

    // Whole. Older frames still being put together will never be shown.
    VideoStream::Assembly done = std::move(a);
    // The loop below erases this frame's entry too, so `a` is dead after it and only `done` may be
    // used.
    const std::uint16_t frame = p.frame;
    for (auto it = s.assembling.begin(); it != s.assembling.end();)
        it = Diff16(it->first, frame) <= 0 ? s.assembling.erase(it) : std::next(it);
    // Other frames build on the one before: with 7 shown, 8 can be decoded but 9 cannot. A key
    // frame stands alone and may jump any gap.
    const bool follows = s.shownAny && Diff16(frame, s.lastShown) == 1;
    if (!done.keyFrame && (s.needKey || !follows)) {
        s.needKey = true;  // a frame is missing: nothing decodes until a key frame
        ++stats_.videoFramesSkipped;
        AskKeyFrame(s, now);
        return;
    }
    std::string bytes;
    for (auto& piece : done.pieces)
        bytes += piece;
    if (!s.decoder.Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                          s.picture)) {
        // After a failure the references cannot be relied on, so later frames are skipped until a
        // key frame decodes.
        s.needKey = true;
        ++stats_.videoFramesSkipped;
        AskKeyFrame(s, now);
        return;
    }
    s.needKey = false;
    s.shownAny = true;
    s.lastShown = frame;
    // Lets a caller of PictureOf tell a new picture from one it already has.
    ++s.version;
    ++stats_.videoFramesShown;
    // The two times come from different devices. A capture time ahead of ours counts as no delay,
    // as the unsigned difference would wrap.
    const double delay = nowMs >= done.captureMs ? double(nowMs - done.captureMs) : 0.0;
    stats_.videoDelaySumMs += delay;
    stats_.videoDelayMaxMs = std::max(stats_.videoDelayMaxMs, delay);
}

void MediaSession::OnAudio(const MediaPacket& p, double now) {
    auto it = audio_.find(p.uid);
    if (it == audio_.end()) {
        // MixPlayback walks this map under the lock, so adding a sender must hold it.
        std::lock_guard lock(playbackMutex_);
        it = audio_.emplace(p.uid, std::make_unique<AudioStream>(settings_)).first;
    }
    AudioStream& s = *it->second;
    s.lastHeard = now;
    if (!s.playing) {
        // The first packet, or the first after a silence, sets the sequence and starts the playout
        // a jitter target later, giving the frames behind it time to arrive.
        s.playing = true;
        s.next = p.seq;
        s.playAt = now + settings_.jitterTargetMs / 1000.0;
        s.waiting.clear();
    } else if (Diff16(p.seq, s.next) < 0) {
        ++stats_.audioFramesLate;  // its turn has passed
        // The sound comes later than the buffer allows for: hold the playout a frame longer,
        // up to the buffer's most, so that steady lateness costs delay instead of sound.
        if (s.playAt - now < settings_.jitterMaxMs / 1000.0) s.playAt += settings_.frameMs / 1000.0;
        return;
    }
    // A repeated packet changes nothing, as emplace keeps the first.
    s.waiting.emplace(p.seq, std::string(p.payload));
    // Far more waiting than the buffer should hold: the sender's clock runs ahead, or a burst
    // came at once; skip to the newest frames rather than fall further behind.
    const int most = std::max(1, settings_.jitterMaxMs / settings_.frameMs);
    if (Diff16(p.seq, s.next) > most) {
        const int keep = std::max(1, settings_.jitterTargetMs / settings_.frameMs);
        // With a 60 ms target and 20 ms frames, keep is 3: on packet 100 playout moves to 98, and
        // 98 to 100 stay.
        s.next = std::uint16_t(p.seq - keep + 1);
        for (auto w = s.waiting.begin(); w != s.waiting.end();)
            w = Diff16(w->first, s.next) < 0 ? s.waiting.erase(w) : std::next(w);
    }
}

void MediaSession::PlayAudio(double now) {
    const double frame = settings_.frameMs / 1000.0;
    const int n = settings_.SamplesPerFrame();
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(n));
    for (auto& [uid, sp] : audio_) {
        AudioStream& s = *sp;
        // After half a second without packets the stream stops rather than conceal without end;
        // the next packet starts it again with a fresh delay.
        if (s.playing && now - s.lastHeard > 0.5 && s.waiting.empty()) s.playing = false;
        // This side stalled past the buffer (a long frame): what was due in the stall is gone
        // anyway; play on from now instead of concealing all of it and dropping what comes.
        if (s.playing && now - s.playAt > settings_.jitterMaxMs / 1000.0) s.playAt = now;
        // Plays every frame now due, so a slow tick is made up with several. A number that is
        // missing at its turn is concealed, and playout moves on without it.
        while (s.playing && s.playAt <= now + 1e-9) {
            s.playAt += frame;
            auto it = s.waiting.find(s.next);
            if (it != s.waiting.end()) {
                // The result can be ignored: on failure the decoder has filled the buffer with
                // concealment.
                s.decoder.Decode(reinterpret_cast<const std::uint8_t*>(it->second.data()),
                                 it->second.size(), pcm.data());
                s.waiting.erase(it);
                ++stats_.audioFramesPlayed;
            } else {
                s.decoder.Conceal(pcm.data());
                ++stats_.audioFramesConcealed;
            }
            ++s.next;
            const double level = RmsLevel(pcm.data(), pcm.size());
            // The square of the RMS is the mean square, which AudioLevel can average. With 20 ms
            // frames, 50 values cover the second.
            s.levels.push_back(level * level);
            if (s.levels.size() > std::size_t(1000 / settings_.frameMs)) s.levels.pop_front();
            // Taken after decoding, so the sound card's side waits only while samples are
            // appended. Volume can reach 4, hence the saturation.
            std::lock_guard lock(playbackMutex_);
            for (const std::int16_t x : pcm)
                s.played.push_back(Saturate(std::int32_t(std::lround(x * volume_))));
            // Nobody listening (no sound card): keep half a second at most.
            const std::size_t keep = std::size_t(settings_.sampleRate / 2);
            // The oldest samples go first, so playback that resumes starts near the present: at
            // 48000 Hz, 24000 stay.
            if (s.played.size() > keep)
                s.played.erase(s.played.begin(),
                               s.played.begin() + std::ptrdiff_t(s.played.size() - keep));
        }
    }
}

// Adds to what `out` already holds, so the caller must clear it first if it wants the senders
// alone. A sender with too few samples leaves the rest of the buffer untouched.
void MediaSession::MixPlayback(std::int16_t* out, std::size_t samples) {
    std::lock_guard lock(playbackMutex_);
    for (auto& [uid, s] : audio_) {
        const std::size_t n = std::min(samples, s->played.size());
        for (std::size_t i = 0; i < n; ++i)
            out[i] = Saturate(std::int32_t(out[i]) + s->played[i]);
        s->played.erase(s->played.begin(), s->played.begin() + std::ptrdiff_t(n));
    }
}

// Destroys the sender's streams, so a picture pointer taken from PictureOf for this uid is no
// longer valid.
void MediaSession::Forget(std::uint32_t uid) {
    video_.erase(uid);
    std::lock_guard lock(playbackMutex_);
    audio_.erase(uid);
}

// Zero or the local uid means our own capture, given only while video is on. The result points at
// a live buffer that the next frame overwrites; null means there is nothing to show yet.
const Picture* MediaSession::PictureOf(std::uint32_t uid, std::uint64_t* version) const {
    if (uid == 0 || uid == localUid_) {
        if (!capturedAny_ || !videoEnabled_) return nullptr;
        if (version) *version = capturedVersion_;
        return &captured_;
    }
    auto it = video_.find(uid);
    if (it == video_.end() || !it->second->shownAny) return nullptr;
    if (version) *version = it->second->version;
    return &it->second->picture;
}

// Lists senders whose audio has arrived; one that sent only video is not among them.
std::vector<std::uint32_t> MediaSession::Senders() const {
    std::vector<std::uint32_t> out;
    for (const auto& [uid, s] : audio_)
        out.push_back(uid);
    return out;
}

double MediaSession::AudioLevel(std::uint32_t uid) const {
    auto it = audio_.find(uid);
    // A sender that went quiet (no sound for half a second) is heard at nothing.
    if (it == audio_.end() || !it->second->playing || it->second->levels.empty()) return 0;
    // Mean squares are averaged before the root: frames at 0.3 and 0.4 give about 0.354, not 0.35.
    double sum = 0;
    for (double x : it->second->levels)
        sum += x;
    return std::sqrt(sum / double(it->second->levels.size()));
}

}  // namespace tumbora::media
