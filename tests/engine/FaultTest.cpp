// What a component's callback throws stops at the engine: it is logged with the object and the
// component, that component is disabled, and the frame and every other component go on.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/engine/Application.hpp"
#include "platform/engine/UI.hpp"

namespace tumbora::engine {
namespace {

// Throws from the hook named `where` (once enabled), and counts its Updates.
struct Thrower : Component {
    // A name that matches no hook, such as the empty string, gives a component whose own hooks
    // never throw.
    std::string where;
    int updates = 0;
    explicit Thrower(std::string w) : where(std::move(w)) {}
    void Fail(const char* hook) {
        // The comparison is by content, because where is a std::string. The hook's name goes into
        // the message so that the log can be checked for it.
        if (where == hook) throw std::runtime_error(std::string("broken ") + hook);
    }
    void Awake() override { Fail("Awake"); }
    void OnEnable() override { Fail("OnEnable"); }
    void Start() override { Fail("Start"); }
    void Update() override {
        // Counted before the throw, so an Update that fails still shows up as one call.
        ++updates;
        Fail("Update");
    }
    void OnDisable() override { Fail("OnDisable"); }
    void OnDestroy() override { Fail("OnDestroy"); }
};

// A bystander: its count shows whether frames kept running for components that did nothing wrong.
struct Counter : Component {
    int updates = 0;
    void Update() override { ++updates; }
};

class FaultTest : public ::testing::Test {
  public:
    static ApplicationOptions Options(VirtualClock& clock, std::ostream& log) {
        ApplicationOptions o;
        o.name = "device";
        o.seed = 1;
        o.clock = &clock;
        // The second sink argument makes it flush after each message, so the text can be read from
        // the stream as soon as the engine has logged it.
        o.logger = std::make_shared<spdlog::logger>(
            "device", std::make_shared<spdlog::sinks::ostream_sink_mt>(log, true));
        return o;
    }
    void Step(double dt = 0.01) {
        clock.Advance(dt);
        app.Frame();
    }
    std::string Logged() const { return log.str(); }
    bool LoggedLine(const std::string& text) const {
        return Logged().find(text) != std::string::npos;
    }

