// Friends, presence and challenges between whole devices: each signs in through its own
// persistent manager, carries the menu's friends window and invitation dialog, and meets the
// others through the world's back-end, chat and room services on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "account/FacebookFriendsMenu.hpp"
#include "account/PhotonChatListener.hpp"
#include "account/PlayFabFriendScript.hpp"
#include "game/GameManager.hpp"
#include "game/StaticStrings.hpp"
#include "menu/FriendsWindow.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/protocol/RoomEvents.hpp"
#include "scenes/GameScene.hpp"
#include "sim/World.hpp"
#include "table/GameGUIController.hpp"

namespace tumbora::sim::testing {
namespace {

using game::GameManager;
using game::MyGameType;
using net::PlayFabManager;

struct Friend {
    Device* device = nullptr;
    PlayFabManager* manager = nullptr;
    account::FacebookFriendsMenu* friends = nullptr;
    account::PhotonChatListener* dialog = nullptr;
    bool menuOpen = false;
    int turnHandOvers = 0;

    engine::Application& app() { return device->app(); }
    GameManager& gm() {
        engine::Application::Scope scope(app());
        return GameManager::Instance();
    }
    std::string id() const { return manager->PlayFabId; }
    std::string roomName() {
        const auto* room = device->rooms().CurrentRoom();
        return room ? room->Name : std::string();
    }
    bool inGame() { return app().activeScene() == scenes::kGameSceneName; }
    template <class F>
    void As(F&& f) {
        engine::Application::Scope scope(app());
        f();
    }
    // The presence table's status of `user`, or "" without a row.
    std::string StatusOf(const std::string& user) {
        int rows = 0;
        std::string status;
        for (const auto& r : gm().friendsStatuses)
            if (r[0] == user) {
                ++rows;
                status = r[1];
            }
        EXPECT_LE(rows, 1) << "one row per user";
        return status;
    }
    // The text of the online state in the friends window's row of `user`.
    std::string RowStatus(const std::string& user) {
        for (const auto& row : friends->friendsObjects)
            if (auto* s = row ? row->GetComponent<account::PlayFabFriendScript>() : nullptr)
                if (s->playfabID == user)
                    return s->statusIndicatorText->GetComponent<engine::Text>()->text;
        return "(no row)";
    }
    engine::GameObject* RowOf(const std::string& user) {
        for (const auto& row : friends->friendsObjects)
            if (auto* s = row ? row->GetComponent<account::PlayFabFriendScript>() : nullptr)
                if (s->playfabID == user) return row.get();
        return nullptr;
    }
};

class FriendsScenarioTest : public ::testing::Test {
  public:
    World world;
    std::vector<std::unique_ptr<Friend>> phones;

    void TearDown() override { EXPECT_EQ(world.faultCount(), 0u) << "a callback threw"; }

    static void Tap(engine::GameObject* button) {
        ASSERT_TRUE(button);
        auto* b = button->GetComponent<engine::Button>();
        ASSERT_TRUE(b && b->Click()) << button->Path();
    }

    // A device with the menu's friends window and invitation dialog; `signIn` starts the
    // manager's guest login with the installation id `install` and waits for the lobby.
    Friend& Phone(const std::string& name, bool signIn = true) {
        auto phone = std::make_unique<Friend>();
        Friend* p = phone.get();
        p->device = &world.AddDevice(name);
        engine::Application& app = p->app();
        app.prefs().SetString("unique_identifier", "install-" + name);
        p->As([&] {
            scenes::RegisterGameSceneResources(app.resources());
            scenes::RegisterGameScene(app);
            scenes::CreateStaticGameVariables(app);
            auto& gm = GameManager::Instance();
            gm.type = MyGameType::TwoPlayer;
            gm.payoutCoins = 500;
            gm.requiredPlayers = 2;
            auto& canvas = app.CreateObject("MenuCanvas");
            p->friends = &menu::BuildFriendsWindow(app, canvas);
            p->dialog = &menu::BuildInvitationDialog(app, canvas);
        });
        p->device->rooms().AddEventListener([p](const services::EventData& e) {
            if (e.Code == protocol::Code(protocol::EnumPhoton::NextPlayerTurn)) ++p->turnHandOvers;
        });
        phones.push_back(std::move(phone));
        if (signIn) SignIn(*p);
        return *p;
    }

