// tumbora: the game client. Alone it signs in as a guest to a server inside the program (or the
// one --server names), is matched to the table the flags choose and plays it in the window.
// `tumbora watch` plays a whole table of automatic players in the window; `tumbora demo` shows a
// still table made of the generated pictures.
#include <CLI/CLI.hpp>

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

namespace {

// The generator writes the pictures beside the programs' folder: build/<preset>/assets.
fs::path DefaultAssets(const char* argv0) {
    std::error_code ec;
    fs::path exe = fs::canonical("/proc/self/exe", ec);
    if (ec) exe = fs::absolute(argv0);
    return exe.parent_path().parent_path() / "assets";
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App cli{"Tumbora, the online Ludo game."};
    bool headless = false, stats = false;
    std::string screenshot, assets, size;
    double after = 0;
    int board = 0;
    cli.add_flag("--headless", headless, "Run without a window: frames run, nothing is drawn");
    auto* shot = cli.add_option("--screenshot", screenshot, "Write a PNG of the screen to FILE, then exit");
    auto* afterOpt = cli.add_option("--after", after, "Seconds to run before the screenshot (or before exiting)")
                         ->check(CLI::PositiveNumber);
    shot->needs(afterOpt)->excludes("--headless");
    cli.add_flag("--stats", stats, "Print frame times every second and for the whole run");
    cli.add_option("--assets", assets, "Folder of the generated pictures and sounds")
        ->check(CLI::ExistingDirectory);
    cli.add_option("--size", size, "Window size in pixels, WIDTHxHEIGHT (default: fit the display)");
    cli.add_option("--board", board, "Board design: 0, 1 or 2")->check(CLI::Range(0, 2));
    tumbora::client::WatchOptions watchOptions;
    CLI::App* watch = tumbora::client::AddWatchCommand(cli, watchOptions);
    watch->fallthrough();  // the window's options also follow `watch`
    CLI::App* demo = cli.add_subcommand("demo", "Show a still table made of the generated pictures");
    demo->fallthrough();
    tumbora::client::PlayOptions playOptions;
    tumbora::client::AddPlayOptions(cli, playOptions);
    cli.require_subcommand(0, 1);
    CLI11_PARSE(cli, argc, argv);

    const fs::path root = assets.empty() ? DefaultAssets(argv[0]) : fs::path(assets);
    if (!fs::exists(root / "catalog.txt")) {
        std::cerr << "tumbora: no generated pictures in " << root.string()
                  << " (build the tumbora-assets-gen target, or pass --assets FOLDER)\n";
        return 1;
    }
    tumbora::sdl::WindowOptions windowOptions;
    windowOptions.timeWholeDraw = stats;
    if (!size.empty()) {
        char x = 0;
        std::istringstream in(size);
        if (!(in >> windowOptions.width >> x >> windowOptions.height) || x != 'x' ||
            windowOptions.width <= 0 || windowOptions.height <= 0) {
            std::cerr << "tumbora: --size wants WIDTHxHEIGHT, for example 540x960\n";
            return 2;
        }
    }

    const tumbora::client::WindowView common{root, headless, windowOptions, after, screenshot,
                                             stats ? &std::cout : nullptr};
    if (*watch) {
        try {
            return tumbora::client::RunWatch(watchOptions, common);
        } catch (const tumbora::sdl::SdlError& e) {
            std::cerr << "tumbora: " << e.what() << (headless ? "" : " (try --headless)") << "\n";
            return 1;
        } catch (const tumbora::engine::ResourceError& e) {
            std::cerr << "tumbora: " << e.what() << "\n";
            return 1;
        }
    }

    if (!*demo) {
        const tumbora::client::PlayView view{common, board};
        try {
            return tumbora::client::RunPlay(playOptions, view);
        } catch (const tumbora::engine::ResourceError& e) {
            std::cerr << "tumbora: " << e.what() << "\n";
            return 1;
        }
    }

    tumbora::engine::ApplicationOptions options;
    options.name = "tumbora";
    options.resourceRoot = root;
    tumbora::engine::Application app(std::move(options));
    tumbora::client::RegisterDemoScene(app, board);
    try {
        app.LoadScene(tumbora::client::kDemoScene);
        std::optional<tumbora::sdl::Window> window;
        if (!headless) window.emplace(app, windowOptions);
        tumbora::sdl::RunOptions run;
        run.seconds = after;
        run.screenshot = screenshot;
        if (stats) run.stats = &std::cout;
        return tumbora::sdl::Run(app, window ? &*window : nullptr, run);
    } catch (const tumbora::sdl::SdlError& e) {
        std::cerr << "tumbora: " << e.what() << (headless ? "" : " (try --headless)") << "\n";
        return 1;
    } catch (const tumbora::engine::ResourceError& e) {
        std::cerr << "tumbora: " << e.what() << "\n";
        return 1;
    }
}