    // The log and the clock come before app because app uses both. Members are destroyed in
    // reverse order, so anything logged while the device is torn down still has a stream to go to.
    std::ostringstream log;
    VirtualClock clock;
    Application app{Options(clock, log)};
};

TEST_F(FaultTest, AThrowingUpdateDisablesItsComponentAndTheFrameGoesOn) {
    auto& board = app.CreateObject("Board");
    auto& before = board.AddComponent<Counter>();
    auto& thrower = board.CreateChild("Piece").AddComponent<Thrower>("Update");
    auto& after = app.CreateObject("Panel").AddComponent<Counter>();
    int delayed = 0;
    // A delay of 0 makes the call due in the next frame, so it shows that delayed calls still run
    // in a frame where an Update threw.
    after.Invoke("later", 0, [&] { ++delayed; });

    ASSERT_NO_THROW(Step());
    EXPECT_EQ(thrower.updates, 1);
    EXPECT_FALSE(thrower.enabled());
    EXPECT_EQ(before.updates, 1);
    EXPECT_EQ(after.updates, 1);
    EXPECT_EQ(delayed, 1);  // the rest of the frame ran
    EXPECT_EQ(app.faultCount(), 1u);
    // The line names the hook, the component's full type, the object's path from its root and the
    // exception's text.
    EXPECT_TRUE(
        LoggedLine("Update of tumbora::engine::(anonymous namespace)::Thrower on "
                   "'Board/Piece' threw: broken Update; the component is disabled"))
        << Logged();

    for (int i = 0; i < 3; ++i)
        Step();
    EXPECT_EQ(thrower.updates, 1);  // never again
    // One update in the frame of the throw plus three more.
    EXPECT_EQ(before.updates, 4);
    EXPECT_EQ(after.updates, 4);
    EXPECT_EQ(app.faultCount(), 1u);
}

// Each callback the engine makes, throwing: the throw is caught there and names the callback,
// the component stops (no Update, no routine, no delayed call of it runs later) and the others
// still update.
TEST_F(FaultTest, EveryKindOfCallbackStopsAtItsComponent) {
    struct Case {
        const char* name;
        const char* logged;  // the start of the log line
        // Makes the thrower on `object` and triggers what makes it throw.
        std::function<Thrower&(GameObject& object, FaultTest& t)> make;
    };
    // Each case steps as many frames as its callback needs. Awake and OnEnable throw inside
    // AddComponent and need none, while Start waits for the first frame.
    const Case cases[] = {
        {"Awake", "Awake of",
         [](GameObject& g, FaultTest&) -> Thrower& { return g.AddComponent<Thrower>("Awake"); }},
        {"OnEnable", "OnEnable of",
         [](GameObject& g, FaultTest&) -> Thrower& { return g.AddComponent<Thrower>("OnEnable"); }},
        {"Start", "Start of",
         [](GameObject& g, FaultTest& t) -> Thrower& {
             auto& c = g.AddComponent<Thrower>("Start");
             t.Step();
             return c;
         }},
        {"routine", "routine of",
         [](GameObject& g, FaultTest& t) -> Thrower& {
             auto& c = g.AddComponent<Thrower>("");
             // The routine runs at once up to its first wait, so the throw comes later, when a
             // frame resumes it.
             c.StartCoroutine([]() -> Routine {
                 co_await NextFrame{};
                 throw std::runtime_error("broken routine");
             }());
             t.Step();
             t.Step();
             return c;
         }},
        {"routine at its start", "routine of",
         [](GameObject& g, FaultTest&) -> Thrower& {
             auto& c = g.AddComponent<Thrower>("");
             c.StartCoroutine([]() -> Routine {
                 throw std::runtime_error("broken routine");
                 // Never reached, but it makes the lambda a coroutine. Without it the throw would
                 // leave a plain function before StartCoroutine was even called.
                 co_return;
             }());
             return c;
         }},
        {"delayed call", "delayed call 'Spin' of",
         [](GameObject& g, FaultTest& t) -> Thrower& {
             auto& c = g.AddComponent<Thrower>("");
             // The interval equals the default step, so the second frame would call it again if
             // the first throw had not cancelled it. The fault count, up by just one, shows that
             // it did.
             c.InvokeRepeating("Spin", 0, 0.01, [] { throw std::runtime_error("broken call"); });
             t.Step();
             t.Step();
             return c;
         }},
        {"button listener", "onClick of",
         [](GameObject& g, FaultTest& t) -> Thrower& {
             auto& c = g.AddComponent<Thrower>("");
             auto& button = g.AddComponent<Button>();
             // The fault is charged to the button that owns the event, not to the Thrower on the
             // same object.
             button.onClick.AddListener([] { throw 7; });  // not even a std::exception
             t.Step();
             // Still true although the listener threw: the tap was taken, and the exception never
             // reaches the caller.
             EXPECT_TRUE(button.Click());
             EXPECT_FALSE(button.enabled());
             EXPECT_FALSE(button.Click());  // a disabled button takes no more taps
             return c;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case so that a line from an earlier one can't satisfy the checks below.
        log.str("");
        auto& object = app.CreateObject(std::string("Object ") + c.name);
        auto& other = app.CreateObject("Other").AddComponent<Counter>();
        // The count grows over the device's whole life, so each case is measured from where it
        // began.
        const uint64_t faults = app.faultCount();
        Thrower* thrower = nullptr;
        ASSERT_NO_THROW(thrower = &c.make(object, *this));
        EXPECT_EQ(app.faultCount(), faults + 1);
        EXPECT_TRUE(LoggedLine(std::string(c.logged))) << Logged();
        EXPECT_TRUE(LoggedLine("on 'Object " + std::string(c.name) + "' threw")) << Logged();
        const bool listener = std::string(c.name) == "button listener";  // the button stops
        // In the listener case the Thrower did nothing wrong and stays enabled, so the checks that
        // it has stopped don't apply to it.
        if (!listener) {
            EXPECT_FALSE(thrower->enabled());
        }
        EXPECT_FALSE(thrower->IsInvoking());

        // Cases have already run between zero and two frames, so later counts are compared with
        // these and not with fixed numbers.
        const int updates = thrower->updates;
        const int otherUpdates = other.updates;
        ASSERT_NO_THROW(Step());
        ASSERT_NO_THROW(Step());
        if (!listener) {
            EXPECT_EQ(thrower->updates, updates);
        }
        EXPECT_EQ(other.updates, otherUpdates + 2);
        EXPECT_EQ(app.faultCount(), faults + 1);  // a stopped routine or call never runs again
        // Destroy only takes effect at the end of a frame, so the Step below is what clears this
        // case's objects before the next one.
        app.Destroy(object);
        app.Destroy(other.gameObject());
        Step();
    }
    // Relies on the button listener being the last case: the log is emptied when a case starts, so
    // only its lines are left here.
    EXPECT_TRUE(LoggedLine("threw: an exception that is not a std::exception")) << Logged();
}

TEST_F(FaultTest, ThrowsWhileGoingAreLoggedAndTheRestStillGoes) {
    auto& object = app.CreateObject("Going");
    object.AddComponent<Thrower>("OnDestroy");
    // The two throws sit on different objects and in different hooks, so the first must not keep
    // the rest of the tree from being torn down.
    object.CreateChild("Child").AddComponent<Thrower>("OnDisable");
    auto& survivor = app.CreateObject("Stays").AddComponent<Counter>();
    Step();
    app.Destroy(object);
    ASSERT_NO_THROW(Step());
    EXPECT_EQ(app.Find("Going"), nullptr);
    EXPECT_EQ(app.faultCount(), 2u);
    EXPECT_TRUE(
        LoggedLine("OnDisable of tumbora::engine::(anonymous namespace)::Thrower on "
                   "'Going/Child' threw: broken OnDisable"))
        << Logged();
    EXPECT_TRUE(
        LoggedLine("OnDestroy of tumbora::engine::(anonymous namespace)::Thrower on "
                   "'Going' threw: broken OnDestroy"))
        << Logged();
    Step();
    EXPECT_EQ(survivor.updates, 3);  // every frame, the one of the throws too
}

TEST_F(FaultTest, PostedWorkAndSceneBuildersThatThrowAreLoggedAndTheFrameGoesOn) {
    int ran = 0;
    // Queued ahead of the counting work, so that work only runs if the throw does not drop the
    // rest of the queue.
    app.Post([] { throw std::runtime_error("bad reply"); });
    app.Post([&] { ++ran; });
    app.RegisterScene("Broken", [](Application& a) {
        // Made before the throw. What a failed builder has already created stays, and the scene
        // still becomes the active one.
        a.CreateObject("Half");
        throw std::runtime_error("no board");
    });
    auto& counter = app.CreateObject("Keeper").AddComponent<Counter>();
    // Without this the scene load would destroy the counter along with the other objects, and it
    // could not show that the next frame runs.
    app.DontDestroyOnLoad(counter.gameObject());
    app.LoadScene("Broken");
    ASSERT_NO_THROW(Step());
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(counter.updates, 1);
    EXPECT_EQ(app.activeScene(), "Broken");
    EXPECT_NE(app.Find("Half"), nullptr);
    EXPECT_TRUE(LoggedLine("posted work threw: bad reply")) << Logged();
    EXPECT_TRUE(LoggedLine("scene 'Broken' threw: no board")) << Logged();
    Step();
    EXPECT_EQ(counter.updates, 2);
}

}  // namespace
}  // namespace tumbora::engine
