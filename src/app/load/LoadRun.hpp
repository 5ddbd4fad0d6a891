#pragma once
// The load generator: many room clients over UDP links on loopback, in rooms of a set size, each
// raising events to all members at a set rate for a set time, with relay latency measured at
// every receiver. Bounded in clients, time and rate; it talks only to the server it is given or
// the one it starts.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tumbora::load {

// When a room's members raise their events within one period.
enum class LoadPhases { Apart, Together };

struct LoadOptions {
    int clients = 100;
    int roomSize = 4;
    double rate = 10;             // events a second each client raises
    double seconds = 10;          // measured time
    double connectSeconds = 120;  // longest wait for every client to be in its room
    // HTTP "host:port" of a running server, or of each node of a cluster ("A,B,C": clients
    // spread over them, following their moves to the node of their room); empty: start one.
    std::string server;
    std::filesystem::path secretFile;  // that server's token secret (needed with `server`)
    std::filesystem::path
        serverProgram;    // the server to start; empty: tumbora-server beside this program
    int clientHosts = 0;  // UDP hosts (threads) of the clients; 0: one per 2,500 clients
    // For the server it starts: room ports of this many users, at most one per processor of
    // serverCpus (then each takes more), and never too small for the client hosts sent to it.
    int usersPerRoomHost = 3000;
    int roomPassIntervalUs = -1;  // for the server it starts; -1: the server's own default
    std::vector<int> serverCpus;  // the processors the server it starts may use; empty: any
    LoadPhases phases = LoadPhases::Apart;
    // Password logins a second to the back-end over HTTP during the measured time (each an
    // Argon2id check on the server), beside the room load; 0: none.
    double loginsPerSecond = 0;
    bool json = false;
};

struct LoadReport {
    std::int64_t connectedUsers = 0;  // in their rooms for the whole measured time
    double deliveriesPerSecond = 0;
    double latencyP50Ms = 0, latencyP99Ms = 0, latencyMaxMs = 0;
    std::int64_t errors = 0;
    std::int64_t serverBytesPerUser = -1;  // -1: the server's memory could not be read
    double serverCpuCores = -1;        // processor seconds the server used a wall second, measured
    std::vector<double> nodeCpuCores;  // the same for each node of a cluster, in --server order
    std::int64_t moves = 0;            // clients sent to another node for their room
    // The server's room ports over the measured time: datagrams a second each way, and
    // resent pieces; -1 when its /metrics cannot be read.
    double datagramsInPerSecond = -1, datagramsOutPerSecond = -1;
    std::int64_t resends = -1;
    std::int64_t eventsSent = 0, deliveries = 0;
    double connectSeconds = 0;
    std::int64_t clientDatagramsRefused = 0;  // by the clients' links: did not open, or replays
    // The login flood, when one ran: logins sent, answered with a ticket, answered "busy"
    // (503: the server's workers all taken), and failed otherwise (counted in `errors` too);
    // and how long an answered login took.
    std::int64_t loginsSent = 0, loginsOk = 0, loginsBusy = 0, loginsFailed = 0;
    double loginP50Ms = 0, loginP99Ms = 0;

    std::string Text() const;
    std::string Json() const;
};

// Checks the options; the message of what is wrong, if anything.
std::optional<std::string> CheckLoadOptions(const LoadOptions& options);

// Runs the load; throws std::runtime_error when the server cannot be started or reached.
LoadReport RunLoad(const LoadOptions& options);

}  // namespace tumbora::load
