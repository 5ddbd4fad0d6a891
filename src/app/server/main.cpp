// tumbora-server: every hosted service of the game in one process.
#include <signal.h>

#include <iostream>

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
    host.Stop();
    return 0;
}
