// Taps, touches, typing and the back key, pushed as SDL events and taken through the window's
// own event handling, on a window drawn at half the logical size.
#include <functional>

#include "SdlFixture.hpp"

namespace tumbora::sdl::testing {
namespace {

using engine::Color;
using engine::Vec2;

// Helpers turn points in engine units into window coordinates, queue SDL events there and run a
// frame with Step, after which a test reads what the widgets did through their listeners and
// state. Mouse and Finger only queue, so a caller must Step afterwards; the two-point Tap, Type
// and Key step themselves. Button cases come from a table that TapTest runs one by one, while
// toggles, text fields, the clipboard and the back key have tests of their own.
class InputTest : public WindowTest {
  public:
    void SetUp() override {
        WindowTest::SetUp();
        WindowOptions o;
        o.width = 360;
        o.height = 640;
        OpenWindow(o);
        // Made first, so that what a test adds later lies above it; a tap beside a widget still
        // lands on a picture.
        Box("Back", {0, 0}, {720, 1280}, Color::Hex(0x203040));
    }

    void Mouse(Uint32 type, Vec2 at) {
        const SDL_Point p = window->ToWindow(at);
        SDL_Event e{};
        e.type = type;
        e.button.windowID = SDL_GetWindowID(window->window());
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = p.x;
        e.button.y = p.y;
        SDL_PushEvent(&e);
    }
    // Press and release are queued together and handled in one Step, so two different points make
    // a press that ends elsewhere without any motion between.
    void Tap(Vec2 down, Vec2 up) {
        Mouse(SDL_MOUSEBUTTONDOWN, down);
        Mouse(SDL_MOUSEBUTTONUP, up);
        Step();
    }
    void Tap(Vec2 at) { Tap(at, at); }
    // SDL gives touch positions as fractions of the window, from 0 to 1, hence the division by the
    // window's size.
    void Finger(Uint32 type, Vec2 at) {
        const SDL_Point p = window->ToWindow(at);
        int w = 0, h = 0;
        SDL_GetWindowSize(window->window(), &w, &h);
        SDL_Event e{};
        e.type = type;
        e.tfinger.x = float(p.x) / float(w);
        e.tfinger.y = float(p.y) / float(h);
        SDL_PushEvent(&e);
    }
    // The whole text travels in one event. SDL's text buffer is small and SDL_strlcpy cuts what
    // does not fit, so keep typed strings short or split them over several calls.
    void Type(const std::string& text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        SDL_strlcpy(e.text.text, text.c_str(), sizeof e.text.text);
        SDL_PushEvent(&e);
        Step();
    }
    void Key(SDL_Keycode key, Uint16 mod = 0) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = key;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
        Step();
    }