    void SignIn(Friend& p) {
        p.As([&] {
            auto& object = p.app().CreateObject("PlayFabManager");
            p.manager = &object.AddComponent<PlayFabManager>();
            p.manager->playerDataLoaded = [&p] { p.manager->loadSceneMenu(); };
            p.manager->menuOpened = [&p] { p.menuOpen = true; };
            p.manager->Login();
        });
        ASSERT_TRUE(world.RunUntil([&] { return p.menuOpen; }, 10)) << "never reached the lobby";
        ASSERT_TRUE(world.RunUntil([&] { return p.device->chat().CanChat(); }, 5))
            << "the chat never connected";
    }

    // The back-end account of a device that has not signed in through its manager yet.
    std::string Account(Friend& p) {
        std::string id;
        p.device->backend().LoginWithCustomID(
            "install-" + p.device->name(), true,
            [&](const services::LoginResult& r) { id = r.PlayFabId; },
            [](const services::BackendError& e) { ADD_FAILURE() << e.code; });
        EXPECT_TRUE(world.RunUntil([&] { return !id.empty(); }, 2));
        return id;
    }

    void AddFriend(Friend& p, const std::string& id) {
        bool done = false;
        p.device->backend().AddFriend(
            id, [&] { done = true; },
            [&](const services::BackendError& e) {
                ADD_FAILURE() << e.code;
                done = true;
            });
        EXPECT_TRUE(world.RunUntil([&] { return done; }, 2));
    }

