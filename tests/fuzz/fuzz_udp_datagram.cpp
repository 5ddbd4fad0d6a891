// Hostile datagrams for the UDP links' decoder. Whatever it accepts must lie inside the input
// and, written out again, read back the same; a handshake it accepts must write back byte for
// byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/transport/UdpDatagram.hpp"

using namespace tumbora::transport::udp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Handshake h;
    if (ReadHandshake(input, h)) {
        std::uint8_t out[kHandshakeBytes];
        Handshake again;
        if (WriteHandshake(h, out) != kHandshakeBytes ||
            !ReadHandshake({reinterpret_cast<char*>(out), kHandshakeBytes}, again) ||
            again.type != h.type || again.clientId != h.clientId || again.serverId != h.serverId ||
            again.cookie != h.cookie || again.ackDelayMs != h.ackDelayMs || again.key != h.key ||
            again.tag != h.tag || h.ackDelayMs > kMaxAckDelayMs)
            std::abort();
    }
    DataReader reader(input);
    if (!reader.Ok()) return 0;
    std::vector<Frame> frames;
    Frame f;
    DataReader::Next next;
    while ((next = reader.NextFrame(f)) == DataReader::Next::Frame) {
        if (f.bytes.data() < input.data() ||
            f.bytes.data() + f.bytes.size() > input.data() + input.size())
            std::abort();
        frames.push_back(f);
    }
    if (next == DataReader::Next::Bad) return 0;
    // A datagram read whole is written back as it was.
    std::vector<std::uint8_t> out(size);
    std::size_t n = WriteDataHeader(reader.Header(), out.data());
    for (const Frame& frame : frames) {
        n += WriteFrameHeader(frame.seq, frame.kind, static_cast<std::uint16_t>(frame.bytes.size()),
                              out.data() + n);
        std::memcpy(out.data() + n, frame.bytes.data(), frame.bytes.size());
        n += frame.bytes.size();
    }
    if (n != size || std::memcmp(out.data(), data, size) != 0) std::abort();
    return 0;
}
