// Drawing a full table at 720 x 1280: backdrop, board, sixteen pawns with their tops and
// highlights, four seat panels (avatar, radial timer, name, die with its shadow), chat bubbles
// with text, prize panels and buttons. On SDL's offscreen driver (no display needed), timed to
// the end of the drawing itself. Argument: the board's turn in degrees (private rooms turn it).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/engine/Application.hpp"
#include "platform/engine/UI.hpp"
#include "platform/sdl/Window.hpp"

namespace {

using namespace tumbora::engine;

// Builds a still scene of images and labels by hand, then times drawing it again and again.
// Picture and Label each hang one object under a parent, and Picture returns its object so that
// more can be nested in it: canvas, board, pawn, then the pawn's top and highlight. Only the
// canvas is made without a parent, which makes it a root object. BM_DrawTable builds the scene
// before it opens the window, and its loop calls only Render, never Application::Frame, so no
// component updates are timed.
GameObject& Picture(Application& app, GameObject* parent, const std::string& sprite, Vec2 at,
                    Vec2 size, Color color = Color::White(), ImageType type = ImageType::Simple) {
    GameObject& g = parent ? parent->CreateChild(sprite) : app.CreateObject(sprite);
    g.transform().anchoredPosition = at;
    g.transform().sizeDelta = size;
    auto& image = g.AddComponent<Image>();
    image.sprite = app.resources().LoadSprite(sprite);
    image.color = color;
    image.type = type;
    return g;
}

void Label(GameObject& parent, const std::string& text, Vec2 at, Vec2 size, int fontSize) {
    GameObject& g = parent.CreateChild("Label");
    g.transform().anchoredPosition = at;
    g.transform().sizeDelta = size;
    auto& t = g.AddComponent<Text>();
    t.text = text;
    t.fontSize = fontSize;
}

// boardTurn is set on the board alone. The pawns are its children, while the panels, prizes and
// buttons hang from the canvas beside it.
void BuildTable(Application& app, float boardTurn) {
    // Indexed by seat for the pawns and by slot for the timers and dice backgrounds.
    const Color seats[4] = {Color::Hex(0xffa300), Color::Hex(0x08ae1e), Color::Hex(0xfa0c0c),
                            Color::Hex(0x0056ff)};
    GameObject& canvas = Picture(app, nullptr, "Sprites/background", {0, 0}, {720, 1280});
    GameObject& board = Picture(app, &canvas, "Sprites/ludoboard", {0, 0}, {700, 700});
    board.transform().rotation = boardTurn;
    for (int seat = 0; seat < 4; ++seat)
        for (int i = 0; i < 4; ++i) {
            // Odd seats start four pawns further along, and each seat has its own row, so no two
            // pawns share a spot. Seat 0's first pawn is at (-300, -300) and seat 3's last at
            // (-20, 150).
            const Vec2 at{-300.0f + 40 * float(i + 4 * (seat % 2)), -300.0f + 150 * float(seat)};
            GameObject& pawn =
                Picture(app, &board, "Sprites/ludopawn_pawn", at, {42, 56}, seats[seat]);
            Picture(app, &pawn, "Sprites/ludopawn_top", {0, 0}, {42, 56}, seats[seat]);
            Picture(app, &pawn, "Sprites/pawn_highlight", {0, -20}, {50, 50},
                    Color::Hex(0xffff80, 0.8f));
        }
    for (int slot = 0; slot < 4; ++slot) {
        // The slots go round the table: (-190, -505), (190, -505), (190, 475), (-190, 475). Slots
        // 0 and 3 share one side because both are divisible by 3.
        const Vec2 at{slot % 3 == 0 ? -190.0f : 190.0f, slot < 2 ? -505.0f : 475.0f};
        GameObject& panel = Picture(app, &canvas, "Sprites/panel_dark", at, {320, 170},
                                    Color::White(), ImageType::Sliced);
        // GetComponent can be dereferenced directly because Picture has just added the Image.
        auto& timer = *Picture(app, &panel, "Sprites/timer", {-85, 8}, {136, 136}, seats[slot],
                               ImageType::Filled)
                           .GetComponent<Image>();
        // Gives 0.3, 0.5, 0.7 and 0.9, so each timer is drawn partly filled and no two are alike.
        timer.SetFillAmount(0.3f + 0.2f * float(slot));
        Picture(app, &panel, "Sprites/avatar_" + std::to_string(slot), {-85, 8}, {112, 112});
        Label(panel, "Player " + std::to_string(slot + 1), {-85, -68}, {150, 30}, 22);
        GameObject& die =
            Picture(app, &panel, "Sprites/dice_background", {95, 0}, {110, 110}, seats[slot]);
        Picture(app, &die, "Sprites/dice_" + std::to_string(slot + 1), {0, 0}, {84, 84});
        Picture(app, &die, "Sprites/dice_shadow", {0, 0}, {84, 84});
        GameObject& bubble = Picture(app, &panel, "Sprites/chat_bubble", {40, 130}, {220, 110});
        Label(bubble, "You play like a pro!", {0, 8}, {200, 80}, 22);
    }
    for (int i = 0; i < 2; ++i) {
        // The two prizes sit at x = -120 and x = 120.
        GameObject& prize = Picture(app, &canvas, "Sprites/panel", {-120.0f + 240 * float(i), 380},
                                    {200, 60}, Color::White(), ImageType::Sliced);
        Label(prize, i == 0 ? "1 500" : "500", {0, 0}, {180, 50}, 28);
    }
    Picture(app, &canvas, "Sprites/button_chat", {300, -380}, {70, 70});
    Picture(app, &canvas, "Sprites/button_green", {0, -620}, {240, 70}, Color::White(),
            ImageType::Sliced);
}

void BM_DrawTable(benchmark::State& state) {
    // Never advanced, so every Render shows the same moment.
    VirtualClock clock;
    ApplicationOptions options;
    options.clock = &clock;
    options.seed = 1;
    options.resourceRoot = TUMBORA_ASSET_DIR;
    Application app(std::move(options));
    BuildTable(app, float(state.range(0)));
    tumbora::sdl::WindowOptions w;
    w.offscreen = true;
    w.sound = false;
    w.timeWholeDraw = true;
    tumbora::sdl::Window window(app, w);
    window.Render();  // loads every picture and text once
    // Sums the window's own figure for each draw, reported as a mean beside the benchmark's time
    // for the whole Render call. The first Render stays out of both.
    double drawMs = 0;
    for (auto _ : state) {
        window.Render();
        drawMs += window.lastDrawMs();
    }
    state.counters["draw_ms"] = drawMs / double(state.iterations());
}
// Once with the board upright and once with it turned a quarter.
BENCHMARK(BM_DrawTable)->Arg(0)->Arg(-90)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
