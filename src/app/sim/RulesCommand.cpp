/*
 * Plays a batch of games through botsim::RunSimulation and prints averages, wins and speed as text
 * or as one JSON object. AddRulesOptions binds the command line straight to the fields of a
 * RulesOptions, which RunRules reads once parsing is over. RunRules first settles the mode and the
 * thread count in that same struct, so the printers show the values the run really used. Both
 * printers take the same summary and the same measured time.
 */
#include "RulesCommand.hpp"

#include <chrono>
#include <cstdio>
#include <thread>

namespace tumbora::sim_app {

// The parser keeps references into `options`, so that object must outlive the parse. The defaults
// shown in the help are captured here, so other defaults have to be set before this call.
void AddRulesOptions(CLI::App& command, RulesOptions& options) {
    auto& c = options.config;
    command.add_option("--games", c.games, "Number of games to play")
        ->check(CLI::Range(uint64_t(1), uint64_t(1) << 40))
        ->capture_default_str();
    command.add_option("--seats", c.seats, "Seats at the table: 2 (places 0 and 2) or 4")
        ->check(CLI::IsMember({2, 4}))
        ->capture_default_str();
    command.add_option("--mode", options.mode, "Game mode: Classic, Quick or Master")
        ->check(CLI::IsMember({"Classic", "Quick", "Master"}))
        ->capture_default_str();
    command.add_option("--seed", c.seed, "Seed of the run; game g plays with its own stream")
        ->capture_default_str();
    command.add_option("--threads", c.threads, "Worker threads; 0 = one per hardware thread")
        ->check(CLI::Range(0, 1024))
        ->capture_default_str();
    command
        .add_option("--max-rolls", c.maxRolls,
                    "Rolls after which a game that cannot end is stopped and counted as capped")
        ->check(CLI::Range(uint32_t(1), uint32_t(1) << 30))
        ->capture_default_str();
    command.add_flag("--json", options.json, "Print one JSON object instead of text");
}

namespace {

// Also gives each seat's share of wins. Zero games yield 0 instead of a division by zero.
double PerGame(uint64_t total, uint64_t games) {
    return games ? double(total) / double(games) : 0;
}

void PrintText(const RulesOptions& o, const botsim::SimulationSummary& s, double seconds) {
    std::printf("games              %llu\n", (unsigned long long)s.games);
    std::printf("seats              %d\n", o.config.seats);
    std::printf("mode               %s\n", o.mode.c_str());
    std::printf("threads            %d\n", o.config.threads);
    std::printf("rolls per game     %.2f\n", PerGame(s.rolls, s.games));
    std::printf("captures per game  %.2f\n", PerGame(s.captures, s.games));
    std::printf("turns per game     %.2f\n", PerGame(s.turns, s.games));
    std::printf("wins per seat     ");
    // Seats are numbered from 0 in the order of the wins array. With 250 wins in 1000 games,
    // PerGame gives 0.25 and the line shows 25.0%.
    for (int seat = 0; seat < o.config.seats; ++seat)
        std::printf(" %d:%llu (%.1f%%)", seat, (unsigned long long)s.wins[seat],
                    100.0 * PerGame(s.wins[seat], s.games));
    std::printf("\nfrozen games       %llu (no seat could ever move again)\n",
                (unsigned long long)s.frozen);
    std::printf("capped games       %llu (stopped after %u rolls)\n", (unsigned long long)s.capped,
                o.config.maxRolls);
    std::printf("seconds            %.3f\n", seconds);
    std::printf("games per second   %.0f\n", seconds > 0 ? double(s.games) / seconds : 0);
    std::printf("signature          %llu\n", (unsigned long long)s.signature);
}

// The mode goes into the JSON unescaped, which holds because the option admits just three plain
// words. The pieces printed here form one line, and the newline comes with the last.
void PrintJson(const RulesOptions& o, const botsim::SimulationSummary& s, double seconds) {
    std::printf("{\"games\":%llu,\"seats\":%d,\"mode\":\"%s\",\"threads\":%d,",
                (unsigned long long)s.games, o.config.seats, o.mode.c_str(), o.config.threads);
    std::printf("\"rolls_per_game\":%.4f,\"captures_per_game\":%.4f,\"turns_per_game\":%.4f,",
                PerGame(s.rolls, s.games), PerGame(s.captures, s.games), PerGame(s.turns, s.games));
    std::printf("\"wins\":[");
    // The comma goes before every seat but the first, so wins of 5 and 7 print as [5,7].
    for (int seat = 0; seat < o.config.seats; ++seat)
        std::printf("%s%llu", seat ? "," : "", (unsigned long long)s.wins[seat]);
    std::printf("],\"frozen_games\":%llu,\"capped_games\":%llu,", (unsigned long long)s.frozen,
                (unsigned long long)s.capped);
    std::printf("\"seconds\":%.6f,\"games_per_second\":%.1f,", seconds,
                seconds > 0 ? double(s.games) / seconds : 0);
    std::printf("\"signature\":%llu}\n", (unsigned long long)s.signature);
}

}  // namespace

int RunRules(RulesOptions& options) {
    options.config.mode = *rules::ParseGameMode(options.mode);  // checked by the option
    // hardware_concurrency may return 0 when the count is unknown; the max keeps at least one
    // worker. The result is written back, so the printed thread count is never the 0 that was
    // asked for.
    if (options.config.threads == 0)
        options.config.threads = int(std::max(1u, std::thread::hardware_concurrency()));
    // A steady clock cannot jump when the system time is changed. The interval covers the
    // simulation alone, not the printing.
    const auto start = std::chrono::steady_clock::now();
    const botsim::SimulationSummary summary = botsim::RunSimulation(options.config);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (options.json)
        PrintJson(options, summary, seconds);
    else
        PrintText(options, summary, seconds);
    return 0;
}

}  // namespace tumbora::sim_app
