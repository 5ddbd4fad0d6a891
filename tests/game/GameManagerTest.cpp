// The session state: one instance per device that lives across scene loads, what a reset clears
// and what it keeps, and references that die with their objects.
#include "game/GameManager.hpp"

#include <gtest/gtest.h>

#include "DeviceFixture.hpp"

namespace tumbora::game {
namespace {

class GameManagerTest : public testing::DeviceFixture {};

TEST_F(GameManagerTest, TheInstanceOutlivesSceneLoadsWhileSceneReferencesGoStale) {
    app.RegisterScene("MenuScene",
                      [](engine::Application& a) { a.CreateObject("NotEnoughCoins"); });
    app.RegisterScene("GameScene", [](engine::Application& a) { a.CreateObject("Board"); });
    app.LoadScene("MenuScene");
    // The frame carries out the scene load, so the menu's objects are looked up only after it.
    Step();
    GameManager& gm = GameManager::Instance();
    gm.payoutCoins = 50000;
    gm.dialog = app.Find("NotEnoughCoins");
    auto& persistent = app.CreateObject("ReconnectWindow");
    // This window is the counterpart to the dialog. Both are held by the session, but only this
    // one is kept across loads, so the checks below tell a dead object from a reference dropped by
    // the load itself.
    app.DontDestroyOnLoad(persistent);
    gm.reconnectingWindow = &persistent;
    ASSERT_TRUE(gm.dialog);

    app.LoadScene("GameScene");
    Step();
    // Compares addresses: the load must leave the very same instance, not a new one with equal
    // values.
    EXPECT_EQ(&GameManager::Instance(), &gm);
    EXPECT_EQ(GameManager::Instance().payoutCoins, 50000);
    EXPECT_FALSE(gm.dialog);  // the menu's object went with the menu
    EXPECT_EQ(gm.reconnectingWindow.get(), &persistent);
}

// A plain test without the fixture, because the fixture makes its own device current for the whole
// body and this one needs two devices taking turns.
TEST(GameManagerDevicesTest, EachDeviceHasItsOwnInstance) {
    std::ostringstream logA, logB;
    engine::VirtualClock clock;
    engine::Application a(testing::DeviceFixture::Options(clock, logA, "a"));
    engine::Application b(testing::DeviceFixture::Options(clock, logB, "b"));
    // Writes its stake once and then only reads. With one shared instance, a would set 2000, b
    // would overwrite it with 250000 in the same round, and a would read 250000 in the next, so
    // ca.seen would not stay 2000.
    struct Chooser : engine::Component {
        int stake = 0;
        int seen = -1;
        void Update() override {
            // The starting value -1 marks the first update; after it, seen holds a stake and the
            // write is skipped.
            if (seen < 0) GameManager::Instance().payoutCoins = stake;
            seen = GameManager::Instance().payoutCoins;
        }
    };
    auto& ca = a.CreateObject("menu").AddComponent<Chooser>();
    auto& cb = b.CreateObject("menu").AddComponent<Chooser>();
    ca.stake = 2000;
    cb.stake = 250000;
    for (int i = 0; i < 3; ++i) {
        clock.Advance(0.1);
        a.Frame();
        b.Frame();
    }
    EXPECT_EQ(ca.seen, 2000);
    EXPECT_EQ(cb.seen, 250000);
    GameManager* fromA;
    {
        // Instance() answers for the current device, so the first pointer is taken in a scope that
        // closes before b's opens.
        engine::Application::Scope in(a);
        fromA = &GameManager::Instance();
    }
    engine::Application::Scope in(b);
    EXPECT_NE(&GameManager::Instance(), fromA);
}

// Fills the fields with values that a cleared field would not have, so both a missed clear and an
// unwanted one show up in the checks after the reset.
TEST_F(GameManagerTest, ResetClearsTheRoomAndKeepsTheChoiceSeatsScriptTurnFlagsAndSocialState) {
    GameManager& gm = GameManager::Instance();
    app.resources().RegisterSprite("Sprites/avatar1", 64, 64);
    const auto picture = app.resources().LoadSprite("Sprites/avatar1");
    gm.type = MyGameType::FourPlayer;
    gm.mode = MyGameMode::Master;
    gm.payoutCoins = 2000000;
    gm.requiredPlayers = 2;
    gm.opponentsIDs = {"A1", "_BOT1", "C3"};
    gm.opponentsNames = {"Ann", "Bo", "Cy"};
    gm.opponentsAvatars = {picture, picture, picture};
    gm.currentPlayersCount = 4;
    gm.readyPlayersCount = 3;
    gm.gameSceneStarted = true;
    gm.opponentDisconnected = true;
    gm.isVideoLoaded = true;
    gm.isGameLoaded = true;
    auto seat = std::make_shared<PlayerObject>("Bo", "_BOT1", picture);
    gm.playerObjects = {seat};
    gm.currentPlayer = seat;
    gm.botDiceValues = {6, 2};
    gm.botDelays = {2.1f};
    gm.isBotsLoaded = true;
    gm.diceShot = gm.isDiceRolled = gm.autoDiceRoll = true;
    gm.nameMy = "Me";
    gm.friendsIDForStatus = {"F1"};
    gm.invitationID = "F1";

    gm.resetAllData();

    // The lists are refilled with three empty entries rather than emptied, so indexes 0 to 2 can
    // still be used after a reset.
    EXPECT_EQ(gm.opponentsIDs, std::vector<std::string>(3));
    EXPECT_EQ(gm.opponentsNames, std::vector<std::string>(3));
    EXPECT_EQ(gm.opponentsAvatars, std::vector<engine::SpriteRef>(3));
    EXPECT_EQ(gm.currentPlayersCount, 0);
    // Goes back to 1 and not to 0, unlike currentPlayersCount.
    EXPECT_EQ(gm.readyPlayersCount, 1);
    EXPECT_FALSE(gm.gameSceneStarted);
    EXPECT_FALSE(gm.opponentDisconnected);
    EXPECT_FALSE(gm.isVideoLoaded);
    EXPECT_FALSE(gm.isGameLoaded);

    EXPECT_EQ(gm.type, MyGameType::FourPlayer);
    EXPECT_EQ(gm.mode, MyGameMode::Master);
    EXPECT_EQ(gm.payoutCoins, 2000000);
    EXPECT_EQ(gm.requiredPlayers, 2);
    // Shared pointers compare by address, so this asks for the same seat object and not just one
    // with the same name and id.
    EXPECT_EQ(gm.playerObjects, std::vector<std::shared_ptr<PlayerObject>>{seat});
    EXPECT_EQ(gm.currentPlayer, seat);
    EXPECT_EQ(gm.botDiceValues, (std::vector<int>{6, 2}));
    EXPECT_EQ(gm.botDelays, std::vector<float>{2.1f});
    EXPECT_TRUE(gm.isBotsLoaded);  // the table clears it when the game ends
    EXPECT_TRUE(gm.diceShot && gm.isDiceRolled && gm.autoDiceRoll);
    EXPECT_EQ(gm.nameMy, "Me");
    EXPECT_EQ(gm.friendsIDForStatus, std::vector<std::string>{"F1"});
    EXPECT_EQ(gm.invitationID, "F1");
}

// A turn controller as the board scene holds one.
struct TurnController : engine::Component, IMiniGame {
    void setMyTurn() override {}
    void setOpponentTurn() override {}
    void CheckShot() override {}
    void BotTurn(bool) override {}
};

TEST_F(GameManagerTest, TheTurnControllerIsReachedWhileItExistsAndNotAfter) {
    auto& board = app.CreateObject("GameSpecific");
    auto& controller = board.AddComponent<TurnController>();
    GameManager& gm = GameManager::Instance();
    EXPECT_FALSE(gm.miniGame);  // no table yet
    gm.miniGame = &controller;
    EXPECT_EQ(gm.miniGame.get(), &controller);

    // Destroying only marks the object, and the frame run by Step removes it. Code later in the
    // same frame can therefore still reach the controller.
    app.Destroy(board);
    EXPECT_EQ(gm.miniGame.get(), &controller);  // until the end of the frame
    Step();
    EXPECT_FALSE(gm.miniGame);
    EXPECT_EQ(gm.miniGame.get(), nullptr);
}

// A registered component of a higher layer, and interfaces a lower layer might declare.
class Seen {
  public:
    virtual ~Seen() = default;
    virtual int Answer() = 0;
};
// Unrelated to Registered, so asking for it has to give null instead of a pointer of the wrong
// type.
class NotImplemented {
  public:
    virtual ~NotImplemented() = default;
};
// Seen is the second base, so its part of the object can lie at another address than the
// component's. Calling Answer() and getting 42 shows that the pointer was converted properly and
// is not merely non-null.
class Registered : public engine::Component, public Seen {
  public:
    int Answer() override { return 42; }
};

TEST_F(GameManagerTest, ARegisteredComponentIsReachedAsItselfOrThroughItsInterfacesUntilItIsGone) {
    auto& holder = app.CreateObject("Holder");
    auto& component = holder.AddComponent<Registered>();
    ComponentRef<Registered> ref = &component;
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref.get(), &component);
    // A fatal check, because the next line calls through the pointer.
    ASSERT_NE(ref.As<Seen>(), nullptr);
    EXPECT_EQ(ref.As<Seen>()->Answer(), 42);
    EXPECT_EQ(ref.As<NotImplemented>(), nullptr) << "an interface it does not implement";

    app.Destroy(holder);
    Step();
    EXPECT_FALSE(ref);
    EXPECT_EQ(ref.get(), nullptr);
    // The interface route must notice the object's end as well: casting a pointer to a destroyed
    // component would read freed memory.
    EXPECT_EQ(ref.As<Seen>(), nullptr);
}

}  // namespace
}  // namespace tumbora::game
