// The server's clocks: a step of the wall clock (an operator's correction, a virtual machine
// resumed) changes no duration, so no room session is dropped as silent; the monotonic clock
// alone times sessions out.
#include <gtest/gtest.h>

#include <atomic>

#include "NetFixture.hpp"
#include "server/host/ServerHost.hpp"

namespace tumbora::network_test {
namespace {

TEST(ServerClock, AStepOfTheWallClockEitherWayDropsNoRoomSession) {
    TempDir dir;
    server::ServerConfig c;
    c.dataDir = dir.path();
    c.httpPort = c.roomPort = c.chatPort = c.videoPort = 0;
    c.roomHosts = 1;
    c.sessionTimeoutMs = 3000;
    std::atomic<std::int64_t> step{0};
    server::ServerHost host(c, nullptr, [&] { return server::SystemTimeMs() + step.load(); });
    host.Start();
    NetPhone phone("phone", host.Addresses());
    ASSERT_TRUE(phone.SignIn("clock-player"));
    // An hour forward, then back past where it was: each far beyond the session time-out.
    for (std::int64_t to : {3600'000LL, -3600'000LL}) {
        step = to;
        RunUntil(
            {&phone}, [] { return false; }, 1.0);  // the room core's passes under the stepped clock
        for (const auto& line : phone.journal.lines)
            EXPECT_FALSE(line.starts_with("Disconnected")) << line;
    }
    // The session still serves: it creates a room.
    step = 0;
    ASSERT_TRUE(phone.rooms().CreateRoom("after-the-steps", {}));
    EXPECT_TRUE(RunUntil(
        {&phone}, [&] { return phone.journal.Has("JoinedRoom"); }, 10));
    host.Stop();
}

}  // namespace
}  // namespace tumbora::network_test
