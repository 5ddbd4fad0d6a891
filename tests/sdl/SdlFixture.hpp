#pragma once
// Windows under a display of the tests' own: every test binary starts an Xvfb server of its own
// (so that it runs the same on a desktop and on a machine without one), points DISPLAY at it and
// picks SDL's silent audio driver.
#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/Application.hpp"
#include "platform/engine/Clock.hpp"
#include "platform/engine/UI.hpp"
#include "platform/sdl/Window.hpp"

namespace tumbora::sdl::testing {

struct Rgb {
    int r, g, b;
};

// A picture read back from a PNG, with its pixels as RGB.
class Picture {
  public:
    explicit Picture(const std::filesystem::path& file);  // fails the test if unreadable
    int width() const { return w_; }
    int height() const { return h_; }
    Rgb At(int x, int y) const;
    // Distinct colours, counting each channel in steps of 16.
    size_t Colours() const;

  private:
    int w_ = 0, h_ = 0;
    std::vector<Rgb> pixels_;
};

bool Near(Rgb a, Rgb b, int tolerance = 24);

// Runs `frame` until `done` holds, for a device on the virtual clock that talks to a server on
// the wall's: it gives up only once both clocks have passed `seconds` (a busy machine answers
// slowly in wall time while the virtual one races ahead).
bool UntilOnBothClocks(const engine::Clock& clock, double seconds,
                       const std::function<bool()>& done, const std::function<void()>& frame);
std::string Describe(Rgb c);

// A device on a virtual clock with the generated pictures, and a window on it.
class WindowTest : public ::testing::Test {
  public:
    void OpenWindow(WindowOptions options = {});
    void Step(double dt = 1.0 / 60);

    // An object with a plain coloured image (no sprite) at an engine position.
    engine::GameObject& Box(const std::string& name, engine::Vec2 at, engine::Vec2 size,
                            engine::Color color, engine::GameObject* parent = nullptr);
    std::filesystem::path TempFile(const std::string& name) const;

    engine::VirtualClock clock;
    std::unique_ptr<engine::Application> app;
    std::unique_ptr<Window> window;

  protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace tumbora::sdl::testing