    engine::InputField& Field(Vec2 at) {
        auto& g = Box("Field", at, {300, 60}, Color::White());
        return g.AddComponent<engine::InputField>();
    }
};

// One press and release on a button centred at kOn. A null arrange leaves the button as built;
// otherwise it changes the scene before the tap.
struct TapCase {
    const char* name;
    std::function<void(InputTest&, engine::GameObject& button)> arrange;
    Vec2 down, up;
    int clicks;
};

// GoogleTest finds this by its name and argument type, and prints the case's name instead of its
// raw bytes.
void PrintTo(const TapCase& c, std::ostream* os) {
    *os << c.name;
}

// The button spans x 0 to 200 and y 150 to 250, so kOn is its centre and kOff lies 200 units left
// of its edge.
const Vec2 kOn{100, 200}, kOff{-200, 200};

// The turned cases follow from half sizes 100 by 50. After a quarter turn, 80 above the centre is
// inside and 80 to the right is outside. At 30 degrees, {178, 245} is offset by {78, 45}, about 90
// along the turned long axis and so inside; {178, 155} is about 78 across it, past the 50. Both
// points would hit an unturned button, so the second shows that the turn counts and which way it
// goes.
const TapCase kTapCases[] = {
    {"on the button", nullptr, kOn, kOn, 1},
    {"beside it", nullptr, kOff, kOff, 0},
    {"pressed on it, released beside it", nullptr, kOn, kOff, 0},
    {"pressed beside it, released on it", nullptr, kOff, kOn, 0},
    {"covered by a later picture",
     [](InputTest& t, engine::GameObject&) {
         t.Box("Cover", kOn, {80, 80}, Color::White());
     },
     kOn, kOn, 0},
    {"covered by a picture that lets taps through",
     [](InputTest& t, engine::GameObject&) {
         t.Box("Glass", kOn, {80, 80}, Color::White())
             .GetComponent<engine::Image>()
             ->raycastTarget = false;
     },
     kOn, kOn, 1},
    {"not interactable",
     [](InputTest&, engine::GameObject& b) {
         b.GetComponent<engine::Button>()->interactable = false;
     },
     kOn, kOn, 0},
    {"inactive", [](InputTest&, engine::GameObject& b) { b.SetActive(false); }, kOn, kOn, 0},
    {"on a picture inside the button",
     [](InputTest& t, engine::GameObject& b) {
         // The position is relative to the button, its parent. The icon has no Button of its own,
         // so the click has to reach the parent.
         t.Box("Icon", {0, 0}, {40, 40}, Color::Black(), &b);
     },
     kOn, kOn, 1},
    {"on the part a quarter turn brings under the point",
     [](InputTest&, engine::GameObject& b) { b.transform().rotation = 90; },
     {100, 280},
     {100, 280},
     1},
    {"on the far end of a button turned anticlockwise",
     [](InputTest&, engine::GameObject& b) { b.transform().rotation = 30; },
     {178, 245},
     {178, 245},
     1},
    {"where the far end would be turned clockwise",
     [](InputTest&, engine::GameObject& b) { b.transform().rotation = 30; },
     {178, 155},
     {178, 155},
     0},
    {"on the part a quarter turn takes away",
     [](InputTest&, engine::GameObject& b) { b.transform().rotation = 90; },
     {180, 200},
     {180, 200},
     0},
};

class TapTest : public InputTest, public ::testing::WithParamInterface<TapCase> {};

TEST_P(TapTest, ReachesTheButtonOrNot) {
    auto& button = Box("Button", kOn, {200, 100}, Color::Hex(0x40a040));
    int clicks = 0;
    button.AddComponent<engine::Button>().onClick.AddListener([&] { ++clicks; });
    // Runs after the button exists, so a cover made here is the later picture and lies on top.
    if (GetParam().arrange) GetParam().arrange(*this, button);
    Tap(GetParam().down, GetParam().up);
    EXPECT_EQ(clicks, GetParam().clicks);
}

// GoogleTest wants test names of letters, digits and underscores, so "on the button" becomes
// "on_the_button". Case names must still differ after this.
INSTANTIATE_TEST_SUITE_P(Taps, TapTest, ::testing::ValuesIn(kTapCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

TEST_F(InputTest, TouchesFlipAToggle) {
    auto& g = Box("Toggle", {-150, -300}, {120, 120}, Color::White());
    auto& toggle = g.AddComponent<engine::Toggle>();
    std::vector<bool> changes;
    toggle.onValueChanged.AddListener([&](bool on) { changes.push_back(on); });
    for (int i = 0; i < 2; ++i) {
        Finger(SDL_FINGERDOWN, {-150, -300});
        Finger(SDL_FINGERUP, {-150, -300});
        Step();
    }
    // Exactly two changes also shows that one touch does not flip the toggle twice.
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST_F(InputTest, TypingGoesIntoTheTappedField) {
    auto& field = Field({0, 300});
    std::vector<std::string> ended;
    field.onEndEdit.AddListener([&](const std::string& text) { ended.push_back(text); });
    Type("ignored");  // nothing is focused yet
    EXPECT_EQ(field.text(), "");

    Tap({0, 300});
    ASSERT_TRUE(field.focused);
    Type("Ama");
    Type("ra ü");
    EXPECT_EQ(field.text(), "Amara ü");
    Key(SDLK_BACKSPACE);  // the whole two-byte character
    // The first backspace took the ü, this one takes the space before it.
    Key(SDLK_BACKSPACE);
    EXPECT_EQ(field.text(), "Amara");
    Key(SDLK_RETURN);
    EXPECT_FALSE(field.focused);
    EXPECT_EQ(ended, (std::vector<std::string>{"Amara"}));
    Type("x");
    EXPECT_EQ(field.text(), "Amara");
}

// A minus is kept only in front, and the limit counts bytes: with a limit of 3, "ab" plus the two
// bytes of ü would make 4, so the ü is dropped whole.
TEST_F(InputTest, FieldsFilterAndLimitWhatIsTyped) {
    const struct {
        engine::InputContent content;
        int limit;
        const char* typed;
        const char* kept;
    } cases[] = {
        {engine::InputContent::IntegerNumber, 0, "-12a3.4", "-1234"},
        {engine::InputContent::IntegerNumber, 0, "5-6", "56"},
        {engine::InputContent::Standard, 4, "abcdef", "abcd"},
        {engine::InputContent::Standard, 3, "abü", "ab"},  // never half a character
        {engine::InputContent::Email, 0, "a@b.c", "a@b.c"},
    };
    for (const auto& c : cases) {
        auto& field = Field({0, -100});
        field.contentType = c.content;
        field.characterLimit = c.limit;
        Tap({0, -100});
        Type(c.typed);
        EXPECT_EQ(field.text(), c.kept) << c.typed;
        // Each case puts a new field in the same place, so the old one goes before the next tap.
        app->Destroy(field.gameObject());
        Step();
    }
}

TEST_F(InputTest, TappingElsewhereOrEscapeEndsTheEditAndEscapeAloneIsBack) {
    auto& field = Field({0, 300});
    int ended = 0, back = 0;
    field.onEndEdit.AddListener([&](const std::string&) { ++ended; });
    app->device().onBack.AddListener([&] { ++back; });
    Tap({0, 300});
    Tap({0, -500});
    EXPECT_FALSE(field.focused);
    Tap({0, 300});
    Key(SDLK_ESCAPE);  // closes the keyboard first, as a phone's back key does
    EXPECT_FALSE(field.focused);
    EXPECT_EQ(back, 0);
    Key(SDLK_ESCAPE);
    // One end came from the tap elsewhere and one from the first Escape; the second Escape found
    // no focused field and went to onBack.
    EXPECT_EQ(ended, 2);
    EXPECT_EQ(back, 1);
}

TEST_F(InputTest, PasteInsertsTheClipboardsFirstLine) {
    auto& field = Field({0, 300});
    app->device().SetClipboard("4821\nsecond line");  // the device's share goes to the desktop
    char* desktop = SDL_GetClipboardText();
    EXPECT_STREQ(desktop, "4821\nsecond line");
    SDL_free(desktop);
    Tap({0, 300});
    Key(SDLK_v, KMOD_LCTRL);
    EXPECT_EQ(field.text(), "4821");
}

TEST_F(InputTest, AFieldThatGoesAwayLosesTheKeyboard) {
    auto& field = Field({0, 300});
    int ended = 0;
    field.onEndEdit.AddListener([&](const std::string&) { ++ended; });
    Tap({0, 300});
    field.gameObject().SetActive(false);
    Step();
    EXPECT_FALSE(field.focused);
    EXPECT_EQ(ended, 1);
    // The input must also drop its own pointer to the field, not just clear the field's flag.
    EXPECT_EQ(window->input().focused(), nullptr);
}

}  // namespace
}  // namespace tumbora::sdl::testing
