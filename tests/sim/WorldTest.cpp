// The world itself: one seed for everything, paused devices, and running until a condition.
#include "RoomWorldFixture.hpp"

namespace tumbora::sim::testing {
namespace {

// What a world of two devices draws and names, for a seed.
std::vector<std::string> RunWorld(std::uint64_t seed) {
    WorldOptions o;
    o.seed = seed;
    World world(o);
    std::vector<std::string> seen;
    for (const char* name : {"p1", "p2"}) {
        Device& d = world.AddDevice(name);
        seen.push_back(std::to_string(d.app().random().RangeInclusive(0, 1000000)));
        auto& c = d.rooms();
        c.AuthValues().UserId = name;
        c.AuthValues().Token = TestToken(name);
        c.ConnectUsingSettings();
    }
    world.RunFor(0.5);
    world.device(0).rooms().CreateRoom("", {});  // the service picks the name
    world.RunFor(0.5);
    seen.push_back(
        world.device(0).rooms().CurrentRoom() ? world.device(0).rooms().CurrentRoom()->Name : "-");
    return seen;
}

TEST(WorldTest, OneSeedRepeatsEveryDrawAndAnotherChangesThem) {
    const auto first = RunWorld(7);
    EXPECT_EQ(first, RunWorld(7));
    EXPECT_NE(first[0], first[1]);  // devices get seeds of their own
    const auto other = RunWorld(8);
    EXPECT_NE(first[0], other[0]);
    EXPECT_NE(first[2], other[2]);
    EXPECT_NE(first[2], "-");
}

TEST(WorldTest, PausedDeviceRunsNoFramesAndRunUntilStopsAtItsTimeOut) {
    World world;
    Device& d = world.AddDevice("p");
    world.Step();
    const auto frames = d.app().frameCount();
    d.app().SetPaused(true);
    EXPECT_FALSE(world.RunUntil([] { return false; }, 0.5));
    EXPECT_NEAR(world.Now(), 0.5 + world.options().frameSeconds, 1e-9);
    EXPECT_EQ(d.app().frameCount(), frames);
    d.app().SetPaused(false);
    world.Step();
    EXPECT_EQ(d.app().frameCount(), frames + 1);
}

}  // namespace
}  // namespace tumbora::sim::testing