    void LoadFriends(Friend& p) {
        p.As([&] { p.manager->GetAllPlayFabFriends("mainmenu"); });
        world.RunFor(0.5);
    }
};

TEST_F(FriendsScenarioTest, AFriendSeenOnlineChallengesFromTheMenuAndBothPlayTheDeclinerStaysPut) {
    Friend& b = Phone("bea");
    Friend& a = Phone("ana", false);
    const std::string anaId = Account(a);
    AddFriend(a, b.id());
    AddFriend(b, anaId);

    // Bea follows Ana while Ana's chat has never connected: offline, and a row for her.
    LoadFriends(b);
    ASSERT_TRUE(b.RowOf(anaId)) << "Ana is in Bea's list";
    EXPECT_EQ(b.StatusOf(anaId), "0");
    EXPECT_EQ(b.RowStatus(anaId), "Offline");

    // Ana signs in: her chat connects with the back-end token and she goes online.
    SignIn(a);
    ASSERT_EQ(a.id(), anaId);
    ASSERT_TRUE(world.RunUntil([&] { return b.StatusOf(anaId) == "2"; }, 2));
    EXPECT_EQ(b.RowStatus(anaId), "Online");

    // Cy is at a public table, waiting, and not Ana's friend.
    Friend& c = Phone("cy");
    c.As([&] {
        c.manager->waitUntilBotsSeconds = 1000;
        c.manager->JoinRoomAndStartGame();
    });
    ASSERT_TRUE(world.RunUntil([&] { return c.device->rooms().InRoom(); }, 5));
    const std::string cyRoom = c.roomName();

    // Ana, whose chosen name imitates an invitation's fields, challenges Bea from the
    // friends window of the main menu; the menu's set-up creates the private room.
    const std::string anaName = "Ana;1;\"9999\",x";
    a.As([&] {
        auto& gm = GameManager::Instance();
        gm.nameMy = anaName;
        gm.payoutCoins = 500;
        a.friends->openPrivateGameSetup = [&a] {
            GameManager::Instance().type = MyGameType::Private;
            a.manager->CreatePrivateRoom();
        };
        a.manager->GetAllPlayFabFriends("mainmenu");
    });
    world.RunFor(0.5);
    ASSERT_TRUE(a.RowOf(b.id()));
    a.As([&] { Tap(a.RowOf(b.id())->Find("InviteFriendButton")); });
    EXPECT_FALSE(a.friends->friendsMenu->activeSelf()) << "the challenge hides the window";
    EXPECT_EQ(a.gm().challengedFriendIDForMainMenuGame, b.id());
    ASSERT_TRUE(world.RunUntil([&] { return a.device->rooms().InRoom(); }, 5));
    const std::string room = a.roomName();
    a.As([&] { account::ChallengeChosenFriend(); });
    EXPECT_EQ(a.gm().challengedFriendIDForMainMenuGame, "");

    // Bea's device shows the invitation with Ana's whole name and the stake.
    ASSERT_TRUE(world.RunUntil([&] { return b.dialog->DialogShown(); }, 2));
    EXPECT_EQ(b.dialog->text->GetComponent<engine::Text>()->text,
              anaName + " invite you to private room.");
    EXPECT_EQ(b.dialog->payoutCoinsText->GetComponent<engine::Text>()->text, "500");
    EXPECT_EQ(b.dialog->roomName, room);
    EXPECT_EQ(b.gm().payoutCoins, 500);

    // Cy turns invitations to private rooms off: the next one shows nothing. With them on,
    // one is shown, and declining it leaves Cy's table as it was.
    c.app().prefs().SetInt(game::StaticStrings::PrivateRoomKey, 1);
    a.As([&] { EXPECT_TRUE(a.manager->challengeFriend(c.id(), "500;" + room)); });
    world.RunFor(1);
    EXPECT_FALSE(c.dialog->DialogShown());
    c.app().prefs().SetInt(game::StaticStrings::PrivateRoomKey, 0);
    a.As([&] { EXPECT_TRUE(a.manager->challengeFriend(c.id(), "500;" + room)); });
    ASSERT_TRUE(world.RunUntil([&] { return c.dialog->DialogShown(); }, 2));
    c.As([&] { Tap(c.dialog->rejectButton.get()); });
    world.RunFor(2);
    EXPECT_EQ(c.gm().type, MyGameType::TwoPlayer);
    EXPECT_EQ(c.roomName(), cyRoom);

    // Bea accepts: she joins Ana's room and both sit at the private table.
    b.As([&] { Tap(b.dialog->acceptButton.get()); });
    ASSERT_TRUE(world.RunUntil([&] { return a.inGame() && b.inGame(); }, 10));
    EXPECT_EQ(b.roomName(), room);
    EXPECT_EQ(b.gm().type, MyGameType::Private);
    // The game runs: turns pass between the two (the turn timer plays for whoever waits).
    ASSERT_TRUE(world.RunUntil([&] { return a.turnHandOvers >= 2 && b.turnHandOvers >= 2; }, 90));
    for (Friend* p : {&a, &b}) {
        std::vector<std::string> seats;
        for (const auto& seat : p->gm().playerObjects)
            seats.push_back(seat->id);
        EXPECT_EQ(seats.size(), 2u) << p->device->name();
        EXPECT_NE(std::find(seats.begin(), seats.end(), a.id()), seats.end());
        EXPECT_NE(std::find(seats.begin(), seats.end(), b.id()), seats.end());
    }

    // Ana's phone drops off the network: Bea, whose friends window went with the menu,
    // still sees her go offline in the presence table, in the same row.
    world.CutOff(*a.device);
    ASSERT_TRUE(world.RunUntil([&] { return b.StatusOf(anaId) == "0"; },
                               world.options().chatIdleTimeout + 3));
    EXPECT_FALSE(b.gm().facebookFriendsMenu) << "the menu is gone with its scene";
}

TEST_F(FriendsScenarioTest,
       AMessageThatIsNoInvitationShowsNothingAndAnInvitationNeverNamesItsSender) {
    Friend& a = Phone("ana");
    Friend& b = Phone("bea");
    const std::string room = "4321";
    struct Case {
        std::string text;
        bool shown;
        std::string dialogText;
    };
    const Case cases[] = {
        {"hello", false, ""},
        {"see INVITE_TO_PLAY_PRIVATE;Bo;500;" + room, false, ""},
        {"INVITE_TO_PLAY_PRIVATE;Bo;lots;" + room, false, ""},
        {"INVITE_TO_SHARE_VIDEO;Bo;video", false, ""},
        {"INVITE_TO_PLAY_PRIVATE;Bo;500;" + room + ";100;1111", true,
         "Bo;500;4321 invite you to private room."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        b.As([&] { b.dialog->animator->gameObject().SetActive(false); });
        ASSERT_TRUE(a.device->chat().SendPrivateMessage(b.id(), c.text));
        world.RunFor(1);
        EXPECT_EQ(b.dialog->DialogShown(), c.shown);
        if (!c.shown) continue;
        EXPECT_EQ(b.dialog->text->GetComponent<engine::Text>()->text, c.dialogText);
        EXPECT_EQ(b.dialog->roomName, "1111");
        EXPECT_EQ(b.gm().payoutCoins, 100);
    }
    // The video invitation's sender is the one the chat service stamped.
    EXPECT_EQ(b.gm().invitationIDVideo, a.id());
    // A challenge whose room or stake would not read back is not sent.
    a.As([&] {
        EXPECT_FALSE(a.manager->challengeFriend(b.id(), "500;12;34"));
        EXPECT_FALSE(a.manager->challengeFriend(b.id(), "many;1234"));
    });
}

TEST_F(FriendsScenarioTest, AcceptingLeavesTheCurrentTableFirstAndTooFewCoinsJoinNothing) {
    Friend& a = Phone("ana");
    Friend& b = Phone("bea");
    a.As([&] {
        GameManager::Instance().type = MyGameType::Private;
        a.manager->CreatePrivateRoom();
    });
    ASSERT_TRUE(world.RunUntil([&] { return a.device->rooms().InRoom(); }, 5));
    const std::string room = a.roomName();
    b.As([&] {
        b.manager->waitUntilBotsSeconds = 1000;
        b.manager->JoinRoomAndStartGame();
    });
    ASSERT_TRUE(world.RunUntil([&] { return b.device->rooms().InRoom(); }, 5));
    auto* tooFew = &b.app().CreateObject("TooFewCoins");
    tooFew->SetActive(false);
    b.As([&] { GameManager::Instance().dialog = tooFew; });

    // A stake above Bea's coins: the dialog for too few coins, and she stays where she is.
    const int coins = b.gm().myPlayerData.GetCoins();
    const std::string publicRoom = b.roomName();
    a.As([&] { a.manager->challengeFriend(b.id(), std::to_string(coins + 1) + ";" + room); });
    ASSERT_TRUE(world.RunUntil([&] { return b.dialog->DialogShown(); }, 2));
    b.As([&] { b.dialog->hideDialog("accepted"); });
    world.RunFor(3);
    EXPECT_TRUE(tooFew->activeSelf());
    EXPECT_EQ(b.roomName(), publicRoom) << "she keeps her table";
    EXPECT_EQ(b.gm().type, MyGameType::TwoPlayer);

    // A stake she covers: she leaves her table, is back on the master server and joins.
    tooFew->SetActive(false);
    a.As([&] { a.manager->challengeFriend(b.id(), "500;" + room); });
    ASSERT_TRUE(world.RunUntil([&] { return b.dialog->DialogShown(); }, 2));
    b.As([&] { b.dialog->hideDialog("accepted"); });
    EXPECT_TRUE(b.dialog->leftRoom);
    ASSERT_TRUE(world.RunUntil([&] { return b.roomName() == room; }, 10));
    EXPECT_TRUE(b.dialog->Joined);
    EXPECT_FALSE(tooFew->activeSelf());
    EXPECT_EQ(b.gm().payoutCoins, 500);
}

TEST_F(FriendsScenarioTest, TheChatConnectsAgainByItselfAndTheSocialPartsGoThroughTheirHooks) {
    Friend& a = Phone("ana");
    Friend& b = Phone("bea");
    AddFriend(b, a.id());
    LoadFriends(b);
    ASSERT_EQ(b.StatusOf(a.id()), "2");

    // Ana's chat connection ends: the manager connects again at once and she is back online.
    a.device->chat().Disconnect();
    EXPECT_FALSE(a.device->chat().CanChat());
    ASSERT_TRUE(world.RunUntil([&] { return a.device->chat().CanChat(); }, 2));
    ASSERT_TRUE(world.RunUntil([&] { return b.StatusOf(a.id()) == "2"; }, 2));
    EXPECT_EQ(b.RowStatus(a.id()), "Online");

    // The in-game friends button: the window shows; a social account also loads its network.
    int socialLoads = 0;
    b.As([&] {
        b.manager->loadSocialFriends = [&] { ++socialLoads; };
        b.friends->friendsMenu->SetActive(false);
        b.manager->GetPlayfabFriends();
    });
    world.RunFor(0.5);
    EXPECT_TRUE(b.friends->friendsMenu->activeSelf());
    EXPECT_EQ(socialLoads, 0);
    b.app().prefs().SetString("LoggedType", "Facebook");
    b.As([&] { b.manager->GetPlayfabFriends(); });
    world.RunFor(0.5);
    EXPECT_EQ(socialLoads, 1);

    // An invitation to the social network pays its reward only when the request went out.
    struct Request {
        std::string id, message;
    };
    std::vector<Request> requests;
    bool answer = false;
    b.As([&] {
        b.friends->sendAppRequest = [&](const std::string& id, const std::string& message,
                                        std::function<void(bool)> done) {
            requests.push_back({id, message});
            done(answer);
        };
    });
    const int coins = b.gm().myPlayerData.GetCoins();
    for (bool sent : {false, true}) {
        answer = sent;
        b.As([&] { b.friends->InviteFriend("fb-7"); });
        world.RunFor(1);
    }
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].id, "fb-7");
    EXPECT_EQ(requests[1].message, "Come play this great game!");
    EXPECT_EQ(b.gm().myPlayerData.GetCoins(),
              coins + game::StaticStrings::rewardCoinsForFriendInvite);
}

}  // namespace
}  // namespace tumbora::sim::testing
