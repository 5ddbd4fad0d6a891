// The rules engine's components at play: whole animated bot games in one game scene on a
// virtual clock (games and frames per second), and the cost of mirroring the core's board into
// the pawn and square components after a change.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>

#include "../tests/game/LudoScene.hpp"
#include "game/BotMoves.hpp"

namespace {

using namespace tumbora;
using game::testing::LudoTable;

constexpr double kFrame = 1.0 / 60;

struct Scene {
    engine::VirtualClock clock;
    engine::Application app;
    LudoTable table;

    Scene(rules::MyGameMode mode, int seats, uint64_t seed)
        : app([&] {
              engine::ApplicationOptions o;
              o.name = "bench";
              o.clock = &clock;
              o.seed = seed;
              o.logger = std::make_shared<spdlog::logger>(
                  "bench", std::make_shared<spdlog::sinks::null_sink_mt>());
              return o;
          }()) {
        {
            engine::Application::Scope s(app);
            game::GameManager::Instance().mode = mode;
        }
        table = game::testing::BuildLudoScene(app);
        std::vector<std::string> ids;
        for (int s = 0; s < seats; ++s)
            ids.push_back("_BOT" + std::to_string(s));
        game::testing::SeatPlayers(table, ids, 0, game::MyGameType::FourPlayer);
        engine::Application::Scope s(app);
        game::extractBotMoves(game::generateBotMoves());
        table.table->myId.clear();
        table.table->passTurns = true;
    }
    // Plays until a seat finishes (or an hour of play for a board that froze); frames played.
    uint64_t Play() {
        {
            engine::Application::Scope s(app);
            table.table->StartTurn();
        }
        uint64_t frames = 0;
        while (table.table->finishedSeats.empty() && clock.Now() < 3600) {
            clock.Advance(kFrame);
            app.Frame();
            ++frames;
        }
        return frames;
    }
};

void BM_AnimatedBotGame(benchmark::State& state) {
    const auto mode = rules::MyGameMode(state.range(0));
    const int seats = int(state.range(1));
    uint64_t games = 0, frames = 0;
    double played = 0;
    for (auto _ : state) {
        Scene scene(mode, seats, games + 1);
        frames += scene.Play();
        played += scene.clock.Now();
        ++games;
    }
    state.SetItemsProcessed(int64_t(games));
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["game s/game"] = played / double(games);
    state.SetLabel(std::string(rules::GameModeName(mode)) + ", " + std::to_string(seats) + " bots");
}
BENCHMARK(BM_AnimatedBotGame)
    ->Args({int(rules::MyGameMode::Classic), 2})
    ->Args({int(rules::MyGameMode::Quick), 4})
    ->Unit(benchmark::kMillisecond);

void BM_SyncBoard(benchmark::State& state) {
    Scene scene(rules::MyGameMode::Classic, 4, 1);
    engine::Application::Scope s(scene.app);
    for (int seat = 0; seat < 4; ++seat)
        for (int i = 0; i < 3; ++i)
            scene.table.Place(seat, i, 3 + 11 * i + seat);
    for (auto _ : state)
        scene.table.game->SyncBoard();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SyncBoard);

}  // namespace

BENCHMARK_MAIN();
