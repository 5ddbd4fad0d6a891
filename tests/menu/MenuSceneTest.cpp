// The menu scene as a person uses it, on whole devices of the simulation world: each device
// signs in as a guest, the menu opens, and the test taps the menu's own buttons. The set-up
// panel's ladder and resets, the rate prompt, the matchmaking screen of each kind of table, the
// code dialog, the private start and the challenge's delayed text, and many games in a row
// with the way back to the menu.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../sdl/SdlFixture.hpp"
#include "account/FacebookManager.hpp"
#include "account/PhotonChatListener.hpp"
#include "account/SocialSignInSheet.hpp"
#include "game/GameManager.hpp"
#include "game/StaticStrings.hpp"
#include "menu/InitMenuScript.hpp"
#include "menu/MenuDialogs.hpp"
#include "net/ControlAvatars.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/UI.hpp"
#include "platform/sdl/Window.hpp"
#include "scenes/GameScene.hpp"
#include "scenes/LoginSplashScene.hpp"
#include "scenes/MenuScene.hpp"
#include "sim/AutoPlayer.hpp"
#include "sim/World.hpp"
#include "table/GameGUIController.hpp"

namespace tumbora::sim::testing {
namespace {

using game::GameManager;
using game::MyGameMode;
using game::MyGameType;
using game::StaticStrings;

// One device as a player handles it. The paths given to its methods are relative to the menu
// scene's root, and a path that finds nothing gives a plain negative answer instead of a crash.
// The device belongs to the world, so the pointer here does not own it.
struct Phone {
    Device* device = nullptr;
    net::PlayFabManager* manager = nullptr;
    int menusOpened = 0;

    engine::Application& app() { return device->app(); }
    // Each device has its own game manager, and the scope selects whose Instance() is returned.
    // The scope ends with this method, before the caller uses the reference, so code that needs a
    // current application must open one itself.
    GameManager& gm() {
        engine::Application::Scope scope(app());
        return GameManager::Instance();
    }
    bool inMenu() { return app().activeScene() == scenes::kMenuSceneName; }
    bool inGame() { return app().activeScene() == scenes::kGameSceneName; }
    // Hidden objects are found too, which lets a test ask about a closed window. Once another
    // scene has replaced the menu this returns null.
    engine::GameObject* Object(const std::string& path) {
        return app().FindIncludingInactive("MenuScene/" + path);
    }
    // False has two meanings, hidden or not there at all, so a check that something is not shown
    // also passes for a path that names nothing. Pair it with a check that the same path is shown
    // at another moment.
    bool Shown(const std::string& path) {
        auto* o = Object(path);
        return o && o->activeInHierarchy();
    }
    std::string TextOf(const std::string& path) {
        auto* o = Object(path);
        auto* t = o ? o->GetComponentInChildren<engine::Text>(true) : nullptr;
        return t ? t->text : "<none>";
    }
    bool Interactable(const std::string& path) {
        auto* o = Object(path);
        auto* b = o ? o->GetComponent<engine::Button>() : nullptr;
        return b && b->interactable;
    }
    // A tap: only a shown, usable control takes it.
    bool Tap(const std::string& path) {
        // The control's handlers run inside Click() and reach for the current application's
        // managers, so the scope must be open around it. The result is the control's own answer,
        // which is how a disabled button makes a tap return false.
        engine::Application::Scope scope(app());
        auto* o = Object(path);
        if (!o) return false;
        if (auto* b = o->GetComponent<engine::Button>()) return b->Click();
        if (auto* t = o->GetComponent<engine::Toggle>()) return t->Click();
        return false;
    }
    double keepAlive() { return device->rooms().KeepAliveInBackground(); }
    template <class T>
    T* Component(const std::string& path) {
        auto* o = Object(path);
        return o ? o->GetComponent<T>() : nullptr;
    }
};

// Both prefixes end in a slash, so a child's name is simply appended. Wrap them in std::string
// first, since two character pointers cannot be added.
constexpr const char* kSetup = "GameConfigurationScreen/Window/";
constexpr const char* kScreen = "MatchPlayersCanvas/";

class MenuSceneTest : public ::testing::Test {
  public:
    // Declared before the phones and therefore destroyed after them, so the device pointers they
    // hold stay valid for as long as the phones exist.
    World world;
    std::vector<std::unique_ptr<Phone>> phones;

    // A device that signs in as a guest; `prefs` run before, as values a device kept from
    // earlier runs.
    Phone& SignIn(const std::string& name,
                  const std::function<void(engine::Settings&)>& prefs = {}) {
        // The guest variant only supplies the login step; the device, its scenes and the wait for
        // the menu are shared with the social variant through the overload with three parameters.
        return SignIn(name, prefs, [](Phone& p) {
            engine::Application::Scope scope(p.app());
            p.manager->Login();
        });
    }

    // A device that signs in through the social network as `email`, a member made on the
    // network's side, filling the network's sheet as the player would.
    Phone& SignInSocial(const std::string& name, const std::string& email) {
        // The member has to exist on the network before the sheet is filled in, and with the same
        // password that is typed below.
        world.social().SignUp(
            {}, email, "network pass", name + " Network",
            [](protocol::BackendResult<std::string> r) { ASSERT_TRUE(r) << r.error().message; });
        return SignIn(name, {}, [this, email](Phone& p) {
            {
                engine::Application::Scope scope(p.app());
                p.app()
                    .CreateObject("FacebookManager")
                    .AddComponent<account::FacebookManager>()
                    .IDLogin();
            }
            // The sheet appears some time after IDLogin(), so the world must run before it can be
            // filled. A failed ASSERT leaves only this lambda; SignIn then carries on and reports
            // that the menu never opened.
            ASSERT_TRUE(world.RunUntil(
                [&] { return p.app().Find(account::kSocialSignInSheetName) != nullptr; }, 2));
            engine::Application::Scope scope(p.app());
            auto* sheet = p.app().Find(account::kSocialSignInSheetName);
            sheet->Find("Panel/EmailFrame/Email")
                ->GetComponent<engine::InputField>()
                ->SetText(email);
            sheet->Find("Panel/PasswordFrame/Password")
                ->GetComponent<engine::InputField>()
                ->SetText("network pass");
            sheet->Find("Panel/ContinueButton")->GetComponent<engine::Button>()->Click();
        });
    }

