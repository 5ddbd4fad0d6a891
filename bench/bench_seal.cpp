// What sealing costs a UDP link: one Data datagram sealed and opened (ChaCha20-Poly1305 with the
// replay window), at the sizes the room load sends (an acknowledgement alone, one room event,
// a full datagram), and one key agreement of a new link on the server's side.
#include <benchmark/benchmark.h>

#include <cstring>

#include "platform/transport/UdpDatagram.hpp"
#include "platform/transport/UdpSeal.hpp"

namespace {

using namespace tumbora::transport::udp;

void SealAndOpen(benchmark::State& state) {
    const auto server = LinkKeyPair::Generate(), client = LinkKeyPair::Generate();
    LinkSeal sending, receiving;
    sending.AgreeAsClient(client, server.publicKey);
    receiving.AgreeAsServer(server, client.publicKey);
    const auto open = static_cast<std::size_t>(state.range(0));
    std::uint8_t datagram[kMaxDatagramBytes], opened[kMaxDatagramBytes];
    for (auto _ : state) {
        std::memset(datagram, 7, open);
        datagram[0] = static_cast<std::uint8_t>(DatagramType::Data);
        const std::size_t sealed = sending.Seal(datagram, open);
        const std::size_t back =
            receiving.Open({reinterpret_cast<const char*>(datagram), sealed}, opened);
        if (back != open) state.SkipWithError("a sealed datagram did not open");
        benchmark::DoNotOptimize(opened);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * open));
}
// An acknowledgement alone, a room event of the load (about 60 bytes), a full datagram.
BENCHMARK(SealAndOpen)->Arg(kDataHeaderBytes)->Arg(96)->Arg(kMaxOpenDataBytes);

void AgreeAsServer(benchmark::State& state) {
    const auto server = LinkKeyPair::Generate(), client = LinkKeyPair::Generate();
    for (auto _ : state) {
        LinkSeal seal;
        benchmark::DoNotOptimize(seal.AgreeAsServer(server, client.publicKey));
    }
}
BENCHMARK(AgreeAsServer);

}  // namespace

BENCHMARK_MAIN();
