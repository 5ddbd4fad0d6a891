// The whole loop in a window, driven through the window's own input (SDL mouse events): the login
// screen's guest button, the menu after the sign-in, a two-seat public table with a bot played
// to its finish, the way back to the menu, a four-seat table, and a private room on one
// tumbora-server with a second program that joins by the code, started by the creator's button.
// A screenshot of every screen is kept (in $TUMBORA_SCREENSHOTS when set). The device runs on a
// virtual clock stepped frame by frame; every wait is for an event, with a generous bound that
// only fails the test.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "SdlFixture.hpp"
#include "client/DeviceNetwork.hpp"
#include "game/GameManager.hpp"
#include "net/PlayFabManager.hpp"
#include "scenes/GameScene.hpp"
#include "scenes/LoginSplashScene.hpp"
#include "scenes/MenuScene.hpp"
#include "sim/AutoPlayer.hpp"
#include "table/GameGUIController.hpp"
#include "tools/ServerProcess.hpp"

namespace tumbora::sdl::testing {
namespace {

namespace fs = std::filesystem;
using game::GameManager;

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class MenuLoopTest : public WindowTest {
  public:
    void SetUp() override {
        WindowTest::SetUp();
        dir = TempFile("menu-loop");
        fs::remove_all(dir);
        fs::create_directories(dir);
        const char* shots = std::getenv("TUMBORA_SCREENSHOTS");
        shotDir = shots && *shots ? fs::path(shots) : dir;
        fs::create_directories(shotDir);
        server = std::make_unique<tools::ServerProcess>(
            TUMBORA_SERVER,
            std::vector<std::string>{"--data-dir", (dir / "server").string(), "--http-port", "0",
                                     "--room-port", "0", "--chat-port", "0", "--video-port", "0"});
        server->Start();
        WindowOptions o;
        o.width = 360;
        o.height = 640;
        OpenWindow(o);
        net = client::DeviceNetwork::Connect(*app, server->addresses());
        engine::Application::Scope scope(*app);
        scenes::RegisterMenuSceneResources(app->resources());
        scenes::RegisterGameScene(*app);
        scenes::RegisterMenuScene(*app);
        scenes::RegisterLoginSplashScene(*app);
        scenes::CreateStaticGameVariables(*app);
        // Made here, as the program makes it, so that the bot wait reaches it; the login scene
        // takes it.
        auto& object = app->CreateObject("PlayFabManager");
        manager = &object.AddComponent<net::PlayFabManager>();
        manager->waitUntilBotsSeconds = 0.5;
        manager->playerDataLoaded = [this] { manager->loadSceneMenu(); };
        app->DontDestroyOnLoad(app->CreateObject("Player"));
        app->Find("Player")->AddComponent<sim::AutoPlayer>();
        app->LoadScene(scenes::kLoginSceneName);
    }
    void TearDown() override {
        child.reset();
        net.reset();
        WindowTest::TearDown();
        server.reset();
        fs::remove_all(dir);
    }

    // One frame of the device, the network moved before and after it, and a moment of real
    // time for the network's answers.
    // The window's own frame (events, input, the device's frame), drawn ten times a virtual
    // second: under Xvfb the drawing is done in software and is what a frame costs, while a
    // game's animations change every frame. Screenshots draw their own picture.
    void Frame() {
        net->Pump();
        clock.Advance(kFrame);
        window->PumpEvents();
        window->input().Refresh();
        app->Frame();
        if (++frames_ % 6 == 0) window->RenderIfChanged();
        net->Pump();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    bool Until(const std::function<bool()>& done, double seconds) {
        return UntilOnBothClocks(clock, seconds, done, [this] { Frame(); });
    }
    long frames_ = 0;
    void Settle(double virtualSeconds) {
        const double until = clock.Now() + virtualSeconds;
        while (clock.Now() < until)
            Frame();
    }

    GameManager& gm() {
        engine::Application::Scope scope(*app);
        return GameManager::Instance();
    }
    engine::GameObject* Object(const std::string& path) { return app->FindIncludingInactive(path); }
    bool Shown(const std::string& path) {
        auto* o = Object(path);
        return o && o->activeInHierarchy();
    }
    std::string TextOf(const std::string& path) {
        auto* o = Object(path);
        auto* t = o ? o->GetComponent<engine::Text>() : nullptr;
        return t ? t->text : "<none>";
    }
    bool Interactable(const std::string& path) {
        auto* o = Object(path);
        auto* b = o ? o->GetComponent<engine::Button>() : nullptr;
        return b && b->AcceptsTap();
    }
    // A tap as a player makes it: an advert that covers the screen is closed first (its close
    // control comes after the advert's wait).
    void Tap(const std::string& path) {
        if (path.rfind("AdOverlay", 0) != 0 && Shown("AdOverlay")) {
            ASSERT_TRUE(Until([&] { return Shown("AdOverlay/Close"); }, 15))
                << "the advert's close control never came";
            Tap("AdOverlay/Close");
            ASSERT_TRUE(Until([&] { return !Shown("AdOverlay"); }, 2)) << "the advert stayed";
        }
        TapAt(path);
    }
    // A press and release on the object's centre, as SDL events into the window.
    void TapAt(const std::string& path) {
        auto* o = Object(path);
        ASSERT_TRUE(o) << path;
        ASSERT_TRUE(o->activeInHierarchy()) << path << " is not shown";
        window->PushClick(o->WorldPosition());
        Frame();
        Frame();
    }
    void Shot(const std::string& name) {
        Frame();
        window->SaveScreenshot(shotDir / (name + ".png"));
    }
    bool InMenu() { return app->activeScene() == scenes::kMenuSceneName && Object("MenuScene"); }
    bool InGame() { return app->activeScene() == scenes::kGameSceneName; }
    bool Finished() {
        auto* t = gm().gameGUIController.get();
        return t && t->FinishWindowActive;
    }
    int Coins() { return gm().myPlayerData.GetCoins(); }

    // From the menu: a public table of `button` played by the automatic player to its end,
    // and back to the menu. Returns the coins won or lost.
    int PlayPublicTable(const std::string& button, const std::string& shot) {
        const int before = Coins();
        Tap("MenuScene/MenuCanvas/" + button);
        EXPECT_TRUE(Shown("MenuScene/GameConfigurationScreen/Window/StartButton"));
        Settle(0.3);
        Shot(shot + "-setup");
        Tap("MenuScene/GameConfigurationScreen/Window/StartButton");
        EXPECT_TRUE(Shown("MenuScene/MatchPlayersCanvas"));
        Shot(shot + "-matchmaking");
        EXPECT_TRUE(Until([&] { return InGame(); }, 30)) << "no table";
        Settle(2);
        Shot(shot + "-table");
        EXPECT_TRUE(Until([&] { return Finished(); }, 4000)) << "the game never finished";
        Settle(1.5);
        Shot(shot + "-finish");
        Tap("GameScene/GameFinishWindow/Window/LeaveButton");
        EXPECT_TRUE(Until([&] { return InMenu(); }, 10)) << "not back in the menu";
        Settle(1);
        EXPECT_EQ(TextOf("MenuScene/MenuCanvas/TopBar/Coins"), std::to_string(Coins()));
        Shot(shot + "-menu-after");
        return Coins() - before;
    }

    static constexpr double kFrame = 1.0 / 30;
    fs::path dir, shotDir;
    std::unique_ptr<tools::ServerProcess> server;
    std::unique_ptr<client::DeviceNetwork> net;
    net::PlayFabManager* manager = nullptr;

    // A second `tumbora` program, killed at the end.
    struct Child {
        pid_t pid = -1;
        ~Child() {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    };
    std::unique_ptr<Child> child;
};

TEST_F(MenuLoopTest, FromTheMenuToTablesAndBackAgainInOneProcess) {
    // The login screen of a new device (with the camera question where the device asks it),
    // then "Play as guest".
    ASSERT_TRUE(Until([&] { return Shown("LoginSplash/LoginCanvas/GuestLoginButton"); }, 5));
    Settle(0.5);
    Shot("00-login");
    if (Shown("LoginSplash/PermissionDialog/Panel/Deny"))
        Tap("LoginSplash/PermissionDialog/Panel/Deny");
    Tap("LoginSplash/LoginCanvas/GuestLoginButton");
    ASSERT_TRUE(Until([&] { return InMenu(); }, 60)) << "the menu never opened";
    Settle(1);
    EXPECT_EQ(TextOf("MenuScene/MenuCanvas/TopBar/Coins"), "5000");
    Shot("01-menu");

    const int two = PlayPublicTable("TwoPlayerButton", "02-two");
    // Stake 500 paid; the winner of two seats takes 1000.
    EXPECT_TRUE(two == 500 || two == -500) << two;
    const int four = PlayPublicTable("FourPlayerButton", "03-four");
    // Four seats: 1500 and 500 for the first two places.
    EXPECT_TRUE(four == 1000 || four == 0 || four == -500) << four;
    EXPECT_EQ(app->prefs().GetInt("GamesPlayed", 1), 3);

    // The board panel: the night board from now on.
    Tap("MenuScene/MenuCanvas/BoardButton");
    Settle(0.3);
    Tap("MenuScene/LudoDashBoardConfigurationScreen/Window/BoardTypes/Toggle1");
    Shot("04-board-panel");
    Tap("MenuScene/LudoDashBoardConfigurationScreen/Window/DoneButton");
    Settle(0.5);
    EXPECT_EQ(app->prefs().GetString("boardType"), "1");
    // A stake above the coins: the dialog, and no table.
    Tap("MenuScene/MenuCanvas/TwoPlayerButton");
    for (int rung = 0; rung < 3; ++rung)
        Tap("MenuScene/GameConfigurationScreen/Window/PlusButton");
    EXPECT_EQ(TextOf("MenuScene/GameConfigurationScreen/Window/Bid"), "50k");
    Tap("MenuScene/GameConfigurationScreen/Window/StartButton");
    Settle(0.3);
    EXPECT_TRUE(Shown("DialogGUI/NotEnoughCoinsDialog"));
    Shot("04-not-enough-coins");
    Tap("DialogGUI/NotEnoughCoinsDialog/Window/OkButton");
    Settle(0.5);  // the dialog's fade
    Tap("MenuScene/GameConfigurationScreen/Window/CloseButton");
    Settle(0.5);
    EXPECT_FALSE(Shown("MenuScene/MatchPlayersCanvas"));

    // The private room: its code on the screen, a second program that types it, the start.
    Tap("MenuScene/MenuCanvas/PrivateRoomButton");
    Settle(0.3);
    Shot("04-private-setup");
    Tap("MenuScene/GameConfigurationScreen/Window/JoinByCodeButton");
    Settle(0.3);
    Shot("04-code-dialog");
    Tap("MenuScene/EnterPrivateCodeDialog/Window/CancelButton");
    Settle(0.5);
    Tap("MenuScene/GameConfigurationScreen/Window/StartButton");
    const std::string codeText = "MenuScene/MatchPlayersCanvas/RoomID/Code";
    ASSERT_TRUE(Until([&] { return TextOf(codeText).size() == 4; }, 10)) << TextOf(codeText);
    const std::string code = TextOf(codeText);
    Shot("05-private-waiting");
    child = std::make_unique<Child>();
    const fs::path childLog = dir / "friend.log";
    child->pid = ::fork();
    if (child->pid == 0) {
        ::setenv("XDG_CONFIG_HOME", (dir / "friend").c_str(), 1);
        const std::string command = std::string("'") + TUMBORA_CLIENT + "' --headless --server " +
                                    server->addresses().http + " --room " + code +
                                    " --after 120 > '" + childLog.string() + "' 2>&1";
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::string start = "MenuScene/MatchPlayersCanvas/StartButtonPrivate";
    // The start works once the friend is in; the friend's seat shows once its record came.
    ASSERT_TRUE(Until(
        [&] { return Interactable(start) && Shown("MenuScene/MatchPlayersCanvas/Seat0/Avatar"); },
        600))
        << ReadFile(childLog);
    Shot("06-private-friend-arrived");
    Tap(start);
    ASSERT_TRUE(Until([&] { return InGame(); }, 30)) << "the private table never opened";
    Settle(2);
    Shot("07-private-table");
    const bool friendStarted = Until(
        [&] {
            return ReadFile(childLog).find("Game started: loading GameScene") != std::string::npos;
        },
        600);
    EXPECT_TRUE(friendStarted) << ReadFile(childLog);
    // The table's leave button asks first.
    const int before = Coins();
    Tap("GameScene/LeaveTableButton");
    Shot("08-private-leave-question");
    Tap("GameScene/QuitDialog/Window/LeaveButton");
    ASSERT_TRUE(Until([&] { return InMenu(); }, 10));
    Settle(1);
    EXPECT_EQ(Coins(), before);  // the stake was paid at the start; nothing comes back
    EXPECT_EQ(TextOf("MenuScene/MenuCanvas/TopBar/Coins"), std::to_string(Coins()));
    EXPECT_FALSE(manager->roomOwner);
    Shot("09-menu-after-private");
    EXPECT_EQ(app->faultCount(), 0u);
}

}  // namespace
}  // namespace tumbora::sdl::testing
