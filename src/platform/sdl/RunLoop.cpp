#include "platform/sdl/RunLoop.hpp"

#include <SDL.h>

#include <chrono>
#include <thread>

namespace tumbora::sdl {

int Run(engine::Application& app, Window* window, const RunOptions& options) {
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / (options.fps > 0 ? options.fps : 60)));
    // Frames of an unchanged picture before the loop slows to the idle rate, and that rate.
    constexpr int kFramesBeforeIdle = 30;
    const auto idlePeriod =
        std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(50));
    int idleFrames = 0;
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
            stats.Add(0, std::chrono::duration<double, std::milli>(Clock::now() - t0).count(),
                      false);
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
            *options.stats << "frame stats: " << FrameStats::Format(stats.TakePeriod(), span)
                           << std::endl;
            reported = Clock::now();
        }
        if (!open || timeUp) break;
        // A window whose picture has not changed for a while runs its frames (timers, the
        // network) at a slower rate and sleeps between them until input or the next frame.
        idleFrames = window && !window->drewLastFrame() ? idleFrames + 1 : 0;
        const bool idle = idleFrames >= kFramesBeforeIdle;
        // Keep the rate; after a stall start counting afresh instead of rushing to catch up.
        next += idle ? idlePeriod : period;
        const auto now = Clock::now();
        if (next > now) {
            if (idle) {
                const auto wait =
                    std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
                // An event ends the wait (and the idleness): the next frame runs at once.
                if (SDL_WaitEventTimeout(nullptr, int(wait)) == 1) {
                    next = Clock::now();
                    idleFrames = 0;
                }
            } else {
                std::this_thread::sleep_until(next);
            }
        } else if (now - next > period) {
            next = now;
        }
    }
    if (options.stats)
        *options.stats << "frame stats (whole run): "
                       << FrameStats::Format(stats.Total(), elapsed()) << std::endl;
    return 0;
}

}  // namespace tumbora::sdl
