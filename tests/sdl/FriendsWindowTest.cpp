// The friends window and the invitation dialog as the window draws them: screenshots for the
// eye (kept in $TUMBORA_SHOTS_DIR when it is set), and the layout checked: every part of a row
// lies inside its row, no two parts of a row cover each other, and the rows stay in the list.
#include <cstdlib>
#include <string>
#include <vector>

#include "SdlFixture.hpp"
#include "account/PlayFabFriendScript.hpp"
#include "game/GameManager.hpp"
#include "menu/FriendsWindow.hpp"
#include "scenes/GameScene.hpp"

namespace tumbora::sdl::testing {
namespace {

struct Rect {
    float left, bottom, right, top;
};

Rect RectOf(const engine::GameObject& o) {
    const engine::Vec2 at = o.WorldPosition(), scale = o.WorldScale();
    const engine::Vec2 half{o.transform().sizeDelta.x * scale.x / 2,
                            o.transform().sizeDelta.y * scale.y / 2};
    return {at.x - half.x, at.y - half.y, at.x + half.x, at.y + half.y};
}

bool Inside(const Rect& in, const Rect& out) {
    return in.left >= out.left - 0.5f && in.right <= out.right + 0.5f &&
           in.bottom >= out.bottom - 0.5f && in.top <= out.top + 0.5f;
}

bool Overlap(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

class FriendsWindowTest : public WindowTest {
  public:
    void SetUp() override {
        WindowTest::SetUp();
        scenes::RegisterGameSceneResources(app->resources());
        engine::Application::Scope scope(*app);
        scenes::CreateStaticGameVariables(*app);
        canvas = &app->CreateObject("MenuCanvas");
        canvas->transform().sizeDelta = {720, 1280};
        canvas->AddComponent<engine::Image>().sprite =
            app->resources().LoadSprite("Sprites/background");
    }

    void Shoot(const std::string& name) {
        for (int i = 0; i < 30; ++i)
            Step();
        const char* dir = std::getenv("TUMBORA_SHOTS_DIR");
        const auto file = dir ? std::filesystem::path(dir) / name : TempFile(name);
        window->SaveScreenshot(file);
        Picture shot(file);
        EXPECT_GT(shot.Colours(), 8u) << "nothing was drawn";
    }

    // Every shown part of `row` (its direct children) inside the row, none covering another.
    static void ExpectRowLaidOut(const engine::GameObject& row) {
        const Rect box = RectOf(row);
        std::vector<const engine::GameObject*> parts;
        for (size_t i = 0; i < row.childCount(); ++i)
            if (row.child(i).activeSelf()) parts.push_back(&row.child(i));
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_TRUE(Inside(RectOf(*parts[i]), box)) << parts[i]->Path() << " leaves its row";
            for (size_t j = i + 1; j < parts.size(); ++j)
                EXPECT_FALSE(Overlap(RectOf(*parts[i]), RectOf(*parts[j])))
                    << parts[i]->Path() << " covers " << parts[j]->Path();
        }
    }

    engine::GameObject* canvas = nullptr;
};

TEST_F(FriendsWindowTest, TheFriendsListShowsCutNamesOnlineStatesAndItsButtonsWithoutOverlap) {
    OpenWindow();
    engine::Application::Scope scope(*app);
    auto& menu = menu::BuildFriendsWindow(*app, *canvas);
    Step();
    menu.addPlayFabFriends({"A1", "B2", "C3", "D4"},
                           {"Ana", "Bob;\"the, builder\"", "Dan", "Cristina Alexandra"}, {},
                           "mainmenu");
    menu.updateFriendStatus(2, "A1");
    menu.updateFriendStatus(0, "B2");
    menu.updateFriendStatus(2, "D4");
    menu.AddFacebookFriend("Zoë from the network", "fb-1", "");
    Step();
    ASSERT_EQ(menu.friendsObjects.size(), 5u);
    EXPECT_EQ(menu.friendsObjects[3]->Find("FriendName")->GetComponent<engine::Text>()->text,
              "Cristina Ale...");
    const Rect list = RectOf(*menu.list);
    for (const auto& row : menu.friendsObjects) {
        SCOPED_TRACE(row->Path());
        ASSERT_TRUE(row->activeSelf());
        EXPECT_TRUE(Inside(RectOf(*row), list)) << "the row leaves the list";
        ExpectRowLaidOut(*row);
    }
    for (size_t i = 1; i < menu.friendsObjects.size(); ++i)
        EXPECT_FALSE(Overlap(RectOf(*menu.friendsObjects[i - 1]), RectOf(*menu.friendsObjects[i])));
    Shoot("friends-menu.png");

    // The filter keeps Ana and Dan and lays them out from the top of the list again.
    menu.filterInputField->GetComponent<engine::InputField>()->SetText("AN");
    Step();
    std::vector<std::string> shown;
    for (const auto& row : menu.friendsObjects)
        if (row->activeSelf())
            shown.push_back(row->Find("FriendName")->GetComponent<engine::Text>()->text);
    EXPECT_EQ(shown, (std::vector<std::string>{"Ana", "Dan"}));
    Shoot("friends-menu-filtered.png");

    menu.RemoveFriend("B2", "Bob", menu.friendsObjects[1]);
    Step();
    ExpectRowLaidOut(*menu.confirmDialog->Find("Panel"));
    Shoot("friends-menu-remove.png");
}

TEST_F(FriendsWindowTest, TheInvitationDialogShowsTheNameTheStakeAndItsAnswers) {
    OpenWindow();
    engine::Application::Scope scope(*app);
    auto& dialog = menu::BuildInvitationDialog(*app, *canvas);
    Step();
    EXPECT_EQ(game::GameManager::Instance().invitationDialog.get(), &dialog.gameObject());
    dialog.showInvitationDialog(0, "Ana;500;\"x\"", "500", "4321", 0);
    Step();
    ASSERT_TRUE(dialog.DialogShown());
    const engine::GameObject& window = dialog.animator->gameObject();
    EXPECT_EQ(dialog.text->GetComponent<engine::Text>()->text,
              "Ana;500;\"x\" invite you to private room.");
    EXPECT_EQ(dialog.payoutCoinsText->GetComponent<engine::Text>()->text, "500");
    ExpectRowLaidOut(window);
    Shoot("invitation-dialog.png");
}

}  // namespace
}  // namespace tumbora::sdl::testing
