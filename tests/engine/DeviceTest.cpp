// Devices side by side: singletons, random numbers, resources and widgets of one device.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "EngineFixture.hpp"
#include "platform/engine/Animation.hpp"
#include "platform/engine/Audio.hpp"
#include "platform/engine/UI.hpp"

namespace tumbora::engine {
namespace {

using testing::EngineTest;

// Which instance Instance() returns depends on the device that is current, either through an
// Application::Scope or because its frame is running. The constructor is private and Application
// is a friend, so other code can't make a stray copy.
class Session : public DeviceSingleton<Session> {
  public:
    int value = 0;

  private:
    friend class engine::Application;
    Session() = default;
};

TEST(DevicesTest, TwoDevicesKeepSeparateSingletons) {
    VirtualClock clock;
    // Both devices read one clock, so a single Advance moves time for both, but each still needs
    // its own Frame call.
    Application a(EngineTest::Options(clock, "a")), b(EngineTest::Options(clock, "b"));
    {
        Application::Scope in(a);
        Session::Instance().value = 1;
        EXPECT_EQ(&Session::Instance(), &Session::Instance());
    }
    {
        // The same call now reaches b's object. Its value is 0, so the 1 written under a's scope
        // did not leak across.
        Application::Scope in(b);
        EXPECT_EQ(Session::Instance().value, 0);
        Session::Instance().value = 2;
    }
    // Code running in a device's frame sees that device's instance.
    struct Reader : Component {
        // Starts at -1 so that an Update that never ran can't be mistaken for one that read a
        // fresh Session's 0.
        int seen = -1;
        void Update() override { seen = Session::Instance().value; }
    };
    auto& ra = a.CreateObject("r").AddComponent<Reader>();
    auto& rb = b.CreateObject("r").AddComponent<Reader>();
    clock.Advance(0.1);
    // No Scope is open here. Frame itself has to make its device current while components update,
    // which is how the two readers see 1 and 2.
    a.Frame();
    b.Frame();
    EXPECT_EQ(ra.seen, 1);
    EXPECT_EQ(rb.seen, 2);
    // Once the scopes are closed and the frames have returned, no device is current. CurrentOrNull
    // reports that as nullptr, while Current throws.
    EXPECT_EQ(Application::CurrentOrNull(), nullptr);
    EXPECT_THROW(Application::Current(), std::logic_error);
}

TEST(RandomTest, RangesHonourTheirEnds) {
    Random r(42);
    std::set<int> inclusive, exclusive;
    double lo = 1, hi = 0;
    // With 20000 draws, a value that the ranges allow is practically certain to turn up, and the
    // fixed seed makes every run draw the same numbers.
    for (int i = 0; i < 20000; ++i) {
        inclusive.insert(r.RangeInclusive(1, 6));
        exclusive.insert(r.RangeExclusive(0, 4));
        double d = r.Range(2.0, 2.5);
        lo = std::min(lo, d), hi = std::max(hi, d);
        ASSERT_GE(d, 2.0);
        ASSERT_LE(d, 2.5);
    }
    // The sets hold just the distinct values drawn, so equality proves both that each allowed
    // value came up and that nothing outside did: 6 is reachable in the inclusive range, 4 is not
    // in the exclusive one.
    EXPECT_EQ(inclusive, (std::set<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(exclusive, (std::set<int>{0, 1, 2, 3}));
    EXPECT_LT(lo, 2.01);
    // The top 0.01 is 2% of a range 0.5 wide, so some draw has to land there unless the upper end
    // is cut short.
    EXPECT_GT(hi, 2.49);
    EXPECT_EQ(r.RangeInclusive(3, 3), 3);
    // An exclusive range with equal ends is empty, yet it returns the lower end instead of
    // failing.
    EXPECT_EQ(r.RangeExclusive(3, 3), 3);
}

TEST(RandomTest, SameSeedSameSequenceAndUnseededDiffer) {
    // The first two generators share a seed. The other two are built without one and must not
    // start alike.
    Random a(7), b(7), c, d;
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(a.RangeInclusive(0, 1000000), b.RangeInclusive(0, 1000000));
    bool differ = false;
    // One differing pair in ten is enough, so a chance match between two draws does not fail the
    // test.
    for (int i = 0; i < 10; ++i)
        differ |= c.Next() != d.Next();
    EXPECT_TRUE(differ);
}

// A device's numbers for a seed are pinned: bot scripts, seeded simulations and the tests built on
// them draw these very numbers.
TEST(RandomTest, ASeedDrawsThePinnedSequence) {
    Random r(42);
    for (uint64_t expected : {1546998764402558742ull, 6990951692964543102ull,
                              12544586762248559009ull, 17057574109182124193ull})
        EXPECT_EQ(r.Next(), expected);
    // Restarts the sequence, so the four calls below use the four raw numbers above in order, one
    // each. A helper that used up more than one would shift all later results.
    Random q(42);
    EXPECT_EQ(q.RangeInclusive(1, 6), 1);
    // The second raw number is about 0.379 of 2^64, which gives 378 out of 1000 values. The third
    // is about 0.680, and times the 11 values from -5 to 5 that is 7.48, so 7 steps above -5 gives
    // 2.
    EXPECT_EQ(q.RangeExclusive(0, 1000), 378);
    EXPECT_EQ(q.RangeInclusive(-5, 5), 2);
    EXPECT_DOUBLE_EQ(q.Range(0.0, 1.0), 0.92469294532538771);
}

TEST(ResourcesTest, LoadsGeneratedFilesAndRefusesMissingOrEscapingPaths) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's files.
    fs::path root = fs::temp_directory_path() / ("tumbora-res-" + std::to_string(::getpid()));
    fs::create_directories(root / "Sprites");
    {
        // A minimal PNG header: signature, IHDR length and type, width 64, height 32.
        const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0,
                                     0,    13,  'I', 'H', 'D',  'R',  0,    0,    0, 64,
                                     0,    0,   0,   32,  8,    6,    0,    0,    0};
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before Resources looks for them. The file stops inside the header chunk, with no
        // pixels, so the size has to come from the header alone.
        std::ofstream(root / "Sprites/dice1.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png), sizeof png);
    }
    Resources res(root);
    // Names are given relative to the root and without the extension; the file itself is
    // dice1.png.
    auto sprite = res.LoadSprite("Sprites/dice1");
    EXPECT_EQ(sprite->width, 64);
    EXPECT_EQ(sprite->height, 32);
    EXPECT_EQ(res.LoadSprite("Sprites/dice1"), sprite);  // loaded once
    // A missing file, a path that climbs out of the root and an absolute path all give
    // ResourceError, whereas HasSprite answers false without throwing.
    EXPECT_THROW(res.LoadSprite("Sprites/missing"), ResourceError);
    EXPECT_THROW(res.LoadSprite("../etc/passwd"), ResourceError);
    EXPECT_THROW(res.LoadSprite("/etc/passwd"), ResourceError);
    EXPECT_FALSE(res.HasSprite("Sprites/missing"));
    // Registers a sprite by name and size with no file behind it, and LoadSprite then finds it
    // like any other.
    res.RegisterSprite("Sprites/avatar3", 128, 128);
    EXPECT_EQ(res.LoadSprite("Sprites/avatar3")->width, 128);
    fs::remove_all(root);
}

TEST_F(EngineTest, ControlsTakeTapsOnlyWhenInteractableAndActive) {
    auto& obj = app.CreateObject("Roll");
    auto& button = obj.AddComponent<Button>();
    int clicks = 0;
    button.onClick.AddListener([&] { ++clicks; });
    EXPECT_TRUE(button.Click());
    button.interactable = false;
    EXPECT_FALSE(button.Click());
    button.interactable = true;
    obj.SetActive(false);
    EXPECT_FALSE(button.Click());
    obj.SetActive(true);
    button.onClick.RemoveAllListeners();
    button.Click();
    // Only the first of the four clicks counts: the second meets a button that is not
    // interactable, the third an inactive object, and the fourth has no listener left.
    EXPECT_EQ(clicks, 1);

    auto& toggle = app.CreateObject("Sounds").AddComponent<Toggle>();
    std::vector<bool> changes;
    toggle.onValueChanged.AddListener([&](bool v) { changes.push_back(v); });
    toggle.SetIsOn(true);
    toggle.SetIsOn(true);  // no change, no call
    // Click flips the value to false, which is the second recorded change. The silent set that
    // follows turns it back on without adding a third.
    toggle.Click();
    toggle.SetIsOnWithoutNotify(true);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));

