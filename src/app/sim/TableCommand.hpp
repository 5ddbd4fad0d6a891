#pragma once
// `tumbora-sim table`: whole games with whole devices (scene, table, rules components, service
// clients) on the virtual clock of a simulation world.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

namespace tumbora::sim_app {

struct TableCommandOptions {
    int seats = 4;
    int humans = 1;
    std::string type = "FourPlayer";
    std::string mode = "Classic";
    int games = 1;
    std::uint64_t seed = 1;
    double frameSeconds = 1.0 / 60;
    double maxVirtualSeconds = 20000;  // a game still running then is counted as unfinished
    int stake = 500;
    int threads = 1;
    double latency = 0;  // faults: see sim::TableOptions
    bool cutOff = false;
    bool json = false;
};

// Adds the `table` subcommand; it runs when parsed.
CLI::App* AddTableCommand(CLI::App& app, TableCommandOptions& options);
// Plays the games and prints the figures; returns the process exit code.
int RunTable(const TableCommandOptions& options);

}  // namespace tumbora::sim_app
