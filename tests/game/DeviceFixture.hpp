#pragma once
// One device on a virtual clock with a recording back-end and a log the test can read. The
// test body runs as that device, as its components would.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <memory>
#include <sstream>
#include <string>

#include "FakeBackendClient.hpp"
#include "platform/engine/Application.hpp"

namespace tumbora::testing {

class DeviceFixture : public ::testing::Test {
  public:
    static engine::ApplicationOptions Options(engine::VirtualClock& clock, std::ostream& log,
                                              std::string name = "device", uint64_t seed = 1) {
        engine::ApplicationOptions o;
        o.name = name;
        o.clock = &clock;
        o.seed = seed;
        o.logger = std::make_shared<spdlog::logger>(
            name, std::make_shared<spdlog::sinks::ostream_sink_mt>(log, true));
        return o;
    }

    DeviceFixture() { app.SetService<services::BackendClient>(backend); }

    void Step(double dt = 0.01) {
        clock.Advance(dt);
        app.Frame();
    }
    std::string Logged() const { return log.str(); }

    std::ostringstream log;
    engine::VirtualClock clock;
    std::shared_ptr<FakeBackendClient> backend = std::make_shared<FakeBackendClient>();
    engine::Application app{Options(clock, log)};
    engine::Application::Scope scope{app};
};

}  // namespace tumbora::testing
