// The call's codecs, generated sources and media datagrams on their own: what goes in comes
// out, malformed datagrams are refused, and hostile bytes do not reach the decoders' memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/media/Codecs.hpp"
#include "platform/media/Sources.hpp"
#include "platform/protocol/MediaPacket.hpp"

namespace tumbora::media {
namespace {

// Mean absolute difference of the brightness samples. Both pictures must have the same size,
// because the loop runs over a and uses its index in b; the samples are widened to int so that a
// negative difference does not wrap. An empty picture gives 0 / 0, which is not a number.
double MeanLumaDifference(const Picture& a, const Picture& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.y.size(); ++i)
        sum += std::abs(int(a.y[i]) - int(b.y[i]));
    return sum / double(a.y.size());
}

// Zero crossings upward, per second.
double Pitch(const std::vector<std::int16_t>& pcm, int sampleRate) {
    // A tone rises through zero once per period, so rises divided by duration is its frequency:
    // 440 rises in 48000 samples at 48000 Hz give 440.
    int ups = 0;
    for (std::size_t i = 1; i < pcm.size(); ++i)
        if (pcm[i - 1] < 0 && pcm[i] >= 0) ++ups;
    return ups * double(sampleRate) / double(pcm.size());
}

TEST(MediaCodecTest, TheMovingPictureSurvivesVp8AndEveryFrameDiffers) {
    MediaSettings s;
    // One encoder and one decoder serve all thirty frames, because every frame after the first is
    // coded as a change against earlier ones.
    VideoEncoder encoder(s);
    VideoDecoder decoder;
    TestPattern pattern(5435355);
    Picture source, decoded, previous;
    source.Resize(s.width, s.height);
    for (int frame = 0; frame < 30; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(pattern.Capture(frame / double(s.frameRate), source));
        const auto encoded = encoder.Encode(source, frame == 0);
        ASSERT_FALSE(encoded.bytes.empty());
        EXPECT_EQ(encoded.keyFrame, frame == 0) << "a key frame first, and only when asked";
        // The flag read from the bytes themselves has to agree with what the encoder reports.
        EXPECT_EQ(IsVp8KeyFrame(reinterpret_cast<const std::uint8_t*>(encoded.bytes.data()),
                                encoded.bytes.size()),
                  encoded.keyFrame);
        ASSERT_TRUE(decoder.Decode(reinterpret_cast<const std::uint8_t*>(encoded.bytes.data()),
                                   encoded.bytes.size(), decoded));
        ASSERT_EQ(decoded.width, s.width);
        ASSERT_EQ(decoded.height, s.height);
        // VP8 is lossy, so the pictures are compared by average error and not for equality.
        EXPECT_LT(MeanLumaDifference(source, decoded), 8) << "close to what was sent";
        // The first frame has no predecessor; previous is still an empty picture then.
        if (frame > 0) {
            EXPECT_GT(MeanLumaDifference(decoded, previous), 1) << "it moves";
        }
        previous = decoded;
    }
}

TEST(MediaCodecTest, TheDecoderRefusesWhatIsNoFrameAndWaitsForAKeyFrame) {
    MediaSettings s;
    VideoEncoder encoder(s);
    TestPattern pattern(1);
    Picture source, out;
    source.Resize(s.width, s.height);
    pattern.Capture(0, source);
    const auto key = encoder.Encode(source, true);
    pattern.Capture(0.1, source);
    const auto delta = encoder.Encode(source, false);
    std::string huge = key.bytes;  // a key frame header that claims a 16000-pixel picture
    // A VP8 key frame stores its width in bytes 6 and 7, low byte first: 0x80 and 0x3E make
    // 0x3E80, which is 16000.
    huge[6] = char(0x80), huge[7] = char(0x3E);
    const std::string cases[] = {"", std::string(40, '\x55'), huge, delta.bytes};
    for (const auto& bytes : cases) {
        // A new decoder for each case keeps them apart. The last case is a valid delta frame,
        // refused only because this decoder has seen no key frame.
        VideoDecoder decoder;
        EXPECT_FALSE(
            decoder.Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), out))
            << bytes.size() << " bytes (a delta frame needs its key frame first)";
    }
    VideoDecoder decoder;
    EXPECT_TRUE(decoder.Decode(reinterpret_cast<const std::uint8_t*>(key.bytes.data()),
                               key.bytes.size(), out));
    // The same delta bytes that were refused above decode once the key frame has gone in.
    EXPECT_TRUE(decoder.Decode(reinterpret_cast<const std::uint8_t*>(delta.bytes.data()),
                               delta.bytes.size(), out));
}