    auto& input = app.CreateObject("Name").AddComponent<InputField>();
    input.characterLimit = 5;
    std::string last;
    input.onValueChanged.AddListener([&](const std::string& s) { last = s; });
    // The text is cut to the limit before the listener runs, so the listener gets "Maria" and not
    // the eight letters passed in.
    input.SetText("Marianne");
    EXPECT_EQ(input.text(), "Maria");
    EXPECT_EQ(last, "Maria");
    input.SetText("Zoë Ørsted");  // the limit counts characters: "ë" is two bytes, one character
    EXPECT_EQ(input.text(), "Zoë Ø");

    auto& image = app.CreateObject("Timer").AddComponent<Image>();
    // Values outside 0 to 1 are clamped to the nearer end.
    image.SetFillAmount(1.5f);
    EXPECT_EQ(image.fillAmount(), 1.0f);
    image.SetFillAmount(-0.2f);
    EXPECT_EQ(image.fillAmount(), 0.0f);
}

TEST_F(EngineTest, AnimatorEndEventsTweensAndSoundsFollowTheClock) {
    auto& bubble = app.CreateObject("Bubble");
    auto& animator = bubble.AddComponent<Animator>();
    animator.AddState("HideBubble", 0.5);
    std::vector<std::string> ended;
    animator.onStateEnd.AddListener([&](const std::string& s) { ended.push_back(s); });
    bool hidden = false;
    animator.SetEndEvent("HideBubble", [&] { hidden = true; });
    animator.Play("HideBubble");
    animator.Play("NoSuchState");  // ignored
    EXPECT_EQ(animator.currentState(), "HideBubble");
    // Three frames of 0.125 reach 0.375, short of the state's 0.5 seconds. The two frames of the
    // next Run reach 0.625 and pass its end. Steps of 0.125 are exact in binary, so no rounding
    // blurs the boundary.
    Run(0.375, 0.125);
    EXPECT_FALSE(hidden);
    Run(0.25, 0.125);
    EXPECT_TRUE(hidden);
    EXPECT_EQ(ended, (std::vector<std::string>{"HideBubble"}));

    auto& pawn = app.CreateObject("Pawn");
    auto& tween = pawn.AddComponent<Tween>();
    bool arrived = false;
    Step(0.125);
    // Two frames later 0.25 of the 0.5 seconds have passed, so x is at 50 of 100. After two more
    // the position must equal the target exactly, not just come close.
    tween.MoveTo({100, 0}, 0.5, [&] { arrived = true; });
    Run(0.25, 0.125);
    EXPECT_FLOAT_EQ(pawn.transform().anchoredPosition.x, 50);
    Run(0.25, 0.125);
    EXPECT_TRUE(arrived);
    EXPECT_EQ(pawn.transform().anchoredPosition, (Vec2{100, 0}));

    app.resources().RegisterClip("Sounds/step", 0.25);
    auto& source = pawn.AddComponent<AudioSource>();
    source.clip = app.resources().LoadClip("Sounds/step");
    source.Play();
    EXPECT_TRUE(source.isPlaying());
    // Two frames add up to exactly the clip's 0.25 seconds, and a clip that has reached its length
    // no longer counts as playing.
    Run(0.25, 0.125);
    EXPECT_FALSE(source.isPlaying());
    source.mute = true;
    source.Play();  // muted: the source records it, the device plays nothing
    ASSERT_EQ(app.device().sounds().size(), 1u);
    EXPECT_EQ(app.device().sounds()[0].clip, "Sounds/step");
    EXPECT_EQ(source.played().size(), 2u);

    app.device().Vibrate();
    app.device().SetScreenNeverSleep(true);
    EXPECT_EQ(app.device().vibrations(), 1);
    EXPECT_TRUE(app.device().screenNeverSleep());
}

}  // namespace
}  // namespace tumbora::engine
