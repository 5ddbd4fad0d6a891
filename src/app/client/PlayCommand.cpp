/*
 * Turns the parsed command line into a running game and an exit status. RunPlay starts or reaches
 * a server, builds the Application with its services, resources and scenes, and then either loads
 * the login scene or, when a table is named, signs in and leaves matchmaking to TableChoice.
 * RunWindow runs the loop until it ends. The two functions share `status`, which the shortcut's
 * failures set before they quit the app, and `net`, which stays null until a server address is
 * known. The device's services have to be registered before begin() runs, because the objects it
 * makes take them.
 */
#include "PlayCommand.hpp"
#include "CallDriver.hpp"
#include "ControlChannel.hpp"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "client/CredentialStores.hpp"
#include "client/DeviceNetwork.hpp"
#include "client/EmbeddedServer.hpp"
#include "client/ServerLookup.hpp"
#include "game/GameManager.hpp"
#include "game/StaticStrings.hpp"
#include "menu/MenuWidgets.hpp"
#include "menu/SettingsWindow.hpp"
#include "net/ControlAvatars.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/sdl/DesktopNotifications.hpp"
#include "platform/sdl/RunLoop.hpp"
#include "platform/services/LocalNotifications.hpp"
#include "rules/Types.hpp"
#include "scenes/GameScene.hpp"
#include "scenes/LoginSplashScene.hpp"
#include "scenes/MenuScene.hpp"

namespace tumbora::client {

namespace fs = std::filesystem;
using game::GameManager;
using game::MyGameType;

namespace {

// Counted in app time; with the half-second pause in Choose() it allows about twenty tries.
constexpr double kRoomListWaitSeconds = 10;

// $XDG_DATA_HOME/tumbora, else ~/.local/share/tumbora.
fs::path DefaultDataDir() {
    // A variable that is set but empty counts as unset; otherwise the result would be the relative
    // path "tumbora".
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return fs::path(xdg) / "tumbora";
    const char* home = std::getenv("HOME");
    // Without a usable HOME the folder ends up under the working directory.
    return fs::path(home && *home ? home : ".") / ".local" / "share" / "tumbora";
}

// The shortcut of --table and --room, for tests and scripts: once the menu opens, it starts
// matchmaking for the table the flags chose, as the menu's own buttons would.
class TableChoice : public engine::Component {
  public:
    // RunPlay fills these fields before it calls Login(); Choose() and Stop() use both pointers
    // without a null check. exitStatus points at a local of RunPlay, which is still there while
    // the loop runs.
    net::PlayFabManager* manager = nullptr;
    std::string roomCode;
    int* exitStatus = nullptr;

    void Begin() { StartCoroutine(Choose()); }

  private:
    // Works as a coroutine because joining by code may need several tries over many frames. The
    // type, stake and mode it relies on were put into GameManager by ChooseTable.
    engine::Routine Choose() {
        auto& gm = GameManager::Instance();
        // Having exactly the stake is enough: at a stake of 500, 500 coins go on and 499 end the
        // program with status 1.
        if (gm.myPlayerData.GetCoins() < gm.payoutCoins) {
            app().log().error("Not enough coins for a stake of {}: {} coins", gm.payoutCoins,
                              gm.myPlayerData.GetCoins());
            Stop(1);
            co_return;
        }
        if (gm.type != MyGameType::Private) {
            manager->startRandomGame();
            co_return;
        }
        if (roomCode.empty()) {
            manager->CreatePrivateRoom();
            ShowScreen();
            co_return;
        }
        // The lobby lists the room a moment after it is joined.
        const double until = app().time() + kRoomListWaitSeconds;
        net::PlayFabManager::CodeJoin result = net::PlayFabManager::CodeJoin::NoSuchRoom;
        for (;;) {
            result = manager->JoinRoomByCode(roomCode);
            // Only NoSuchRoom leads to another try; the other results end the loop at once. The
            // deadline is checked after the attempt, so at least one attempt is made even if the
            // clock is already past it.
            if (result != net::PlayFabManager::CodeJoin::NoSuchRoom || app().time() >= until) break;
            // Gives control back to the run loop, whose pump serves the network. A blocking sleep
            // here would hold up that pump, and the awaited room could not show up in the list.
            co_await engine::WaitForSeconds{0.5};
        }
        if (result == net::PlayFabManager::CodeJoin::Sent) ShowScreen();
        if (result == net::PlayFabManager::CodeJoin::NoSuchRoom) {
            app().log().error("No private room with the code {}", roomCode);
            Stop(1);
        } else if (result == net::PlayFabManager::CodeJoin::NotEnoughCoins) {
            app().log().error("Not enough coins for the stake of room {}: {} needed", roomCode,
                              gm.payoutCoins);
            Stop(1);
        }
    }

