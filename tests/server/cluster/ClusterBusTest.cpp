// Two nodes' buses on one private Redis: messages, asks, periodic work, and Redis going away.
#include "server/cluster/ClusterBus.hpp"

#include <gtest/gtest.h>

#include "RedisServer.hpp"

namespace tumbora::server::cluster {
namespace {

using namespace std::chrono_literals;

// Stands in for a node's relay loop: what the bus posts runs when the test pumps it.
class Loop {
  public:
    ClusterBus::Post post() {
        return [this](std::function<void()> work) {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(work));
            changed_.notify_all();
        };
    }
    // Runs posted work until `done` holds; false when 10 s pass first.
    bool RunUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            std::vector<std::function<void()>> tasks;
            {
                std::unique_lock lock(mutex_);
                if (!changed_.wait_until(lock, deadline, [&] { return !tasks_.empty(); }))
                    return done();
                tasks.swap(tasks_);
            }
            for (auto& t : tasks)
                t();
        }
        return true;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::function<void()>> tasks_;
};

class ClusterBusTest : public ::testing::Test {
  protected:
    std::unique_ptr<ClusterBus> MakeBus(const std::string& node, Loop& loop) {
        ClusterBusOptions options;
        options.address = RedisAddress::Parse(redis_.Url());
        options.nodeId = node;
        return std::make_unique<ClusterBus>(options, loop.post(), nullptr);
    }
    testing::RedisServer redis_;
};

TEST_F(ClusterBusTest, MessagesReachTheNodeTheyAreForAndBroadcastsEveryOtherNode) {
    Loop loopA, loopB, loopC;
    auto a = MakeBus("node-a", loopA);
    auto b = MakeBus("node-b", loopB);
    auto c = MakeBus("node-c", loopC);
    std::vector<std::string> heardA, heardB, heardC;
    auto record = [](std::vector<std::string>& into) {
        return [&into](std::string_view from, std::string_view body) {
            into.push_back(std::string(from) + "|" + std::string(body));
        };
    };
    a->On("greet", record(heardA));
    b->On("greet", record(heardB));
    c->On("greet", record(heardC));
    for (auto* bus : {a.get(), b.get(), c.get()}) {
        bus->Start();
        ASSERT_TRUE(bus->WaitSubscribed(10s));
    }
    // The body may hold newlines and NUL bytes.
    const std::string body = std::string("line one\nline two\0end", 22);
    a->SendTo("node-b", "greet", body);
    a->SendTo("node-b", "unknown-kind", "ignored");
    a->Broadcast("greet", "to all");
    ASSERT_TRUE(loopB.RunUntil([&] { return heardB.size() == 2; }));
    ASSERT_TRUE(loopC.RunUntil([&] { return heardC.size() == 1; }));
    EXPECT_EQ(heardB[0], "node-a|" + body);
    EXPECT_EQ(heardB[1], "node-a|to all");
    EXPECT_EQ(heardC[0], "node-a|to all");
    // A node does not hear its own broadcast: b's, sent after a's arrived, is the first a hears
    // (one channel keeps its order).
    b->Broadcast("greet", "from b");
    ASSERT_TRUE(loopA.RunUntil([&] { return !heardA.empty(); }));
    EXPECT_EQ(heardA[0], "node-b|from b");
}

TEST_F(ClusterBusTest, AsksAreAnsweredInOrderOnTheLoopAndPeriodicWorkRuns) {
    Loop loop;
    auto bus = MakeBus("node-a", loop);
    std::atomic<int> beats = 0;
    bus->Every(20ms, [&](RedisConnection& redis) {
        redis.Command({"INCR", "beats"});
        ++beats;
    });
    bus->Start();
    std::vector<std::int64_t> got;
    for (int i = 0; i < 50; ++i)
        bus->Ask({{"INCR", bus->Key({"n"})}, {"GET", bus->Key({"n"})}}, [&](ClusterBus::Replies r) {
            ASSERT_TRUE(r.has_value());
            ASSERT_EQ(r->size(), 2u);
            got.push_back((*r)[1].Integer());
        });
    ASSERT_TRUE(loop.RunUntil([&] { return got.size() == 50 && beats >= 3; }));
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(bus->Key({"room", "AB"}), "tumbora:room:AB");
}

TEST_F(ClusterBusTest, WithRedisAwayAsksHearNothingSendsAreCountedAndItComesBack) {
    Loop loopA, loopB;
    auto a = MakeBus("node-a", loopA);
    auto b = MakeBus("node-b", loopB);
    int heard = 0;
    b->On("ping", [&](std::string_view, std::string_view) { ++heard; });
    a->Start();
    b->Start();
    ASSERT_TRUE(b->WaitSubscribed(10s));
    redis_.Kill();
    std::optional<bool> answer;
    a->Ask({{"PING"}}, [&](ClusterBus::Replies r) { answer = r.has_value(); });
    ASSERT_TRUE(loopA.RunUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    EXPECT_GE(a->counters().failedAsks.load(), 1u);

    redis_.Start();
    ASSERT_TRUE(b->WaitSubscribed(20s));
    // Until b's subscription is back a send may be lost; keep sending until one arrives.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (heard == 0 && std::chrono::steady_clock::now() < deadline) {
        a->SendTo("node-b", "ping", "");
        loopB.RunUntil([&] { return heard > 0 || std::chrono::steady_clock::now() > deadline; });
    }
    EXPECT_GT(heard, 0);
}

// A bus whose thread does not keep up (here: not started yet) holds at most `maxQueued` sends;
// the rest are dropped and counted, and what it held goes out in order once it runs.
TEST_F(ClusterBusTest, SendsPastTheQueuesBoundAreDroppedAndCounted) {
    Loop loopA, loopB;
    ClusterBusOptions options;
    options.address = RedisAddress::Parse(redis_.Url());
    options.nodeId = "node-a";
    options.maxQueued = 10;
    ClusterBus a(options, loopA.post(), nullptr);
    auto b = MakeBus("node-b", loopB);
    std::vector<std::string> heard;
    b->On("lobby", [&](std::string_view, std::string_view body) { heard.emplace_back(body); });
    b->Start();
    ASSERT_TRUE(b->WaitSubscribed(10s));
    for (int i = 0; i < 25; ++i)
        a.Broadcast("lobby", std::to_string(i));
    EXPECT_EQ(a.counters().dropped.load(), 15u);
    a.Start();
    ASSERT_TRUE(loopB.RunUntil([&] { return heard.size() >= 10; }));
    a.Broadcast("lobby", "end");
    ASSERT_TRUE(loopB.RunUntil([&] { return !heard.empty() && heard.back() == "end"; }));
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i)
        expected.push_back(std::to_string(i));
    expected.push_back("end");
    EXPECT_EQ(heard, expected);
}

}  // namespace
}  // namespace tumbora::server::cluster
