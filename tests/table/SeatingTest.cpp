// Seat order, prizes, the win rate, the layout of a two-seat table and the seat colours.
#include <algorithm>
#include <array>
#include <cmath>

#include <spdlog/spdlog.h>

#include "TableFixture.hpp"
#include "game/GameDiceController.hpp"
#include "game/LudoPawnController.hpp"
#include "game/PlayerObject.hpp"
#include "platform/engine/UI.hpp"
#include "scenes/GameScene.hpp"
#include "table/GameFinishWindowController.hpp"
#include "table/PlayerInfoController.hpp"
#include "table/SeatOrder.hpp"

namespace tumbora::table::testing {
namespace {

using game::MyGameType;

// The results are compared for equality, so CompareIds has to return exactly -1, 0 or 1 and not
// just a number with the right sign.
TEST(SeatOrder, ComparesByTheRootCollationNotByBytes) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"a", "B", -1},         // bytes would put "B" first
        {"_BOT1", "0A1B", -1},  // punctuation before digits
        {"0A1B", "A0", -1},     // digits before letters
        {"9F", "10", 1},        // no numeric ordering
        {"ABC", "ABC", 0},
        {"67189630919A6F80", "67189630919a6f80", 1},  // case breaks the tie, lower first
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareIds(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

// Devices learn of the players in different orders but must agree on the seat numbers, since
// events carry those numbers. Four different ids give 24 arrival orders, and each must sort to the
// same result.
TEST(SeatOrder, IsTheSameForEveryArrivalOrder) {
    engine::Application app;
    engine::Application::Scope scope(app);
    app.log().set_level(
        spdlog::level::off);  // seats without a back-end log that they fetch nothing
    // Two of the ids differ only in case, so the order must also be settled for a near tie.
    std::array<std::string, 4> ids{"C4D482DD2D4F67A8", "_BOT2", "b2164f5f53a8f768",
                                   "B2164F5F53A8F768"};
    // next_permutation walks through all orders only when it starts from the lowest one, and
    // returns false after the last.
    std::sort(ids.begin(), ids.end());
    std::vector<std::string> first;
    do {
        // The seats are made anew in each pass, because SortSeats rearranges the list it is given.
        std::vector<std::shared_ptr<game::PlayerObject>> seats;
        for (const auto& id : ids)
            seats.push_back(std::make_shared<game::PlayerObject>("", id, nullptr));
        SortSeats(seats);
        std::vector<std::string> order;
        for (auto& s : seats)
            order.push_back(s->id);
        // The first pass sets the order that the others are held to, so its own comparison cannot
        // fail; the check after the loop tells whether that order is the right one.
        if (first.empty()) first = order;
        ASSERT_EQ(order, first);
    } while (std::next_permutation(ids.begin(), ids.end()));
    EXPECT_EQ(first, (std::vector<std::string>{"_BOT2", "b2164f5f53a8f768", "B2164F5F53A8F768",
                                               "C4D482DD2D4F67A8"}));
}

// With an entry of 500, two to four seats share out exactly what was paid in: 1000 for two, 1000 +
// 500 for three, 1500 + 500 for four. A count outside that range gives one entry back as first
// prize and no second.
TEST(TablePrizes, FollowTheNumberOfSeats) {
    struct Case {
        int seats, first, second;
    } cases[] = {{2, 1000, 0}, {3, 1000, 500}, {4, 1500, 500}, {1, 500, 0}, {5, 500, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(GameGUIController::Prizes(c.seats, 500), (std::array<int, 2>{c.first, c.second}))
            << c.seats;
}

// An exact half goes to the even neighbour: 1 of 8 is 12.5 and gives 12, 3 of 8 is 37.5 and gives
// 38, 1 of 200 is 0.5 and gives 0. No games at all reads as 0% instead of dividing by zero.
TEST(PlayerInfo, WinRateRoundsHalvesToEven) {
    struct Case {
        int wins, games;
        const char* text;
    } cases[] = {{3, 7, "43%"}, {0, 7, "0%"},   {3, 0, "0%"},   {1, 8, "12%"},
                 {3, 8, "38%"}, {1, 200, "0%"}, {3, 200, "2%"}, {7, 7, "100%"}};
    for (const auto& c : cases)
        EXPECT_EQ(PlayerInfoController::WinRate(c.wins, c.games), c.text)
            << c.wins << "/" << c.games;
}

// A lone device whose opponent never came into the room: "B" against "A".
class LoneTableTest : public ::testing::Test {
  public:
    // Takes over the settings of the shared table fixture but none of its seating, since these
    // tests fill the game manager and build the scene by hand.
    LoneTableTest() : world(TableTest::Options()) {}
    sim::World world;
};

TEST_F(LoneTableTest, TwoSeatsFaceEachOtherAndAMissingOpponentEndsTheTableWithTheLocalPlayerFirst) {
    sim::Device& d = world.AddDevice("B");
    d.rooms().SetNickName("B");
    GameGUIController* table = nullptr;
    {
        // Each application has its own game manager, so the scope must be open before Instance is
        // called.
        engine::Application::Scope scope(d.app());
        auto& gm = game::GameManager::Instance();
        // The table reads these values when it starts, so they must be in place before the scene
        // is built and stepped.
        gm.type = MyGameType::TwoPlayer;
        gm.payoutCoins = 500;
        gm.requiredPlayers = 2;
        gm.nameMy = "Bea";
        gm.opponentsIDs[0] = "A";
        gm.opponentsNames[0] = "Al";
        scenes::RegisterGameSceneResources(d.app().resources());
        scenes::BuildGameScene(d.app());
        // The table's start runs in this step; the pointer is read after it and stays usable once
        // the scope has closed.
        world.Step();
        table = gm.gameGUIController.get();
    }
    ASSERT_NE(table, nullptr);
    engine::Application::Scope scope(d.app());
    // "A" sorts before "B", so the local player has seat 1 but is still drawn in slot 0, as the
    // avatar checks below show.
    EXPECT_EQ(table->myIndex, 1);
    EXPECT_EQ(table->playerObjects[0]->id, "A");
    EXPECT_EQ(table->playerObjects[0]->AvatarObject.get(), table->Players[2].get())
        << "the opponent sits diagonally";
    EXPECT_EQ(table->playerObjects[1]->AvatarObject.get(), table->Players[0].get());
    EXPECT_FALSE(table->Players[1]->activeSelf());
    EXPECT_FALSE(table->Players[3]->activeSelf());
    for (auto& pawn : table->PlayersPawns[1].objectsArray)
        EXPECT_FALSE(pawn->activeSelf());
    // The opponent's avatar is bound to its id, the local one to nothing.
    table->PlayersAvatarsButton[0]->GetComponent<engine::Button>()->Click();
    // Checked before the opponent's avatar is tapped, because that tap leaves "A" in the field.
    EXPECT_EQ(table->CurrentPlayerID, "");
    table->PlayersAvatarsButton[2]->GetComponent<engine::Button>()->Click();
    EXPECT_EQ(table->CurrentPlayerID, "A");
    // Prizes: the second panel hidden and the first in its place.
    EXPECT_EQ(table->firstPrizeText->GetComponent<engine::Text>()->text, "1000");
    EXPECT_FALSE(table->SecondPrizeObject->activeSelf());
    EXPECT_EQ(table->firstPrizeObject->transform().anchoredPosition,
              table->SecondPrizeObject->transform().anchoredPosition);
    // "A" never came: the seat shows as left and the table ends with "B" first, alone in the
    // window.
    EXPECT_TRUE(table->Panel(0)->leftRoomObject->activeSelf());
    // One step was enough to end the game: the missing opponent counts as having left, and the
    // last player remaining wins at once.
    ASSERT_TRUE(table->FinishWindowActive);
    ASSERT_EQ(table->playersFinished.size(), 1u);
    EXPECT_EQ(table->playersFinished[0]->id, "B");
    auto* window = table->GameFinishWindow->GetComponent<GameFinishWindowController>();
    // The window shows the display name, while the finishing list above holds the id.
    EXPECT_EQ(window->ShownNames(), std::vector<std::string>{"Bea"});
    EXPECT_FALSE(window->PrizeMainObjects[1]->activeSelf());
    // Panel takes a seat number, so this is the local player's panel even though it is drawn in
    // slot 0.
    EXPECT_TRUE(table->Panel(1)->Crown->activeSelf());
}

// The stored values 0 and 1 choose the round pawn; an absent value, 2 and the out-of-range 7 fall
// back to the ordinary one.
TEST_F(LoneTableTest, PawnPicturesFollowTheStoredBoardType) {
    struct Case {
        const char* boardType;  // nullptr: absent
        const char* picture;
    } cases[] = {{nullptr, "Sprites/ludopawn_pawn"},
                 {"0", "Sprites/ludoPawnRound_0"},
                 {"1", "Sprites/ludoPawnRound_0"},
                 {"2", "Sprites/ludopawn_pawn"},
                 {"7", "Sprites/ludopawn_pawn"}};
    for (const auto& c : cases) {
        // Each case gets its own device, so a board type stored for one cannot reach the next.
        sim::Device& d = world.AddDevice(std::string("board") + (c.boardType ? c.boardType : "-"));
        engine::Application::Scope scope(d.app());
        // Stored before the scene is built, since the pawns choose their picture as the table
        // starts.
        if (c.boardType) d.app().prefs().SetString("boardType", c.boardType);
        game::GameManager::Instance().opponentsIDs[0] = "_BOT0";
        scenes::RegisterGameSceneResources(d.app().resources());
        scenes::BuildGameScene(d.app());
        world.Step();
        auto* table = game::GameManager::Instance().gameGUIController.get();
        ASSERT_NE(table, nullptr);
        auto* pawn =
            table->PlayersPawns[0].objectsArray[0]->GetComponent<game::LudoPawnController>();
        EXPECT_EQ(pawn->pawn->sprite->name, c.picture) << (c.boardType ? c.boardType : "absent");
    }
}

TEST_F(TableTest, PrivateSeatsTakeTheirColoursAndBoardTurnFromTheMastersList) {
    SeatAndLoad(Table(3, 3, MyGameType::Private, 500));
    auto& devices = tables.devices();
    ASSERT_TRUE(RunUntil(
        [&] {
            // The last device ends at -180 degrees, so a turned board there shows that the
            // master's value has come in and been used. The table is tested first because it does
            // not exist while the scene loads.
            return devices[2].table() && devices[2].table()->rotationValOfMaster == 0 &&
                   devices[2].table()->ludoBoard->transform().rotation != 0;
        },
        5));
    struct Case {
        int device;
        float rotation;
        std::array<engine::Color, 4> colours;  // slots 0 to 3
    };
    auto* t0 = devices[0].table();
    const engine::Color y = t0->colorYellow, g = t0->colorGreen, r = t0->colorRed,
                        b = t0->colorBlue;
    // Slot s on device n shows colour (s + n) mod 4 of yellow, green, red, blue: on device 2, slot
    // 3 is 5 mod 4 = 1, green. The board turns along with it, by -360 + 90n degrees for devices 1
    // and 2 and not at all for the master.
    const Case cases[] = {{0, 0, {y, g, r, b}}, {1, -270, {g, r, b, y}}, {2, -180, {r, b, y, g}}};
    for (const auto& c : cases) {
        auto* t = devices[c.device].table();
        EXPECT_EQ(t->ludoBoard->transform().rotation, c.rotation) << "device " << c.device;
        for (int slot = 0; slot < 4; ++slot) {
            // The board turns under the pawns and locks, which stay upright.
            for (auto& pawn : t->PlayersPawns[slot].objectsArray)
                EXPECT_FLOAT_EQ(std::fmod(pawn->WorldRotation() + 360, 360), 0)
                    << "device " << c.device;
            // Adding 360 and taking the remainder makes whole turns equal, so -360, 0 and 360 all
            // count as upright, while a lock left at 90 gives 90 and fails.
            EXPECT_FLOAT_EQ(std::fmod(t->HomeLockObjects[slot]->WorldRotation() + 360, 360), 0);
            EXPECT_EQ(t->diceBackgrounds[slot]->GetComponent<engine::Image>()->color,
                      c.colours[slot])
                << "device " << c.device << " slot " << slot;
            EXPECT_EQ(
                t->playersPawnsColors[slot].objectsArray[0]->GetComponent<engine::Image>()->color,
                c.colours[slot]);
        }
    }
}

}  // namespace
}  // namespace tumbora::table::testing
