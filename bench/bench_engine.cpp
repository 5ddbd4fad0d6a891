// One engine frame with 1,000 active components (each updating) and 1,000 routines waiting on
// time, on a virtual clock.
#include <benchmark/benchmark.h>

#include "platform/engine/Application.hpp"

namespace {

using namespace tumbora::engine;

// Times Application::Frame over 1,000 objects, each with one component that turns its transform
// every frame and one whose routine sleeps. The frame before the loop starts the routines, so they
// are already waiting when timing begins. The virtual clock moves a sixtieth of a second before
// each frame.
struct Spinner : Component {
    float angle = 0;
    void Update() override { transform().rotation = angle += 1.5f; }
};

struct Waiter : Component {
    void Start() override {
        StartCoroutine([]() -> Routine {
            // The wait is over thirty years of virtual time, so no routine wakes during a run.
            for (;;)
                co_await WaitForSeconds{1e9};
        }());
    }
};

void BM_EngineFrame(benchmark::State& state) {
    VirtualClock clock;
    ApplicationOptions options;
    options.clock = &clock;
    options.seed = 1;
    Application app(std::move(options));
    auto& root = app.CreateObject("Root");
    for (int i = 0; i < 1000; ++i) {
        auto& obj = root.CreateChild("obj" + std::to_string(i));
        obj.AddComponent<Spinner>();
        obj.AddComponent<Waiter>();
    }
    clock.Advance(1.0 / 60);
    app.Frame();  // Start runs here
    for (auto _ : state) {
        clock.Advance(1.0 / 60);
        app.Frame();
    }
    state.counters["components"] = double(app.componentCount());
    state.counters["routines"] = double(app.routines().Count());
    state.counters["frames_per_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
