// Shown until the game scenes exist; goes away with them.
#include "DemoScene.hpp"

#include <array>
#include <string>

#include "platform/engine/Audio.hpp"
#include "platform/engine/UI.hpp"

namespace tumbora::client {

namespace {

using namespace engine;

// Seat colours in slot order, as on the board: yellow bottom left, then clockwise.
const std::array<Color, 4> kSeatColors = {Color::Hex(0xffa300), Color::Hex(0x08ae1e),
                                          Color::Hex(0xfa0c0c), Color::Hex(0x0056ff)};
// Indexed by slot like the colours; slot 0 is the local player, the one seat whose die can be
// rolled.
const std::array<const char*, 4> kNames = {"You", "Amara", "Jonas", "Mei"};
constexpr float kBoardSize = 700;

GameObject& Picture(GameObject& parent, const std::string& name, const std::string& sprite, Vec2 at,
                    Vec2 size, Color color = Color::White()) {
    GameObject& g = parent.CreateChild(name);
    g.transform().anchoredPosition = at;
    g.transform().sizeDelta = size;
    auto& image = g.AddComponent<Image>();
    image.sprite = g.app().resources().LoadSprite(sprite);
    image.color = color;
    return g;
}

Text& Label(GameObject& parent, const std::string& name, const std::string& text, Vec2 at,
            Vec2 size, int fontSize, Color color) {
    GameObject& g = parent.CreateChild(name);
    g.transform().anchoredPosition = at;
    g.transform().sizeDelta = size;
    auto& t = g.AddComponent<Text>();
    t.text = text;
    t.fontSize = fontSize;
    t.color = color;
    t.bold = true;
    return t;
}

// The local die: a tap tumbles it through the rolling frames, then it shows a face.
class DemoDie : public Component {
  public:
    // SeatPanel must set face and caption before the first roll, since Update uses them unchecked;
    // timer may stay null.
    Image* face = nullptr;
    Image* timer = nullptr;
    Text* caption = nullptr;

    // Taps during a roll are ignored, so they neither restart the animation nor draw a second
    // number. The sound is optional and is looked up on the die's own object.
    void Roll() {
        if (rolling_) return;
        rolling_ = true;
        startedAt_ = app().time();
        if (auto* sound = GetComponent<AudioSource>()) sound->Play();
    }
    void Update() override {
        // Empties a full ring in 20 seconds whatever the frame rate: a frame of 0.5 s takes off
        // 0.025. It also runs during a roll and is refilled with the result.
        if (timer) timer->SetFillAmount(timer->fillAmount() - float(app().deltaTime() / 20.0));
        if (!rolling_) return;
        const double t = app().time() - startedAt_;
        if (t < 0.6) {
            // The 0.6 s hold eight pictures of 0.075 s each: at t = 0.2 the quotient is 2.67,
            // which shows picture 2. The remainder keeps the index within 0 to 7.
            face->sprite = app().resources().LoadSprite("Sprites/dice_roll_" +
                                                        std::to_string(int(t / 0.075) % 8));
            return;
        }
        // Cleared before the result is shown, so this part runs once per roll and the next tap is
        // accepted.
        rolling_ = false;
        const int value = app().random().RangeInclusive(1, 6);
        face->sprite = app().resources().LoadSprite("Sprites/dice_" + std::to_string(value));
        caption->text = "You rolled " + std::to_string(value);
        if (timer) timer->SetFillAmount(1);
    }

