#include "platform/sdl/RunLoop.hpp"

#include <SDL.h>

#include <chrono>
#include <thread>

namespace tumbora::sdl {

int Run(engine::Application& app, Window* window, const RunOptions& options) {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / (options.fps > 0 ? options.fps : 60)));
    const auto started = Clock::now();
    auto next = started;
    auto reported = started;
    FrameStats headlessStats;
    FrameStats& stats = window ? window->stats() : headlessStats;

    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - started).count(); };
    for (;;) {
        bool open = true;
        if (options.pump) options.pump();
        if (window) {
            open = window->Frame();
        } else {
            const auto t0 = Clock::now();
            app.Frame();
            stats.Add(0, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            open = !app.quitRequested();
        }
        if (options.pump) options.pump();
        const bool timeUp = options.seconds > 0 && elapsed() >= options.seconds;
        if (timeUp && window && !options.screenshot.empty()) {
            try {
                window->SaveScreenshot(options.screenshot);
                app.log().info("screenshot written to {}", options.screenshot.string());
            } catch (const SdlError& e) {
                app.log().error("{}", e.what());
                return 1;
            }
        }
        if (options.stats && Clock::now() - reported >= std::chrono::seconds(1)) {
            const double span = std::chrono::duration<double>(Clock::now() - reported).count();
            *options.stats << "frame stats: " << FrameStats::Format(stats.TakePeriod(), span) << std::endl;
            reported = Clock::now();
        }
        if (!open || timeUp) break;
        // Keep the rate; after a stall start counting afresh instead of rushing to catch up.
        next += period;
        const auto now = Clock::now();
        if (next > now) {
            std::this_thread::sleep_until(next);
        } else if (now - next > period) {
            next = now;
        }
    }
    if (options.stats)
        *options.stats << "frame stats (whole run): " << FrameStats::Format(stats.Total(), elapsed())
                       << std::endl;
    return 0;
}

}  // namespace tumbora::sdl
