// What the window draws, read back from its screenshot: places, covering order, rotation, scale,
// fills, tints, slicing and text wrapping.
#include <SDL_image.h>

#include <fstream>

#include "SdlFixture.hpp"

namespace tumbora::sdl::testing {
namespace {

using engine::Color;
using engine::Vec2;

// Each test opens the window, places objects of known flat colours, calls Step and then reads
// pixels from a saved screenshot. Positions are written in engine points, and Pixel turns them
// into screenshot pixels. The order matters: the window must be open before anything is shot, and
// objects must be in place before Step. This colour is that of the first test's "Back" box, so
// finding it at a point means that nothing else was drawn there.
const Rgb kBack{0, 0, 128};

// Engine point to screenshot pixel (the logical screen is 720 x 1280).
SDL_Point Pixel(Vec2 p) {
    // The engine's origin is the centre with y upwards, the picture's is the top left with y
    // downwards: (-200, 400) becomes pixel (160, 240).
    return {int(p.x + 360), int(640 - p.y)};
}

class DrawTest : public WindowTest {
  public:
    // Going through a file means that saving the screenshot is tested along with the drawing.
    Picture Shoot() {
        const auto file = TempFile("shot.png");
        window->SaveScreenshot(file);
        return Picture(file);
    }

    // A 60 x 60 picture: a red frame 20 pixels wide around a green middle, sliced at 20.
    engine::SpriteRef FramePicture() {
        const auto file = TempFile("frame.png");
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 60, 60, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 255, 0, 0));
        const SDL_Rect middle{20, 20, 20, 20};
        SDL_FillRect(s, &middle, SDL_MapRGB(s->format, 0, 255, 0));
        // An EXPECT, because ASSERT returns without a value and so cannot be used in a function
        // that returns one.
        EXPECT_EQ(IMG_SavePNG(s, file.c_str()), 0);
        SDL_FreeSurface(s);
        // replace_extension changes the copy, so the number goes to the picture's name with
        // .border in place of .png, while file still names the picture itself.
        auto border = file;
        std::ofstream(border.replace_extension(".border")) << "20\n";
        return std::make_shared<engine::Sprite>(engine::Sprite{"frame", 60, 60, file});
    }
};

