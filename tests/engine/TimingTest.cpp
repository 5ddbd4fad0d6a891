// Routines and delayed calls on the virtual clock.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "EngineFixture.hpp"

namespace tumbora::engine {
namespace {

using testing::EngineTest;

// Drives coroutines, named delayed calls and the application's inbox by advancing a virtual clock
// frame by frame, so the tests can compare times exactly and never really wait. An empty component
// owns the routines and calls under test, and Mark() appends the current virtual time to a list
// that the checks read once the frames have run. Most step sizes are binary fractions such as
// 0.125, whose sums are exact in a double, so those tests can compare times with ==.
struct Host : Component {};

class TimingTest : public EngineTest {
  public:
    Host& host = app.CreateObject("Host").AddComponent<Host>();
    std::vector<double> at;  // virtual times at which things happened
    void Mark() { at.push_back(app.time()); }
};

TEST_F(TimingTest, WaitForSecondsResumesOnTheFirstFrameAfterTheDelay) {
    // The lambda takes the test as a parameter because a coroutine copies its parameters into its
    // own frame. A captured pointer would live in the temporary closure, which is gone by the time
    // the routine resumes.
    host.StartCoroutine([](TimingTest* t) -> Routine {
        t->Mark();
        co_await WaitForSeconds{0.5};
        t->Mark();
        co_await WaitForSeconds{0.3};
        t->Mark();
    }(this));
    Run(1.0, 0.125);
    ASSERT_EQ(at.size(), 3u);
    EXPECT_EQ(at[0], 0.0);  // ran at once, before any frame
    EXPECT_EQ(at[1], 0.5);
    EXPECT_EQ(at[2], 0.875);  // 0.8 falls between frames: the next frame takes it
}

TEST_F(TimingTest, NextFrameAndWaitUntilAreCheckedOncePerFrame) {
    bool ready = false;
    int frames = 0;
    host.StartCoroutine([](int& frames, bool& ready) -> Routine {
        co_await NextFrame{};
        ++frames;
        // The predicate's references go through the routine's frame to the test's locals, so they
        // stay valid while it is suspended.
        co_await WaitUntil{[&] { return ready; }};
        ++frames;
    }(frames, ready));
    EXPECT_EQ(frames, 0);
    Step();
    EXPECT_EQ(frames, 1);
    Step();
    Step();
    EXPECT_EQ(frames, 1);
    ready = true;
    Step();
    EXPECT_EQ(frames, 2);
}

TEST_F(TimingTest, AwaitingARoutineWaitsForItsEnd) {
    auto child = [](TimingTest* t) -> Routine {
        co_await WaitForSeconds{0.3};
        t->Mark();
    };
    host.StartCoroutine([](TimingTest* t, auto child) -> Routine {
        // The child's 0.3 s counts from time 0, so the frame at 0.25 is too early and the one at
        // 0.375 ends it.
        co_await child(t);
        t->Mark();
    }(this, child));
    Run(1.0, 0.125);
    ASSERT_EQ(at.size(), 2u);
    EXPECT_EQ(at[0], 0.375);
    EXPECT_EQ(at[1], 0.5);  // the waiter resumes on the frame after the child ended
}

TEST_F(TimingTest, RoutinesStopByHandleAllAtOnceAndWithTheirOwner) {
    int a = 0, b = 0;
    auto counter = [](int& n) -> Routine {
        for (;;) {
            ++n;
            co_await NextFrame{};
        }
    };
    auto ha = host.StartCoroutine(counter(a));
    host.StartCoroutine(counter(b));
    Step();
    host.StopCoroutine(ha);
    Step();
    // Each counter reaches 1 inside StartCoroutine and 2 on the first Step; only b sees the
    // second.
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
    host.StopAllCoroutines();
    Step();
    EXPECT_EQ(b, 3);

    // Deactivating the owner's object stops its routines; so does destroying the owner.
    auto& other = app.CreateObject("Other").AddComponent<Host>();
    int c = 0;
    other.StartCoroutine(counter(c));
    other.gameObject().SetActive(false);
    Step();
    EXPECT_EQ(c, 1);
    other.gameObject().SetActive(true);
    other.StartCoroutine(counter(c));
    app.Destroy(other.gameObject());
    Step();
    Step();
    // One increment comes from each of the two starts; no frame after SetActive(false) or Destroy
    // adds another.
    EXPECT_EQ(c, 2);
    EXPECT_EQ(app.routines().Count(), 0u);
}

TEST_F(TimingTest, RoutineCannotStartOnAnInactiveObject) {
    host.gameObject().SetActive(false);
    EXPECT_FALSE(host.StartCoroutine([]() -> Routine { co_return; }()));
}

TEST_F(TimingTest, InvokeFiresAfterItsDelayAndKeepsEarlierRequests) {
    host.Invoke("Tick", 0.5, [this] { Mark(); });
    host.Invoke("Tick", 0.25, [this] { Mark(); });  // does not cancel the first
    EXPECT_TRUE(host.IsInvoking("Tick"));
    EXPECT_FALSE(host.IsInvoking("Other"));
    Run(1.0, 0.125);
    ASSERT_EQ(at.size(), 2u);
    EXPECT_EQ(at[0], 0.25);
    EXPECT_EQ(at[1], 0.5);
    EXPECT_FALSE(host.IsInvoking("Tick"));
}

TEST_F(TimingTest, CancelInvokeStopsEveryPendingCallOfThatName) {
    int ticks = 0, others = 0;
    host.Invoke("Tick", 0.3, [&] { ++ticks; });
    host.Invoke("Tick", 0.6, [&] { ++ticks; });
    host.Invoke("Other", 0.3, [&] { ++others; });
    host.CancelInvoke("Tick");
    EXPECT_FALSE(host.IsInvoking("Tick"));
    EXPECT_TRUE(host.IsInvoking());
    Run(1.0, 0.1);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(others, 1);
}

TEST_F(TimingTest, RepeatingCallsKeepTheirRateAndDieWithTheirOwner) {
    host.InvokeRepeating("Poll", 0.25, 0.25, [this] { Mark(); });
    // The run ends halfway between the calls at 1.0 and 1.25, so exactly four are expected.
    Run(1.125, 0.125);
    EXPECT_EQ(at, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
    // Deactivation does not stop delayed calls; destruction does.
    host.gameObject().SetActive(false);
    // This reaches 1.375 and passes the call due at 1.25, the fifth mark.
    Run(0.25, 0.125);
    EXPECT_EQ(at.size(), 5u);
    app.Destroy(host.gameObject());
    Run(1.0, 0.125);
    EXPECT_EQ(at.size(), 5u);
}

TEST_F(TimingTest, ZeroDelayCallMadeByACallWaitsForTheNextFrame) {
    host.Invoke("First", 0, [this] {
        Mark();
        // Requested while the frame at 0.125 is running, this call is already due but must wait
        // until 0.25. Otherwise a call that keeps requesting itself with no delay could hold one
        // frame forever.
        host.Invoke("Second", 0, [this] { Mark(); });
    });
    Step(0.125);
    EXPECT_EQ(at.size(), 1u);
    Step(0.125);
    ASSERT_EQ(at.size(), 2u);
    EXPECT_EQ(at[1], 0.25);
}

TEST_F(TimingTest, InboxIsDrainedAtTheStartOfAFrameFromAnyThread) {
    struct Reader : Component {
        // Starts at -1 so that an Update that never ran differs from one that read the initial 0.
        int seen = -1;
        int* value;
        explicit Reader(int* v) : value(v) {}
        void Update() override { seen = *value; }
    };
    int value = 0;
    auto& reader = app.CreateObject("R").AddComponent<Reader>(&value);
    std::thread poster([&] { app.Post([&] { value = 7; }); });
    // Joining first guarantees that the post is queued before the checks and the Step.
    poster.join();
    EXPECT_EQ(value, 0);  // nothing runs outside a frame
    Step();
    EXPECT_EQ(reader.seen, 7);  // delivered before Update of the same frame
}

}  // namespace
}  // namespace tumbora::engine