  private:
    bool rolling_ = false;
    double startedAt_ = 0;
};

// A seat's panel beside the board: avatar in its timer ring, name, die.
void SeatPanel(GameObject& canvas, int slot, Text& caption) {
    // Gives slot 0 bottom left, 1 top left, 2 top right and 3 bottom right, the clockwise order of
    // the seat colours.
    const bool left = slot == 0 || slot == 1, bottom = slot == 0 || slot == 3;
    const Vec2 at{left ? -190.0f : 190.0f, bottom ? -505.0f : 475.0f};
    GameObject& panel =
        Picture(canvas, "Seat" + std::to_string(slot), "Sprites/panel_dark", at, {320, 170});
    panel.GetComponent<Image>()->type = ImageType::Sliced;

    // The two sides mirror each other: the avatar sits towards the screen's edge and the die
    // towards the middle.
    const float avatarX = left ? -85.0f : 85.0f, dieX = left ? 95.0f : -95.0f;
    GameObject& ring =
        Picture(panel, "Timer", "Sprites/timer", {avatarX, 8}, {136, 136}, kSeatColors[slot]);
    auto& timer = *ring.GetComponent<Image>();
    // The ring must be a filled image for the fill amount to show as a shrinking arc.
    timer.type = ImageType::Filled;
    timer.fillMethod = FillMethod::Radial360;
    Picture(panel, "Avatar", "Sprites/avatar_" + std::to_string(slot * 3 + 1), {avatarX, 8},
            {112, 112});
    Label(panel, "Name", kNames[slot], {avatarX, -68}, {150, 30}, 22, Color::White());

    GameObject& back = Picture(panel, "DieBackground", "Sprites/dice_background", {dieX, 0},
                               {110, 110}, kSeatColors[slot]);
    GameObject& face =
        Picture(back, "Die", "Sprites/dice_" + std::to_string(slot + 2), {0, 0}, {84, 84});
    // The other seats are scenery: a full ring, a fixed face and a shadow, with no DemoDie to
    // change them.
    if (slot != 0) {
        timer.SetFillAmount(1);
        Picture(face, "Shadow", "Sprites/dice_shadow", {0, 0}, {84, 84});
        return;
    }
    auto& die = back.AddComponent<DemoDie>();
    die.face = face.GetComponent<Image>();
    die.timer = &timer;
    die.caption = &caption;
    back.AddComponent<AudioSource>().clip = canvas.app().resources().LoadClip("Sounds/dice");
    // The listener holds the die by reference, which works because button and die sit on the same
    // object and go together.
    back.AddComponent<Button>().onClick.AddListener([&die] { die.Roll(); });
    Picture(back, "Arrow", "Sprites/dice_arrow", {0, 92}, {40, 50});
}

// Four pawns on the yard spots of each seat: the spots sit on grid points 2 and 4 cells into
// each 6 x 6 corner of the 15 x 15 board.
void Pawns(GameObject& board) {
    const float cell = kBoardSize / 15;
    // Rows count down from the top, so {0, 9} is the bottom left corner, and the slots run
    // clockwise as in SeatPanel.
    const std::array<std::array<int, 2>, 4> yards = {{{0, 9}, {0, 0}, {9, 0}, {9, 9}}};  // col, row
    for (int slot = 0; slot < 4; ++slot)
        for (int i = 0; i < 4; ++i) {
            // The remainder of i picks the column and the quotient the row. Pawn 3 of slot 0 gets
            // column 0 + 2 + 2 = 4 and row 9 + 2 + 2 = 13.
            const float col = float(yards[slot][0] + 2 + 2 * (i % 2));
            const float row = float(yards[slot][1] + 2 + 2 * (i / 2));
            // Turns grid points counted from the top left into offsets from the board's centre
            // with y upwards. A cell is about 46.7 units, so column 4, row 13 lands near (-163,
            // -236), including the 21 units that lift the pawn above its spot.
            const Vec2 at{col * cell - kBoardSize / 2, kBoardSize / 2 - row * cell + cell * 0.45f};
            GameObject& pawn = Picture(board, "Pawn" + std::to_string(slot) + std::to_string(i),
                                       "Sprites/ludopawn_pawn", at, {42, 56}, kSeatColors[slot]);
            // A child of the pawn at the same size, so both layers move together and take the
            // seat's colour.
            Picture(pawn, "Top", "Sprites/ludopawn_top", {0, 0}, {42, 56}, kSeatColors[slot]);
        }
}

}  // namespace

void RegisterDemoScene(Application& app, int board) {
    // The number is captured by value because the builder runs when the scene is loaded, after
    // this function has returned.
    app.RegisterScene(kDemoScene, [board](Application& a) {
        GameObject& canvas = a.CreateObject("Canvas");
        canvas.transform().sizeDelta = a.screenSize();
        auto& background = canvas.AddComponent<Image>();
        background.sprite = a.resources().LoadSprite("Sprites/background");

        const std::string boards[3] = {"Sprites/ludoboard", "Sprites/ludoboard1",
                                       "Sprites/ludoboard2"};
        // A number outside 0 to 2 falls back to the first board, so -1 and 3 both show
        // "Sprites/ludoboard".
        GameObject& boardObject =
            Picture(canvas, "Board", boards[board >= 0 && board < 3 ? board : 0], {0, 0},
                    {kBoardSize, kBoardSize});
        Pawns(boardObject);

        // Made before the seats because SeatPanel passes it to the local die, which writes each
        // result into it.
        Text& caption = Label(canvas, "Caption", "Tap your die to roll", {0, 605}, {600, 40}, 26,
                              Color::White());
        for (int slot = 0; slot < 4; ++slot)
            SeatPanel(canvas, slot, caption);
    });
}

}  // namespace tumbora::client
