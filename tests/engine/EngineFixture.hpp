#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/Application.hpp"

namespace tumbora::engine::testing {

// A device on a virtual clock, stepped by hand.
class EngineTest : public ::testing::Test {
  public:
    static ApplicationOptions Options(VirtualClock& clock, std::string name = "test") {
        ApplicationOptions o;
        o.name = std::move(name);
        o.seed = 1;
        o.clock = &clock;
        return o;
    }
    // Runs frames of `dt` seconds until `seconds` have passed.
    void Run(double seconds, double dt = 0.01) {
        for (double t = 0; t < seconds - 1e-9; t += dt)
            Step(dt);
    }
    void Step(double dt = 0.01) {
        clock.Advance(dt);
        app.Frame();
    }

    // Declared before the device so that hooks running at its teardown can still write to it.
    std::vector<std::string> journal;
    VirtualClock clock;
    Application app{Options(clock)};
};

}  // namespace tumbora::engine::testing
