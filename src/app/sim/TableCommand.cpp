#include "TableCommand.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>

#include <spdlog/spdlog.h>

#include "game/GameEnums.hpp"
#include "sim/TableWorld.hpp"
#include "sim/World.hpp"

namespace tumbora::sim_app {

CLI::App* AddTableCommand(CLI::App& app, TableCommandOptions& o) {
    CLI::App* c = app.add_subcommand(
        "table", "Plays whole games with whole devices on the virtual clock: automatic humans and bots at one table");
    c->add_option("--seats", o.seats, "Seats at the table: 2 or 4")->check(CLI::IsMember({2, 4}))->capture_default_str();
    c->add_option("--humans", o.humans, "Devices with an automatic human player (the other seats are bots)")
        ->check(CLI::Range(1, 4))
        ->capture_default_str();
    c->add_option("--type", o.type, "Table type")
        ->check(CLI::IsMember({"TwoPlayer", "FourPlayer", "Private"}))
        ->capture_default_str();
    c->add_option("--mode", o.mode, "Game mode")->check(CLI::IsMember({"Classic", "Quick", "Master"}))->capture_default_str();
    c->add_option("--games", o.games, "Games to play, one world each")->check(CLI::Range(1, 1000000))->capture_default_str();
    c->add_option("--seed", o.seed, "Seed of the first game's world; game g uses seed + g")->capture_default_str();
    c->add_option("--frame", o.frameSeconds, "Virtual seconds per frame")->check(CLI::Range(0.001, 0.1))->capture_default_str();
    c->add_option("--stake", o.stake, "Coins each seat pays")->check(CLI::Range(0, 5000))->capture_default_str();
    c->add_option("--max-virtual-seconds", o.maxVirtualSeconds, "Virtual time after which a game counts as unfinished")
        ->check(CLI::Range(10.0, 1e7))
        ->capture_default_str();
    c->add_flag("--json", o.json, "Print one JSON object instead of text");
    return c;
}

namespace {

game::MyGameType ParseType(const std::string& t) {
    return t == "TwoPlayer" ? game::MyGameType::TwoPlayer
           : t == "Private" ? game::MyGameType::Private
                            : game::MyGameType::FourPlayer;
}

}  // namespace

int RunTable(const TableCommandOptions& o) {
    if (o.humans > o.seats) {
        std::fprintf(stderr, "tumbora-sim table: --humans %d exceeds --seats %d\n", o.humans, o.seats);
        return 2;
    }
    if (o.type == "Private" && o.humans < 2) {
        std::fprintf(stderr, "tumbora-sim table: a Private table needs at least 2 humans (it has no bots)\n");
        return 2;
    }
    // Figures go to stdout; the cores' routine lines would mix into them.
    spdlog::set_level(spdlog::level::warn);
    int finished = 0;
    bool agree = true;
    std::uint64_t faults = 0;  // callbacks that threw: each is logged, the game goes on
    double virtualSeconds = 0, wallSeconds = 0;
    for (int g = 0; g < o.games; ++g) {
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
        if (!tables.Seat(to)) {
            std::fprintf(stderr, "tumbora-sim table: game %d not seated: %s\n", g, tables.error().c_str());
            return 1;
        }
        tables.LoadTables();
        const double begin = world.Now();
        const auto start = std::chrono::steady_clock::now();
        const bool done = tables.PlayToEnd(o.maxVirtualSeconds);
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        virtualSeconds += world.Now() - begin;
        if (done) ++finished;
        else std::fprintf(stderr, "tumbora-sim table: game %d did not finish in %.0f virtual seconds\n", g, o.maxVirtualSeconds);
        agree = agree && done && tables.DevicesAgree();
        if (const auto n = world.faultCount()) {
            std::fprintf(stderr, "tumbora-sim table: game %d: %llu callbacks threw (logged above)\n", g,
                         static_cast<unsigned long long>(n));
            faults += n;
        }
    }
    const double perGame = virtualSeconds / o.games;
    const double speedup = wallSeconds > 0 ? virtualSeconds / wallSeconds : 0;
    if (o.json) {
        std::printf("{\"games\":%d,\"virtual_seconds_per_game\":%.3f,\"wall_seconds\":%.6f,\"speedup\":%.1f,"
                    "\"devices_agree\":%s}\n",
                    finished, perGame, wallSeconds, speedup, agree ? "true" : "false");
    } else {
        std::printf("games finished            %d of %d\n", finished, o.games);
        std::printf("virtual seconds per game  %.1f\n", perGame);
        std::printf("wall seconds              %.3f\n", wallSeconds);
        std::printf("speed-up over real time   %.0fx\n", speedup);
        std::printf("devices agree             %s\n", agree ? "yes" : "no");
    }
    return finished == o.games && agree && faults == 0 ? 0 : 1;
}

}  // namespace tumbora::sim_app
