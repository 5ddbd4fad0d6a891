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

    std::filesystem::path Shoot(const std::string& name) {
        for (int i = 0; i < 30; ++i)
            Step();
        const char* dir = std::getenv("TUMBORA_SHOTS_DIR");
        const auto file = dir ? std::filesystem::path(dir) / name : TempFile(name);
        window->SaveScreenshot(file);
        Picture shot(file);
        EXPECT_GT(shot.Colours(), 8u) << "nothing was drawn";
        return file;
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

    // SDL's own events, as a mouse and a finger make them.
    void Mouse(Uint32 type, engine::Vec2 at, bool held = false) {
        const SDL_Point p = window->ToWindow(at);
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.windowID = SDL_GetWindowID(window->window());
            e.motion.state = held ? SDL_BUTTON_LMASK : 0;
            e.motion.x = p.x;
            e.motion.y = p.y;
        } else {
            e.button.windowID = SDL_GetWindowID(window->window());
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = p.x;
            e.button.y = p.y;
        }
        SDL_PushEvent(&e);
    }
    void Click(engine::Vec2 at) {
        window->PushClick(at);
        Step();
    }
    void Wheel(engine::Vec2 at, float notches) {
        Mouse(SDL_MOUSEMOTION, at);
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = SDL_GetWindowID(window->window());
        e.wheel.y = int(notches);
        e.wheel.preciseY = notches;
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        SDL_PushEvent(&e);
        Step();
    }
    void Finger(Uint32 type, engine::Vec2 at) {
        const SDL_Point p = window->ToWindow(at);
        int w = 0, h = 0;
        SDL_GetWindowSize(window->window(), &w, &h);
        SDL_Event e{};
        e.type = type;
        e.tfinger.x = float(p.x) / float(w);
        e.tfinger.y = float(p.y) / float(h);
        SDL_PushEvent(&e);
    }
    // A press at `from`, moved in steps to `to`, released there.
    void Drag(engine::Vec2 from, engine::Vec2 to, bool finger) {
        constexpr int kSteps = 8;
        finger ? Finger(SDL_FINGERDOWN, from) : Mouse(SDL_MOUSEBUTTONDOWN, from);
        Step();
        for (int i = 1; i <= kSteps; ++i) {
            const engine::Vec2 at{from.x + (to.x - from.x) * float(i) / kSteps,
                                  from.y + (to.y - from.y) * float(i) / kSteps};
            finger ? Finger(SDL_FINGERMOTION, at) : Mouse(SDL_MOUSEMOTION, at, true);
            Step();
        }
        finger ? Finger(SDL_FINGERUP, to) : Mouse(SDL_MOUSEBUTTONUP, to);
        Step();
    }
    // The screenshot's pixel at an engine point.
    static Rgb PixelAt(const Picture& shot, engine::Vec2 at) {
        return shot.At(int(at.x + 360), int(640 - at.y));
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

// No row to show is said in words: no friends at all, or none that the search matches; rows
// still waiting for their names say nothing.
TEST_F(FriendsWindowTest, AListWithNothingToShowSaysWhy) {
    OpenWindow();
    engine::Application::Scope scope(*app);
    auto& menu = menu::BuildFriendsWindow(*app, *canvas);
    menu.showFriends();
    Step();
    auto& hint = *menu.friendsMenu->Find("Panel/EmptyListHint");
    auto said = [&] {
        return hint.activeInHierarchy() ? hint.GetComponent<engine::Text>()->text : "";
    };
    EXPECT_EQ(said(), menu::kNoFriendsText);
    EXPECT_TRUE(Inside(RectOf(hint), RectOf(*menu.list->parent())));
    Shoot("friends-none.png");
    menu.addPlayFabFriends({"A1", "B2"}, {"", ""}, {}, "mainmenu");
    Step();
    EXPECT_EQ(said(), "") << "the names are on their way";
    menu.updateName(0, "Ana", "A1");
    menu.updateName(1, "Bob", "B2");
    Step();
    EXPECT_EQ(said(), "");
    menu.filterInputField->GetComponent<engine::InputField>()->SetText("zed");
    Step();
    EXPECT_EQ(said(), menu::kNoMatchText);
    menu.filterInputField->GetComponent<engine::InputField>()->SetText("bo");
    Step();
    EXPECT_EQ(said(), "");
}

// More friends than the panel holds: the rows scroll by the wheel and by dragging (mouse and
// finger), nothing of them is drawn or tapped outside the panel, and a row's buttons still take
// taps wherever scrolling brought them.
TEST_F(FriendsWindowTest, ALongFriendsListScrollsByWheelAndDragClippedToItsPanel) {
    OpenWindow();
    engine::Application::Scope scope(*app);
    auto& menu = menu::BuildFriendsWindow(*app, *canvas);
    int setups = 0;
    menu.openPrivateGameSetup = [&] { ++setups; };
    menu.showFriends();
    Step();
    const engine::GameObject& view = *menu.list->parent();
    const Rect panel = RectOf(view);
    // A point just under the panel, where the ninth row would stand unclipped.
    const engine::Vec2 under{0, panel.bottom - 60};
    const Rgb empty = PixelAt(Picture(Shoot("friends-long-empty.png")), under);

    constexpr int kFriends = 24;
    std::vector<std::string> ids, names;
    for (int i = 0; i < kFriends; ++i) {
        ids.push_back("F" + std::to_string(i));
        names.push_back("Friend " + std::to_string(i));
    }
    menu.addPlayFabFriends(ids, names, {}, "mainmenu");
    Step();
    ASSERT_EQ(menu.friendsObjects.size(), size_t(kFriends));
    auto* scroll = view.GetComponent<engine::ScrollRect>();
    ASSERT_TRUE(scroll);
    EXPECT_GT(scroll->MaxOffset(), 0.0f);
    auto button = [&](int row) {
        return menu.friendsObjects[size_t(row)]->Find("InviteFriendButton");
    };
    auto centre = [](const engine::GameObject* o) { return o->WorldPosition(); };

    // The ninth row lies below the panel: not drawn there, and its button takes no tap.
    const engine::Vec2 hidden = centre(button(8));
    ASSERT_LT(hidden.y, panel.bottom);
    EXPECT_TRUE(Near(PixelAt(Picture(Shoot("friends-long.png")), under), empty))
        << "a row is drawn outside the list's panel";
    Click(hidden);
    EXPECT_EQ(setups, 0) << "a row outside the panel took a tap";

    // The wheel towards the user scrolls down, away from the user back up, within the ends.
    const engine::Vec2 inside{0, (panel.top + panel.bottom) / 2};
    const float topOfFirst = centre(menu.friendsObjects[0].get()).y;
    Wheel(inside, -2);
    EXPECT_FLOAT_EQ(scroll->offset(), 2 * scroll->scrollSensitivity);
    EXPECT_FLOAT_EQ(centre(menu.friendsObjects[0].get()).y, topOfFirst + scroll->offset());
    Wheel(inside, 1);
    EXPECT_FLOAT_EQ(scroll->offset(), scroll->scrollSensitivity);
    Wheel(inside, 5);
    EXPECT_FLOAT_EQ(scroll->offset(), 0.0f);
    Wheel({0, panel.top + 200}, -2);  // over the title, not the list
    EXPECT_FLOAT_EQ(scroll->offset(), 0.0f);

    // Dragging moves the rows with the pointer, and a drag that starts on a button taps nothing.
    Drag(centre(button(2)), centre(button(2)) + engine::Vec2{0, 240}, false);
    EXPECT_NEAR(scroll->offset(), 240.0f, 0.5f);
    EXPECT_EQ(setups, 0) << "the drag tapped the button it started on";
    Drag(inside, inside + engine::Vec2{0, -120}, true);
    EXPECT_NEAR(scroll->offset(), 120.0f, 0.5f);
    Wheel(inside, -50);  // far past the end: it stops there
    EXPECT_FLOAT_EQ(scroll->offset(), scroll->MaxOffset());
    Shoot("friends-long-scrolled.png");

    // At the end the last row is whole inside the panel, and its button challenges.
    const engine::GameObject& last = *menu.friendsObjects.back();
    EXPECT_TRUE(Inside(RectOf(last), panel));
    const engine::Vec2 lastButton = centre(button(kFriends - 1));
    Click(lastButton);
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(game::GameManager::Instance().challengedFriendIDForMainMenuGame,
              ids[size_t(kFriends - 1)]);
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
    const engine::GameObject& window = *dialog.animator->gameObject().Find("Panel");
    EXPECT_EQ(dialog.text->GetComponent<engine::Text>()->text,
              "Ana;500;\"x\" invite you to private room.");
    EXPECT_EQ(dialog.payoutCoinsText->GetComponent<engine::Text>()->text, "500");
    ExpectRowLaidOut(window);
    Shoot("invitation-dialog.png");
}

}  // namespace
}  // namespace tumbora::sdl::testing
