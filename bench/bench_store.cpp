// The stores under load: many writes queued at once and committed in groups (each answered once
// durable), and single reads of committed data. Arg 0: SQLite on a file; 1: PostgreSQL on a
// private server over its unix socket.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "PostgresServer.hpp"
#include "server/store/PostgresStore.hpp"
#include "server/store/SqliteStore.hpp"

namespace {

using namespace tumbora::server;

struct Opened {
    Opened(std::int64_t kind) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tumbora-bench-store-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X's, so it needs a writable string, which
        // then holds the directory's path.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        if (kind == 0) {
            store = std::make_unique<SqliteStore>(
                SqliteStoreOptions{(dir / "t.db").string(), true, 1024});
        } else {
            // The server is shared between runs, but each Opened gets a new database, so rows left
            // by one benchmark don't weigh on the next.
            auto& server = tumbora::testing::PostgresServer::Shared();
            store = std::make_unique<PostgresStore>(
                PostgresStoreOptions{server.ConnectionString(server.NewDatabase()), 1024});
        }
    }
    ~Opened() {
        // The store goes first because the SQLite file it holds lies inside the directory removed
        // next.
        store.reset();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    std::unique_ptr<Store> store;
};

void BM_GroupCommittedWrites(benchmark::State& state) {
    Opened o(state.range(0));
    constexpr int kInFlight = 1000;
    std::int64_t n = 0, failed = 0;
    for (auto _ : state) {
        for (int i = 0; i < kInFlight; ++i, ++n) {
            o.store->Write(
                [n](StoreWriter& w) {
                    // With 1000 writes an iteration and 500 players, each key is written twice: n
                    // = 3 and n = 503 both go to P3. After the first 500 writes the load replaces
                    // values and adds no rows.
                    w.PutUserData("P" + std::to_string(n % 500), "k", {std::to_string(n), true});
                },
                [&failed](std::exception_ptr e) { failed += e ? 1 : 0; });
        }
        o.store->Flush();
    }
    if (failed > 0) state.SkipWithError("writes failed");
    state.SetItemsProcessed(n);
}

void BM_ReadAccount(benchmark::State& state) {
    Opened o(state.range(0));
    AccountRecord a;
    a.playerId = "P";
    a.customId = "device";
    // No completion is passed here; if the insert fails, the reads below report it as an account
    // not found.
    o.store->Write([&](StoreWriter& w) { w.InsertAccount(a); }, nullptr);
    o.store->Flush();
    for (auto _ : state) {
        bool found = false;
        o.store->Read([&](StoreReader& r) {
            found = r.FindAccount(AccountKey::CustomId, "device").has_value();
        });
        if (!found) state.SkipWithError("account not found");
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// Wall time is measured because PostgreSQL works in another process, whose time the benchmark's
// own CPU clock would miss.
BENCHMARK(BM_GroupCommittedWrites)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAccount)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