    // Builds the device in the order a start of the program needs: stored values, resources and
    // scenes, the static game objects, the manager with its callbacks, and only then the login.
    // The loaded player record triggers the move to the menu, and the method returns after the
    // menu's first frame.
    Phone& SignIn(const std::string& name, const std::function<void(engine::Settings&)>& prefs,
                  const std::function<void(Phone&)>& login) {
        auto phone = std::make_unique<Phone>();
        Phone* p = phone.get();
        p->device = &world.AddDevice(name);
        engine::Application& app = p->app();
        {
            engine::Application::Scope scope(app);
            // Stored values go in before any object is created, so that nothing can read the
            // settings ahead of them.
            if (prefs) prefs(app.prefs());
            scenes::RegisterMenuSceneResources(app.resources());
            scenes::RegisterGameScene(app);
            scenes::RegisterMenuScene(app);
            scenes::CreateStaticGameVariables(app);
            auto& object = app.CreateObject("PlayFabManager");
            p->manager = &object.AddComponent<net::PlayFabManager>();
            // Half a second instead of a long wait for humans: tests that play a random table rely
            // on bots filling it soon. A test that wants to stay alone raises this after signing
            // in.
            p->manager->waitUntilBotsSeconds = 0.5;
            p->manager->playerDataLoaded = [p] { p->manager->loadSceneMenu(); };
            p->manager->menuOpened = [p] { ++p->menusOpened; };
            // The automatic player taps the table's die and pawns once a game is on.
            app.DontDestroyOnLoad(app.CreateObject("Player"));
            // The player object was kept across scene loads just above, because it is created
            // before the menu opens and has to act later in the game scene.
            app.Find("Player")->AddComponent<AutoPlayer>();
        }
        login(*p);
        phones.push_back(std::move(phone));
        // The active scene's name alone is not enough; the scene's root object must exist too,
        // since the lookups in Phone start from it. The check is an EXPECT because this method
        // returns a reference.
        EXPECT_TRUE(world.RunUntil(
            [p] { return p->inMenu() && p->app().FindIncludingInactive("MenuScene"); }, 10))
            << name << ": the menu never opened";
        world.Step();  // the menu's first frame: its start script runs
        return *p;
    }

    // Opens the set-up panel of table `index` (0 two players, 1 four, 2 private).
    void OpenSetup(Phone& p, int index) {
        // A failed ASSERT in this helper, as in Play(), returns from the helper and not from the
        // test, which then goes on and may report further failures caused by the first.
        const char* buttons[3] = {"MenuCanvas/TwoPlayerButton", "MenuCanvas/FourPlayerButton",
                                  "MenuCanvas/PrivateRoomButton"};
        ASSERT_TRUE(p.Tap(buttons[index]));
        world.Step();
        ASSERT_TRUE(p.Shown(std::string(kSetup) + "StartButton"));
    }

