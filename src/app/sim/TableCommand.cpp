/*
 * Plays whole table games on a virtual clock, each in a world of its own, and folds their outcomes
 * into one set of figures and an exit code. RunTable first refuses option combinations that the
 * parser's single checks let through, then lets threads claim game numbers and run PlayTableGame
 * for each. Every result lands in the slot of its game number, and the totals are built only after
 * all threads have joined. Problems of single games go to stderr, so stdout carries just the
 * figures.
 */
#include "TableCommand.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include <spdlog/spdlog.h>

#include "game/GameEnums.hpp"
#include "platform/engine/Random.hpp"
#include "sim/TableWorld.hpp"
#include "sim/World.hpp"

namespace tumbora::sim_app {

// The checks here look at one option at a time; rules that tie options together, such as humans
// against seats, are left to RunTable. The parser stores references into `o`, so it must outlive
// the parse.
CLI::App* AddTableCommand(CLI::App& app, TableCommandOptions& o) {
    CLI::App* c = app.add_subcommand("table",
                                     "Plays whole games with whole devices on the virtual clock: "
                                     "automatic humans and bots at one table");
    c->add_option("--seats", o.seats, "Seats at the table: 2 or 4, or 3 at a Private table")
        ->check(CLI::IsMember({2, 3, 4}))
        ->capture_default_str();
    c->add_option("--humans", o.humans,
                  "Devices with an automatic human player (the other seats are bots)")
        ->check(CLI::Range(1, 4))
        ->capture_default_str();
    c->add_option("--type", o.type, "Table type")
        ->check(CLI::IsMember({"TwoPlayer", "FourPlayer", "Private"}))
        ->capture_default_str();
    c->add_option("--mode", o.mode, "Game mode")
        ->check(CLI::IsMember({"Classic", "Quick", "Master"}))
        ->capture_default_str();
    c->add_option("--games", o.games, "Games to play, one world each")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    // Since a game's seed is the sum, one game can be replayed alone: game 7 of a run with seed
    // 100 is game 0 of a run with seed 107 and the same other options.
    c->add_option("--seed", o.seed, "Seed of the first game's world; game g uses seed + g")
        ->capture_default_str();
    c->add_option("--threads", o.threads,
                  "Threads that play games side by side; the figures do not depend on it")
        ->check(CLI::Range(1, 256))
        ->capture_default_str();
    c->add_option("--frame", o.frameSeconds, "Virtual seconds per frame")
        ->check(CLI::Range(0.001, 0.1))
        ->capture_default_str();
    c->add_option("--stake", o.stake, "Coins each seat pays")
        ->check(CLI::Range(0, 5000))
        ->capture_default_str();
    c->add_option("--max-virtual-seconds", o.maxVirtualSeconds,
                  "Virtual time after which a game counts as unfinished")
        ->check(CLI::Range(10.0, 1e7))
        ->capture_default_str();
    c->add_option("--latency", o.latency,
                  "Fault: device n hears the room service at latency x (n + 1) seconds one way (0: "
                  "the world's)")
        ->check(CLI::Range(0.0, 2.0))
        ->capture_default_str();
    c->add_flag("--cut-off", o.cutOff,
                "Fault: one human device (drawn per game) goes off the network during the game; "
                "the others play on");
    c->add_flag("--json", o.json, "Print one JSON object instead of text");
    return c;
}

namespace {

// FourPlayer is the fallback for any other text, so a new type name must be added here as well as
// to the option's list.
game::MyGameType ParseType(const std::string& t) {
    return t == "TwoPlayer" ? game::MyGameType::TwoPlayer
           : t == "Private" ? game::MyGameType::Private
                            : game::MyGameType::FourPlayer;
}

// The outcome of one game, filled by the thread that played it and read after the join. For a game
// that was not seated only `problem` is set and the rest keep these defaults.
struct TableGame {
    bool seated = false;
    bool finished = false;
    bool frozen = false;       // stopped on a frozen board the table failed to end (Master mode)
    bool endedFrozen = false;  // finished: the table ended it on a frozen board
    bool agree = false;
    double virtualSeconds = 0;
    std::uint64_t arrivals = 0;
    std::uint64_t signature = 0;
    std::uint64_t faults = 0;  // callbacks that threw
    std::string problem;       // why it was not seated, or where the devices parted
};

// Mixes a value into a running hash. The order of the calls matters, because the old hash is
// shifted and added in before the XOR, so the same values folded in another order generally give
// another result.
constexpr std::uint64_t Combine(std::uint64_t h, std::uint64_t v) {
    return h ^ (v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2));
}

// Builds its own world and only reads `o`, which is what lets several threads run it at once. The
// order is fixed: seat the table, load it, play, and only then ask for the outcome.
TableGame PlayTableGame(const TableCommandOptions& o, int g) {
    TableGame out;
    sim::WorldOptions wo;
    wo.seed = o.seed + std::uint64_t(g);
    wo.frameSeconds = o.frameSeconds;
    wo.logLevel = "error";
    sim::World world(wo);
    sim::TableWorld tables(world);
    sim::TableOptions to;
    to.seats = o.seats;
    to.humans = o.humans;
    to.type = ParseType(o.type);
    to.mode = *rules::ParseGameMode(o.mode);  // checked by the option
    to.stake = o.stake;
    to.latency = o.latency;
    if (o.cutOff) {
        // Which device and when, from the game's own seed: any of them, the room's master too,
        // early in the game or late.
        std::uint64_t state = wo.seed ^ 0xC2B2AE3D27D4EB4FULL;
        // The remainder picks a device from 0 to humans - 1, so with 3 humans it is 0, 1 or 2.
        to.cutOffDevice = int(prng::SplitMix64(state) % std::uint64_t(o.humans));
        // A second draw, independent of the device, gives whole seconds from 5 (remainder 0) to
        // 304 (remainder 299).
        to.cutOffAt = 5 + double(prng::SplitMix64(state) % 300);
    }
    // Without a seated table there is nothing to play or measure, so the reason is all that is
    // returned.
    if (!tables.Seat(to)) {
        out.problem = tables.error();
        return out;
    }
    out.seated = true;
    tables.LoadTables();
    // Taken after loading, so virtual time spent on seating and loading is not counted as game
    // time.
    const double begin = world.Now();
    out.finished = tables.PlayToEnd(o.maxVirtualSeconds);
    out.frozen = tables.frozen();
    out.endedFrozen = out.finished && tables.EndedOnFrozenBoard();
    out.virtualSeconds = world.Now() - begin;
    out.agree = tables.DevicesAgree();
    out.faults = world.faultCount();
    // Prefers the table's own account of where the devices parted; the general sentence stands in
    // when it gives none.
    if (!out.agree)
        out.problem =
            tables.disagreement().empty()
                ? "the devices' boards or rankings differ at the end, or a move was refused"
                : tables.disagreement();
    // A frozen board is reported instead of the time limit, never both. Either text follows an
    // earlier disagreement after "; ". One operand must be a std::string, since two character
    // pointers cannot be added.
    if (out.frozen)
        out.problem += (out.problem.empty() ? "" : "; ") +
                       std::string("the board froze and the table did not end the game");
    else if (!out.finished)
        out.problem += (out.problem.empty() ? "" : "; ") + std::string("did not finish in ") +
                       std::to_string(int(o.maxVirtualSeconds)) + " virtual seconds";
    out.arrivals = tables.Arrivals();
    // The game's length enters the signature in whole milliseconds: 12.3456 seconds count as
    // 12346. A change in timing of that size therefore shows up even when the moves are the same.
    out.signature =
        Combine(tables.Signature(), std::uint64_t(std::llround(out.virtualSeconds * 1000)));
    return out;
}

}  // namespace

