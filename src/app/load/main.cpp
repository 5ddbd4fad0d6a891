// tumbora-load: room clients over UDP links on loopback, raising events at a set rate, with the
// relay latency and the server's memory per user printed.
#include <CLI/CLI.hpp>
#include <iostream>

#include "LoadRun.hpp"
#include "tools/ServerProcess.hpp"

// The exit status tells a script how the run went: 2 for options that parse but are refused here,
// 1 when the run throws or its report counts errors, 0 otherwise. A parse failure or a help
// request leaves through CLI11_PARSE, which returns CLI11's own code.
int main(int argc, char** argv) {
    tumbora::load::LoadOptions o;
    CLI::App app{
        "tumbora-load: N room clients over UDP links on loopback in rooms of --room-size, each "
        "raising "
        "--rate events a second to all members for --seconds; starts its own tumbora-server unless "
        "--server is given; several --server addresses (A,B,C) spread the clients over a cluster's "
        "nodes"};
    app.add_option("--clients", o.clients, "clients (1 to 50000)");
    app.add_option("--room-size", o.roomSize, "members a room");
    app.add_option("--rate", o.rate, "events a second each client raises");
    app.add_option("--seconds", o.seconds, "measured time");
    app.add_option("--connect-seconds", o.connectSeconds,
                   "longest wait for all clients to be in their rooms");
    app.add_option("--server", o.server,
                   "HTTP HOST:PORT of a running tumbora-server on this machine");
    app.add_option("--secret-file", o.secretFile,
                   "that server's token secret file (its data folder's token-secret)");
    app.add_option("--client-hosts", o.clientHosts,
                   "client UDP hosts, one thread each (0: one per 2,500 clients)");
    app.add_option(
        "--users-per-room-host", o.usersPerRoomHost,
        "room port size of the server it starts (at most one port per --server-cpus processor)");
    app.add_option("--room-pass-interval-us", o.roomPassIntervalUs,
                   "the server it starts: shortest time between two passes of a room port "
                   "(default: the server's)");
    // Held as text because the options struct keeps a list of processor numbers; it is converted
    // once parsing is done.
    std::string serverCpus;
    app.add_option(
        "--server-cpus", serverCpus,
        "processors the server it starts runs on, as taskset takes them (\"3\", \"2-3\")");
    std::string phases = "apart";
    app.add_option(
           "--phases", phases,
           "when a room's members raise their events: apart (spread over the period) or together "
           "(one after another, so the server can send a member several in one datagram)")
        ->check(CLI::IsMember({"apart", "together"}));
    app.add_option("--logins-per-second", o.loginsPerSecond,
                   "password logins a second to the server's back-end during the measured time "
                   "(a server given by --server needs --credential-tries-per-address 0)");
    app.add_flag("--json", o.json, "print the figures as one JSON object");
    CLI11_PARSE(app, argc, argv);
    // The membership check has already confined the text to two words, so whatever is not
    // "together" can only be "apart".
    o.phases = phases == "together" ? tumbora::load::LoadPhases::Together
                                    : tumbora::load::LoadPhases::Apart;
    // Leaving the option out keeps the list empty, which lets the started server use any
    // processor.
    if (!serverCpus.empty()) {
        auto cpus = tumbora::tools::ParseCpuList(serverCpus);
        if (!cpus) {
            std::cerr << "tumbora-load: --server-cpus must be a list like 3, 2-3 or 0,4\n";
            return 2;
        }
        o.serverCpus = *cpus;
    }
    // Runs after the text options are converted, so it judges the final values. The numeric
    // options carry no range check of their own above, so their limits depend on this call.
    if (auto problem = tumbora::load::CheckLoadOptions(o)) {
        std::cerr << "tumbora-load: " << *problem << "\n";
        return 2;
    }
    try {
        const auto report = tumbora::load::RunLoad(o);
        std::cout << (o.json ? report.Json() + "\n" : report.Text());
        // The figures are printed even when errors were counted. A thrown failure gives the same
        // status 1, but puts a message on stderr and prints no report.
        return report.errors == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "tumbora-load: " << e.what() << "\n";
        return 1;
    }
}