    // Starting does not promise a table: with too few coins the same tap leads to a dialog. What
    // should follow is therefore left to the caller to check.
    void Play(Phone& p) {
        ASSERT_TRUE(p.Tap(std::string(kSetup) + "StartButton"));
        world.Step();
    }
};

TEST_F(MenuSceneTest, TheStakeLadderClimbsToItsTopAndBackWithTheButtonsDisabledAtTheEnds) {
    Phone& p = SignIn("ana");
    OpenSetup(p, 0);
    EXPECT_EQ(p.TextOf(std::string(kSetup) + "Title"), "Two Players");
    const std::string bid = std::string(kSetup) + "Bid";
    EXPECT_EQ(p.TextOf(bid), "500");
    EXPECT_FALSE(p.Interactable(std::string(kSetup) + "MinusButton"));
    EXPECT_FALSE(p.Tap(std::string(kSetup) + "MinusButton"));
    // Starts at rung 1 because the panel opens on rung 0, the stake of 500. Label and payout are
    // compared at each step, since they are separate values that could drift apart.
    for (size_t rung = 1; rung < StaticStrings::bidValues.size(); ++rung) {
        ASSERT_TRUE(p.Tap(std::string(kSetup) + "PlusButton"));
        EXPECT_EQ(p.TextOf(bid), StaticStrings::bidValuesStrings[rung]);
        EXPECT_EQ(p.gm().payoutCoins, StaticStrings::bidValues[rung]);
    }
    EXPECT_EQ(p.TextOf(bid), "5M");
    EXPECT_EQ(p.gm().payoutCoins, 5000000);
    EXPECT_FALSE(p.Interactable(std::string(kSetup) + "PlusButton"));
    EXPECT_TRUE(p.Interactable(std::string(kSetup) + "MinusButton"));
    // Seven taps down from 5M end on 500, so the ladder has eight rungs; the seventh tap must
    // still be accepted, and only then is the minus button disabled.
    for (int rung = 6; rung >= 0; --rung)
        ASSERT_TRUE(p.Tap(std::string(kSetup) + "MinusButton"));
    EXPECT_EQ(p.TextOf(bid), "500");
    EXPECT_FALSE(p.Interactable(std::string(kSetup) + "MinusButton"));
}

TEST_F(MenuSceneTest, OpeningThePanelAgainResetsTheStakeTo500AndTheModeToClassic) {
    Phone& p = SignIn("ana");
    OpenSetup(p, 0);
    // Six steps up from 500 reach 2,000,000, one rung below the top. This gives the reset
    // something visible to undo.
    for (int i = 0; i < 6; ++i)
        p.Tap(std::string(kSetup) + "PlusButton");
    ASSERT_TRUE(p.Tap(std::string(kSetup) + "ToggleMaster"));
    EXPECT_EQ(p.gm().payoutCoins, 2000000);
    EXPECT_EQ(p.gm().mode, MyGameMode::Master);
    // Only one mode at a time.
    EXPECT_FALSE(p.Component<engine::Toggle>(std::string(kSetup) + "ToggleClassic")->isOn());
    ASSERT_TRUE(p.Tap(std::string(kSetup) + "CloseButton"));
    // The panel may take a moment to go, so its absence is checked half a second after the tap.
    world.RunFor(0.5);
    EXPECT_FALSE(p.Shown(std::string(kSetup) + "StartButton"));

    // A different kind of table is opened on purpose: the title and type must change while the
    // stake and mode fall back to their defaults, in the manager as well as on the screen.
    OpenSetup(p, 1);
    EXPECT_EQ(p.TextOf(std::string(kSetup) + "Title"), "Four Players");
    EXPECT_EQ(p.TextOf(std::string(kSetup) + "Bid"), "500");
    EXPECT_EQ(p.gm().payoutCoins, 500);
    EXPECT_EQ(p.gm().mode, MyGameMode::Classic);
    EXPECT_EQ(p.gm().type, MyGameType::FourPlayer);
    EXPECT_TRUE(p.Component<engine::Toggle>(std::string(kSetup) + "ToggleClassic")->isOn());
    EXPECT_FALSE(p.Component<engine::Toggle>(std::string(kSetup) + "ToggleMaster")->isOn());
    EXPECT_FALSE(p.Shown(std::string(kSetup) + "JoinByCodeButton"));
}

TEST_F(MenuSceneTest, TooFewCoinsForTheStakeShowTheDialogAndLookForNoTable) {
    Phone& p = SignIn("ana");  // a new guest has 5000 coins
    OpenSetup(p, 0);
    // Two steps up from 500 give a stake of 10,000, twice what the guest has.
    for (int i = 0; i < 2; ++i)
        p.Tap(std::string(kSetup) + "PlusButton");  // 10k
    Play(p);
    EXPECT_TRUE(
        p.app().FindIncludingInactive("DialogGUI/NotEnoughCoinsDialog")->activeInHierarchy());
    // Two seconds of running give a search that was started by mistake the time to show itself;
    // checking at once would prove little.
    world.RunFor(2);
    EXPECT_FALSE(p.device->rooms().InRoom());
    EXPECT_FALSE(p.Shown("MatchPlayersCanvas"));
}

struct RateCase {
    const char* name;
    std::optional<int> gamesPlayed, gameRated;
    bool shown;
    int storedAfter;  // "GamesPlayed" once the menu started
};

// The prompt comes at a count that is a multiple of eight, and showing it adds one to the stored
// count: 8 becomes 9 and 16 becomes 17. A player who already rated keeps 24 unchanged, and 9 is
// left as it is.
TEST_F(MenuSceneTest, TheRatePromptComesEveryEighthGameUntilThePlayerRated) {
    const RateCase cases[] = {
        {"never played", std::nullopt, std::nullopt, false, 1},
        {"eighth game", 8, std::nullopt, true, 9},
        {"ninth game", 9, std::nullopt, false, 9},
        {"sixteenth game", 16, 0, true, 17},
        {"rated already", 24, 1, false, 24},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a device of its own, because the count is examined when the menu starts
        // and must already be in the settings by then. An empty optional leaves the key unset, as
        // on a new device.
        Phone& p = SignIn("p" + std::to_string(n++), [&](engine::Settings& s) {
            if (c.gamesPlayed) s.SetInt("GamesPlayed", *c.gamesPlayed);
            if (c.gameRated) s.SetInt("GameRated", *c.gameRated);
        });
        EXPECT_EQ(p.Shown("RateWindow"), c.shown);
        // The default of 1 makes an unset key read as 1, which is the value expected of a device
        // that never played.
        EXPECT_EQ(p.app().prefs().GetInt("GamesPlayed", 1), c.storedAfter);
        if (!c.shown) continue;
        ASSERT_TRUE(p.Tap("RateWindow/Window/RateButton"));
        EXPECT_EQ(p.app().prefs().GetInt("GameRated"), 1);
        // Exactly one address is required, so a tap that opened the store page twice would fail.
        ASSERT_EQ(p.app().device().openedUrls().size(), 1u);
        EXPECT_EQ(p.app().device().openedUrls()[0], StaticStrings::StorePageAddress());
    }
}

TEST_F(MenuSceneTest, TheBackKeyAsksBeforeQuittingAndClosesAnOpenPanelFirst) {
    Phone& p = SignIn("ana");
    OpenSetup(p, 0);
    // The same key does two things depending on what is open: the first press closes the panel and
    // must not also raise the quit dialog, and the second, with nothing open, asks.
    p.app().device().onBack.Invoke();
    world.Step();
    EXPECT_FALSE(p.Shown(std::string(kSetup) + "StartButton"));
    EXPECT_FALSE(p.Shown("QuitDialog"));
    p.app().device().onBack.Invoke();
    EXPECT_TRUE(p.Shown("QuitDialog"));
    ASSERT_TRUE(p.Tap("QuitDialog/Window/QuitButton"));
    // Quitting is only a request recorded by the application, which is why the test can still look
    // at it afterwards.
    EXPECT_TRUE(p.app().quitRequested());
}

TEST_F(MenuSceneTest, TheBoardChosenIsStoredAndIsTheBoardTheTableDraws) {
    Phone& p = SignIn("ana");
    ASSERT_TRUE(p.Tap("MenuCanvas/BoardButton"));
    world.Step();
    ASSERT_TRUE(p.Tap("LudoDashBoardConfigurationScreen/Window/BoardTypes/Toggle2"));
    ASSERT_TRUE(p.Tap("LudoDashBoardConfigurationScreen/Window/DoneButton"));
    // The choice is kept in two places, the stored string "2" for later runs and the manager's
    // value for the next table. The second half of the test follows it as far as the sprite on the
    // board.
    EXPECT_EQ(p.app().prefs().GetString("boardType"), "2");
    EXPECT_EQ(p.gm().boardType, game::MyBoardType::ludoboard2);
    world.RunFor(0.5);
    EXPECT_FALSE(p.Shown("LudoDashBoardConfigurationScreen"));

    OpenSetup(p, 0);
    Play(p);
    // No other person is there, so the game begins once bots have taken the free seat.
    ASSERT_TRUE(world.RunUntil([&] { return p.inGame(); }, 15));
    world.Step();
    auto* board = p.app().Find("GameScene/Board");
    ASSERT_TRUE(board);
    auto* image = board->GetComponent<engine::Image>();
    ASSERT_TRUE(image && image->sprite);
    EXPECT_EQ(image->sprite, p.app().resources().LoadSprite("Sprites/ludoboard2"));
}

// What the screen must show right after the start button, before any room is joined. `table` is
// the index OpenSetup() takes, `keepAlive` is in seconds, and `progressBars` has one entry for
// each of the three opponents' seats.
struct ScreenCase {
    const char* name;
    int table;
    int requiredPlayers;
    bool codePanel, invites, backButton;
    double keepAlive;
    std::vector<bool> progressBars;
};

TEST_F(MenuSceneTest, TheMatchmakingScreenFitsEachKindOfTable) {
    // Two players need one opponent, so only the first seat shows progress. The private room
    // differs most: it shows a code and invite buttons, hides the back button, and keeps its
    // connection for 300 seconds in the background instead of 0.2.
    const ScreenCase cases[] = {
        {"two players", 0, 2, false, false, true, 0.2, {true, false, false}},
        {"four players", 1, 4, false, false, true, 0.2, {true, true, true}},
        {"private room created", 2, 4, true, true, false, 300, {true, true, true}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Phone& p = SignIn("p" + std::to_string(n++));
        OpenSetup(p, c.table);
        Play(p);
        EXPECT_TRUE(p.Shown("MatchPlayersCanvas"));
        EXPECT_EQ(p.gm().requiredPlayers, c.requiredPlayers);
        EXPECT_NEAR(p.keepAlive(), c.keepAlive, 1e-6);
        EXPECT_EQ(p.Shown(std::string(kScreen) + "RoomID"), c.codePanel);
        if (c.codePanel) {
            // The room's code is not known until the room has been entered, so the placeholder
            // must stand here and the real code is compared after the wait below.
            EXPECT_EQ(p.TextOf(std::string(kScreen) + "RoomID/Code"), "Fetching...");
        }
        EXPECT_EQ(p.Shown(std::string(kScreen) + "BackButton"), c.backButton);
        for (int s = 0; s < 3; ++s) {
            const std::string seat = std::string(kScreen) + "Seat" + std::to_string(s) + "/";
            EXPECT_EQ(p.Shown(seat + "ProgressBar"), c.progressBars[size_t(s)]) << s;
            EXPECT_EQ(p.Shown(seat + "InviteButton"), c.invites) << s;
        }
        ASSERT_TRUE(world.RunUntil([&] { return p.device->rooms().InRoom(); }, 5));
        world.Step();
        if (c.codePanel) {
            EXPECT_EQ(p.TextOf(std::string(kScreen) + "RoomID/Code"), p.gm().privateRoomID);
            EXPECT_EQ(p.gm().privateRoomID.size(), 4u);
            EXPECT_TRUE(p.Shown(std::string(kScreen) + "CancelButton"));
            // Sharing puts the text on the clipboard and raises a note. The text must hold the
            // store page's address besides the code.
            ASSERT_TRUE(p.Tap(std::string(kScreen) + "RoomID/ShareButton"));
            EXPECT_EQ(p.app().device().clipboard(),
                      net::ControlAvatars::ShareText(p.gm().privateRoomID));
            EXPECT_NE(p.app().device().clipboard().find(StaticStrings::StorePageAddress()),
                      std::string::npos);
            EXPECT_TRUE(p.Shown("Note"));
        }
        // Leave the table before the next case's device looks for one.
        engine::Application::Scope scope(p.app());
        // All the cases share one world, so a table left open could take in the next case's player
        // and upset what that case expects.
        p.device->rooms().LeaveRoom(false);
        world.RunFor(1);
    }
}

// The creator and a friend who types the code: the friend's screen shows no code, the
// creator's start button works from two members, a friend who leaves frees the seat again.
TEST_F(MenuSceneTest, APrivateRoomJoinedByCodeStartsFromTheCreatorsButton) {
    Phone& host = SignIn("host");
    Phone& guest = SignIn("guest");
    OpenSetup(host, 2);
    Play(host);
    ASSERT_TRUE(world.RunUntil([&] { return host.device->rooms().InRoom(); }, 5));
    const std::string code = host.gm().privateRoomID;
    // The creator alone cannot start: the button is disabled and the arrow pointing to it is
    // hidden until a second member arrives.
    EXPECT_FALSE(host.Interactable(std::string(kScreen) + "StartButtonPrivate"));
    EXPECT_FALSE(host.Shown(std::string(kScreen) + "StartArrow"));

    OpenSetup(guest, 2);
    ASSERT_TRUE(guest.Shown(std::string(kSetup) + "JoinByCodeButton"));
    ASSERT_TRUE(guest.Tap(std::string(kSetup) + "JoinByCodeButton"));
    world.Step();
    auto* field = guest.Component<engine::InputField>("EnterPrivateCodeDialog/Window/InputField");
    ASSERT_TRUE(field);
    const std::string join = "EnterPrivateCodeDialog/Window/JoinButton";
    // A join button that takes no tap looks so, from the start.
    auto looksUsable = [&] {
        return guest.Component<engine::Image>(join)->color == engine::Color::White();
    };
    EXPECT_FALSE(guest.Interactable(join));
    EXPECT_FALSE(looksUsable());
    struct Typed {
        std::string text;
        bool joinable;
    };
    // One and three characters are refused, four and five accepted, so the button judges the
    // length and not whether the room exists. The correct code comes last because the field keeps
    // it for the tap that follows.
    for (const Typed& t : {Typed{"0", false}, Typed{code.substr(0, 3), false},
                           Typed{code + "9", true}, Typed{code, true}}) {
        engine::Application::Scope scope(guest.app());
        field->SetText(t.text);
        EXPECT_EQ(guest.Interactable(join), t.joinable) << t.text;
        EXPECT_EQ(looksUsable(), t.joinable) << t.text;
        EXPECT_EQ(guest.Shown("EnterPrivateCodeDialog/Window/ConfirmationText"), !t.joinable)
            << t.text;
    }
    ASSERT_TRUE(guest.Tap(join));
    ASSERT_TRUE(world.RunUntil([&] { return guest.device->rooms().InRoom(); }, 5));
    // Entering the room comes before the seats are filled on both screens; this second lets the
    // avatars, the arrival sound and the start button settle.
    world.RunFor(1);
    EXPECT_TRUE(guest.Shown("MatchPlayersCanvas"));
    EXPECT_FALSE(guest.Shown(std::string(kScreen) + "RoomID"));
    EXPECT_FALSE(guest.Shown(std::string(kScreen) + "Seat1/InviteButton"));
    // A friend who joined by code gets the short keep-alive of the random tables, not the 300
    // seconds that the room's creator has.
    EXPECT_NEAR(guest.keepAlive(), 0.2, 1e-6);
    EXPECT_TRUE(guest.Shown(std::string(kScreen) + "Seat0/Avatar"));  // the host
    // The friend cannot start the creator's table: no dead button, a line saying who starts.
    EXPECT_FALSE(guest.Shown(std::string(kScreen) + "StartButtonPrivate"));
    EXPECT_TRUE(guest.Shown(std::string(kScreen) + "WaitingForHost"));
    EXPECT_FALSE(guest.TextOf(std::string(kScreen) + "WaitingForHost").empty());
    EXPECT_FALSE(host.Shown(std::string(kScreen) + "WaitingForHost"));

    EXPECT_TRUE(host.Shown(std::string(kScreen) + "Seat0/Avatar"));
    EXPECT_FALSE(host.Shown(std::string(kScreen) + "Seat0/InviteButton"));
    // Counts how often a clip was played on one device, so that the test can demand exactly one
    // sound for an arrival and one for a departure.
    auto played = [](Phone& p, const std::string& clip) {
        int n = 0;
        for (const auto& s : p.app().device().sounds())
            n += s.clip == clip;
        return n;
    };
    EXPECT_EQ(played(host, "Sounds/turn"), 1) << "the arrival's sound";
    EXPECT_TRUE(host.Interactable(std::string(kScreen) + "StartButtonPrivate"));
    EXPECT_TRUE(host.Shown(std::string(kScreen) + "StartArrow"));

    // The friend goes and comes back: the seat's frame goes, its invite button returns.
    ASSERT_TRUE(guest.Tap(std::string(kScreen) + "CancelButton"));
    // The creator learns of the departure through the room, some time after the friend's tap, so
    // the test waits for the seat to empty before it checks the rest.
    ASSERT_TRUE(
        world.RunUntil([&] { return !host.Shown(std::string(kScreen) + "Seat0/Avatar"); }, 5));
    EXPECT_TRUE(host.Shown(std::string(kScreen) + "Seat0/InviteButton"));
    EXPECT_FALSE(host.Interactable(std::string(kScreen) + "StartButtonPrivate"));
    EXPECT_EQ(played(host, "Sounds/leave"), 1) << "the departure's sound";
    world.RunFor(1);
    EXPECT_TRUE(guest.inMenu());

    OpenSetup(guest, 2);
    ASSERT_TRUE(guest.Tap(std::string(kSetup) + "JoinByCodeButton"));
    world.Step();
    {
        engine::Application::Scope scope(guest.app());
        guest.Component<engine::InputField>("EnterPrivateCodeDialog/Window/InputField")
            ->SetText(code);
    }
    ASSERT_TRUE(guest.Tap(join));
    // The creator's start button becoming usable again is the sign that the friend's return has
    // reached the creator's side.
    ASSERT_TRUE(world.RunUntil(
        [&] { return host.Interactable(std::string(kScreen) + "StartButtonPrivate"); }, 5));
    // Both balances are read before the start, so the differences taken at the end include the
    // stake as well as the prize.
    const int hostBefore = host.gm().myPlayerData.GetCoins();
    const int guestBefore = guest.gm().myPlayerData.GetCoins();
    ASSERT_TRUE(host.Tap(std::string(kScreen) + "StartButtonPrivate"));
    ASSERT_TRUE(world.RunUntil([&] { return host.inGame() && guest.inGame(); }, 10));
    EXPECT_EQ(host.gm().type, MyGameType::Private);
    // The room still asks for four players. The creator's tap is what starts it with two, and the
    // number is not lowered to fit.
    EXPECT_EQ(host.gm().requiredPlayers, 4);  // started by the button with two

    // Two humans play it to its end: each paid 500, the winner takes both stakes.
    auto finished = [](Phone& p) {
        // The table's controller is missing until the game scene has built it, so its absence
        // simply counts as not finished.
        auto* t = p.gm().gameGUIController.get();
        return t && t->FinishWindowActive;
    };
    ASSERT_TRUE(world.RunUntil([&] { return finished(host) && finished(guest); }, 4000));
    world.RunFor(1);
    const int hostWon = host.gm().myPlayerData.GetCoins() - hostBefore;
    const int guestWon = guest.gm().myPlayerData.GetCoins() - guestBefore;
    // Each pays 500 and the winner receives 1000, which leaves +500 on one side and -500 on the
    // other. Either may win, but the two results must mirror each other.
    EXPECT_TRUE((hostWon == 500 && guestWon == -500) || (hostWon == -500 && guestWon == 500))
        << hostWon << " " << guestWon;
    EXPECT_EQ(world.faultCount(), 0u);
}

// Opponents who signed in through the social network show their network pictures on the
// matchmaking screen's seats and at the table; one whose picture does not come (an address off
// the network) shows the first built-in avatar.
TEST_F(MenuSceneTest, OpponentsSocialPicturesStandOnTheSeatsAndAtTheTable) {
    Phone& host = SignInSocial("ann", "ann@example.org");
    Phone& guest = SignInSocial("bob", "bob@example.org");
    Phone& other = SignIn("cy");
    // These are preconditions of the whole test: both pictures must have arrived, and their
    // addresses must differ, or a seat showing the wrong player's picture would pass unnoticed.
    ASSERT_TRUE(host.gm().facebookAvatar && guest.gm().facebookAvatar);
    ASSERT_NE(host.gm().avatarMyUrl, guest.gm().avatarMyUrl);
    bool written = false;
    {
        engine::Application::Scope scope(other.app());
        // The third player claims a network picture through the record, at an address outside the
        // network. The permission is public because the other devices have to read these values.
        other.device->backend().UpdateUserData(
            {{"AvatarIndex", "fb"}, {"PlayerAvatarUrl", "https://elsewhere.example/cy.png"}},
            services::UserDataPermission::Public, [&] { written = true; },
            [](const services::BackendError& e) { FAIL() << e.code; });
    }
    ASSERT_TRUE(world.RunUntil([&] { return written; }, 2));

    // Bob follows Ann: her row in his friends window carries her network picture.
    bool added = false;
    {
        engine::Application::Scope scope(guest.app());
        guest.device->backend().AddFriend(
            host.manager->PlayFabId, [&] { added = true; },
            [](const services::BackendError& e) { FAIL() << e.code; });
    }
    ASSERT_TRUE(world.RunUntil([&] { return added; }, 2));
    ASSERT_TRUE(guest.Tap("MenuCanvas/FriendsButton"));
    const std::string rowPicture =
        "FacebookFriendsMenu/FriendsMenu/Panel/ListView/List/PlayFabFriend/Avatar/FriendAvatar";
    // Gives null while the row has not been built or has no picture yet, so it can be polled from
    // the first moment after the tap.
    auto rowSprite = [&] {
        auto* image = guest.Component<engine::Image>(rowPicture);
        return image ? image->sprite : nullptr;
    };
    ASSERT_TRUE(world.RunUntil(
        [&] { return rowSprite() && rowSprite()->name == host.gm().avatarMyUrl; }, 3))
        << (rowSprite() ? rowSprite()->name : "no row");
    // A sprite with the right name is not enough: its downloaded file must exist as well, since
    // drawing needs the pixels.
    EXPECT_TRUE(std::filesystem::exists(rowSprite()->file));
    ASSERT_TRUE(guest.Tap("FacebookFriendsMenu/FriendsMenu/Panel/CloseButton"));

    OpenSetup(host, 2);
    Play(host);
    ASSERT_TRUE(world.RunUntil([&] { return host.gm().privateRoomID.size() == 4; }, 5));
    // The two join one after the other, each waiting until it is in the room, so that on the
    // creator's screen Bob takes seat 0 and the third player seat 1. The checks below depend on
    // that order.
    for (Phone* p : {&guest, &other}) {
        OpenSetup(*p, 2);
        ASSERT_TRUE(p->Tap(std::string(kSetup) + "JoinByCodeButton"));
        world.Step();
        {
            engine::Application::Scope scope(p->app());
            p->Component<engine::InputField>("EnterPrivateCodeDialog/Window/InputField")
                ->SetText(host.gm().privateRoomID);
        }
        ASSERT_TRUE(p->Tap("EnterPrivateCodeDialog/Window/JoinButton"));
        ASSERT_TRUE(world.RunUntil([&] { return p->device->rooms().InRoom(); }, 5));
    }
    auto seat = [](int i) { return std::string(kScreen) + "Seat" + std::to_string(i) + "/Avatar"; };
    ASSERT_TRUE(world.RunUntil([&] { return host.Shown(seat(0)) && host.Shown(seat(1)); }, 5));
    ASSERT_TRUE(world.RunUntil([&] { return guest.Shown(seat(0)); }, 5));
    auto picture = [&](Phone& p, int i) {
        auto* image = p.Component<engine::Image>(seat(i) + "/Image");
        return image ? image->sprite : nullptr;
    };
    // Bob sees Ann's picture and Ann sees Bob's, downloaded and kept for drawing.
    for (auto [viewer, owner] : {std::pair{&guest, &host}, std::pair{&host, &guest}}) {
        SCOPED_TRACE(viewer->device->name());
        // Seat 0 is right for both viewers: Ann sees Bob there because he came first, and Bob sees
        // Ann there because she was in the room before him.
        const auto shown = picture(*viewer, 0);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->name, owner->gm().avatarMyUrl);
        EXPECT_EQ(shown->width, owner->gm().facebookAvatar->width);
        EXPECT_TRUE(std::filesystem::exists(shown->file));
        // The manager must hold the very sprite the seat shows, since its list of opponents'
        // avatars is also kept for the game.
        EXPECT_EQ(viewer->gm().opponentsAvatars[0], shown);
    }
    // The picture that could not be fetched is replaced by the built-in avatar with index 0.
    EXPECT_EQ(picture(host, 1), host.manager->avatarSprites.at(0));

    // As the window draws it: Bob's picture on Ann's first seat, avatar 0 on the guest's; the
    // menu's advert closed first, as the player would.
    if (host.app().Find("AdOverlay")) {
        // The close button can appear later than the advert itself, so it is waited for. The
        // advert has to go before the screenshot, or it would cover the seats.
        ASSERT_TRUE(world.RunUntil([&] { return host.app().Find("AdOverlay/Close"); }, 10));
        engine::Application::Scope scope(host.app());
        host.app().Find("AdOverlay/Close")->GetComponent<engine::Button>()->Click();
        world.Step();
    }
    {
        // The window lives only in this block and is gone before the game starts.
        sdl::WindowOptions o;
        o.width = 360;
        o.height = 640;
        sdl::Window window(host.app(), o);
        window.Render();
        // Setting the variable chooses the folder and also keeps the picture; when it is unset,
        // the file goes to the temporary folder and is removed at the end. An empty value uses the
        // temporary folder too, but the file stays.
        const char* env = std::getenv("TUMBORA_SHOTS_FRIENDS");
        const auto file =
            (env && *env ? std::filesystem::path(env) : std::filesystem::temp_directory_path()) /
            "menu-seats-social-pictures.png";
        window.SaveScreenshot(file);
        const sdl::testing::Picture shot(file);
        auto centre = [&](int i) {
            // Positions on the canvas are measured from its centre with y upwards, while the
            // picture's pixels run from the top left downwards. The point (0, 0) therefore lands
            // on pixel (360, 640), and a point 100 higher on (360, 540).
            const auto* o = host.Object(seat(i) + "/Image");
            const engine::Vec2 at = o->WorldPosition();
            return shot.At(int(at.x + 360), int(640 - at.y));
        };
        // Compares the colours in the middle of both avatars. Equal colours would mean that the
        // right sprite is set on the seat but is not what gets drawn.
        EXPECT_FALSE(sdl::testing::Near(centre(0), centre(1), 8))
            << "the social picture is drawn as the built-in avatar: "
            << sdl::testing::Describe(centre(0));
        if (!env) std::filesystem::remove(file);
    }

    ASSERT_TRUE(host.Tap(std::string(kScreen) + "StartButtonPrivate"));
    ASSERT_TRUE(world.RunUntil(
        [&] {
            // The scene's name changes before the seats need be filled, so both devices must also
            // list three players before their pictures are compared.
            return host.inGame() && guest.inGame() && host.gm().playerObjects.size() == 3 &&
                   guest.gm().playerObjects.size() == 3;
        },
        10));
    // The table's seats carry the same pictures.
    for (auto [viewer, owner] : {std::pair{&guest, &host}, std::pair{&host, &guest}}) {
        bool seated = false;
        // The seat is found by the player's account id, so the test assumes nothing about the
        // order of seats at the table. `seated` catches the case where no seat matches and the
        // loop would otherwise check nothing.
        for (const auto& seatObject : viewer->gm().playerObjects)
            if (seatObject && seatObject->id == owner->manager->PlayFabId) {
                seated = true;
                ASSERT_TRUE(seatObject->avatar);
                EXPECT_EQ(seatObject->avatar->name, owner->gm().avatarMyUrl);
            }
        EXPECT_TRUE(seated) << viewer->device->name() << " has no seat of "
                            << owner->device->name();
    }
    EXPECT_EQ(world.faultCount(), 0u);
}

TEST_F(MenuSceneTest, AWrongCodeShowsTheFailedDialog) {
    Phone& p = SignIn("ana");
    OpenSetup(p, 2);
    ASSERT_TRUE(p.Tap(std::string(kSetup) + "JoinByCodeButton"));
    world.Step();
    {
        engine::Application::Scope scope(p.app());
        p.Component<engine::InputField>("EnterPrivateCodeDialog/Window/InputField")
            ->SetText("12345");  // five characters name no room
    }
    // Five characters are enough for the button to accept the tap, so the failure has to come from
    // the search for the room and not from the dialog.
    ASSERT_TRUE(p.Tap("EnterPrivateCodeDialog/Window/JoinButton"));
    ASSERT_TRUE(world.RunUntil([&] { return p.Shown("FailedToFindRoom"); }, 12));
    EXPECT_FALSE(p.device->rooms().InRoom());
    EXPECT_FALSE(p.Shown("MatchPlayersCanvas"));
}

TEST_F(MenuSceneTest, AFriendChallengedFromTheMenuGetsStakeAndCodeThreeSecondsAfterTheRoom) {
    Phone& bea = SignIn("bea");
    Phone& p = SignIn("ana");
    // The invitation is observed on the friend's device, through the listener on her own dialog.
    // This shows that the message really travelled between the two.
    auto* invitation = bea.gm().invitationDialog
                           ? bea.gm().invitationDialog->GetComponent<account::PhotonChatListener>()
                           : nullptr;
    ASSERT_TRUE(invitation);
    OpenSetup(p, 2);
    // Set after the panel is open and before the start, which is when the menu of a player who
    // tapped "challenge" would hold it. The start then makes a private room for that friend.
    p.gm().challengedFriendIDForMainMenuGame = bea.manager->PlayFabId;
    const double started = world.Now();
    Play(p);
    ASSERT_TRUE(world.RunUntil([&] { return p.device->rooms().InRoom(); }, 2));
    // Waits for what is left of 2.8 seconds since the start, however long the room took: if it was
    // entered after 0.5 seconds, 2.3 remain. The invitation must not have come by then, and the
    // next wait allows one second more.
    world.RunUntil([&] { return invitation->DialogShown(); }, 2.8 - (world.Now() - started));
    EXPECT_FALSE(invitation->DialogShown()) << "sent before the 3 s";
    ASSERT_TRUE(world.RunUntil([&] { return invitation->DialogShown(); }, 1));
    EXPECT_NEAR(world.Now() - started, 3.0, 0.2);
    EXPECT_EQ(invitation->roomName, p.gm().privateRoomID);
    EXPECT_EQ(invitation->payoutCoinsText->GetComponent<engine::Text>()->text, "500");
    EXPECT_EQ(p.gm().invitationID, bea.manager->PlayFabId);
    // The stored id is used up by the invitation, so a later private room does not challenge the
    // same friend again.
    EXPECT_TRUE(p.gm().challengedFriendIDForMainMenuGame.empty());
}

// Ten whole games one after another in one process, two-seat and four-seat tables with bots to
// their finish, the finish window's way back, the coins shown equal to the record, no object left.
TEST_F(MenuSceneTest, TenGamesInARowEndBackInTheMenuWithTheCoinsOfTheRecord) {
    Phone& p = SignIn("ana");
    // The baseline is taken after the first game and not before it, so objects that the first game
    // creates to stay are part of it. From then on the count must not change.
    size_t objectsInMenu = 0;
    int ratePrompts = 0;
    constexpr int kGames = 10;
    for (int game = 1; game <= kGames; ++game) {
        SCOPED_TRACE("game " + std::to_string(game));
        const int before = p.gm().myPlayerData.GetCoins();
        // Odd games are played at the table for two and even ones at the table for four. Even ten
        // losses in a row can be paid: the guest's 5000 coins leave 500 before the tenth game.
        OpenSetup(p, game % 2 ? 0 : 1);
        Play(p);
        ASSERT_TRUE(world.RunUntil([&] { return p.inGame(); }, 20));
        auto finished = [&] {
            auto* t = p.gm().gameGUIController.get();
            return t && t->FinishWindowActive;
        };
        // A four-seat table of three bots takes most of an hour of play.
        ASSERT_TRUE(world.RunUntil(finished, 20000)) << "the game never finished";
        world.RunFor(1);
        // Sharing is tried once only; the other games would repeat it without adding anything.
        if (game == 1) {
            // The finish window's share: without a share sheet the text goes to the clipboard,
            // and the window says so.
            auto* share = p.app().Find("GameScene/GameFinishWindow/Window/ShareButton");
            ASSERT_TRUE(share);
            {
                engine::Application::Scope scope(p.app());
                ASSERT_TRUE(share->GetComponent<engine::Button>()->Click());
            }
            EXPECT_EQ(p.app().device().screenshotRequests(), 1);
            EXPECT_EQ(p.app().device().clipboard(),
                      StaticStrings::ShareScreenShotText + " " + StaticStrings::StorePageAddress());
            auto* note = p.app().Find("GameScene/GameFinishWindow/Window/ShareNote");
            ASSERT_TRUE(note && note->activeInHierarchy());
            EXPECT_EQ(note->GetComponent<engine::Text>()->text, "Result copied to the clipboard");
        }
        auto* leave = p.app().Find("GameScene/GameFinishWindow/Window/LeaveButton");
        ASSERT_TRUE(leave);
        {
            engine::Application::Scope scope(p.app());
            ASSERT_TRUE(leave->GetComponent<engine::Button>()->Click());
        }
        ASSERT_TRUE(world.RunUntil([&] { return p.inMenu(); }, 5));
        world.RunFor(1);
        // Ownership of the room must be cleared on both managers, or the next game would begin
        // with the marks of the last.
        EXPECT_FALSE(p.manager->roomOwner);
        EXPECT_FALSE(p.gm().roomOwner);
        const int coins = p.gm().myPlayerData.GetCoins();
        // Stake 500: two seats pay the winner 1000; four pay 1500 and 500.
        const std::set<int> results =
            game % 2 ? std::set<int>{500, -500} : std::set<int>{1000, 0, -500};
        // At the table for four the winner nets 1500 - 500 = 1000, the second gets the stake back
        // for 0, and the others lose 500. Any other difference means that a stake or prize was
        // booked twice or not at all.
        EXPECT_EQ(results.count(coins - before), 1u) << coins - before;
        EXPECT_EQ(p.TextOf("MenuCanvas/TopBar/Coins"), std::to_string(coins));
        // Every game counts; the rate prompt, shown at a multiple of eight, counts one more.
        if (p.Shown("RateWindow")) {
            ++ratePrompts;
            // The stored count starts at 1 and grows by one a game, so it first reaches 8 after
            // game 7, where 7 + 1 is a multiple of eight.
            EXPECT_EQ((game + 1) % 8, 0) << "shown after game " << game;
            ASSERT_TRUE(p.Tap("RateWindow/Window/LaterButton"));
            world.RunFor(0.5);
        }
        // After game 7 the count is 1 + 7 + 1 = 9, the last 1 being the prompt's own. Without
        // `ratePrompts` this check would fail from that game on.
        EXPECT_EQ(p.app().prefs().GetInt("GamesPlayed", 1), 1 + game + ratePrompts);
        // The same menu each time: nothing of earlier games is left behind.
        size_t objects = 0;
        // Walks the whole tree below an object, the object included. It is a std::function because
        // a lambda held in `auto` cannot name itself in its own body.
        std::function<void(engine::GameObject&)> count = [&](engine::GameObject& o) {
            ++objects;
            for (size_t i = 0; i < o.childCount(); ++i)
                count(o.child(i));
        };
        for (size_t r = 0; r < p.app().rootCount(); ++r)
            count(p.app().root(r));
        if (game == 1) objectsInMenu = objects;
        EXPECT_EQ(objects, objectsInMenu);
    }
    EXPECT_EQ(world.faultCount(), 0u);
}

}  // namespace
}  // namespace tumbora::sim::testing

