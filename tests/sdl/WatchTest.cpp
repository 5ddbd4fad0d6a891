// `tumbora watch` under the tests' display: a screenshot a few game seconds into a watched table
// shows the board, the four seat panels and the pawns where the scene builder puts them.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "SdlFixture.hpp"
#include "scenes/BoardGeometry.hpp"

namespace tumbora::sdl::testing {
namespace {

// Screen units (origin at the centre, y up) to screenshot pixels of the 720 x 1280 screen.
SDL_Point Pixel(float x, float y) {
    return {int(x + 360), int(640 - y)};
}

// Distinct colours (channels in steps of 16) in a square around a pixel.
size_t ColoursAround(const Picture& shot, SDL_Point at, int half) {
    std::set<int> seen;
    for (int y = at.y - half; y <= at.y + half; ++y)
        for (int x = at.x - half; x <= at.x + half; ++x) {
            const Rgb c = shot.At(x, y);
            seen.insert((c.r / 16) << 8 | (c.g / 16) << 4 | (c.b / 16));
        }
    return seen.size();
}

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The end of a program's log, where a failure is reported.
std::string LastPart(const std::string& text) {
    return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
}

std::string Client(const std::string& args) {
    return std::string("'") + TUMBORA_CLIENT + "' " + args;
}

TEST(WatchProgram, ScreenshotOfAWatchedGameShowsBoardSeatsAndPawns) {
    const auto file = std::filesystem::temp_directory_path() /
                      ("tumbora-watch-" + std::to_string(getpid()) + ".png");
    const std::string command = Client("watch --seats 4 --speed 2 --screenshot '" + file.string() +
                                       "' --after 3 > /dev/null 2>&1");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Picture shot(file);
    ASSERT_EQ(shot.width(), 720);
    ASSERT_EQ(shot.height(), 1280);
    EXPECT_GT(shot.Colours(), 200u) << "a screenshot of a table has many colours";

    // Each board place's yard carries its colour in its outer cells, and its pawns (those not
    // yet out on the track) stand on their yard slots: the pawn's head in the seat's colour, not
    // the slot's pale ground, shows a little above the slot's centre.
    const struct {
        const char* name;
        Rgb color;
    } places[] = {{"yellow", {255, 163, 0}},
                  {"green", {8, 174, 30}},
                  {"red", {250, 12, 12}},
                  {"blue", {0, 86, 255}}};
    const scenes::ScreenPoint yardCorners[] = {
        scenes::CellCentre(0.5f, 13.5f), scenes::CellCentre(0.5f, 0.5f),
        scenes::CellCentre(13.5f, 0.5f), scenes::CellCentre(13.5f, 13.5f)};
    int pawnsHome = 0;
    for (int place = 0; place < 4; ++place) {
        const SDL_Point corner = Pixel(yardCorners[place].x, yardCorners[place].y);
        const Rgb ground = shot.At(corner.x, corner.y);
        EXPECT_TRUE(Near(ground, places[place].color, 30))
            << places[place].name << " yard: " << Describe(ground);
        for (int slot = 0; slot < 4; ++slot) {
            const scenes::ScreenPoint p = scenes::YardPosition(place, slot);
            const SDL_Point beside = Pixel(p.x, p.y + 0.22f * scenes::kCellSize);
            if (Near(shot.At(beside.x, beside.y), places[place].color, 70)) ++pawnsHome;
        }
    }
    // A few seconds in, hardly any pawn has left its yard yet.
    EXPECT_GE(pawnsHome, 13) << "pawns seen on their yard slots";
    const SDL_Point centre = Pixel(0, 0);
    EXPECT_GT(ColoursAround(shot, centre, 40), 4u)
        << "the board's middle shows the four home triangles";

    // The four avatar panels above and below the board show a picture, not the plain backdrop.
    for (float x : {-200.0f, 200.0f})
        for (float y : {-470.0f, 470.0f}) {
            const SDL_Point at = Pixel(x, y);
            EXPECT_GT(ColoursAround(shot, at, 40), 20u) << "seat panel at " << x << "," << y;
        }
    EXPECT_LT(ColoursAround(shot, Pixel(-300, 612), 15), 12u)
        << "the backdrop is plain where nothing stands";
    std::filesystem::remove(file);
}

// The game is watched to its end, and its finish window then stays on screen.
TEST(WatchProgram, TheFinishWindowStaysAfterTheGame) {
    const auto file = std::filesystem::temp_directory_path() /
                      ("tumbora-watch-end-" + std::to_string(getpid()) + ".png");
    const auto out = std::filesystem::temp_directory_path() /
                     ("tumbora-watch-end-" + std::to_string(getpid()) + ".txt");
    // A two-seat quick game lasts a few hundred game seconds; the screenshot is taken well after.
    const auto err = std::filesystem::path(out).replace_extension(".err");
    const std::string command =
        Client("watch --seats 2 --mode Quick --speed 100 --linger 1000 --screenshot '" +
               file.string() + "' --after 1500 > '" + out.string() + "' 2> '" + err.string() + "'");
    ASSERT_EQ(std::system(command.c_str()), 0) << command << "\n...\n" << LastPart(ReadAll(err));
    const std::string text = ReadAll(out);
    EXPECT_NE(text.find("tumbora watch: the game ended after"), std::string::npos) << text;
    const Picture shot(file);
    // The window's pale sheet covers the board's middle, where the home triangles were.
    EXPECT_TRUE(Near(shot.At(360, 640), {242, 244, 248}, 20)) << Describe(shot.At(360, 640));
    EXPECT_LT(ColoursAround(shot, Pixel(0, 0), 40), 4u) << "the board's middle is covered";
    std::filesystem::remove(file);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
}

TEST(WatchProgram, OptionsAreChecked) {
    const struct {
        const char* args;
        bool ok;
    } cases[] = {
        {"watch --help", true},
        {"watch --headless --seats 2 --mode Quick --linger 0", true},  // a whole game, unseen
        {"watch --seats 5", false},
        {"watch --mode Fast", false},
        {"watch --seats 2 --humans 3", false},
        {"watch --speed 0", false},
        {"watch --screenshot x.png", false},  // needs --after
    };
    for (const auto& c : cases) {
        const std::string command = Client(std::string(c.args) + " > /dev/null 2>&1");
        const int status = std::system(command.c_str());
        EXPECT_EQ(status == 0, c.ok) << c.args << " exited with " << status;
    }
}

}  // namespace
}  // namespace tumbora::sdl::testing