TEST_F(DrawTest, ObjectsLandWhereTheirTransformsSay) {
    OpenWindow();
    // Later siblings cover earlier ones, so the backdrop has to be created first.
    Box("Back", {0, 0}, {720, 1280}, Color::Hex(0x000080));
    Box("Red", {-200, 400}, {100, 100}, Color::Hex(0xff0000));
    Box("Under", {200, 400}, {100, 100}, Color::Hex(0x00ff00));
    Box("Over", {200, 400}, {60, 60}, Color::Hex(0xffff00));  // a later sibling covers
    // The probes lie about 60 from the bar's centre, within its half length of 80. (52, 30) is on
    // a bar turned 30 degrees anticlockwise, (52, -30) on one turned the other way, and (70, 0) on
    // one not turned at all.
    Box("Turned", {-200, 100}, {160, 20}, Color::Hex(0xff00ff)).transform().rotation = 30;
    auto& scaled = app->CreateObject("Scaled");
    scaled.transform().anchoredPosition = {200, 100};
    scaled.transform().localScale = {2, 2, 1};
    // The parent's scale doubles both offset and size: 30 becomes 60, putting the centre at x =
    // 260, and the box reaches from 240 to 280. The probe at (278, 118) is inside only because of
    // the doubled size.
    Box("Child", {30, 0}, {20, 20}, Color::Hex(0x00ffff), &scaled);
    auto& turnedParent = app->CreateObject("TurnedParent");
    turnedParent.transform().anchoredPosition = {0, -100};
    turnedParent.transform().rotation = 90;
    // A quarter turn anticlockwise carries the offset (80, 0) to (0, 80). Added to the parent's
    // (0, -100), that puts the box at (0, -20).
    Box("Orbit", {80, 0}, {20, 20}, Color::Hex(0xffffff), &turnedParent);
    // This box and the next cover two ways of not being drawn: an inactive object and a fully
    // transparent colour.
    Box("Hidden", {0, -400}, {100, 100}, Color::Hex(0xff0000)).SetActive(false);
    Box("Clear", {-200, -400}, {100, 100}, Color::Clear());
    auto& radial = Box("Radial", {-200, -200}, {100, 100}, Color::Hex(0xffffff));
    // The fill method is not set here, so the test relies on radial being the default; the bar
    // below has to ask for horizontal.
    radial.GetComponent<engine::Image>()->type = engine::ImageType::Filled;
    radial.GetComponent<engine::Image>()->SetFillAmount(0.25f);  // clockwise from twelve o'clock
    auto& bar = Box("Bar", {200, -200}, {100, 100}, Color::Hex(0xff8000));
    bar.GetComponent<engine::Image>()->type = engine::ImageType::Filled;
    bar.GetComponent<engine::Image>()->fillMethod = engine::FillMethod::Horizontal;
    // The bar spans x = 150 to 250, so half of it ends at 200. The probes at 175 and 225 stand on
    // either side.
    bar.GetComponent<engine::Image>()->SetFillAmount(0.5f);
    auto& tinted = Box("Tinted", {0, 400}, {100, 100}, Color::Hex(0x00ff00));
    tinted.GetComponent<engine::Image>()->sprite = app->resources().LoadSprite("Sprites/panel");
    Step();

    const Picture shot = Shoot();
    ASSERT_EQ(shot.width(), 720);
    ASSERT_EQ(shot.height(), 1280);
    // Points are in engine coordinates. The red box covers x from -250 to -150 and y from 350 to
    // 450, so (-152, 352) is just inside its corner and x = -145 is just outside.
    const struct {
        const char* what;
        Vec2 at;
        Rgb expected;
    } checks[] = {
        {"background", {-340, 620}, kBack},
        {"box centre", {-200, 400}, {255, 0, 0}},
        {"box edge inside", {-152, 352}, {255, 0, 0}},
        {"just outside the box", {-145, 400}, kBack},
        {"later sibling on top", {200, 400}, {255, 255, 0}},
        {"earlier sibling around it", {240, 400}, {0, 255, 0}},
        {"bar turned anticlockwise rises to the right", {-200 + 52, 100 + 30}, {255, 0, 255}},
        {"and does not fall to the right", {-200 + 52, 100 - 30}, kBack},
        {"nor lie flat", {-200 + 70, 100}, kBack},
        {"child at its scaled offset", {260, 100}, {0, 255, 255}},
        {"child scaled to twice its size", {278, 118}, {0, 255, 255}},
        {"nothing at the unscaled offset", {230, 120}, kBack},
        {"child carried round by its parent's turn", {0, -20}, {255, 255, 255}},
        {"not at its unturned place", {80, -100}, kBack},
        {"inactive object not drawn", {0, -400}, kBack},
        {"clear colour not drawn", {-200, -400}, kBack},
        {"radial quarter: upper right filled", {-175, -175}, {255, 255, 255}},
        {"radial quarter: upper left empty", {-225, -175}, kBack},
        {"radial quarter: lower right empty", {-175, -225}, kBack},
        {"horizontal half: left filled", {175, -200}, {255, 128, 0}},
        {"horizontal half: right empty", {225, -200}, kBack},
    };
    for (const auto& c : checks) {
        const SDL_Point p = Pixel(c.at);
        EXPECT_TRUE(Near(shot.At(p.x, p.y), c.expected))
            << c.what << ": got " << Describe(shot.At(p.x, p.y)) << ", want "
            << Describe(c.expected);
    }
    // A white picture tinted green comes out green.
    const SDL_Point t = Pixel({0, 400});
    const Rgb tint = shot.At(t.x, t.y);
    // Looser limits than for the flat boxes, since the colour here is a picture's own shade
    // multiplied by the tint.
    EXPECT_TRUE(tint.g > 180 && tint.r < 40 && tint.b < 40) << Describe(tint);
}