namespace tumbora::sim::testing {
namespace {

// The back button of a random table: three seconds later, still alone, the player leaves.
TEST_F(MenuSceneTest, CancellingARandomTableLeavesItThreeSecondsLaterWhenNobodyCame) {
    Phone& p = SignIn("ana");
    // Changed after signing in but before the table is opened; with the fixture's half second a
    // bot would come long before the three seconds are over.
    p.manager->waitUntilBotsSeconds = 600;  // no bots while the test looks
    OpenSetup(p, 0);
    Play(p);
    ASSERT_TRUE(world.RunUntil([&] { return p.device->rooms().InRoom(); }, 5));
    ASSERT_TRUE(p.Tap(std::string(kScreen) + "BackButton"));
    const double tapped = world.Now();
    // The button goes at once, so a second tap cannot start another countdown, while the player
    // stays in the room until the first one ends.
    EXPECT_FALSE(p.Shown(std::string(kScreen) + "BackButton"));
    // The condition is never true, so this simply lets 2.8 seconds pass, just short of the moment
    // of leaving.
    world.RunUntil([] { return false; }, 2.8);
    EXPECT_TRUE(p.device->rooms().InRoom()) << "left before the 3 s";
    EXPECT_TRUE(p.Shown("MatchPlayersCanvas"));
    ASSERT_TRUE(world.RunUntil([&] { return !p.device->rooms().InRoom(); }, 1));
    EXPECT_NEAR(world.Now() - tapped, 3.0, 0.1);
    EXPECT_FALSE(p.Shown("MatchPlayersCanvas"));
    // Leaving also brings the keep-alive back from the table's 0.2 seconds to 300.
    EXPECT_NEAR(p.keepAlive(), 300, 1e-6);
    world.RunFor(1);
    EXPECT_TRUE(p.inMenu());
    EXPECT_FALSE(p.manager->roomOwner);
}

// Each of the menu's buttons for a window of another component opens that window.
TEST_F(MenuSceneTest, TheMenusButtonsOpenTheWindowsOfTheShopWheelSettingsProfileAndFriends) {
    Phone& p = SignIn("A");
    const struct {
        const char* button;
        const char* window;
    } cases[] = {
        {"MenuCanvas/TopBar/ShopButton", "ShopWindow"},
        {"MenuCanvas/TopBar/SettingsButton", "SettingsWindow"},
        {"MenuCanvas/TopBar/PlayerAvatar", "ProfileWindow"},
        {"MenuCanvas/WheelButton", "FortuneWheelWindow"},
        {"MenuCanvas/FriendsButton", "FriendsMenu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // Searched by name across the whole application, whereas the buttons are found below the
        // menu scene.
        auto* window = p.app().FindIncludingInactive(c.window);
        ASSERT_NE(window, nullptr) << "the menu scene builds " << c.window;
        EXPECT_FALSE(window->activeInHierarchy()) << "hidden until its button is tapped";
        ASSERT_TRUE(p.Tap(c.button));
        // Allows up to three seconds, so a window that opens only after some work, and not within
        // the tap itself, passes as well.
        EXPECT_TRUE(world.RunUntil([&] { return window->activeInHierarchy(); }, 3));
        engine::Application::Scope scope(p.app());
        // Hidden directly instead of through its own close button, so each case begins without the
        // previous window and does not depend on how that window closes.
        window->SetActive(false);
    }
    EXPECT_EQ(world.faultCount(), 0u);
}

}  // namespace
}  // namespace tumbora::sim::testing

namespace tumbora::sim::testing {
namespace {

// A link that drops in the menu, and one that drops at a table, each return to the login scene
// with the connection-lost dialog; the stored login signs in again to the same account and the
// menu opens once more.
TEST_F(MenuSceneTest, ADroppedLinkInTheMenuOrAtTheTableReturnsToTheLoginSceneAndSignsInAgain) {
    Phone& p = SignIn("drop");
    {
        // SignIn() does not register the login scene, because no other test goes back to it. It
        // must be known before the link drops.
        engine::Application::Scope scope(p.app());
        scenes::RegisterLoginSplashScene(p.app());
    }
    const std::string id = p.manager->PlayFabId;
    // Asks the game manager for its present PlayFab manager on each call and does not use the
    // pointer kept in Phone, since the way through the login scene may put another one in its
    // place. Without a manager the id is empty and matches no account.
    auto idNow = [&] {
        auto* m = p.gm().playfabManager.get();
        return m ? m->PlayFabId : std::string();
    };
    // Both parts matter: the login scene must be the active one, and the dialog must be visible in
    // it, not merely built.
    auto lostDialog = [&] {
        auto* o = p.app().FindIncludingInactive("ConnectionLostDialog/Canvas");
        return p.app().activeScene() == scenes::kLoginSceneName && o && o->activeInHierarchy();
    };
    for (const bool atTable : {false, true}) {
        SCOPED_TRACE(atTable ? "at the table" : "in the menu");
        if (atTable) {
            // Set again on the manager of the present session, because the value SignIn() gave was
            // set on the manager of the first one.
            p.gm().playfabManager->waitUntilBotsSeconds = 0.5;
            OpenSetup(p, 0);
            Play(p);
            ASSERT_TRUE(world.RunUntil([&] { return p.inGame(); }, 20));
            world.RunFor(2);
        }
        world.CutOff(*p.device);
        ASSERT_TRUE(world.RunUntil(lostDialog, 30));
        // The link returns only after the dialog was seen; restoring it earlier could hide the
        // loss from the player and from the test.
        world.Restore(*p.device);
        ASSERT_TRUE(world.RunUntil(
            [&] { return p.inMenu() && p.app().FindIncludingInactive("MenuScene"); }, 30));
        // The same id proves that the stored login was used. A fresh guest account would also open
        // the menu, but under another id.
        EXPECT_EQ(idNow(), id);
    }
    // One ended session for each of the two drops: a loss that is reported twice would raise the
    // number.
    EXPECT_EQ(p.app().Singleton<net::SessionEndNotice>().sessionsEnded, 2);
    EXPECT_EQ(world.faultCount(), 0u);
}

}  // namespace
}  // namespace tumbora::sim::testing
