/*
 * Plays a simulated table on a virtual clock and draws its first device. RunWatch seats the table,
 * gives that device its pictures and window, loads the tables and then repeats one frame: read the
 * input, advance the world, draw, and check the reasons to stop. Two clocks run side by side: game
 * seconds measure --after and the limit for a stuck game, while real seconds measure --linger and
 * the statistics.
 */
#include "WatchCommand.hpp"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>
#include <thread>

#include "game/GameEnums.hpp"
#include "platform/sdl/FrameStats.hpp"
#include "rules/Types.hpp"
#include "sim/TableWorld.hpp"
#include "sim/World.hpp"

namespace tumbora::client {

// The defaults shown in the help come from the values `o` holds now, so `o` must be initialised
// before this call and outlive the parse.
CLI::App* AddWatchCommand(CLI::App& cli, WatchOptions& o) {
    CLI::App* c = cli.add_subcommand("watch",
                                     "Watch a whole game of automatic players and bots in real "
                                     "time, every seat a device of the simulated world");
    c->add_option("--mode", o.mode, "Game mode")
        ->check(CLI::IsMember({"Classic", "Quick", "Master"}))
        ->capture_default_str();
    c->add_option("--seats", o.seats,
                  "Seats at the table: 2 or 4 (a public table), or 3 (a private one)")
        ->check(CLI::IsMember({2, 3, 4}))
        ->capture_default_str();
    c->add_option("--humans", o.humans,
                  "Seats that are whole devices with an automatic player, the rest bots (0: all)")
        ->check(CLI::Range(0, 4))
        ->capture_default_str();
    c->add_option("--seed", o.seed, "Seed of the simulated world")->capture_default_str();
    c->add_option("--speed", o.speed, "Game seconds per real second")
        ->check(CLI::Range(0.1, 100.0))
        ->capture_default_str();
    c->add_option("--linger", o.linger, "Seconds the finish window stays before the program ends")
        ->check(CLI::Range(0.0, 3600.0))
        ->capture_default_str();
    c->footer(
        "The program's window options apply too: --screenshot FILE --after SECONDS (game seconds), "
        "--stats, "
        "--size, --assets, --headless. Escape or closing the window ends the watching.");
    return c;
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameSeconds = 1.0 / 60;
constexpr double kLongestStep = 0.25;  // after a stall the game slows rather than jumps
constexpr double kGameTimeout = 3600;  // watched seconds after which the game counts as stuck

double Since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Prints the reason for a refusal itself, so the caller only has to return 1.
bool SeatTable(sim::TableWorld& tables, const WatchOptions& o) {
    sim::TableOptions to;
    to.seats = o.seats;
    to.humans = o.humans > 0 ? o.humans : o.seats;
    // Public tables have two or four seats; three seats are a private table.
    to.type = o.seats == 4   ? game::MyGameType::FourPlayer
              : o.seats == 3 ? game::MyGameType::Private
                             : game::MyGameType::TwoPlayer;
    to.mode = *rules::ParseGameMode(o.mode);  // checked by the option
    // Compared after 0 has been replaced by the seat count, so the default always fits. Each
    // option is valid alone, but 4 humans at 2 seats are refused here.
    if (to.humans > to.seats) {
        std::cerr << "tumbora watch: --humans " << to.humans << " exceeds --seats " << to.seats
                  << "\n";
        return false;
    }
    if (!tables.Seat(to)) {
        std::cerr << "tumbora watch: the table could not be seated: " << tables.error() << "\n";
        return false;
    }
    return true;
}

}  // namespace

int RunWatch(const WatchOptions& o, const WatchView& view) {
    sim::WorldOptions wo;
    wo.seed = o.seed;
    wo.frameSeconds = kFrameSeconds;
    sim::World world(wo);
    sim::TableWorld tables(world);
    if (!SeatTable(tables, o)) return 1;

    // The drawn device shows the generated pictures; the headless ones keep their stand-ins.
    engine::Application& local = tables.devices().front().device->app();
    // Replaced before the window is made and the tables are loaded, so that what they load comes
    // from the new resources.
    local.resources() = engine::Resources(view.assets);
    std::optional<sdl::Window> window;
    if (!view.headless) window.emplace(local, view.window);
    tables.LoadTables();
    local.log().info("watching a {}-seat {} table (seed {})", o.seats, o.mode, o.seed);

    sdl::FrameStats headlessStats;
    // One reference for both cases, so the loop need not ask which counter it feeds.
    sdl::FrameStats& stats = window ? window->stats() : headlessStats;
    // The world's clock may have moved while the table was seated; measuring from here counts the
    // watched part alone.
    const double begin = world.Now();
    const auto started = Clock::now();
    auto last = started, reported = started;
    std::optional<Clock::time_point> finishedAt;
    for (;;) {
        const auto frameStart = Clock::now();
        bool open = true;
        if (window) {
            // Pumping comes before the keyboard check because SDL updates its key state as events
            // are processed.
            open = window->PumpEvents();
            // Escape ends the watching: there is nothing to go back to.
            if (SDL_GetKeyboardState(nullptr)[SDL_SCANCODE_ESCAPE]) open = false;
            window->input().Refresh();
        }
        // Headless there is nothing to show: the game runs as fast as the machine allows.
        const double real =
            window ? std::chrono::duration<double>(frameStart - last).count() : kFrameSeconds;
        last = frameStart;
        // The cap applies before the speed factor: after a two-second stall at speed 4 the world
        // moves 0.25 * 4 = 1 game second, not 8.
        world.RunFor(std::min(real, kLongestStep) * o.speed);
        if (window) window->RenderIfChanged();
        stats.Add(window ? window->lastDrawMs() : 0, Since(frameStart) * 1000,
                  window && window->drewLastFrame());

        const double watched = world.Now() - begin;
        // Recorded once, at the first frame that finds the game over, so the linger time is not
        // restarted by later frames.
        if (!finishedAt && tables.AllFinished()) {
            finishedAt = Clock::now();
            std::cout << "tumbora watch: the game ended after " << int(watched) << " game seconds"
                      << std::endl;
        }
        const bool timeUp = view.after > 0 && watched >= view.after;
        // Reaching --after also ends the loop below, so the picture is taken once. Without
        // --after, or headless, none is written.
        if (timeUp && window && !view.screenshot.empty()) {
            try {
                window->SaveScreenshot(view.screenshot);
                local.log().info("screenshot written to {}", view.screenshot.string());
            } catch (const sdl::SdlError& e) {
                local.log().error("{}", e.what());
                return 1;
            }
        }
        if (view.stats && Since(reported) >= 1) {
            *view.stats << "frame stats: "
                        << sdl::FrameStats::Format(stats.TakePeriod(), Since(reported))
                        << std::endl;
            reported = Clock::now();
        }
        const bool lingered = finishedAt && Since(*finishedAt) >= o.linger;
        const bool stuck = watched >= kGameTimeout;
        // Each ending that is not a failed screenshot passes through here, so the totals are
        // printed for it. Closing the window early still counts as success.
        if (!open || timeUp || lingered || stuck || local.quitRequested()) {
            if (view.stats)
                *view.stats << "frame stats (whole run): "
                            << sdl::FrameStats::Format(stats.Total(), Since(started)) << std::endl;
            // A finished game can run into the limit while it lingers, above all at high speed;
            // only an unfinished one is a failure.
            if (stuck && !finishedAt) {
                std::cerr << "tumbora watch: the game did not finish in " << kGameTimeout
                          << " seconds\n";
                return 1;
            }
            return 0;
        }
        // Paces the window at about 60 frames a second, counted from the start of the frame. When
        // the work took longer, the moment has passed and the next frame starts at once.
        if (window) std::this_thread::sleep_until(frameStart + std::chrono::microseconds(16667));
    }
}

}  // namespace tumbora::client