TEST(MediaCodecTest, TheToneSurvivesOpusAtItsPitchAndLevel) {
    MediaSettings s;
    AudioEncoder encoder(s);
    AudioDecoder decoder(s);
    ToneSource tone(4765775, s.sampleRate);
    const int n = s.SamplesPerFrame();
    // Fifty frames of 20 ms are one second of sound. out has the same length, so frame f starts at
    // f * n in both buffers.
    std::vector<std::int16_t> in(std::size_t(n) * 50), out(in.size());
    tone.Fill(in.data(), int(in.size()));
    for (std::size_t f = 0; f < 50; ++f) {
        const std::string packet = encoder.Encode(in.data() + f * std::size_t(n));
        ASSERT_FALSE(packet.empty());
        // At fifty packets a second, 200 bytes each is a ceiling of 80 kbit/s.
        EXPECT_LE(packet.size(), 200u);
        ASSERT_TRUE(decoder.Decode(reinterpret_cast<const std::uint8_t*>(packet.data()),
                                   packet.size(), out.data() + f * std::size_t(n)));
    }
    // Level and pitch are compared instead of samples, because Opus is lossy and delays the signal
    // a little.
    EXPECT_NEAR(RmsLevel(out.data(), out.size()), RmsLevel(in.data(), in.size()), 0.03);
    EXPECT_NEAR(Pitch(out, s.sampleRate), tone.Frequency(), tone.Frequency() * 0.03);
    // What is no Opus frame of 20 ms is refused and concealed, never decoded past the buffer.
    std::vector<std::int16_t> frame(std::size_t(n) + 16, 1234);
    const std::string junk(30, '\xff');
    EXPECT_FALSE(decoder.Decode(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size(),
                                frame.data()));
    EXPECT_EQ(frame[std::size_t(n)], 1234) << "nothing written past one frame";
}

TEST(MediaPacketTest, WellFormedPacketsReadBackAndMalformedOnesAreRefused) {
    using protocol::MediaKind;
    using protocol::MediaPacket;
    MediaPacket video;
    video.kind = MediaKind::Video;
    video.uid = 5435355;
    // The largest value that fits in sixteen bits. Likewise captureMs below needs more than 32, so
    // a field cut short on the way would show when read back.
    video.seq = 65535;
    video.frame = 7;
    // Pieces count from zero, so 2 is the last of three and 3 is already out of range.
    video.piece = 2;
    video.pieces = 3;
    video.keyFrame = true;
    video.captureMs = 1234567890123;
    video.payload = "vp8";
    const std::string v = protocol::FormatMediaPacket(video);
    const auto back = protocol::ParseMediaPacket(v);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->uid, video.uid);
    EXPECT_EQ(back->seq, video.seq);
    EXPECT_EQ(back->frame, 7);
    EXPECT_EQ(back->piece, 2);
    EXPECT_EQ(back->pieces, 3);
    EXPECT_TRUE(back->keyFrame);
    EXPECT_FALSE(back->parity);
    EXPECT_EQ(back->captureMs, video.captureMs);
    EXPECT_EQ(back->payload, "vp8");

    // Copies the good packet and changes it before formatting, so each refusal can be traced to
    // the one thing that was altered.
    auto with = [&](auto change) {
        MediaPacket p = video;
        change(p);
        return protocol::FormatMediaPacket(p);
    };
    std::string badFlags = v;
    // Byte 11 of a video packet holds the flags; 4 is a bit the parser does not know.
    badFlags[11] = 4;
    const struct {
        const char* what;
        std::string bytes;
    } refused[] = {
        {"empty", ""},
        {"unknown kind", std::string("\x09\x01\x02\x03\x04", 5)},
        {"short header", v.substr(0, protocol::kVideoHeaderBytes - 1)},
        {"no payload", v.substr(0, protocol::kVideoHeaderBytes)},
        {"piece past the pieces", with([](MediaPacket& p) { p.piece = 3; })},
        {"no pieces", with([](MediaPacket& p) { p.pieces = 0, p.piece = 0; })},
        {"too many pieces", with([](MediaPacket& p) { p.pieces = 65, p.piece = 0; })},
        {"parity group past the groups", with([](MediaPacket& p) { p.parity = true; })},
        {"unknown flag", badFlags},
        {"payload too large", with([](MediaPacket& p) {
             // Static, so the text outlives this lambda: the packet is formatted only after the
             // change has returned.
             static const std::string big(protocol::kMaxMediaPayloadBytes + 1, 'x');
             p.payload = big;
         })},
        {"bytes after a key frame request", std::string("\x03\x01\x02\x03\x04\x00", 6)},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(protocol::ParseMediaPacket(c.bytes)) << c.what;
    // The kind byte and four more are a complete key frame request; the same bytes with one extra
    // were refused above.
    EXPECT_TRUE(protocol::ParseMediaPacket(std::string("\x03\x01\x02\x03\x04", 5)));

    std::string relayed = v;
    // The sender is overwritten in the finished bytes, and the packet must still parse afterwards.
    protocol::SetMediaUid(relayed, 42);
    EXPECT_EQ(protocol::ParseMediaPacket(relayed)->uid, 42u) << "the service stamps the sender";
}

}  // namespace
}  // namespace tumbora::media
