// What the window carries out for the device: its sounds, and the client program as a whole.
#include <SDL_mixer.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "SdlFixture.hpp"
#include "platform/engine/Audio.hpp"

namespace tumbora::sdl::testing {
namespace {

using engine::Color;

TEST_F(WindowTest, SoundsTheDeviceStartsReachTheMixer) {
    OpenWindow();
    ASSERT_NE(window->sound(), nullptr);
    ASSERT_TRUE(window->sound()->open()) << "the dummy audio driver should always open";
    auto& source = app->CreateObject("Die").AddComponent<engine::AudioSource>();
    source.clip = app->resources().LoadClip("Sounds/dice");
    source.Play();
    EXPECT_EQ(window->sound()->started(), 1);
    EXPECT_GE(Mix_Playing(-1), 1);

    // A clip with no file and a muted source are recorded (or not) by the device, never played.
    app->resources().RegisterClip("Sounds/made-in-code", 0.5);
    source.PlayOneShot(app->resources().LoadClip("Sounds/made-in-code"));
    source.mute = true;
    source.Play();
    EXPECT_EQ(window->sound()->started(), 1);
}

TEST_F(WindowTest, TheMixerTakesTheSourcesVolumeLoopAndStop) {
    OpenWindow();
    ASSERT_TRUE(window->sound()->open());
    Mix_HaltChannel(-1);
    auto& music = app->CreateObject("Music").AddComponent<engine::AudioSource>();
    music.clip = app->resources().LoadClip("Sounds/dice");
    music.volume = 0.25f;
    music.loop = true;
    auto& other = app->CreateObject("Other").AddComponent<engine::AudioSource>();
    other.clip = app->resources().LoadClip("Sounds/win");
    other.volume = 3.0f;  // out of range: full volume, not louder

    music.Play();
    other.Play();
    ASSERT_EQ(Mix_Playing(-1), 2);
    std::vector<int> volumes;
    int musicChannel = -1;
    for (int channel = 0; channel < Mix_AllocateChannels(-1); ++channel) {
        if (!Mix_Playing(channel)) continue;
        volumes.push_back(Mix_Volume(channel, -1));
        if (volumes.back() == MIX_MAX_VOLUME / 4) musicChannel = channel;
    }
    std::sort(volumes.begin(), volumes.end());
    EXPECT_EQ(volumes, (std::vector<int>{MIX_MAX_VOLUME / 4, MIX_MAX_VOLUME}));
    ASSERT_GE(musicChannel, 0);

    // A looping clip outlives its length until its source stops it.
    SDL_Delay(Uint32(music.clip->length * 1000) + 300);
    EXPECT_TRUE(Mix_Playing(musicChannel)) << "the looping clip should still sound";
    music.Stop();
    EXPECT_FALSE(Mix_Playing(musicChannel));
    EXPECT_FALSE(music.isPlaying());
    other.Play();  // playing again restarts: still one channel for it
    EXPECT_EQ(Mix_Playing(-1), 1);
    app->Destroy(other.gameObject());
    app->Frame();
    EXPECT_EQ(Mix_Playing(-1), 0) << "a destroyed source's sound ends with it";
}

// A folder of its own for each run of the client: its settings and its embedded server's data
// stay out of the user's.
class ClientHome {
  public:
    ClientHome()
        : path_(std::filesystem::temp_directory_path() /
                ("tumbora-home-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~ClientHome() { std::filesystem::remove_all(path_); }
    // The client's command line with the environment pointing into this folder.
    std::string Command(const std::string& args) const {
        return "env XDG_CONFIG_HOME='" + (path_ / "config").string() + "' XDG_DATA_HOME='" +
               (path_ / "data").string() + "' '" + TUMBORA_CLIENT + "' " + args;
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The demo table under the tests' display: a screenshot of its board and seats.
TEST(ClientProgram, DemoScreenshotShowsTheBoardAndTheSeats) {
    const auto file = std::filesystem::temp_directory_path() /
                      ("tumbora-client-" + std::to_string(getpid()) + ".png");
    const std::string command = std::string("'") + TUMBORA_CLIENT + "' demo --screenshot '" +
                                file.string() + "' --after 1.5 > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Picture shot(file);
    ASSERT_EQ(shot.width(), 720);
    ASSERT_EQ(shot.height(), 1280);
    EXPECT_GT(shot.Colours(), 200u) << "a screenshot of a table has many colours";

    // The board fills the middle 700 x 700 of the screen; each yard's outer cells carry its
    // seat's colour, clockwise from yellow at the bottom left.
    const float cell = 700.0f / 15;
    auto boardPixel = [&](float col, float row) {
        return shot.At(int(10 + col * cell), int(290 + row * cell));
    };
    const struct {
        const char* yard;
        float col, row;
        Rgb color;
    } yards[] = {{"yellow", 0.5f, 9.5f, {255, 163, 0}},
                 {"green", 0.5f, 0.5f, {8, 174, 30}},
                 {"red", 14.5f, 0.5f, {250, 12, 12}},
                 {"blue", 14.5f, 14.5f, {0, 86, 255}}};
    for (const auto& y : yards)
        EXPECT_TRUE(Near(boardPixel(y.col, y.row), y.color, 30))
            << y.yard << " yard: " << Describe(boardPixel(y.col, y.row));
    EXPECT_TRUE(Near(boardPixel(6.5f, 11.5f), {255, 255, 255}, 30)) << "a track square is white";

    // Seat panels above and below the board are the dark panel, not the backdrop.
    for (SDL_Point p :
         {SDL_Point{180, 165}, SDL_Point{540, 165}, SDL_Point{180, 1145}, SDL_Point{540, 1145}}) {
        const Rgb c = shot.At(p.x, p.y);
        EXPECT_TRUE(Near(c, {35, 46, 83}, 30)) << p.x << "," << p.y << ": " << Describe(c);
    }
    std::filesystem::remove(file);
}

// The table flags' run: a server inside the program, a guest account, a two-player table that
// gets its bot on the master's timer, and the game scene in the window; a plain second run signs
// in by itself (the stored login) to the same account and shows the menu.
TEST(ClientProgram, TableRunMatchesSeatsABotAndShowsTheGameScene) {
    const ClientHome home;
    const auto log = home.path() / "run.log";
    const auto file = home.path() / "table.png";
    const std::string command = home.Command("--table TwoPlayer --screenshot '" + file.string() +
                                             "' --after 14 > '" + log.string() + "' 2>&1");
    ASSERT_EQ(std::system(command.c_str()), 0) << command << "\n" << ReadFile(log);
    const std::string out = ReadFile(log);
    for (const char* line :
         {"(inside this program)", "Signed in as guest", "(new account)",
          "Connected to the room service", "Table ClassicTwoPlayer500 created", "Joined room",
          "Seating bots", "seated in slot 0 (2 of 2)", "Game started: loading GameScene"})
        EXPECT_NE(out.find(line), std::string::npos) << "missing \"" << line << "\" in\n" << out;
    EXPECT_TRUE(std::filesystem::exists(home.path() / "data" / "tumbora" / "tumbora.sqlite3"));
    const Picture shot(file);
    EXPECT_GT(shot.Colours(), 200u) << "the board is drawn, not an empty screen";

    auto guest = [](const std::string& text) {
        const auto at = text.find("Signed in as guest ");
        return at == std::string::npos ? std::string() : text.substr(at + 19, 16);
    };
    // Again without a table: the login scene signs in by itself, then the menu, not a dark window.
    const auto waiting = home.path() / "waiting.png";
    const std::string again = home.Command("--screenshot '" + waiting.string() + "' --after 5 > '" +
                                           log.string() + "' 2>&1");
    ASSERT_EQ(std::system(again.c_str()), 0) << again;
    const std::string second = ReadFile(log);
    EXPECT_EQ(guest(second), guest(out)) << second;
    EXPECT_EQ(second.find("(new account)"), std::string::npos) << second;
    EXPECT_NE(second.find("scene 'MenuScene' loaded"), std::string::npos) << second;
    EXPECT_EQ(second.find("Looking for a table"), std::string::npos)
        << "without --table the person chooses";
    // The menu's start shows its first advert over it when one has loaded: either way a drawn
    // screen, not a dark window.
    const Picture wait(waiting);
    EXPECT_GT(wait.Colours(), 100u) << "the menu is drawn";
}

TEST(ClientProgram, OptionsAreCheckedBeforeAnythingStarts) {
    const ClientHome home;
    const struct {
        const char* args;
        bool ok;
    } cases[] = {
        {"--help", true},
        {"--headless --after 0.2", true},
        {"--screenshot x.png", false},  // needs --after
        {"--headless --screenshot x.png --after 1", false},
        {"--after -1", false},
        {"--board 3", false},
        {"--size 300", false},
        {"--assets /nonexistent", false},
        {"--unknown", false},
        {"--table FivePlayer", false},
        {"--mode Fast", false},
        {"--stake 700", false},
        {"--room 12a4", false},
        {"--room 12345", false},
        {"--server host:port:x --headless --after 0.2", false},
        {"demo --headless --after 0.2", true},
    };
    for (const auto& c : cases) {
        const std::string command = home.Command(c.args) + " > /dev/null 2>&1";
        const int status = std::system(command.c_str());
        EXPECT_EQ(status == 0, c.ok) << c.args << " exited with " << status;
    }
    // Without a display the window is refused rather than drawn where nobody sees it.
    const std::string noDisplay =
        "env -u DISPLAY -u WAYLAND_DISPLAY " + home.Command("--after 0.2") + " > /dev/null 2>&1";
    EXPECT_NE(std::system(noDisplay.c_str()), 0);
}

}  // namespace
}  // namespace tumbora::sdl::testing
