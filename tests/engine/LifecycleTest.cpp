/*
 * Checks when the engine calls a component's hooks, and what object lookups, scene loads and
 * transforms give. Probe writes a tagged entry for each hook into the test's journal, and tests
 * compare the whole list or its end, so order and absence count as much as presence. Changes to
 * activation and enabling act at once, while Start, Update, destruction and scene loads wait for
 * Step, which moves the virtual clock and runs one frame.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFixture.hpp"

namespace tumbora::engine {
namespace {

using testing::EngineTest;

// Writes every hook it receives to a shared journal.
struct Probe : Component {
    // Not owned. It must outlive the component, which still writes to it from OnDisable and
    // OnDestroy.
    std::vector<std::string>* journal;
    std::string tag;
    Probe(std::vector<std::string>* j, std::string t) : journal(j), tag(std::move(t)) {}
    // Entries read as tag, colon, hook, for example "a:Awake", so several probes can share one
    // journal and still be told apart.
    void Log(const char* what) { journal->push_back(tag + ":" + what); }
    void Awake() override { Log("Awake"); }
    void OnEnable() override { Log("OnEnable"); }
    void Start() override { Log("Start"); }
    void Update() override { Log("Update"); }
    void OnDisable() override { Log("OnDisable"); }
    void OnDestroy() override { Log("OnDestroy"); }
    void OnApplicationPause(bool p) override { Log(p ? "Pause" : "Resume"); }
    void OnApplicationQuit() override { Log("Quit"); }
};

using Journal = std::vector<std::string>;

TEST_F(EngineTest, HooksRunInLifecycleOrder) {
    Journal& j = journal;
    auto& obj = app.CreateObject("A");
    obj.AddComponent<Probe>(&j, "a");
    EXPECT_EQ(j, (Journal{"a:Awake", "a:OnEnable"}));  // at once, Start waits for a frame
    Step();
    EXPECT_EQ(j, (Journal{"a:Awake", "a:OnEnable", "a:Start", "a:Update"}));
    Step();
    EXPECT_EQ(j.back(), "a:Update");
    // The second frame adds only an Update; Start must not run again.
    EXPECT_EQ(std::count(j.begin(), j.end(), "a:Start"), 1);
}

TEST_F(EngineTest, InactiveObjectDefersAwakeUntilActivated) {
    Journal& j = journal;
    auto& obj = app.CreateObject("A");
    // Has to come before AddComponent, which would otherwise run Awake and OnEnable on the spot.
    obj.SetActive(false);
    obj.AddComponent<Probe>(&j, "a");
    Step();
    EXPECT_TRUE(j.empty());
    // The deferred hooks run inside this call, with no frame in between; only Start and Update
    // need the Step below.
    obj.SetActive(true);
    EXPECT_EQ(j, (Journal{"a:Awake", "a:OnEnable"}));
    Step();
    EXPECT_EQ(j, (Journal{"a:Awake", "a:OnEnable", "a:Start", "a:Update"}));
}

TEST_F(EngineTest, ParentDeactivationDisablesChildrenAndStopsTheirUpdates) {
    Journal& j = journal;
    auto& parent = app.CreateObject("P");
    auto& child = parent.CreateChild("C");
    child.AddComponent<Probe>(&j, "c");
    Step();
    // Drops the entries from creation and the first frame, so the lists below show only what
    // switching the parent causes.
    j.clear();
    parent.SetActive(false);
    EXPECT_FALSE(child.activeInHierarchy());
    // The child's own flag is untouched. It is inactive only through its parent, which is why
    // activating the parent alone brings it back.
    EXPECT_TRUE(child.activeSelf());
    EXPECT_EQ(j, (Journal{"c:OnDisable"}));
    Step();
    EXPECT_EQ(j, (Journal{"c:OnDisable"}));  // no Update while inactive
    parent.SetActive(true);
    Step();
    EXPECT_EQ(j, (Journal{"c:OnDisable", "c:OnEnable", "c:Update"}));  // Start only once
}

TEST_F(EngineTest, DisabledComponentGetsAwakeButNoStartUntilEnabled) {
    Journal& j = journal;
    auto& obj = app.CreateObject("A");
    auto& p = obj.AddComponent<Probe>(&j, "a");
    // AddComponent has already run Awake and OnEnable by now, so disabling adds just OnDisable.
    // Start is still owed and comes with the first frame after it is enabled again.
    p.SetEnabled(false);
    EXPECT_EQ(j, (Journal{"a:Awake", "a:OnEnable", "a:OnDisable"}));
    Step();
    EXPECT_EQ(j.size(), 3u);
    p.SetEnabled(true);
    Step();
    EXPECT_EQ(
        j, (Journal{"a:Awake", "a:OnEnable", "a:OnDisable", "a:OnEnable", "a:Start", "a:Update"}));
}

TEST_F(EngineTest, DestroyTakesEffectAtTheEndOfTheFrame) {
    Journal& j = journal;
    struct Killer : Component {
        GameObject* victim;
        explicit Killer(GameObject* v) : victim(v) {}
        void Update() override {
            // The comma puts both actions under the if. Clearing the pointer matters because the
            // object is gone after this frame, and a second Destroy would use a dangling pointer.
            if (victim) app().Destroy(*victim), victim = nullptr;
        }
    };
    auto& victim = app.CreateObject("Victim");
    victim.CreateChild("Inner").AddComponent<Probe>(&j, "inner");
    victim.AddComponent<Probe>(&j, "v");
    app.CreateObject("K").AddComponent<Killer>(&victim);
    // A Ref turns false once its object is destroyed, so it can still be tested at the end, when
    // the plain victim reference no longer can.
    Ref<GameObject> ref(&victim);
    Step();
    // The victim still updated in the frame it was destroyed, then went with its child.
    EXPECT_EQ(j.back(), "inner:OnDestroy");
    EXPECT_NE(std::find(j.begin(), j.end(), "v:Update"), j.end());
    EXPECT_NE(std::find(j.begin(), j.end(), "v:OnDisable"), j.end());
    EXPECT_FALSE(ref);
    EXPECT_EQ(app.Find("Victim"), nullptr);
    EXPECT_EQ(app.Find("Inner"), nullptr);
}

TEST_F(EngineTest, ComponentCreatedDuringUpdateStartsNextFrame) {
    Journal& j = journal;
    struct Spawner : Component {
        Journal* j;
        bool done = false;
        explicit Spawner(Journal* jj) : j(jj) {}
        void Update() override {
            if (done) return;
            // Set so that later Updates add no further probes, which would spoil the exact lists
            // below.
            done = true;
            gameObject().AddComponent<Probe>(j, "late");
        }
    };
    app.CreateObject("S").AddComponent<Spawner>(&j);
    Step();
    // Even from inside an Update, Awake and OnEnable run immediately, but the new component takes
    // no further part in the current frame.
    EXPECT_EQ(j, (Journal{"late:Awake", "late:OnEnable"}));
    Step();
    EXPECT_EQ(j, (Journal{"late:Awake", "late:OnEnable", "late:Start", "late:Update"}));
}

TEST_F(EngineTest, FindByNameAndPathSkipsInactiveOnlyForGlobalSearch) {
    auto& canvas = app.CreateObject("Canvas");
    auto& panel = canvas.CreateChild("Panel");
    auto& timer = panel.CreateChild("Timer");
    // A bare name is found at any depth, while a path is followed from a root object, or from the
    // object whose Find is called.
    EXPECT_EQ(app.Find("Timer"), &timer);
    EXPECT_EQ(app.Find("Canvas/Panel/Timer"), &timer);
    EXPECT_EQ(canvas.Find("Panel/Timer"), &timer);
    EXPECT_EQ(timer.Path(), "Canvas/Panel/Timer");
    panel.SetActive(false);
    // Timer's own flag is still on; an inactive parent is enough to hide it from the global
    // search.
    EXPECT_EQ(app.Find("Timer"), nullptr);
    EXPECT_EQ(app.FindIncludingInactive("Timer"), &timer);
    EXPECT_EQ(canvas.Find("Panel/Timer"), &timer);  // a child lookup sees inactive objects
    EXPECT_EQ(canvas.Find("Panel/Nope"), nullptr);
}

TEST_F(EngineTest, SceneLoadKeepsPersistentObjectsAndReplacesTheRest) {
    Journal& j = journal;
    int built = 0;
    app.RegisterScene("Menu", [&](Application& a) {
        ++built;
        a.CreateObject("MenuRoot").AddComponent<Probe>(&j, "menu");
    });
    app.RegisterScene("Game", [&](Application& a) { a.CreateObject("GameRoot"); });
    auto& keeper = app.CreateObject("Manager");
    // Marked before the first load, so the same object survives both scene changes, as the pointer
    // comparison near the end confirms.
    app.DontDestroyOnLoad(keeper);
    app.LoadScene("Menu");
    EXPECT_EQ(built, 0);  // not before the end of the frame
    Step();
    EXPECT_EQ(built, 1);
    EXPECT_EQ(app.activeScene(), "Menu");
    ASSERT_NE(app.Find("MenuRoot"), nullptr);
    Step();
    app.LoadScene("Game");
    // One frame both removes the old scene's objects and builds the new one. GameRoot has no
    // probe, so the menu's OnDestroy stays the last entry.
    Step();
    EXPECT_EQ(app.activeScene(), "Game");
    EXPECT_EQ(app.Find("MenuRoot"), nullptr);
    EXPECT_NE(app.Find("GameRoot"), nullptr);
    EXPECT_EQ(app.Find("Manager"), &keeper);
    EXPECT_EQ(j.back(), "menu:OnDestroy");
    // An unregistered name is refused in the call itself, not when the frame ends.
    EXPECT_THROW(app.LoadScene("Nowhere"), std::invalid_argument);
}

TEST_F(EngineTest, ApplicationHooksReachLiveComponents) {
    Journal& j = journal;
    app.CreateObject("A").AddComponent<Probe>(&j, "a");
    auto& off = app.CreateObject("B");
    off.AddComponent<Probe>(&j, "b");
    off.SetActive(false);
    // Deactivating B has just logged its OnDisable. With that cleared, the absence of any "b"
    // entry below shows that inactive objects get neither hook.
    j.clear();
    bool listenerPaused = false;
    app.AddPauseListener([&](bool p) { listenerPaused = p; });
    app.SetPaused(true);
    // Both calls reach the hooks at once, without a frame. Quit also leaves a flag that can be
    // read afterwards.
    app.Quit();
    EXPECT_EQ(j, (Journal{"a:Pause", "a:Quit"}));
    EXPECT_TRUE(listenerPaused);
    EXPECT_TRUE(app.quitRequested());
}

TEST_F(EngineTest, SiblingOrderAndWorldPositions) {
    auto& board = app.CreateObject("Board");
    board.transform().anchoredPosition = {10, 20};
    board.transform().localScale = {2, 2, 1};
    auto& a = board.CreateChild("a");
    auto& b = board.CreateChild("b");
    a.transform().anchoredPosition = {5, -5};
    // The child's offset is scaled by the parent and then added to its position: 10 + 2 * 5 = 20
    // and 20 + 2 * -5 = 10.
    EXPECT_EQ(a.WorldPosition(), (Vec2{20, 10}));
    // Works the other way round: the local offset has to become (-5, -10) for the scaled sum to
    // come out at the origin.
    a.SetWorldPosition({0, 0});
    EXPECT_EQ(a.WorldPosition(), (Vec2{0, 0}));
    EXPECT_EQ(a.GetSiblingIndex(), 0);
    // Moving a to the end shifts b down to index 0, so indices stay consecutive.
    a.SetAsLastSibling();
    EXPECT_EQ(a.GetSiblingIndex(), 1);
    EXPECT_EQ(b.GetSiblingIndex(), 0);
    // Rotation is in degrees and counterclockwise. The offset (1, 0) scales to (2, 0), turns to
    // (0, 2) and lands at (10, 22), compared with a tolerance because the turn is computed in
    // floating point.
    board.transform().rotation = 90;
    b.transform().anchoredPosition = {1, 0};
    Vec2 w = b.WorldPosition();
    EXPECT_NEAR(w.x, 10, 1e-4);
    EXPECT_NEAR(w.y, 22, 1e-4);
}

}  // namespace
}  // namespace tumbora::engine
