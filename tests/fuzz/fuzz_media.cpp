// Hostile media for a device's call: the first byte picks the target, the rest is its input.
//   0  the media datagram parser: what it accepts must format to bytes that read back the same
//   1  the VP8 decoder, one frame     2  the Opus decoder, one frame
//   3  a call's receiving side: datagrams (a length byte each) into one media session, whose
//      reassembly, parity and decoders must never read or write out of bounds
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/media/Codecs.hpp"
#include "platform/media/MediaSession.hpp"
#include "platform/protocol/MediaPacket.hpp"

using namespace tumbora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t target = data[0] % 4;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    static const media::MediaSettings settings;
    switch (target) {
        case 0: {
            const auto packet = protocol::ParseMediaPacket(input);
            if (!packet) return 0;
            const std::string again = protocol::FormatMediaPacket(*packet);
            const auto back = protocol::ParseMediaPacket(again);
            if (!back || back->kind != packet->kind || back->uid != packet->uid ||
                back->seq != packet->seq || back->frame != packet->frame ||
                back->piece != packet->piece || back->pieces != packet->pieces ||
                back->keyFrame != packet->keyFrame || back->parity != packet->parity ||
                back->captureMs != packet->captureMs || back->payload != packet->payload)
                std::abort();
            return 0;
        }
        case 1: {
            media::VideoDecoder decoder;
            media::Picture out;
            if (decoder.Decode(data + 1, size - 1, out) &&
                (out.width > media::VideoDecoder::kMaxSide ||
                 out.y.size() != std::size_t(out.width) * std::size_t(out.height)))
                std::abort();
            return 0;
        }
        case 2: {
            media::AudioDecoder decoder(settings);
            std::vector<std::int16_t> out(std::size_t(settings.SamplesPerFrame()));
            decoder.Decode(data + 1, size - 1, out.data());
            return 0;
        }
        default: {
            media::MediaSession session(settings, 1, [](std::string) {});
            std::size_t at = 0;
            double now = 0;
            while (at < input.size()) {
                const std::size_t length =
                    std::min<std::size_t>(std::uint8_t(input[at]) * 8u, input.size() - at - 1);
                session.Receive(std::string_view(input).substr(at + 1, length), now,
                                std::uint64_t(now * 1000));
                at += 1 + length;
                now += 0.005;
                session.Tick(now, std::uint64_t(now * 1000));
            }
            std::vector<std::int16_t> heard(960);
            session.MixPlayback(heard.data(), heard.size());
            return 0;
        }
    }
}
