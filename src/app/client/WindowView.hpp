#pragma once
// What a windowed run of the program takes from its options: where the pictures are, whether a
// window opens, and what is recorded of the run.
#include <filesystem>
#include <ostream>

#include "platform/sdl/Window.hpp"

namespace tumbora::client {

struct WindowView {
    std::filesystem::path assets;
    bool headless = false;
    sdl::WindowOptions window;
    double after = 0;  // seconds before the screenshot (or the end)
    std::filesystem::path screenshot;
    std::ostream* stats = nullptr;
};

}  // namespace tumbora::client