    static void ShowScreen() {
        auto& gm = GameManager::Instance();
        // The screen object may be absent or lack the component; then nothing is shown and the
        // request already made to the manager stands.
        if (auto* screen = gm.matchPlayerObject
                               ? gm.matchPlayerObject->GetComponent<net::SetMyData>()
                               : nullptr)
            screen->MatchPlayer();
    }

    // The status is written before the quit request because RunWindow reads it through a reference
    // once the loop has ended.
    void Stop(int status) {
        *exitStatus = status;
        app().Quit();
    }
};

// Copies the flags into the shared GameManager, where Choose() reads them later, so it has to run
// before the login starts. An unknown table or mode gives false, and RunPlay then ends with status
// 1.
bool ChooseTable(const PlayOptions& o) {
    auto& gm = GameManager::Instance();
    if (o.table == "TwoPlayer")
        gm.type = MyGameType::TwoPlayer;
    else if (o.table == "FourPlayer")
        gm.type = MyGameType::FourPlayer;
    else if (o.table == "Private")
        gm.type = MyGameType::Private;
    else
        return false;
    auto mode = rules::ParseGameMode(o.mode);
    if (!mode) return false;
    gm.mode = *mode;
    // A private table asks for four players, just as FourPlayer does.
    gm.requiredPlayers = gm.type == MyGameType::TwoPlayer ? 2 : 4;
    // A stake of 0 means that the flag was not given, and the first entry of bidValues is taken.
    gm.payoutCoins = o.stake > 0 ? o.stake : game::StaticStrings::bidValues.front();
    return true;
}

}  // namespace

// Declared here because RunPlay, which ends by calling it, comes first. `net` is a reference to
// the owning pointer, not to the network itself, since the pointer may be filled only while the
// loop runs.
int RunWindow(engine::Application& app, std::unique_ptr<DeviceNetwork>& net, const PlayView& view,
              const int& status, const PlayOptions& options);

// Each option writes straight into `o` when the command line is parsed, so `o` must outlive the
// parse. The checks run then too, which is why RunPlay can rely on the listed values.
void AddPlayOptions(CLI::App& cli, PlayOptions& o) {
    cli.add_option("--server", o.server,
                   "Play on this server (HOST or HOST:PORT) instead of one inside the program");
    cli.add_option("--data", o.data,
                   "Data folder of the server inside the program (default $XDG_DATA_HOME/tumbora)");
    cli.add_option("--table", o.table,
                   "Shortcut for tests and scripts: skip the menu's choice and look for this "
                   "table at once (TwoPlayer, FourPlayer or Private); with --mode and --stake")
        ->check(CLI::IsMember({"TwoPlayer", "FourPlayer", "Private"}));
    cli.add_option("--mode", o.mode, "With --table: Classic, Quick or Master")
        ->check(CLI::IsMember({"Classic", "Quick", "Master"}));
    // The accepted stakes are taken from the game's own list, so a change there needs no change
    // here.
    std::vector<int> stakes(game::StaticStrings::bidValues.begin(),
                            game::StaticStrings::bidValues.end());
    cli.add_option("--stake", o.stake, "With --table: coins each seat pays (default 500)")
        ->check(CLI::IsMember(stakes));
    cli.add_option("--bot-wait", o.botWait,
                   "Seconds a public table's creator waits for players before seating bots "
                   "(default: the game's 2)")
        ->check(CLI::NonNegativeNumber);
    cli.add_option("--room", o.room,
                   "Shortcut for tests and scripts: skip the menu and join the private room "
                   "with this code")
        ->check([](const std::string& code) {
            // CLI11 reads an empty string as acceptance and any other as the error message. "0042"
            // passes while "42" and "12a4" do not; the code stays a string so that leading zeros
            // survive.
            return code.size() == 4 && code.find_first_not_of("0123456789") == std::string::npos
                       ? std::string()
                       : std::string("a room code is four digits");
        });
    cli.add_option("--call", o.call,
                   "At the seated private table, call the first opponent (video or audio)")
        ->check(CLI::IsMember({"video", "audio"}));
    cli.add_flag("--answer", o.answer, "Accept the call invitations that arrive");
    // The check refuses negative numbers, which keeps the default of -1 free to mean "never"; 0 is
    // a real choice and RunPlay tests for >= 0.
    cli.add_option("--switch-video", o.switchVideo,
                   "Seconds into a call to press the table's video toggle (an audio call turns "
                   "to video)")
        ->check(CLI::NonNegativeNumber);
    cli.add_flag("--media-stats", o.mediaStats,
                 "At the end, print the running call's media figures as one JSON line");
    cli.add_flag(
        "--control", o.control,
        "Shortcut for tests and scripts: take commands on standard input, one a line "
        "(shown, usable, text or tap PATH; scene; shot FILE; id; quit), and answer each with "
        "a line \"control: ...\" on standard output");
}

int RunPlay(const PlayOptions& o, const PlayView& view) {
    // A copy, because --room alone has to imply a private table: `--room 0042` runs as if --table
    // Private had been given, and it also overrides another --table. The callbacks below refer to
    // this copy.
    PlayOptions options = o;
    if (!options.room.empty()) options.table = "Private";
    // Without table flags the player signs in on the login scene and chooses in the menu; with
    // them the program signs in as a guest and matches that table itself (tests and scripts).
    ServerAddresses addresses;
    // Declared ahead of the app and the network so that it is destroyed after them: the server
    // inside the program outlives its own client.
    std::unique_ptr<EmbeddedServer> embedded;
    std::string notYet;  // why a remote server is not reached at start
    try {
        if (options.server.empty()) {
            const fs::path data = options.data.empty() ? DefaultDataDir() : options.data;
            embedded = EmbeddedServer::Start(data);
            addresses = embedded->Addresses();
        } else {
            // A remote address that cannot be had yet is not fatal: the message is kept in notYet
            // and the window opens without a network. A failure of the embedded server goes to the
            // outer handler and ends the program with 1.
            try {
                addresses = ServerAddressesFor(options.server);
            } catch (const std::runtime_error& e) {
                notYet = e.what();
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "tumbora: no server: " << e.what() << "\n";
        return 1;
    }

    engine::ApplicationOptions appOptions;
    appOptions.name = "tumbora";
    appOptions.resourceRoot = view.assets;
    try {
        appOptions.settings =
            std::make_unique<engine::FileSettings>(engine::FileSettings::DefaultFile("tumbora"));
    } catch (const engine::SettingsError& e) {
        std::cerr << "tumbora: " << e.what() << "\n";
        return 1;
    }
    // Before the device, so that it outlives the notifications the device holds.
    sdl::DesktopNotifications desktop("Tumbora");
    engine::Application app(std::move(appOptions));
    // Declared after `app`, hence destroyed before it. While notYet holds a message, `addresses`
    // is still unfilled, so no connection is tried and the pointer stays null.
    std::unique_ptr<DeviceNetwork> net;
    if (notYet.empty()) net = DeviceNetwork::Connect(app, addresses);
    auto notifications = std::make_shared<services::LocalNotifications>(app);
    notifications->deliver = [&desktop](const services::LocalNotification& n) {
        return desktop.Show(n.title, n.message, n.colorRgba, n.sound);
    };
    app.SetService<services::LocalNotifications>(notifications);
    menu::RegisterMenuResources(app.resources());
    if (net)
        app.log().info("Server: {}{}", addresses.http, embedded ? " (inside this program)" : "");
    app.SetService<services::CredentialStore>(OpenCredentialStore(app.log()));
    scenes::RegisterGameSceneResources(app.resources());
    scenes::RegisterMenuSceneResources(app.resources());
    scenes::RegisterGameScene(app);
    scenes::RegisterLoginSplashScene(app);
    scenes::RegisterMenuScene(app);
    // --board stores the choice as the menu's board panel does; the table draws what is stored.
    if (view.board >= 0) {
        // The choice is saved to the settings, so later runs without --board draw the same design;
        // the default of -1 leaves the stored one alone.
        app.prefs().SetString("boardType", std::to_string(view.board));
        app.prefs().Save();
    }

    int status = 0;
    const bool shortcut = !options.table.empty();
    // The persistent manager is made here so that the flags reach it; the login scene takes the
    // one that exists.
    auto makeManager = [&app, &options]() -> net::PlayFabManager& {
        auto& manager = app.CreateObject("PlayFabManager").AddComponent<net::PlayFabManager>();
        manager.waitUntilBotsSeconds = options.botWait;
        manager.playerDataLoaded = [&manager] { manager.loadSceneMenu(); };
        return manager;
    };
    // With the device's services registered: the login scene, or the shortcut's guest login.
    auto begin = [&] {
        // Its adverts take the device's advertising service as they are made.
        menu::CreatePersistentMenuObjects(app);
        auto& manager = makeManager();
        if (!shortcut) {
            // The player signs in on the login scene; the hand-over (playerDataLoaded ->
            // loadSceneMenu) opens the menu. A lost connection comes back to it (switchUser).
            app.LoadScene(scenes::kLoginSceneName);
            return;
        }
        // The component sits on the manager's own object, so it stays with the manager when the
        // menu scene is loaded.
        auto& choice = manager.gameObject().AddComponent<TableChoice>();
        choice.manager = &manager;
        choice.roomCode = options.room;
        choice.exitStatus = &status;
        manager.menuOpened = [&choice] { choice.Begin(); };
        manager.joinFailed = [&app, &status] {
            app.log().error("Joining the private room failed");
            status = 1;
            app.Quit();
        };
        // Comes last because the callbacks and the fields above must be in place by then. The path
        // is Login(), playerDataLoaded, loadSceneMenu(), menuOpened and finally
        // TableChoice::Begin().
        manager.Login();
    };
    // Lives outside the block so that it can go on asking during RunWindow. Being declared after
    // the objects its callbacks refer to, it is also destroyed before them.
    std::unique_ptr<ServerLookup> lookup;
    {
        engine::Application::Scope scope(app);
        if (shortcut && !ChooseTable(options)) {
            std::cerr << "tumbora: no such table: " << options.table << " " << options.mode << "\n";
            return 1;
        }
        // Text that is not a number gives 0 and so the first board; a number outside 0 to 2, such
        // as 7, leaves boardType as it was.
        if (const int board = std::atoi(app.prefs().GetString("boardType", "0").c_str());
            board >= 0 && board <= 2)
            GameManager::Instance().boardType = static_cast<game::MyBoardType>(board);
        scenes::CreateStaticGameVariables(app);
        if (!options.call.empty() || options.answer || options.switchVideo >= 0) {
            auto& driver = app.CreateObject("CallDriver").AddComponent<CallDriver>();
            driver.call = options.call;
            driver.answer = options.answer;
            driver.switchVideoAfter = options.switchVideo;
            // The driver is made before the first scene is loaded but is needed at the table, so
            // it has to survive the scene changes in between.
            app.DontDestroyOnLoad(driver.gameObject());
        }
        if (net) {
            begin();
        } else {
            // The server does not answer yet: the login scene's loading screen says that the game
            // is connecting, and the server is asked again after the pauses of the logins'
            // retries (the waiting manager's). Once it answers, what was made without the
            // device's services (that manager, the social component) is made again with them.
            app.log().warn("{}: asking again until it answers", notYet);
            // Kept as a Ref and tested before each use, because the callbacks run later, when the
            // manager may already be gone.
            engine::Ref<net::PlayFabManager> pacer(&makeManager());
            app.LoadScene(scenes::kLoginSceneName);
            auto retry = [pacer](const std::string& error, std::function<void()> again) {
                if (pacer) pacer->RetryLogin("Reaching the server", error, 0, std::move(again));
            };
            // The order matters: connecting first gives the new objects their services, the old
            // manager and social object go next, and begin() then builds the replacements.
            // Assigning `net` also makes the running loop start pumping it.
            auto reached = [&app, &net, &begin, pacer](const ServerAddresses& found) {
                net = DeviceNetwork::Connect(app, found);
                app.log().info("Server: {}", found.http);
                if (pacer) pacer->destroy();
                if (auto* social = app.FindIncludingInactive("FacebookManager"))
                    app.Destroy(*social);
                begin();
            };
            // The first answer already failed: the lookup starts with its pause.
            lookup = std::make_unique<ServerLookup>(app, options.server, nullptr, retry, reached,
                                                    notYet);
        }
    }
    // The callbacks hold references to locals of this function, so the loop has to run to its end
    // inside this call.
    return RunWindow(app, net, view, status, options);
}

int RunWindow(engine::Application& app, std::unique_ptr<DeviceNetwork>& net, const PlayView& view,
              const int& status, const PlayOptions& options) {
    const bool mediaStats = options.mediaStats;
    try {
        std::optional<sdl::Window> window;
        // Headless, the optional stays empty, and the loop and the control channel get a null
        // window.
        if (!view.headless) window.emplace(app, view.window);
        // A shared screenshot is kept in the data folder; the share's text names the file.
        if (window)
            app.device().onScreenshot = [&window, &app] {
                const fs::path folder = DefaultDataDir() / "screenshots";
                const auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count();
                const fs::path file = folder / ("tumbora-" + std::to_string(stamp) + ".png");
                try {
                    fs::create_directories(folder);
                    window->SaveScreenshot(file);
                    return file.string();
                } catch (const std::exception& e) {
                    // A failed save is logged and answered with an empty path instead of ending
                    // the game.
                    app.log().error("no screenshot: {}", e.what());
                    return std::string();
                }
            };
        sdl::RunOptions run;
        run.seconds = view.after;
        run.screenshot = view.screenshot;
        run.stats = view.stats;
        std::optional<ControlChannel> control;
        // Declared after the window whose pointer it takes, so it is destroyed first.
        if (options.control) control.emplace(app, window ? &*window : nullptr);
        // Both are tested on every pass: `net` may be null for the first frames and appear later,
        // and `control` exists only with --control.
        run.pump = [&net, &control] {
            if (net) net->Pump();
            if (control) control->Poll();
        };
        const int ran = sdl::Run(app, window ? &*window : nullptr, run);
        if (mediaStats) std::cout << "media: " << CallDriver::Report(app) << std::endl;
        // The callback refers to the local window while `app` lives on in RunPlay, so it is taken
        // off before the window goes.
        app.device().onScreenshot = nullptr;
        // A failure recorded by the shortcut wins over the loop's own result: status 1 with a loop
        // result of 0 returns 1.
        return status != 0 ? status : ran;
    } catch (const sdl::SdlError& e) {
        std::cerr << "tumbora: " << e.what() << (view.headless ? "" : " (try --headless)") << "\n";
        return 1;
    }
}

}  // namespace tumbora::client
