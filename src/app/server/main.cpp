// tumbora-server: every hosted service of the game in one process.
#include <signal.h>

#include <chrono>
#include <iostream>

#include <spdlog/spdlog.h>

#include "server/host/ServerHost.hpp"

int main(int argc, char** argv) {
    using namespace tumbora::server;
    ServerConfig config;
    if (auto code = ParseServerCommandLine(argc, argv, config)) return *code;
    // SIGTERM and SIGINT are taken by this thread alone, so a stop is an orderly one.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    ServerHost host(config);
    // This process is the server: whatever logs through the process's logger goes to the
    // server's one too (stderr, the level asked for, repeats held down), never to stdout.
    spdlog::set_default_logger(host.log());
    try {
        host.Start();
    } catch (const std::exception& e) {
        std::cerr << "tumbora-server: cannot start: " << e.what() << "\n";
        return 1;
    }
    // The addresses once on standard output whatever the log level, for scripts and supervisors
    // (with port 0 the system chose them).
    const auto a = host.Addresses();
    std::cout << "serving: HTTP " << a.http << " rooms";
    for (const auto& r : a.rooms)
        std::cout << ' ' << r;
    std::cout << " chat " << a.chat << std::endl;
    int signal = 0;
    sigwait(&stopSignals, &signal);
    if (host.Clustered() && config.drainSeconds > 0) {
        // A node of a cluster drains first: no new rooms, its games go on until they end or the
        // deadline passes. A second signal stops it at once.
        host.BeginDrain();
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(config.drainSeconds);
        const timespec step{0, 200'000'000};
        while (host.counters().rooms > 0 && std::chrono::steady_clock::now() < deadline)
            if (sigtimedwait(&stopSignals, nullptr, &step) > 0) break;
        host.log()->info("drained: {} rooms left", host.counters().rooms.load());
    }
    host.Stop();
    return 0;
}
