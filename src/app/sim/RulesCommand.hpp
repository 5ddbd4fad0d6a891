#pragma once
// The simulator's default mode: complete bot games with the rules core alone.
#include <CLI/CLI.hpp>

#include "botsim/Simulation.hpp"

namespace tumbora::sim_app {

struct RulesOptions {
    botsim::SimulationConfig config;
    std::string mode = "Classic";
    bool json = false;
};

// Adds the rules simulation's options to a command (the program itself or a subcommand).
void AddRulesOptions(CLI::App& command, RulesOptions& options);
// Runs the games and prints the figures; returns the process exit code.
int RunRules(RulesOptions& options);

}  // namespace tumbora::sim_app
