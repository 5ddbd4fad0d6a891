// The game scene's content: what the table and the rules components find or are given.
#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include <cmath>

#include "account/PhotonChatListener2.hpp"
#include "game/LudoPathObjectController.hpp"
#include "game/LudoPawnController.hpp"
#include "net/StaticGameVariablesController.hpp"
#include "platform/engine/Animation.hpp"
#include "platform/engine/UI.hpp"
#include "scenes/BoardGeometry.hpp"
#include "scenes/GameScene.hpp"
#include "table/ChatWindowController.hpp"
#include "table/GameGUIController.hpp"
#include "table/PlayerAvatarController.hpp"
#include "table/UpdatePlayerTimer.hpp"

namespace tumbora::scenes {
namespace {

// Each test gets a freshly built game scene in an Application of its own. The constructor
// registers the resources, builds the scene and keeps the table controller it finds on "GameGui".
// The tests then read objects and component fields directly and run no frames themselves, so they
// see the scene as the builder leaves it. Slots 0 to 3 index the controller's parallel arrays, and
// slot 0 is the local seat.
class GameSceneTest : public ::testing::Test {
  public:
    GameSceneTest() {
        // This scope ends with the constructor, so each test opens another over the same app
        // before it touches the scene.
        engine::Application::Scope scope(app);
        app.log().set_level(spdlog::level::off);  // no room client on this bare device
        RegisterGameSceneResources(app.resources());
        BuildGameScene(app);
        // The pointer is borrowed from the scene held by app. It is null when the object lacks the
        // component, which the first test asserts before using it.
        table = app.FindIncludingInactive("GameGui")->GetComponent<table::GameGUIController>();
    }
    // World coordinates have their origin at the screen's centre, so half the width and height are
    // the limits, edges included. Only the object's position is judged, not its extent: a panel
    // may stick out over the edge and still pass.
    static bool OnScreen(const engine::GameObject& o) {
        const engine::Vec2 p = o.WorldPosition();
        return std::abs(p.x) <= kScreenWidth / 2 && std::abs(p.y) <= kScreenHeight / 2;
    }
    engine::Application app;
    table::GameGUIController* table = nullptr;
};

TEST_F(GameSceneTest, HoldsTheNamedObjectsAndEverySlotsPieces) {
    engine::Application::Scope scope(app);
    // The search includes inactive objects, so windows that start hidden are found as well.
    for (const char* name : {"GameSpecific", "StaticGameVariablesContainer", "GameFinishWindow",
                             "PlayerInfoWindow", "TIPButton", "TIP", "Connecting", "Board"})
        EXPECT_NE(app.FindIncludingInactive(name), nullptr) << name;
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->SecondPlayerOnDiagonal);
    for (int slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        // The list holds the addresses of the controller's own handles, and each one is checked
        // for being set.
        for (auto* o :
             {&table->Players[slot], &table->PlayersTimers[slot], &table->PlayersChatBubbles[slot],
              &table->PlayersChatBubblesText[slot], &table->PlayersChatBubblesImage[slot],
              &table->PlayersDices[slot], &table->HomeLockObjects[slot],
              &table->diceBackgrounds[slot], &table->PlayersAvatarsButton[slot],
              &table->PlayersVideoButton[slot], &table->PlayersAudioButton[slot]})
            EXPECT_TRUE(*o);
        EXPECT_NE(table->Players[slot]->GetComponent<table::PlayerAvatarController>(), nullptr);
        auto* timer = table->PlayersTimers[slot]->GetComponent<table::UpdatePlayerTimer>();
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(timer->myTimer, slot == 0) << "only the local slot's timer acts on a time-out";
        EXPECT_FALSE(table->PlayersTimers[slot]->activeSelf())
            << "no timer runs before the first turn";
        // The sizes are asserted, not just expected, because the loops below index into these
        // arrays and paths.
        ASSERT_EQ(table->PlayersPawns[slot].objectsArray.size(), 4u);
        EXPECT_EQ(table->playersPawnsColors[slot].objectsArray.size(), 4u);
        for (auto& object : table->PlayersPawns[slot].objectsArray) {
            auto* pawn = object->GetComponent<game::LudoPawnController>();
            ASSERT_EQ(pawn->path.size(), size_t(rules::kPathLength));
            // Each pawn's path depends on its seat. Comparing step by step catches the right
            // squares in the wrong order as well as a path built for another slot.
            for (int k = 0; k < rules::kPathLength; ++k)
                ASSERT_EQ(pawn->path[k]->squareId, rules::PathSquare(slot, k));
        }
        EXPECT_TRUE(OnScreen(*table->Players[slot]));
        EXPECT_TRUE(OnScreen(*table->PlayersDices[slot]));
    }
}

TEST_F(GameSceneTest, HoldsTheChatTheFriendRequestDialogAndTheEmojiPacks) {
    engine::Application::Scope scope(app);
    auto* statics = app.FindIncludingInactive("StaticGameVariablesContainer")
                        ->GetComponent<net::StaticGameVariablesController>();
    ASSERT_NE(statics, nullptr);
    // Six packs of six make the 36 entries of one flat list, where entry e has to be the sprite
    // named emoji_e.
    EXPECT_EQ(statics->emojiPerPack, 6);
    EXPECT_EQ(statics->packsCount, 6);
    ASSERT_EQ(statics->emoji.size(), 36u);
    for (size_t e = 0; e < statics->emoji.size(); ++e)
        EXPECT_EQ(statics->emoji[e],
                  app.resources().LoadSprite("Sprites/emoji_" + std::to_string(e)))
            << e;
    for (int slot = 0; slot < 4; ++slot) {
        // The bubble starts hidden, yet its animator must already know the state that shows a
        // message.
        auto* animator = table->PlayersChatBubbles[slot]->GetComponent<engine::Animator>();
        ASSERT_NE(animator, nullptr);
        EXPECT_TRUE(animator->HasState(table::kMessageBubbleAnimation));
        EXPECT_FALSE(table->PlayersChatBubbles[slot]->activeSelf());
    }
    auto* chat = app.FindIncludingInactive("ChatWindowController")
                     ->GetComponent<table::ChatWindowController>();
    ASSERT_NE(chat, nullptr);
    // These compare addresses: the chat controller and the table must point at the same objects,
    // not at lookalikes.
    EXPECT_EQ(chat->chatWindow.get(), table->ChatWindow.get());
    EXPECT_EQ(chat->ChatButton.get(), table->ChatButton.get());
    EXPECT_EQ(chat->myChatBubble.get(), table->PlayersChatBubbles[0].get())
        << "the local seat's bubble";
    EXPECT_FALSE(table->ChatWindow->activeSelf());
    EXPECT_NE(table->ChatButton->GetComponent<engine::Button>(), nullptr);
    // The loop goes over pointers to the two handles, so *prefab is the handle and (*prefab)->
    // reaches the object.
    for (auto* prefab : {&chat->ChatMessageButtonPrefab, &chat->ChatEmojiButtonPrefab}) {
        ASSERT_TRUE(*prefab);
        EXPECT_FALSE((*prefab)->activeSelf()) << "templates are not shown";
        EXPECT_NE((*prefab)->GetComponent<engine::Button>(), nullptr);
    }
    // The label is looked for on the first child, so there must be one before child(0) is called.
    ASSERT_GT(chat->ChatMessageButtonPrefab->childCount(), 0u);
    EXPECT_NE(chat->ChatMessageButtonPrefab->child(0).GetComponent<engine::Text>(), nullptr);
    EXPECT_FALSE(table->addedFriendWindow->activeSelf());
    auto* dialog = table->invitiationDialog->GetComponent<account::PhotonChatListener2>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->animator->HasState(account::kAddFriendAnimation));
    EXPECT_TRUE(dialog->animator->HasState(account::kInvitationDialogHide));
    EXPECT_FALSE(dialog->animator->gameObject().activeSelf());
    EXPECT_EQ(dialog->addedFriendWindow.get(), table->addedFriendWindow.get());
    EXPECT_TRUE(OnScreen(*table->ChatButton));
}

