// The chat and emoji shop lists: one entry per pack, each filled with its index.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "game/StaticStrings.hpp"
#include "net/StaticGameVariablesController.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/Clock.hpp"
#include "platform/engine/UI.hpp"
#include "table/AddChatBubbles.hpp"

namespace tumbora::table {
namespace {

// Runs a shop list on its own, without a table or a back-end: Fill sets up the objects a list
// needs, lets one frame pass and hands back what was built. Time moves only when a test advances
// the virtual clock.
class ShopListTest : public ::testing::Test {
  public:
    ShopListTest() {
        engine::ApplicationOptions o;
        o.name = "shop";
        o.seed = 1;
        o.clock = &clock;
        app = std::make_unique<engine::Application>(std::move(o));
    }

    // Builds a list of `T` under a fresh shop with `packs` emoji packs and runs its start;
    // returns the indexes its entries were filled with, in list order, and the list.
    template <class T>
    std::pair<std::vector<int>, engine::GameObject*> Fill(int packs) {
        engine::Application::Scope scope(*app);
        app->CreateObject("StaticGameVariablesContainer")
            .AddComponent<net::StaticGameVariablesController>()
            .packsCount = packs;
        auto& shop = app->CreateObject("Shop");
        // The template sits beside the list and not in it, so it is not counted among the entries.
        // It is switched off below and the copies have to be switched on.
        auto& prefab = shop.CreateChild("Entry");
        prefab.AddComponent<engine::Image>();
        prefab.CreateChild("Price").AddComponent<engine::Text>().text = "0";
        prefab.SetActive(false);
        auto& list = shop.CreateChild("List");
        auto& builder = shop.AddComponent<T>();
        builder.prefab = &prefab;
        builder.parent = &list;
        // The builder keeps the callback after Fill has returned, so the callback shares ownership
        // of the vector instead of referring to a local one.
        auto filled = std::make_shared<std::vector<int>>();
        builder.fillData = [filled](engine::GameObject& entry, int index) {
            entry.Find("Price")->GetComponent<engine::Text>()->text = std::to_string(index);
            filled->push_back(index);
        };
        // The builder starts in this frame, so its template, parent and callback must all be set
        // by now.
        clock.Advance(1.0 / 60);
        app->Frame();
        return {*filled, &list};
    }

    // Declared before the application, which holds a pointer to it, and so destroyed after it.
    engine::VirtualClock clock;
    std::unique_ptr<engine::Application> app;
};

TEST_F(ShopListTest, TheChatShopListsEveryChatPackInOrder) {
    const auto [filled, list] = Fill<AddChatBubbles>(6);
    EXPECT_EQ(filled, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    ASSERT_EQ(list->childCount(), game::StaticStrings::chatNames.size());
    for (size_t i = 0; i < list->childCount(); ++i) {
        EXPECT_TRUE(list->child(i).activeSelf()) << "a copy of the hidden template shows";
        EXPECT_EQ(list->child(i).Find("Price")->GetComponent<engine::Text>()->text,
                  std::to_string(i));
    }
}

// Pack 0 is free and not sold, so n packs give n - 1 entries, and a single pack gives an empty
// list. The entries still count from 0: entry 0 sells pack 1.
TEST_F(ShopListTest, TheEmojiShopListsThePaidPacksOnly) {
    for (const auto& [packs, entries] : {std::pair{6, 5}, std::pair{3, 2}, std::pair{1, 0}}) {
        SCOPED_TRACE(packs);
        const auto [filled, list] = Fill<AddEmojiBubbles>(packs);
        EXPECT_EQ(int(filled.size()), entries);
        EXPECT_EQ(int(list->childCount()), entries);
        for (int i = 0; i < int(filled.size()); ++i)
            EXPECT_EQ(filled[size_t(i)], i);
        engine::Application::Scope scope(*app);
        // The shop and the pack holder go before the next pass creates new ones under the same
        // names. The list is a child of the shop and must not be used after this.
        app->Destroy(*app->Find("Shop"));
        app->Destroy(*app->Find("StaticGameVariablesContainer"));
        clock.Advance(1.0 / 60);
        app->Frame();
    }
}

}  // namespace
}  // namespace tumbora::table