// Returns 2 for options that do not fit together, before any game is played, and 1 when a game
// could not be seated, did not finish, had devices that disagree or had callbacks that threw.
int RunTable(const TableCommandOptions& o) {
    if (o.humans > o.seats) {
        std::fprintf(stderr, "tumbora-sim table: --humans %d exceeds --seats %d\n", o.humans,
                     o.seats);
        return 2;
    }
    if (o.type == "Private" && o.humans < 2) {
        std::fprintf(
            stderr,
            "tumbora-sim table: a Private table needs at least 2 humans (it has no bots)\n");
        return 2;
    }
    if (o.seats == 3 && o.type != "Private") {
        std::fprintf(stderr,
                     "tumbora-sim table: only a Private table seats three (public tables have 2 or "
                     "4 seats)\n");
        return 2;
    }
    if (o.cutOff && o.humans < 2) {
        std::fprintf(
            stderr,
            "tumbora-sim table: --cut-off needs at least 2 humans (someone must play on)\n");
        return 2;
    }
    // Figures go to stdout; the cores' routine lines would mix into them.
    spdlog::set_level(spdlog::level::warn);
    // Each game is its own world; threads take games in turn, and the outcomes are combined in
    // game order, so the figures are the same whatever the thread count.
    std::vector<TableGame> games(size_t(o.games));
    // fetch_add hands out each number once, so no two threads write the same slot and the presized
    // vector needs no lock. A thread stops at the first number past the last game.
    std::atomic<int> next{0};
    auto worker = [&] {
        for (int g; (g = next.fetch_add(1)) < o.games;)
            games[size_t(g)] = PlayTableGame(o, g);
    };
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread works too. With 8 threads asked for and 3 games, two
    // are started and the caller makes three; with one thread the pool stays empty.
    for (int t = 1; t < std::min(o.threads, o.games); ++t)
        pool.emplace_back(worker);
    worker();
    // The loop below may read the slots only after these joins, which also make the other threads'
    // writes visible here.
    for (auto& thread : pool)
        thread.join();
    const double wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    int finished = 0, frozen = 0, endedFrozen = 0;
    bool agree = true;
    double virtualSeconds = 0;
    std::uint64_t arrivals = 0, signature = 0;
    std::uint64_t faults = 0;  // callbacks that threw: each is logged, the game goes on
    for (int g = 0; g < o.games; ++g) {
        const TableGame& game = games[size_t(g)];
        // One unseated game ends the report with no figures on stdout, since totals over the
        // remaining games would not describe the run that was asked for.
        if (!game.seated) {
            std::fprintf(stderr, "tumbora-sim table: game %d not seated: %s\n", g,
                         game.problem.c_str());
            return 1;
        }
        // Unlike an unseated game, this one is reported and still counted, so its time and
        // signature enter the totals.
        if (!game.finished || !game.agree)
            std::fprintf(stderr, "tumbora-sim table: game %d: %s\n", g, game.problem.c_str());
        finished += game.finished;
        frozen += game.frozen;
        endedFrozen += game.endedFrozen;
        agree = agree && game.agree;
        virtualSeconds += game.virtualSeconds;
        arrivals += game.arrivals;
        // Folded by game number, not by order of completion, because Combine depends on order.
        signature = Combine(signature, game.signature);
        if (game.faults) {
            std::fprintf(stderr,
                         "tumbora-sim table: game %d: %llu callbacks threw (logged above)\n", g,
                         static_cast<unsigned long long>(game.faults));
            faults += game.faults;
        }
    }
    signature >>= 11;  // 53 bits: exact in any JSON reader
    // Averages over all games, unfinished ones included. The option's lower limit of 1 keeps the
    // divisor above zero.
    const double perGame = virtualSeconds / o.games;
    // Sums the virtual time of all games, so parallel play raises it: 4 games of 600 virtual
    // seconds in 2 wall seconds give 1200.
    const double speedup = wallSeconds > 0 ? virtualSeconds / wallSeconds : 0;
    if (o.json) {
        // The "games" figure is the number finished, not the number asked for.
        std::printf(
            "{\"games\":%d,\"ended_frozen\":%d,\"frozen\":%d,\"virtual_seconds_per_game\":%.3f,"
            "\"arrivals\":%llu,"
            "\"wall_seconds\":%.6f,\"speedup\":%.1f,\"devices_agree\":%s,\"signature\":%llu}\n",
            finished, endedFrozen, frozen, perGame, (unsigned long long)arrivals, wallSeconds,
            speedup, agree ? "true" : "false", (unsigned long long)signature);
    } else {
        std::printf("games finished            %d of %d\n", finished, o.games);
        std::printf("ended on a frozen board   %d\n", endedFrozen);
        std::printf("frozen, not ended         %d\n", frozen);
        std::printf("virtual seconds per game  %.1f\n", perGame);
        std::printf("arrivals                  %llu\n", (unsigned long long)arrivals);
        std::printf("wall seconds              %.3f\n", wallSeconds);
        std::printf("speed-up over real time   %.0fx\n", speedup);
        std::printf("devices agree             %s\n", agree ? "yes" : "no");
        std::printf("signature                 %llu\n", (unsigned long long)signature);
    }
    // A game the table itself ended on a frozen board counts as finished and does not fail the
    // run. A callback that threw does, even if every game finished and the devices agree.
    return finished == o.games && agree && faults == 0 ? 0 : 1;
}

}  // namespace tumbora::sim_app