// World y grows upwards, so the signs put slot 0 at the bottom left, 1 at the top left, 2 at the
// top right and 3 at the bottom right: clockwise.
TEST_F(GameSceneTest, SlotsGoRoundTheBoardFromTheBottomLeft) {
    engine::Application::Scope scope(app);
    auto at = [&](int slot) { return table->Players[slot]->WorldPosition(); };
    EXPECT_LT(at(0).x, 0);
    EXPECT_LT(at(0).y, 0);
    EXPECT_LT(at(1).x, 0);
    EXPECT_GT(at(1).y, 0);
    // Slot 2 is diagonal to slot 0, slot 3 beside it.
    EXPECT_FLOAT_EQ(at(2).x, -at(0).x);
    // Only slot 2 is held to an exact mirror image of slot 0. Slots 1 and 3 need only be in the
    // right quarter.
    EXPECT_FLOAT_EQ(at(2).y, -at(0).y);
    EXPECT_GT(at(3).x, 0);
    EXPECT_LT(at(3).y, 0);
    // The squares stand where the board geometry puts them.
    auto* squares = table->ludoBoard->Find("Squares");
    ASSERT_EQ(squares->childCount(), size_t(rules::kSquareCount));
    // A square's id is also its child index, so the order in which the squares are created
    // matters. World positions are compared, which brings in any offset of the parents too.
    for (int s = 0; s < rules::kSquareCount; ++s) {
        const ScreenPoint p = SquarePosition(rules::SquareId(s));
        EXPECT_EQ(squares->child(size_t(s)).WorldPosition(), (engine::Vec2{p.x, p.y})) << s;
    }
}

}  // namespace
}  // namespace tumbora::scenes
