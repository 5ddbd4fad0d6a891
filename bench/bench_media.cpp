// A call's media on one core: the cost of one second of one participant's picture and sound
// through the encoders and the decoders (VP8 240x320 at 15 fps with its parity, Opus 20 ms
// frames), and of one second of a two-member call through the video service's relay (no
// decoding: the datagrams both members send, each sent on to the other). Each iteration is one
// second of the call, so the time per iteration is the share of a core it takes.
// The picture's delay between two programs is measured by scripts/media-call-check.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <string>
#include <vector>

#include "platform/media/Codecs.hpp"
#include "platform/media/MediaSession.hpp"
#include "platform/media/Sources.hpp"
#include "platform/protocol/video.pb.h"
#include "server/video/VideoFrameServer.hpp"

namespace {

using namespace tumbora;

// One second of a participant's pictures, made once.
struct Second {
    media::MediaSettings settings;
    std::vector<media::Picture> pictures;
    std::vector<std::string> encoded;
    std::vector<std::int16_t> pcm;
    std::vector<std::string> opus;
    Second() {
        media::TestPattern pattern(5435355);
        media::VideoEncoder encoder(settings);
        for (int i = 0; i < settings.frameRate; ++i) {
            media::Picture p;
            p.Resize(settings.width, settings.height);
            pattern.Capture(i / double(settings.frameRate), p);
            encoded.push_back(encoder.Encode(p, i == 0).bytes);
            pictures.push_back(std::move(p));
        }
        media::ToneSource tone(5435355, settings.sampleRate);
        pcm.resize(std::size_t(settings.sampleRate));
        tone.Fill(pcm.data(), int(pcm.size()));
        media::AudioEncoder audio(settings);
        for (std::size_t at = 0; at < pcm.size(); at += std::size_t(settings.SamplesPerFrame()))
            opus.push_back(audio.Encode(pcm.data() + at));
    }
};
const Second& TheSecond() {
    static const Second s;
    return s;
}

void BM_EncodeOneSecondOfVideo(benchmark::State& state) {
    const auto& s = TheSecond();
    media::VideoEncoder encoder(s.settings);
    std::size_t bytes = 0;
    for (auto _ : state)
        for (std::size_t i = 0; i < s.pictures.size(); ++i)
            bytes += encoder.Encode(s.pictures[i], i == 0).bytes.size();
    state.counters["kbit_per_second"] =
        benchmark::Counter(double(bytes) * 8 / 1000 / double(state.iterations()));
}
BENCHMARK(BM_EncodeOneSecondOfVideo)->Unit(benchmark::kMillisecond);

void BM_DecodeOneSecondOfVideo(benchmark::State& state) {
    const auto& s = TheSecond();
    media::VideoDecoder decoder;
    media::Picture out;
    for (auto _ : state)
        for (const auto& frame : s.encoded)
            benchmark::DoNotOptimize(decoder.Decode(
                reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size(), out));
}
BENCHMARK(BM_DecodeOneSecondOfVideo)->Unit(benchmark::kMillisecond);

void BM_EncodeOneSecondOfAudio(benchmark::State& state) {
    const auto& s = TheSecond();
    media::AudioEncoder encoder(s.settings);
    const auto n = std::size_t(s.settings.SamplesPerFrame());
    for (auto _ : state)
        for (std::size_t at = 0; at < s.pcm.size(); at += n)
            benchmark::DoNotOptimize(encoder.Encode(s.pcm.data() + at));
}
BENCHMARK(BM_EncodeOneSecondOfAudio)->Unit(benchmark::kMillisecond);

void BM_DecodeOneSecondOfAudio(benchmark::State& state) {
    const auto& s = TheSecond();
    media::AudioDecoder decoder(s.settings);
    std::vector<std::int16_t> out(std::size_t(s.settings.SamplesPerFrame()));
    for (auto _ : state)
        for (const auto& frame : s.opus)
            benchmark::DoNotOptimize(decoder.Decode(
                reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size(), out.data()));
}
BENCHMARK(BM_DecodeOneSecondOfAudio)->Unit(benchmark::kMillisecond);

// What a picture costs on the way to the screen: I420 to RGBA, once a frame.
void BM_ConvertOneSecondOfVideoForTheScreen(benchmark::State& state) {
    const auto& s = TheSecond();
    std::vector<std::uint8_t> rgba;
    for (auto _ : state)
        for (const auto& p : s.pictures)
            media::ToRgba(p, rgba);
}
BENCHMARK(BM_ConvertOneSecondOfVideoForTheScreen)->Unit(benchmark::kMillisecond);

class AcceptAll final : public server::TokenVerifier {
  public:
    bool Verify(std::string_view, std::string_view) const override { return true; }
};

void BM_RelayOneSecondOfATwoMemberCall(benchmark::State& state) {
    AcceptAll tokens;
    server::VideoSettings settings;
    settings.inRoom = [](std::string_view, std::string_view) { return true; };
    std::size_t relayed = 0;
    server::VideoFrameServer relay(
        settings, tokens,
        {[](server::VideoSessionId, std::string) {},
         [&](server::VideoSessionId, std::string bytes) { relayed += bytes.size(); }});
    for (server::VideoSessionId s : {1u, 2u}) {
        protocol::video::VideoClientFrame f;
        f.mutable_join()->set_application_id("app");
        f.mutable_join()->set_user_id("user" + std::to_string(s));
        f.mutable_join()->set_channel("4321");
        relay.OnFrame(s, f.SerializeAsString());
    }
    // One second of what one member sends, as its session makes it.
    std::vector<std::string> datagrams;
    media::MediaSession sender(TheSecond().settings, 100001,
                               [&](std::string bytes) { datagrams.push_back(std::move(bytes)); });
    sender.SetVideoEnabled(true);
    for (int step = 0; step <= 100; ++step)
        sender.Tick(step / 100.0, std::uint64_t(step * 10));
    for (auto _ : state)
        for (const auto& d : datagrams) {
            relay.OnMedia(1, d);
            relay.OnMedia(2, d);
        }
    state.counters["datagrams_per_member_second"] = double(datagrams.size());
    state.counters["relayed_kbit_per_second"] =
        benchmark::Counter(double(relayed) * 8 / 1000 / double(state.iterations()));
}
BENCHMARK(BM_RelayOneSecondOfATwoMemberCall)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    spdlog::set_default_logger(spdlog::create<spdlog::sinks::null_sink_mt>("quiet"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
