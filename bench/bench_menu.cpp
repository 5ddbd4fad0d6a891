// Games in a row from the menu in one process: a device of the simulation world signs in, then
// plays ten two-seat tables with a bot, each from the menu's buttons to the finish window and
// back. Prints the frame time of the first and of the last game (a frame time that grows from
// game to game is something left behind), and the objects and components alive in the menu
// after each game.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

#include "game/GameManager.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/UI.hpp"
#include "scenes/GameScene.hpp"
#include "scenes/MenuScene.hpp"
#include "sim/AutoPlayer.hpp"
#include "sim/World.hpp"
#include "table/GameGUIController.hpp"

namespace {

using namespace tumbora;
using Clock = std::chrono::steady_clock;

// Drives the real scenes through their buttons and watches whether a later game costs more than
// the first. The set-up registers the scenes and logs in, and the loaded player data opens the
// menu. Tap then presses buttons by path, AutoPlayer sits on the lasting Player object, and
// RunUntil moves the virtual world on until a condition holds. Each game yields a wall time per
// virtual frame and a count of objects taken back in the menu.
constexpr int kGames = 10;

// False when the object or its Button is missing, or when the click is refused. The callers ignore
// the result, so a missed tap shows only in what the game does next.
bool Tap(engine::Application& app, const std::string& path) {
    engine::Application::Scope scope(app);
    auto* o = app.FindIncludingInactive(path);
    auto* b = o ? o->GetComponent<engine::Button>() : nullptr;
    return b && b->Click();
}

size_t Objects(engine::Application& app) {
    size_t n = 0;
    // A std::function, because the lambda has to call itself for each child.
    std::function<void(engine::GameObject&)> count = [&](engine::GameObject& o) {
        ++n;
        for (size_t i = 0; i < o.childCount(); ++i)
            count(o.child(i));
    };
    for (size_t r = 0; r < app.rootCount(); ++r)
        count(app.root(r));
    return n;
}

void BM_GamesInARow(benchmark::State& state) {
    for (auto _ : state) {
        sim::WorldOptions options;
        options.logLevel = "off";
        sim::World world(options);
        sim::Device& device = world.AddDevice("phone");
        engine::Application& app = device.app();
        net::PlayFabManager* manager = nullptr;
        {
            engine::Application::Scope scope(app);
            scenes::RegisterMenuSceneResources(app.resources());
            scenes::RegisterGameScene(app);
            scenes::RegisterMenuScene(app);
            scenes::CreateStaticGameVariables(app);
            manager = &app.CreateObject("PlayFabManager").AddComponent<net::PlayFabManager>();
            manager->waitUntilBotsSeconds = 0.5;
            // Set before Login, so that it is in place whenever the data arrives.
            manager->playerDataLoaded = [manager] { manager->loadSceneMenu(); };
            manager->Login();
            // The player is kept across scene loads, since each game goes from the menu to the
            // game scene and back.
            app.DontDestroyOnLoad(app.CreateObject("Player"));
            app.Find("Player")->AddComponent<sim::AutoPlayer>();
        }
        auto inMenu = [&] {
            return app.activeScene() == scenes::kMenuSceneName &&
                   app.FindIncludingInactive("MenuScene");
        };
        auto finished = [&] {
            engine::Application::Scope scope(app);
            auto* t = game::GameManager::Instance().gameGUIController.get();
            // The controller can be null, and that counts as not finished.
            return t && t->FinishWindowActive;
        };
        if (!world.RunUntil(inMenu, 10)) {
            state.SkipWithError("the menu never opened");
            return;
        }
        double firstFrameUs = 0, lastFrameUs = 0;
        size_t firstObjects = 0, lastObjects = 0;
        for (int game = 1; game <= kGames; ++game) {
            world.Step();
            Tap(app, "MenuScene/MenuCanvas/TwoPlayerButton");
            // Lets the world move on between the two taps, before the start button of the
            // configuration screen is looked up.
            world.Step();
            Tap(app, "MenuScene/GameConfigurationScreen/Window/StartButton");
            const double virtualStart = world.Now();
            const auto start = Clock::now();
            // Gives up after 4,000 virtual seconds without reporting it here; the check for the
            // menu below decides whether the run goes on.
            world.RunUntil(finished, 4000);
            // Frames are worked out from virtual time, not counted: 10 virtual seconds at 0.02 a
            // frame would be 500. The span begins at the tap on start, so any wait for the
            // opponent is included.
            const double frames = (world.Now() - virtualStart) / options.frameSeconds;
            const double us =
                std::chrono::duration<double, std::micro>(Clock::now() - start).count() / frames;
            world.RunFor(1);
            Tap(app, "GameScene/GameFinishWindow/Window/LeaveButton");
            if (!world.RunUntil(inMenu, 5)) {
                state.SkipWithError("not back in the menu");
                return;
            }
            // Each count is taken one virtual second after the menu is back, so the games are
            // compared at the same stage.
            world.RunFor(1);
            const size_t objects = Objects(app);
            // Only the first and the latest game are kept; after the loop the latest is game
            // kGames, which the counter names call the tenth.
            if (game == 1) firstFrameUs = us, firstObjects = objects;
            lastFrameUs = us, lastObjects = objects;
        }
        state.counters["first_game_frame_us"] = firstFrameUs;
        state.counters["tenth_game_frame_us"] = lastFrameUs;
        state.counters["objects_after_first"] = double(firstObjects);
        state.counters["objects_after_tenth"] = double(lastObjects);
    }
}
// One iteration already plays all the games, and another would overwrite the counters.
BENCHMARK(BM_GamesInARow)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
