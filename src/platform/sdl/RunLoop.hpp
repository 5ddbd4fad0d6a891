#pragma once
// The program's frame loop on the device's own (real) clock: frames at a steady rate, drawn into
// the window when there is one and only when the picture changed, until the window closes, the
// device quits or the time is up. A window whose picture stays the same for half a second runs
// 20 frames a second and sleeps between them until input arrives or the next frame is due.
#include <filesystem>
#include <functional>
#include <ostream>

#include "platform/engine/Application.hpp"
#include "platform/sdl/Window.hpp"

namespace tumbora::sdl {

struct RunOptions {
    double fps = 60;
    double seconds = 0;                // stop after this long; 0 runs until closed
    std::filesystem::path screenshot;  // with seconds: written then, and the loop ends
    std::ostream* stats = nullptr;     // frame figures every second and at the end
    std::function<void()> pump;        // run before and after every frame (network clients)
};

// Returns the program's exit status: 0, or 1 when the screenshot could not be written.
// `window` may be null: the device then runs its frames without drawing.
int Run(engine::Application& app, Window* window, const RunOptions& options);

}  // namespace tumbora::sdl
