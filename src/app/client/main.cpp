// tumbora: the game client. Alone it signs in as a guest to a server inside the program (or the
// one --server names), is matched to the table the flags choose and plays it in the window.
// `tumbora watch` plays a whole table of automatic players in the window; `tumbora demo` shows a
// still table made of the generated pictures.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "DemoScene.hpp"
#include "PlayCommand.hpp"
#include "WatchCommand.hpp"
#include "platform/engine/Application.hpp"
#include "platform/sdl/RunLoop.hpp"
#include "platform/sdl/Window.hpp"

namespace fs = std::filesystem;
using tumbora::client::WindowView;

namespace {

// The options every windowed run shares.
struct WindowFlags {
    bool headless = false, stats = false;
    std::string screenshot, assets, size;
    double after = 0;
    int board = -1;  // -1: as stored
};

void AddWindowOptions(CLI::App& cli, WindowFlags& f) {
    cli.add_flag("--headless", f.headless, "Run without a window: frames run, nothing is drawn");
    auto* shot = cli.add_option("--screenshot", f.screenshot,
                                "Write a PNG of the screen to FILE, then exit");
    auto* afterOpt = cli.add_option("--after", f.after,
                                    "Seconds to run before the screenshot (or before exiting)")
                         ->check(CLI::PositiveNumber);
    shot->needs(afterOpt)->excludes("--headless");
    cli.add_flag("--stats", f.stats, "Print frame times every second and for the whole run");
    cli.add_option("--assets", f.assets, "Folder of the generated pictures and sounds")
        ->check(CLI::ExistingDirectory);
    cli.add_option("--size", f.size,
                   "Window size in pixels, WIDTHxHEIGHT (default: fit the display)");
    cli.add_option("--board", f.board,
                   "Board design: 0, 1 or 2 (stored, as the menu's board panel stores it)")
        ->check(CLI::Range(0, 2));
}

// The generator writes the pictures beside the programs' folder: build/<preset>/assets.
fs::path DefaultAssets(const char* argv0) {
    std::error_code ec;
    fs::path exe = fs::canonical("/proc/self/exe", ec);
    if (ec) exe = fs::absolute(argv0);
    return exe.parent_path().parent_path() / "assets";
}

// "WIDTHxHEIGHT" into the window's size; false when it is not that.
bool ParseSize(const std::string& size, tumbora::sdl::WindowOptions& window) {
    char x = 0;
    std::istringstream in(size);
    return (in >> window.width >> x >> window.height) && x == 'x' && window.width > 0 &&
           window.height > 0;
}

// The run's view from its flags: 0, or the exit status of flags that cannot be used.
int MakeView(const WindowFlags& f, const char* argv0, WindowView& view) {
    view.assets = f.assets.empty() ? DefaultAssets(argv0) : fs::path(f.assets);
    if (!fs::exists(view.assets / "catalog.txt")) {
        std::cerr << "tumbora: no generated pictures in " << view.assets.string()
                  << " (build the tumbora-assets-gen target, or pass --assets FOLDER)\n";
        return 1;
    }
    view.window.timeWholeDraw = f.stats;
    if (!f.size.empty() && !ParseSize(f.size, view.window)) {
        std::cerr << "tumbora: --size wants WIDTHxHEIGHT, for example 540x960\n";
        return 2;
    }
    view.headless = f.headless;
    view.after = f.after;
    view.screenshot = f.screenshot;
    view.stats = f.stats ? &std::cout : nullptr;
    return 0;
}

// The still table of `tumbora demo`.
int RunDemo(const WindowView& view, int board) {
    tumbora::engine::ApplicationOptions options;
    options.name = "tumbora";
    options.resourceRoot = view.assets;
    tumbora::engine::Application app(std::move(options));
    tumbora::client::RegisterDemoScene(app, board);
    app.LoadScene(tumbora::client::kDemoScene);
    std::optional<tumbora::sdl::Window> window;
    if (!view.headless) window.emplace(app, view.window);
    tumbora::sdl::RunOptions run;
    run.seconds = view.after;
    run.screenshot = view.screenshot;
    run.stats = view.stats;
    return tumbora::sdl::Run(app, window ? &*window : nullptr, run);
}

// Runs one of the program's runs; a window or a picture that cannot be had ends it with 1.
template <class Run>
int Guarded(bool headless, Run run) {
    try {
        return run();
    } catch (const tumbora::sdl::SdlError& e) {
        std::cerr << "tumbora: " << e.what() << (headless ? "" : " (try --headless)") << "\n";
        return 1;
    } catch (const tumbora::engine::ResourceError& e) {
        std::cerr << "tumbora: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App cli{"Tumbora, the online Ludo game."};
    WindowFlags flags;
    AddWindowOptions(cli, flags);
    tumbora::client::WatchOptions watchOptions;
    CLI::App* watch = tumbora::client::AddWatchCommand(cli, watchOptions);
    watch->fallthrough();  // the window's options also follow `watch`
    CLI::App* demo =
        cli.add_subcommand("demo", "Show a still table made of the generated pictures");
    demo->fallthrough();
    tumbora::client::PlayOptions playOptions;
    tumbora::client::AddPlayOptions(cli, playOptions);
    cli.require_subcommand(0, 1);
    CLI11_PARSE(cli, argc, argv);

    WindowView view;
    if (const int status = MakeView(flags, argv[0], view); status != 0) return status;
    if (*watch)
        return Guarded(flags.headless,
                       [&] { return tumbora::client::RunWatch(watchOptions, view); });
    if (*demo)
        return Guarded(flags.headless, [&] { return RunDemo(view, std::max(0, flags.board)); });
    const tumbora::client::PlayView play{view, flags.board};
    return Guarded(flags.headless, [&] { return tumbora::client::RunPlay(playOptions, play); });
}
