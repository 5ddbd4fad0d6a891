#pragma once
// `tumbora watch`: a bot table of the simulation world played in real time in the window. Every
// seat is a whole device on the world's virtual clock, which each frame advances by the real time
// that passed (times a speed factor); the first device, whose seat is played automatically too,
// is the one drawn, the others run headless.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "WindowView.hpp"

namespace tumbora::client {

struct WatchOptions {
    std::string mode = "Classic";
    int seats = 4;
    int humans = 0;  // seats that are whole devices (the rest are bots); 0: every seat
    std::uint64_t seed = 1;
    double speed = 1;   // virtual seconds per real second
    double linger = 5;  // real seconds the finish window stays before the program ends
};

// What the program's own options give the watched table.
using WatchView = WindowView;

CLI::App* AddWatchCommand(CLI::App& cli, WatchOptions& options);
// The program's exit status: 0 once the game was watched to its end (or to --after), 1 when the
// table could not be seated, the screenshot not written or the game not finished.
int RunWatch(const WatchOptions& options, const WatchView& view);

}  // namespace tumbora::client
