// The room core alone, without a transport: 250 rooms of 4 members, every member raising events
// to all members of its room. deliveries_per_second counts frames handed to receivers.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <vector>

#include "server/room/RoomCore.hpp"
#include "server/room/RoomEndpoint.hpp"

namespace {

using namespace tumbora::server;
namespace pb = tumbora::protocol::room;

// Loads the room core with full rooms and measures relaying events and scanning for time-outs.
// Seat opens, authenticates and seats the sessions through two callables, so the same code fills a
// bare RoomCore or a RoomEndpoint that takes bytes. Time is a plain number, now, which the
// benchmarks move on themselves and pass to Receive and Tick. Deliveries are counted where frames
// leave, in an outbox or a callback, and nothing is sent anywhere.
constexpr int kRooms = 250;
constexpr int kMembers = 4;

// Lets the placeholder token from Seat through, and keeps the cost of checking tokens out of the
// figures.
class AcceptAll final : public TokenVerifier {
  public:
    bool Verify(std::string_view, std::string_view) const override { return true; }
};

class CountingOutbox final : public RoomOutbox {
  public:
    void Deliver(std::span<const SessionId> to, const pb::RoomServerFrame& frame) override {
        // Counts receivers, not calls: one frame for four members adds 4.
        deliveries += to.size();
        benchmark::DoNotOptimize(&frame);
    }
    void Close(SessionId) override {}
    std::uint64_t deliveries = 0;
};

// The logger has a null sink, so writing log lines does not weigh on the timings.
std::shared_ptr<spdlog::logger> Quiet() {
    return std::make_shared<spdlog::logger>("bench",
                                            std::make_shared<spdlog::sinks::null_sink_mt>());
}

// Fills the core through `receive` (a core or an endpoint) and returns the sessions.
template <class Receive, class Open>
std::vector<SessionId> Seat(Receive receive, Open open, int rooms = kRooms) {
    std::vector<SessionId> sessions;
    for (int r = 0; r < rooms; ++r) {
        for (int m = 0; m < kMembers; ++m) {
            // Ids are unique and start at 1: member 3 of room 2 gets 2 * 4 + 3 + 1 = 12.
            const SessionId id = static_cast<SessionId>(r * kMembers + m + 1);
            // The order matters: a session is opened, then authenticated, and only then asks for a
            // room.
            open(id);
            pb::RoomClientFrame auth;
            auth.mutable_authenticate()->set_user_id("player" + std::to_string(id));
            auth.mutable_authenticate()->set_token("t");
            receive(id, auth);
            pb::RoomClientFrame join;
            // The first member creates the room, so it exists by the time the other three join by
            // name. Its limit equals kMembers, so the last one fills it.
            if (m == 0) {
                join.mutable_create_room()->set_name("room" + std::to_string(r));
                join.mutable_create_room()->mutable_options()->set_max_players(kMembers);
            } else {
                join.mutable_join_room()->set_name("room" + std::to_string(r));
            }
            receive(id, join);
            sessions.push_back(id);
        }
    }
    return sessions;
}

pb::RoomClientFrame Event() {
    pb::RoomClientFrame f;
    auto* e = f.mutable_raise_event();
    e->set_code(51);
    e->set_text_content("2;1;6");  // a pawn move as the game sends it
    e->set_receivers(pb::RECEIVERS_ALL);
    return f;
}

RoomCoreConfig Config() {
    RoomCoreConfig config;
    // Exactly as many sessions as Seat opens by default; a benchmark with more rooms must raise
    // it, as BM_RoomCoreScan does.
    config.maxSessions = kRooms * kMembers;
    return config;
}

void BM_RoomCoreEventsToAll(benchmark::State& state) {
    AcceptAll verifier;
    CountingOutbox out;
    RoomCore core(Config(), verifier, out, Quiet());
    std::int64_t now = 0;
    const auto sessions =
        Seat([&](SessionId id, const pb::RoomClientFrame& f) { core.Receive(id, f, now); },
             [&](SessionId id) { core.Open(id, now); });
    const auto event = Event();
    // Drops whatever was delivered while the rooms were filling, so the rate covers only the timed
    // events.
    out.deliveries = 0;
    for (auto _ : state) {
        // One pass is 1,000 events, each for the four members of a room, so about 4,000
        // deliveries.
        for (SessionId id : sessions)
            core.Receive(id, event, now);
        now += 50;  // each member raises 20 events a second, within the rate limit
        core.Tick(now);
    }
    state.counters["deliveries_per_second"] =
        benchmark::Counter(static_cast<double>(out.deliveries), benchmark::Counter::kIsRate);
    state.counters["deliveries"] = static_cast<double>(out.deliveries);
}
BENCHMARK(BM_RoomCoreEventsToAll)->Unit(benchmark::kMillisecond);

// One scan of time-outs and time-to-live values (the core runs ten a second) with every seated
// member heard from since the last: what it takes from the loop that also relays the events.
void BM_RoomCoreScan(benchmark::State& state) {
    // The argument is a number of sessions: 1000 makes 250 rooms and 10000 makes 2,500. Both
    // limits below are set to match.
    const int rooms = static_cast<int>(state.range(0)) / kMembers;
    AcceptAll verifier;
    CountingOutbox out;
    RoomCoreConfig config = Config();
    config.maxSessions = static_cast<std::size_t>(rooms * kMembers);
    config.maxRooms = static_cast<std::size_t>(rooms);
    RoomCore core(config, verifier, out, Quiet());
    std::int64_t now = 0;
    const auto sessions =
        Seat([&](SessionId id, const pb::RoomClientFrame& f) { core.Receive(id, f, now); },
             [&](SessionId id) { core.Open(id, now); }, rooms);
    pb::RoomClientFrame ping;
    // Touching the field is what selects ping as the frame's request; the message itself stays
    // empty.
    ping.mutable_ping();
    for (auto _ : state) {
        // The pings are left out of the timing, so only Tick is measured.
        state.PauseTiming();
        // Moves on by a whole scan interval, so that a scan is due at each Tick. The pings carry
        // the new time, so no member looks silent.
        now += config.scanIntervalMs;
        for (SessionId id : sessions)
            core.Receive(id, ping, now);
        state.ResumeTiming();
        core.Tick(now);
    }
    // Read after the loop, so it would show if sessions had been dropped along the way.
    state.counters["sessions"] = static_cast<double>(core.SessionCount());
}
BENCHMARK(BM_RoomCoreScan)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The same load through the byte adapter: decoding every request, encoding each event once.
void BM_RoomEndpointEventsToAll(benchmark::State& state) {
    AcceptAll verifier;
    std::uint64_t deliveries = 0;
    RoomEndpoint endpoint(Config(), verifier,
                          {[&](std::span<const SessionId> to, std::string_view bytes) {
                               deliveries += to.size();
                               benchmark::DoNotOptimize(bytes.data());
                           },
                           [](SessionId) {}},
                          Quiet());
    std::int64_t now = 0;
    const auto sessions = Seat(
        [&](SessionId id, const pb::RoomClientFrame& f) {
            // Seat builds messages, while the endpoint takes bytes, so each one is serialized
            // here.
            endpoint.Receive(id, f.SerializeAsString(), now);
        },
        [&](SessionId id) { endpoint.Open(id, now); });
    // Serialized once, ahead of the loop, so the timing holds the endpoint's decoding but not the
    // clients' encoding.
    const std::string event = Event().SerializeAsString();
    deliveries = 0;
    for (auto _ : state) {
        for (SessionId id : sessions)
            endpoint.Receive(id, event, now);
        // The same step as in BM_RoomCoreEventsToAll, so the two rates can be compared.
        now += 50;
        endpoint.Tick(now);
    }
    state.counters["deliveries_per_second"] =
        benchmark::Counter(static_cast<double>(deliveries), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoomEndpointEventsToAll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
