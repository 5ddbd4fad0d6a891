// The load generator's accounting on a small run against its own server process: every event
// reaches every member of its room once, and a member that is not there counts as errors.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "LoadRun.hpp"
#include "tools/ServerProcess.hpp"

namespace tumbora::load {

using tools::ParseCpuList;
using tools::ProcessCpuSecondsOf;
using tools::ServerProcess;
namespace {

TEST(LoadRun, ASmallRunCountsEveryDeliveryAndNoErrors) {
    struct Case {
        int clients, roomSize, clientHosts = 0, usersPerRoomHost = 3000;
        LoadPhases phases = LoadPhases::Apart;
    };
    // Full rooms, and a last room with fewer members than the others; then room ports of two
    // users, fewer than the three of the client host sent to the first: the ports of the
    // server it starts must still take every client; and rooms whose members send together.
    for (const Case c :
         {Case{8, 4}, Case{7, 3}, Case{7, 3, 3, 2}, Case{8, 4, 0, 3000, LoadPhases::Together}}) {
        LoadOptions o;
        o.clients = c.clients;
        o.roomSize = c.roomSize;
        o.clientHosts = c.clientHosts;
        o.usersPerRoomHost = c.usersPerRoomHost;
        o.phases = c.phases;
        o.rate = 20;
        o.seconds = 1;
        o.serverProgram = TUMBORA_SERVER;
        const LoadReport r = RunLoad(o);
        EXPECT_EQ(r.errors, 0) << c.clients;
        EXPECT_EQ(r.connectedUsers, c.clients);
        EXPECT_GT(r.eventsSent, 0);
        // Errors count deliveries missing or doubled against the members of each sender's room.
        if (c.clients % c.roomSize == 0) {
            EXPECT_EQ(r.deliveries, r.eventsSent * c.roomSize);
        } else {
            EXPECT_LT(r.deliveries, r.eventsSent * c.roomSize);
        }
        EXPECT_GT(r.latencyMaxMs, 0);
        EXPECT_LE(r.latencyP50Ms, r.latencyP99Ms);
        EXPECT_LE(r.latencyP99Ms, r.latencyMaxMs);
        EXPECT_GT(r.serverBytesPerUser, -1);
        EXPECT_GE(r.serverCpuCores, 0);
        // The server's own count of its room datagrams: every event came in on one at least.
        EXPECT_GE(r.datagramsInPerSecond * o.seconds, static_cast<double>(r.eventsSent) * 0.9);
        EXPECT_GT(r.datagramsOutPerSecond, 0);
        EXPECT_GE(r.resends, 0);
    }
}

TEST(LoadRun, CpuListsAreReadAsTasksetTakesThem) {
    struct Case {
        const char* text;
        std::optional<std::vector<int>> cpus;
    };
    const Case cases[] = {
        {"3", std::vector<int>{3}},
        {"0,4", std::vector<int>{0, 4}},
        {"2-4,7", std::vector<int>{2, 3, 4, 7}},
        {"", std::nullopt},
        {"1,", std::nullopt},
        {",1", std::nullopt},
        {"4-2", std::nullopt},
        {"a", std::nullopt},
        {"-1", std::nullopt},
        {"1-", std::nullopt},
        {"99999", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseCpuList(c.text), c.cpus) << c.text;
}

TEST(LoadRun, ProcessorTimeOfAProcessIsReadFromProc) {
    auto ownClock = [] {
        timespec t{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
    };
    const double before = ProcessCpuSecondsOf(::getpid());
    const double clockBefore = ownClock();
    ASSERT_GE(before, 0);
    // Burn 0.2 s of processor time however busy the machine is; /proc counts in clock ticks
    // (10 ms or finer), so it agrees with the process clock within a few of them.
    volatile std::uint64_t spin = 0;
    while (ownClock() - clockBefore < 0.2)
        spin = spin + 1;
    const double used = ProcessCpuSecondsOf(::getpid()) - before;
    EXPECT_NEAR(used, ownClock() - clockBefore, 0.05);
    EXPECT_EQ(ProcessCpuSecondsOf(-5), -1);
}

TEST(LoadRun, APinnedServerRunsEveryThreadOnTheProcessorsGiven) {
    cpu_set_t mine;
    ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &mine))
        ++cpu;
    const auto dir =
        std::filesystem::temp_directory_path() / ("tumbora-pin-" + std::to_string(::getpid()));
    ServerProcess server(TUMBORA_SERVER,
                         {"--data-dir", dir.string(), "--http-port", "0", "--room-port", "0",
                          "--chat-port", "0", "--video-port", "0", "--log-level", "warn"},
                         {cpu});
    server.Start();
    int threads = 0;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(server.pid()) + "/task")) {
        std::ifstream status(task.path() / "status");
        std::string line, allowed;
        while (std::getline(status, line))
            if (line.rfind("Cpus_allowed_list:", 0) == 0)
                allowed = line.substr(line.find_first_not_of(" \t", 18));
        EXPECT_EQ(allowed, std::to_string(cpu)) << task.path();
        ++threads;
    }
    EXPECT_GT(threads, 2);  // the network threads and the loop were made after the pinning
    // The spawning thread keeps the processors it had.
    cpu_set_t after;
    ASSERT_EQ(::sched_getaffinity(0, sizeof after, &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&mine, &after));
    server.Signal(SIGTERM);
    EXPECT_NE(server.Wait(30), -1);
    std::filesystem::remove_all(dir);
}

TEST(LoadRun, OptionsOutsideTheBoundsAreRefused) {
    auto with = [](auto change) {
        LoadOptions o;
        change(o);
        return CheckLoadOptions(o).has_value();
    };
    EXPECT_FALSE(with([](LoadOptions&) {}));
    EXPECT_TRUE(with([](LoadOptions& o) { o.clients = 0; }));
    EXPECT_TRUE(with([](LoadOptions& o) { o.clients = 50001; }));
    EXPECT_TRUE(with([](LoadOptions& o) { o.seconds = 3601; }));
    EXPECT_TRUE(with([](LoadOptions& o) { o.rate = 0; }));
    EXPECT_TRUE(with([](LoadOptions& o) { o.server = "127.0.0.1:7350"; }));  // no secret file
    EXPECT_TRUE(with([](LoadOptions& o) {
        o.server = "192.168.1.10:7350";
        o.secretFile = "s";
    }));
    EXPECT_FALSE(with([](LoadOptions& o) {
        o.server = "127.0.0.1:7350";
        o.secretFile = "s";
    }));
    EXPECT_TRUE(with([](LoadOptions& o) {
        o.server = "127.0.0.1:7350";
        o.secretFile = "s";
        o.serverCpus = {0};
    }));
    EXPECT_FALSE(with([](LoadOptions& o) { o.serverCpus = {0}; }));
}

}  // namespace
}  // namespace tumbora::load
