// The back-end core on SQLite in a temporary directory, with the store's durability in force
// (WAL, synchronous=FULL, answers after the commit): logins with a custom id, updates of ten
// keys (many in flight, as from many clients, so they share group commits) and reads of another
// player's data.
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

#include "server/backend/BackendCore.hpp"
#include "server/store/SqliteStore.hpp"

namespace {

using namespace tumbora::server;
namespace protocol = tumbora::protocol;

// Every benchmark builds its own World, which opens a fresh store, signs in the players and writes
// ten keys for each, so the timed loops start on filled data. Requests enter through
// BackendCore::Handle and their answers come back through a callback. Login and the update
// benchmark block on a condition variable until the answers are in, while the login and read
// benchmarks use the result as soon as Handle returns. The settings and the tokens share one
// secret, and all calls carry the same fixed time.
constexpr const char* kSecret = "benchmark secret of enough bytes";
constexpr int kPlayers = 200;
// At 200 players a batch gives each of them ten updates.
constexpr int kUpdatesPerBatch = 2000;
constexpr std::int64_t kNow = 1'000'000;

class World {
  public:
    World() {
        spdlog::set_level(spdlog::level::warn);
        // mkdtemp writes the real name over the X's in place, so it needs a mutable string, and
        // afterwards pattern holds the path of the new directory.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tumbora-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        store_ = std::make_unique<SqliteStore>(
            SqliteStoreOptions{(dir_ / "backend.db").string(), true, 1024});
        BackendSettings settings;
        settings.secret = kSecret;
        settings.perPlayer = {};  // one client stands for many: no per-player limit here
        // The core is handed the store and tokens_, so both must exist first; tokens_ has its own
        // initializer and is ready before this body runs.
        core_ = std::make_unique<BackendCore>(settings, *store_, tokens_, nullptr);
        for (int i = 0; i < kPlayers; ++i)
            players.push_back(Login("device-" + std::to_string(i)));
        // Round 0 gives each player the ten keys that BM_GetUserData later expects to find.
        for (const auto& p : players) {
            Update(p, 0, [](auto) {});
        }
        store_->Flush();
    }
    // The core goes before the store it was built on, and the store before the directory that
    // holds its database file.
    ~World() {
        core_.reset();
        store_.reset();
        std::filesystem::remove_all(dir_);
    }

    protocol::LoginResult Login(const std::string& customId) {
        std::mutex m;
        std::condition_variable cv;
        std::optional<protocol::LoginResult> out;
        core_->Handle(BackendCall{{}, {}, kNow},
                      protocol::LoginWithCustomIdRequest{{}, customId, true}, [&](auto r) {
                          std::lock_guard lock(m);
                          out = r.value();
                          cv.notify_one();
                      });
        // If the answer came before Handle returned, the predicate already holds and the wait ends
        // at once.
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return out.has_value(); });
        return *out;
    }

    // Returns without waiting, so whatever reply refers to must live until it is called. The
    // values depend on the round: round 3 writes "34" to Key4.
    template <class Reply>
    void Update(const protocol::LoginResult& p, int round, Reply reply) {
        protocol::UpdateUserDataRequest request;
        for (int k = 0; k < 10; ++k)
            request.data["Key" + std::to_string(k)] = std::to_string(round * 10 + k);
        core_->Handle(BackendCall{p.sessionTicket, {}, kNow}, request, std::move(reply));
    }

    BackendCore& core() { return *core_; }
    std::vector<protocol::LoginResult> players;

  private:
    std::filesystem::path dir_;
    std::unique_ptr<SqliteStore> store_;
    RealtimeTokens tokens_{kSecret, 3'600'000, [] { return kNow; }};
    std::unique_ptr<BackendCore> core_;
};

void BM_LoginWithCustomId(benchmark::State& state) {
    World world;
    int i = 0;
    for (auto _ : state) {
        bool ok = false;
        world.core().Handle(BackendCall{{}, {}, kNow},
                            protocol::LoginWithCustomIdRequest{
                                {}, "device-" + std::to_string(i++ % kPlayers), true},
                            [&](auto r) { ok = r.ok(); });
        if (!ok) state.SkipWithError("login failed");
    }
    state.counters["logins_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_UpdateTenKeys(benchmark::State& state) {
    World world;
    int round = 1;
    // Atomic because it is raised before the lock is taken; answered is guarded by m.
    std::atomic<int> failures{0};
    for (auto _ : state) {
        std::mutex m;
        std::condition_variable cv;
        int answered = 0;
        for (int i = 0; i < kUpdatesPerBatch; ++i) {
            world.Update(world.players[static_cast<std::size_t>(i % kPlayers)], round, [&](auto r) {
                if (!r) ++failures;
                std::lock_guard lock(m);
                if (++answered == kUpdatesPerBatch) cv.notify_one();
            });
        }
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return answered == kUpdatesPerBatch; });
        // A new round changes the values, from "10" to "19" in round 1 to "20" to "29" in round 2.
        ++round;
    }
    if (failures > 0) state.SkipWithError("updates failed");
    state.counters["updates_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kUpdatesPerBatch, benchmark::Counter::kIsRate);
}

void BM_GetUserData(benchmark::State& state) {
    World world;
    const auto& reader = world.players[0];
    int i = 0;
    for (auto _ : state) {
        std::size_t keys = 0;
        // The index wraps round all players, so one read in 200, the first included, is of the
        // reader's own data.
        const auto& target = world.players[static_cast<std::size_t>(i++ % kPlayers)];
        world.core().Handle(BackendCall{reader.sessionTicket, {}, kNow},
                            protocol::GetUserDataRequest{target.playerId, {}},
                            [&](auto r) { keys = r ? r.value().data.size() : 0; });
        // A failed read leaves keys at 0, so this one check catches both errors and missing keys.
        if (keys != 10) state.SkipWithError("read failed");
    }
    state.counters["reads_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_LoginWithCustomId)->UseRealTime();
// Wall time, since this thread sleeps while it waits for a batch and its CPU time would leave that
// out.
BENCHMARK(BM_UpdateTenKeys)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetUserData)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
