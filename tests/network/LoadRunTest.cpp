// The load generator's accounting on a small run against its own server process: every event
// reaches every member of its room once, and a member that is not there counts as errors.
#include <gtest/gtest.h>

#include "server/host/LoadRun.hpp"

namespace tumbora::server {
namespace {

TEST(LoadRun, ASmallRunCountsEveryDeliveryAndNoErrors) {
    struct Case {
        int clients, roomSize;
    };
    // Full rooms, and a last room with fewer members than the others.
    for (const Case c : {Case{8, 4}, Case{7, 3}}) {
        LoadOptions o;
        o.clients = c.clients;
        o.roomSize = c.roomSize;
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
    }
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
    EXPECT_TRUE(with([](LoadOptions& o) { o.server = "192.168.1.10:7350"; o.secretFile = "s"; }));
    EXPECT_FALSE(with([](LoadOptions& o) { o.server = "127.0.0.1:7350"; o.secretFile = "s"; }));
}

}  // namespace
}  // namespace tumbora::server
