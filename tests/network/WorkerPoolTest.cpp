// The host's workers: bounded (a full queue refuses at once), one key's works in order and never
// side by side, other works side by side, a throwing work counted and the pool going on; and
// the HTTP routes on them answering "busy" and faults.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "server/host/HostRoutes.hpp"
#include "server/host/WorkerPool.hpp"

namespace tumbora::network_test {
namespace {

using namespace std::chrono_literals;
using server::WorkerPool;

// Two works that each wait for the other: they finish only when they run side by side. The
// wait is for the event; the limit only keeps a broken pool from hanging the suite.
struct Meeting {
    std::promise<void> a, b;
    std::shared_future<void> aArrived = a.get_future().share(), bArrived = b.get_future().share();
    std::atomic<int> met{0};
};

TEST(WorkerPool, FullQueueRefusesAtOnceAndRunsWhatItTook) {
    WorkerPool pool(2, 3);
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    std::atomic<int> ran{0};
    std::atomic<int> holding{0};
    auto held = [&] {
        ++holding;
        gate.wait();
        ++ran;
    };
    ASSERT_TRUE(pool.Submit("", held));
    ASSERT_TRUE(pool.Submit("", held));
    while (holding.load() < 2)  // both workers are taken
        std::this_thread::yield();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(pool.Submit(i == 0 ? "" : "player:A", [&] { ++ran; }));
    EXPECT_EQ(pool.Waiting(), 3u);
    EXPECT_FALSE(pool.Submit("", [&] { ran += 100; }));
    EXPECT_FALSE(pool.Submit("player:B", [&] { ran += 100; }));
    EXPECT_EQ(pool.Refused(), 2u);
    open.set_value();
    pool.Stop();
    EXPECT_EQ(ran.load(), 5);
    EXPECT_FALSE(pool.Submit("", [] {}));  // stopped
}

TEST(WorkerPool, OneKeyInOrderAndAloneOtherKeysSideBySide) {
    WorkerPool pool(4, 10000);
    std::mutex m;
    std::map<std::string, std::vector<int>> order;
    std::map<std::string, std::atomic<int>> inside;
    std::atomic<int> overlaps{0};
    const std::vector<std::string> keys{"player:A", "player:B", "player:C"};
    for (const auto& k : keys)
        inside[k] = 0;
    for (int i = 0; i < 300; ++i) {
        const std::string& key = keys[static_cast<std::size_t>(i) % keys.size()];
        ASSERT_TRUE(pool.Submit(key, [&, key, i] {
            if (inside.at(key).fetch_add(1) != 0) ++overlaps;
            std::this_thread::yield();
            {
                std::lock_guard lock(m);
                order[key].push_back(i);
            }
            inside.at(key).fetch_sub(1);
        }));
    }
    // Works of two other keys, and two without a key, must be able to meet.
    const std::vector<std::pair<std::string, std::string>> pairs{{"player:X", "player:Y"},
                                                                 {"", ""}};
    std::vector<Meeting> meetings(pairs.size());
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        Meeting& meet = meetings[p];
        ASSERT_TRUE(pool.Submit(pairs[p].first, [&meet] {
            meet.a.set_value();
            if (meet.bArrived.wait_for(30s) == std::future_status::ready) ++meet.met;
        }));
        ASSERT_TRUE(pool.Submit(pairs[p].second, [&meet] {
            meet.b.set_value();
            if (meet.aArrived.wait_for(30s) == std::future_status::ready) ++meet.met;
        }));
    }
    pool.Stop();
    EXPECT_EQ(overlaps.load(), 0);
    for (std::size_t p = 0; p < pairs.size(); ++p)
        EXPECT_EQ(meetings[p].met.load(), 2)
            << "'" << pairs[p].first << "' and '" << pairs[p].second << "'";
    for (const auto& k : keys) {
        ASSERT_EQ(order[k].size(), 100u) << k;
        EXPECT_TRUE(std::is_sorted(order[k].begin(), order[k].end())) << k;
    }
}

TEST(WorkerPool, AThrowingWorkIsCountedAndItsKeyGoesOn) {
    WorkerPool pool(1, 10);
    std::atomic<int> after{0};
    ASSERT_TRUE(pool.Submit("player:A", [] { throw std::runtime_error("no memory for a hash"); }));
    ASSERT_TRUE(pool.Submit("player:A", [&] { ++after; }));
    ASSERT_TRUE(pool.Submit("", [] { throw 7; }));
    ASSERT_TRUE(pool.Submit("", [&] { ++after; }));
    pool.Stop();
    EXPECT_EQ(pool.Faults(), 2u);
    EXPECT_EQ(after.load(), 2);
}

// The routes' side: what a refusing pool and a throwing handler answer, and the order keys.
class Throwing final : public transport::RequestHandler {
  public:
    void Handle(const transport::Request&, std::function<void(transport::Response)>) override {
        throw std::runtime_error("the store is gone");
    }
};

transport::Response Ask(server::WorkSubmit submit) {
    auto handler =
        server::OnWorkers(std::make_shared<Throwing>(), std::move(submit), server::BackendOrderKey);
    std::promise<transport::Response> answer;
    handler->Handle({"POST", "/Client/GetUserData?auth=ABC.1.x", "{}", "127.0.0.1"},
                    [&](transport::Response r) { answer.set_value(std::move(r)); });
    return answer.get_future().get();
}

TEST(WorkerRoutes, BusyIs503WithRetryAndAThrowIs500) {
    const auto busy = Ask([](std::string, std::function<void()>) { return false; });
    EXPECT_EQ(busy.status, 503);
    EXPECT_FALSE(nlohmann::json::parse(busy.body, nullptr, false).is_discarded());
    EXPECT_NE(busy.body.find("TooManyRequests"), std::string::npos) << busy.body;
    EXPECT_NE(busy.body.find("busy"), std::string::npos) << busy.body;
    std::string key;
    const auto thrown = Ask([&](std::string k, std::function<void()> work) {
        key = std::move(k);
        work();
        return true;
    });
    EXPECT_EQ(thrown.status, 500);
    EXPECT_EQ(key, "player:ABC");
}

TEST(WorkerRoutes, OrderKeysNameThePlayerAlike) {
    struct Case {
        std::string path;
        std::string backend, database;
    };
    const std::vector<Case> cases{
        {"/Client/UpdateUserData?auth=0A1B.1700000000000.sig", "player:0A1B", ""},
        {"/db/Users/0A1B?uid=0A1B&auth=tok", "", "player:0A1B"},
        {"/Client/LoginWithEmailAddress", "", ""},
        {"/Client/GetUserData?auth=no-dot-here", "", ""},
        {"/db/Users/0A1B?auth=tok", "", ""},
        {"/Client/GetUserData?auth=%zz", "", ""},
    };
    for (const auto& c : cases) {
        transport::Request r{"POST", c.path, "", ""};
        EXPECT_EQ(server::BackendOrderKey(r), c.backend) << c.path;
        EXPECT_EQ(server::DatabaseOrderKey(r), c.database) << c.path;
    }
}

}  // namespace
}  // namespace tumbora::network_test
