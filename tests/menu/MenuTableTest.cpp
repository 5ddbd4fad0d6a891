// The menu's effects at a whole table of the simulation world: a chat pack bought before the
// game is offered by that player's chat window only, and the finish window shows the
// interstitial on every device.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/GameManager.hpp"
#include "game/StaticStrings.hpp"
#include "menu/AdControllerNew.hpp"
#include "menu/MenuWidgets.hpp"
#include "menu/ShopWindow.hpp"
#include "net/PlayFabManager.hpp"
#include "sim/TableWorld.hpp"
#include "table/ChatWindowController.hpp"
#include "table/GameGUIController.hpp"

namespace tumbora::menu::testing {
namespace {

using game::StaticStrings;

// Reads the labels as the chat window holds them, in child order. A missing window or grid gives
// an empty list, and children without a text label are skipped, so a table that never built its
// chat fails on the sizes below.
std::vector<std::string> OfferedMessages(engine::Application& app) {
    std::vector<std::string> out;
    auto* chat = app.FindObjectOfType<table::ChatWindowController>();
    if (!chat || !chat->gridView) return out;
    for (size_t i = 0; i < chat->gridView->childCount(); ++i)
        if (auto* t = chat->gridView->child(i).Find("Text"))
            if (auto* text = t->GetComponent<engine::Text>()) out.push_back(text->text);
    return out;
}

TEST(MenuTable, ABoughtChatPackIsOfferedAtTheTableAndTheFinishShowsAnInterstitial) {
    sim::WorldOptions o;
    o.logLevel = "error";
    sim::World world(o);
    sim::TableWorld tables(world);
    sim::TableOptions table;
    // Both seats are human, so devices 0 and 1 can stand for the buyer and the opponent who bought
    // nothing.
    table.seats = 2;
    table.humans = 2;
    ASSERT_TRUE(tables.Seat(table)) << tables.error();
    for (auto& d : tables.devices()) {
        engine::Application::Scope scope(d.device->app());
        RegisterMenuResources(d.device->app().resources());
        CreateAdverts(d.device->app());
    }
    {
        auto& app = tables.devices()[0].device->app();
        engine::Application::Scope scope(app);
        auto& canvas = app.CreateObject("MenuCanvas");
        // Built directly, since OpenShop also shows the store's interstitial, which would add to
        // the impressions counted at the end.
        BuildShopWindow(canvas);
        world.Step();
        auto* row =
            canvas.Find("ShopWindow/Panel/ChatList/ChatRow2")->GetComponent<ChatShopController>();
        ASSERT_NE(row, nullptr);
        // Pack 2 costs 10 000: a guest has 5 000 here, so the player is given the difference.
        game::GameManager::Instance().playfabManager->addCoinsRequest(5000);
        row->buyChat();
        // The shop is gone before the table loads, so the chat window cannot depend on its
        // widgets.
        app.Destroy(canvas);
    }
    world.RunFor(1);
    tables.LoadTables();
    ASSERT_TRUE(world.RunUntil(
        [&] {
            // A device may have no table yet while loading, so that is checked before its ready
            // flag.
            for (auto& d : tables.devices())
                if (!d.table() || !d.table()->AllPlayersReady) return false;
            return true;
        },
        60));
    const auto bought = OfferedMessages(tables.devices()[0].device->app());
    const auto other = OfferedMessages(tables.devices()[1].device->app());
    EXPECT_EQ(bought.size(), StaticStrings::chatMessages.size() + 6);
    // The size alone would also pass with six messages of another pack.
    EXPECT_NE(std::find(bought.begin(), bought.end(), "Fabulastic"), bought.end());
    EXPECT_EQ(other.size(), StaticStrings::chatMessages.size());

    ASSERT_TRUE(world.RunUntil([&] { return tables.AllFinished(); }, 4000));
    world.RunFor(0.5);
    for (auto& d : tables.devices())
        EXPECT_NE(d.device->app().Find("AdOverlay"), nullptr) << d.device->name();
    // The count covers both devices: one impression each makes 2, and an interstitial shown twice
    // on either would make 3.
    EXPECT_EQ(world.ads().Counts().at(StaticStrings::adMobInterstitialID()).impressions, 2u);
    EXPECT_EQ(world.faultCount(), 0u);
}

}  // namespace
}  // namespace tumbora::menu::testing