TEST_F(DrawTest, SlicedPicturesKeepTheirEdgesAndRawImagesShow) {
    OpenWindow();
    Box("Back", {0, 0}, {720, 1280}, Color::Hex(0x000080));
    const auto frame = FramePicture();
    // Both boxes show the same picture at the same size and differ only in image type, so any
    // difference between them comes from slicing.
    for (auto [name, y, type] : {std::tuple{"Sliced", 200.0f, engine::ImageType::Sliced},
                                 std::tuple{"Stretched", -200.0f, engine::ImageType::Simple}}) {
        auto& image = *Box(name, {0, y}, {300, 90}, Color::White()).GetComponent<engine::Image>();
        image.sprite = frame;
        image.type = type;
    }
    auto& raw = app->CreateObject("Raw");
    raw.transform().anchoredPosition = {0, 450};
    raw.transform().sizeDelta = {60, 60};
    raw.AddComponent<engine::RawImage>().texture = frame;
    Step();
    const Picture shot = Shoot();
    // Drawn at its own 60 x 60 size, the picture starts at x = -30, so the edge probe at -25 is 5
    // pixels into the red frame.
    const SDL_Point rawMiddle = Pixel({0, 450}), rawEdge = Pixel({-25, 450});
    EXPECT_TRUE(Near(shot.At(rawMiddle.x, rawMiddle.y), {0, 255, 0})) << "raw image drawn";
    EXPECT_TRUE(Near(shot.At(rawEdge.x, rawEdge.y), {255, 0, 0})) << "raw image drawn";
    // 30 pixels in from the left edge: past the 20-pixel frame when sliced, still inside the
    // frame stretched five times when not.
    const SDL_Point sliced = Pixel({-150 + 30, 200}), stretched = Pixel({-150 + 30, -200});
    EXPECT_TRUE(Near(shot.At(sliced.x, sliced.y), {0, 255, 0}))
        << Describe(shot.At(sliced.x, sliced.y));
    EXPECT_TRUE(Near(shot.At(stretched.x, stretched.y), {255, 0, 0}))
        << Describe(shot.At(stretched.x, stretched.y));
    // Ten pixels in, the sliced box must still be red: the frame is kept at its width, not
    // dropped.
    const SDL_Point edge = Pixel({-150 + 10, 200});
    EXPECT_TRUE(Near(shot.At(edge.x, edge.y), {255, 0, 0})) << Describe(shot.At(edge.x, edge.y));
}

TEST_F(DrawTest, TextWrapsOrOverflowsAndKeepsToItsAlignment) {
    OpenWindow();
    Box("Back", {0, 0}, {720, 1280}, Color::Hex(0x000000));
    // The line has to be much wider than the 200-wide box, or the unwrapped text would not spill
    // out and the last check would fail.
    const std::string words = "WWWW WWWW WWWW WWWW WWWW WWWW";
    auto addText = [&](const char* name, float y, Vec2 size, const std::string& s, bool wrap,
                       engine::TextAnchor alignment) {
        auto& g = app->CreateObject(name);
        g.transform().anchoredPosition = {0, y};
        g.transform().sizeDelta = size;
        auto& text = g.AddComponent<engine::Text>();
        text.text = s;
        text.color = Color::White();
        text.fontSize = 30;
        text.wrap = wrap;
        text.alignment = alignment;
    };
    addText("Wrapped", 300, {200, 300}, words, true, engine::TextAnchor::MiddleCenter);
    addText("Overflowing", -300, {200, 300}, words, false, engine::TextAnchor::MiddleCenter);
    addText("Left", 560, {600, 40}, "left", false, engine::TextAnchor::MiddleLeft);
    addText("Right", 500, {600, 40}, "right", false, engine::TextAnchor::MiddleRight);
    Step();
    const Picture shot = Shoot();
    // Bright pixels in the rows of each text, inside its columns and beyond them.
    auto count = [&](float y, bool inside) {
        int n = 0;
        // The 300 rows match the height of the text's box: 190 to 489 for y = 300 and 790 to 1089
        // for y = -300. The two aligned texts lie above row 160, so they are not counted.
        const SDL_Point top = Pixel({0, y + 150});
        for (int py = top.y; py < top.y + 300; ++py)
            for (int px = 0; px < 720; ++px) {
                // The 200-wide box is centred on the screen, which gives columns 260 to 459.
                const bool in = px >= 360 - 100 && px < 360 + 100;
                if (in == inside && shot.At(px, py).r > 128) ++n;
            }
        return n;
    };
    // Aligned texts keep to their side of a 600-wide rectangle.
    auto bright = [&](float y, int x0, int x1) {
        int n = 0;
        // Takes 20 rows either side of the text's centre line, the full height of its 40-high box.
        // The column x1 itself is left out.
        const SDL_Point row = Pixel({0, y});
        for (int py = row.y - 20; py < row.y + 20; ++py)
            for (int px = x0; px < x1; ++px)
                n += shot.At(px, py).r > 128;
        return n;
    };
    // The 600-wide box covers columns 60 to 659. Left-aligned text must light up the first hundred
    // and leave everything from 200 on dark; right-aligned text is checked the other way round.
    EXPECT_GT(bright(560, 60, 160), 50);
    EXPECT_EQ(bright(560, 200, 720), 0);
    EXPECT_GT(bright(500, 560, 660), 50);
    EXPECT_EQ(bright(500, 0, 520), 0);
    EXPECT_GT(count(300, true), 500);
    // Wrapped text must not put a single bright pixel outside its box, whereas the same words
    // without wrapping must put many there.
    EXPECT_EQ(count(300, false), 0);
    EXPECT_GT(count(-300, false), 500);
}

}  // namespace
}  // namespace tumbora::sdl::testing
