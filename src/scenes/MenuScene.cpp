/*
 * Builds the main menu in code: the table buttons, the pop-up windows, the matchmaking screen and
 * a note line. RegisterMenuScene gives the engine a loader, and loading runs a short-lived Builder
 * that assembles a tree under one inactive root and then switches it on. The sections share the
 * InitMenuScript on that root: they store their objects in its fields, and buttons call its
 * methods or its replaceable hooks. Section order matters, because some sections use objects that
 * earlier ones made. Button callbacks outlive the Builder, so they hold checked engine::Ref
 * handles or the application, not the Builder itself.
 */
#include "scenes/MenuScene.hpp"

#include <array>
#include <string>
#include <vector>

#include "account/FacebookManager.hpp"
#include "game/GameManager.hpp"
#include "game/StaticStrings.hpp"
#include "menu/AdControllerNew.hpp"
#include "menu/FortuneWheelManager.hpp"
#include "menu/FriendsWindow.hpp"
#include "menu/InitMenuScript.hpp"
#include "menu/MenuDialogs.hpp"
#include "menu/MenuWidgets.hpp"
#include "menu/RewardWindow.hpp"
#include "menu/SettingsWindow.hpp"
#include "menu/ShopWindow.hpp"
#include "net/ControlAvatars.hpp"
#include "net/PlayFabManager.hpp"
#include "net/SocialPicture.hpp"
#include "platform/engine/Animation.hpp"
#include "platform/engine/Audio.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/UI.hpp"
#include "platform/services/SocialNetwork.hpp"
#include "scenes/BoardGeometry.hpp"
#include "scenes/GameScene.hpp"

namespace tumbora::scenes {

using engine::Color;
using engine::GameObject;
using engine::Vec2;

namespace {

constexpr double kWindowSeconds = 0.2;   // the windows' show and hide
constexpr double kNoteSeconds = 2.5;     // how long a note stays
constexpr double kLongWaitSeconds = 20;  // a wait this long suggests inviting friends
// Name under which NotEnoughCoins looks for the dialog root before creating one; the lookup and
// the creation must use the same string, or a second root would appear with the next menu.
constexpr const char* kDialogRoot = "DialogGUI";

// Sprite paths that RegisterMenuSceneResources checks and, where unknown, registers. The list is
// built on the first call and shared afterwards. A new path given to Picture or put in the board
// table belongs here too.
const std::vector<std::string>& Pictures() {
    static const std::vector<std::string> list{
        "Sprites/background",    "Sprites/panel",        "Sprites/panel_dark",
        "Sprites/button_green",  "Sprites/button_blue",  "Sprites/button_red",
        "Sprites/button_yellow", "Sprites/button_close", "Sprites/coin",
        "Sprites/avatar_frame",  "Sprites/avatar_0",     "Sprites/star",
        "Sprites/ludoboard",     "Sprites/ludoboard1",   "Sprites/ludoboard2",
        "Sprites/dice_arrow"};
    return list;
}

// A toggle's picture follows its state: bright when on, dim when off.
class ToggleLook : public engine::Component {
  public:
    // Plain pointers, filled in right after the component is added. They point at components on
    // the same object or at children of it. Update tests them for null but could not notice a
    // destroyed target, so keep the targets inside the object that carries this look.
    engine::Toggle* toggle = nullptr;
    engine::Image* image = nullptr;
    GameObject* mark = nullptr;
    Color on = Color::White(), off = Color::Hex(0x8090A0);

    // The state is read on each update instead of through onValueChanged, because the mode toggles
    // are also changed with SetIsOnWithoutNotify, which raises no event. A listener would leave
    // those pictures in the old colour.
    void Update() override {
        if (!toggle || !image) return;
        image->color = toggle->isOn() ? on : off;
        if (mark) mark->SetActive(toggle->isOn());
    }
};

// A short line at the bottom of the screen that goes by itself.
class MenuNote : public engine::Component {
  public:
    engine::Text* text = nullptr;
    // Shows a line and restarts the countdown. The note hides itself by going inactive, so it has
    // to be switched on again here, and it moves to the end of its siblings so that a window
    // raised earlier does not cover it.
    void Say(const std::string& line) {
        if (!text) return;
        text->text = line;
        gameObject().SetActive(true);
        gameObject().SetAsLastSibling();
        // Drops the pending hide of the previous line. Without this, a line said 2 seconds after
        // another would vanish after half a second; with it, the second line stays until 4.5
        // seconds after the first was said.
        CancelInvoke("hide");
        Invoke("hide", kNoteSeconds, [this] { gameObject().SetActive(false); });
    }
};

// Works once per scene and lives only for the Build call. No callback may capture it: lambdas take
// Ref handles, plain values or the application reference. Child, Picture, Label, ButtonOn and
// Window are the building blocks, and the section methods combine them and wire the results into
// the controllers.
class Builder {
  public:
    explicit Builder(engine::Application& app) : app_(app), res_(app.resources()) {}

    void Build() {
        GameObject& root = app_.CreateObject(kMenuSceneName);
        // The root stays off until the last line of Build, so nothing under it is active in the
        // scene while fields, hooks and listeners are still being filled in. Sections may
        // therefore add a component first and set its pointers afterwards.
        root.SetActive(false);
        root.transform().sizeDelta = {kScreenWidth, kScreenHeight};
        Picture(root, "Sprites/background", {kScreenWidth, kScreenHeight});
        // Has to be set before any section runs: the sections write to its fields directly, and
        // Hook and OnInit copy the pointer into a Ref at the moment a button is made. A button
        // made earlier would hold an empty Ref for good and do nothing.
        init_ = &root.AddComponent<menu::InitMenuScript>();
        CreateStaticGameVariables(app_);

        GameObject& menu = Child(root, "MenuCanvas", true, {}, {kScreenWidth, kScreenHeight});
        init_->menuCanvas = &menu;
        // TopBar comes before Windows, which passes playerName and playerAvatar on to the profile
        // and rename windows. Likewise MatchScreen comes before Note, which searches the tree for
        // its ControlAvatars. Sibling order follows call order too, so the note starts out last
        // under the root.
        TopBar(menu);
        Tables(menu);
        MoreButtons(menu);

        SetupPanel(root);
        BoardPanel(root);
        MatchScreen(root);
        RateWindow(root);
        QuitDialog(root);
        Windows(root);
        NotEnoughCoins();
        Note(root);
        root.SetActive(true);
    }

  private:
    // The windows that other components own, hidden until their buttons open them, and the
    // menu's hooks to them.
    void Windows(GameObject& root) {
        // A local reference for the lambdas below. Naming the member app_ inside them would
        // capture the Builder's this pointer, and the Builder is gone by the time a button is
        // tapped.
        engine::Application& app = app_;
        menu::CreatePersistentMenuObjects(app);
        menu::BuildShopWindow(root);
        menu::BuildWheelWindow(root);
        menu::BuildSettingsWindow(root);
        menu::BuildProfileWindow(root, init_->playerName.get(), init_->playerAvatar.get());
        menu::BuildRewardWindow(root);
        menu::BuildRenameDialog(root, init_->playerName.get());
        init_->openShop = [&app] { menu::OpenShop(app); };
        init_->openWheel = [&app] { menu::OpenWheel(app); };
        init_->openSettings = [&app] { menu::OpenSettings(app); };
        init_->openProfile = [&app] { menu::OpenProfile(app); };
        init_->showRewardedVideo = [&app] { menu::ShowRewardedAd(app); };
        init_->showInterstitial = [&app] { menu::ShowMenuInterstitial(app); };
        // The manager is looked up when the hook runs, not when the menu is built, so the hook
        // follows whatever GameManager holds at that time and does nothing when there is none.
        init_->linkToFacebook = [] {
            if (auto* fb = game::GameManager::Instance().facebookManager.get()) fb->FBLinkAccount();
        };

        account::FacebookFriendsMenu& friends = menu::BuildFriendsWindow(app, root);
        account::PhotonChatListener& invitation = menu::BuildInvitationDialog(app, root);
        // Used by the friends window's callback, which tests it before use, so a call that comes
        // after the menu script is gone has no effect.
        const engine::Ref<menu::InitMenuScript> init(init_);
        init_->openFriends = [] {
            if (auto* m = game::GameManager::Instance().playfabManager.get())
                m->GetAllPlayFabFriends("menu");
        };
        // 2 is the private room, the same index that the third button in Tables passes. Changing
        // the order of that button table means changing this number as well.
        friends.openPrivateGameSetup = [init] {
            if (init) init->ShowGameConfiguration(2);
        };
        // Reports the outcome through done. Without a social network service it answers false at
        // once; otherwise the answer comes with the network's result and is true only when the
        // request was neither cancelled nor returned an error text.
        friends.sendAppRequest = [&app](const std::string& id, const std::string& message,
                                        std::function<void(bool)> done) {
            auto* network = app.Service<services::SocialNetwork>();
            if (!network) {
                done(false);
                return;
            }
            network->AppRequest(message, {id}, [done](const services::SocialAppRequestResult& r) {
                done(!r.Cancelled && r.Error.empty());
            });
        };
        // Friends' social pictures come as the opponents' do; a row whose picture does not
        // come keeps the built-in avatar.
        friends.imageLoader = [&app](const std::string& url, engine::Ref<engine::Image> image) {
            // The picture may arrive after its row has been removed, so the image is held by Ref
            // and tested together with the picture before it is assigned.
            net::LoadSocialPicture(app, url, net::PictureFileName(url), {},
                                   [image](engine::SpriteRef picture) {
                                       if (image && picture) image->sprite = picture;
                                   });
        };
        // Reaches the matchmaking screen through GameManager's matchPlayerObject. MatchScreen puts
        // SetMyData on the same canvas as ControlAvatars, which is why one GetComponent is enough.
        // With no object, or no such component on it, the invitation starts nothing.
        invitation.showMatchmaking = [] {
            auto& gm = game::GameManager::Instance();
            if (auto* screen = gm.matchPlayerObject
                                   ? gm.matchPlayerObject->GetComponent<net::SetMyData>()
                                   : nullptr)
                screen->MatchPlayer();
        };
        // The social network's friends who play, as rows of the friends window.
        if (auto* fb = game::GameManager::Instance().facebookManager.get()) {
            // Rows that the source already has are added first, and the callback then takes the
            // ones that come later. The source belongs to the FacebookManager and can outlive this
            // window, hence the Ref. Assigning rowAdded also replaces a handler set by an earlier
            // menu, so new rows go to the current list.
            const engine::Ref<account::FacebookFriendsMenu> list(&friends);
            for (const auto& row : fb->friendsSource.rows())
                friends.AddFacebookFriend(row.name, row.id, row.pictureUrl);
            fb->friendsSource.rowAdded = [list](const account::FacebookFriendsSource::Row& row) {
                if (list) list->AddFacebookFriend(row.name, row.id, row.pictureUrl);
            };
            if (auto* m = game::GameManager::Instance().playfabManager.get()) {
                const engine::Ref<account::FacebookManager> social(fb);
                // Set only when both managers exist, since it joins the two: the PlayFab side
                // calls it when it wants the social friends, and the Ref covers a FacebookManager
                // that has since gone.
                m->loadSocialFriends = [social] {
                    if (social) social->getFacebookInvitableFriends();
                };
            }
        }
    }

    // Positions are laid out as offsets from the parent's centre with y pointing up: the top bar
    // at y 565 and 130 high ends at 630. Callers that follow with Picture may leave the size out,
    // because Picture sets it.
    GameObject& Child(GameObject& parent, const std::string& name, bool active = true, Vec2 at = {},
                      Vec2 size = {100, 100}) {
        GameObject& o = parent.CreateChild(name);
        o.SetActive(active);
        o.transform().anchoredPosition = at;
        o.transform().sizeDelta = size;
        return o;
    }
    engine::Image& Picture(GameObject& o, const std::string& sprite, Vec2 size) {
        // Replaces the size given by Child. The top bar's avatar, for example, is created at the
        // default 100 x 100 and becomes 104 x 104 here.
        o.transform().sizeDelta = size;
        auto& image = o.AddComponent<engine::Image>();
        image.sprite = res_.LoadSprite(sprite);
        // The two panel sprites are stretched to many window sizes. Sliced drawing keeps their
        // corners in shape, where plain scaling would distort them.
        if (sprite == "Sprites/panel" || sprite == "Sprites/panel_dark")
            image.type = engine::ImageType::Sliced;
        return image;
    }
    engine::Text& Label(GameObject& parent, const std::string& name, Vec2 at, int fontSize,
                        Vec2 size, Color color = Color::Black()) {
        GameObject& o = Child(parent, name, true, at, size);
        auto& text = o.AddComponent<engine::Text>();
        text.fontSize = fontSize;
        text.color = color;
        return text;
    }
    // A button with a picture and a white caption; `click` runs on a tap.
    engine::Button& ButtonOn(GameObject& parent, const std::string& name, Vec2 at, Vec2 size,
                             const std::string& sprite, const std::string& caption,
                             std::function<void()> click, int fontSize = 30) {
        GameObject& o = Child(parent, name, true, at, size);
        Picture(o, sprite, size);
        auto& button = o.AddComponent<engine::Button>();
        if (!caption.empty()) {
            // The caption gets 8 units of margin left and right and 4 above and below, so a 220 x
            // 80 button has a 204 x 72 text box. With an empty caption no "Text" child is made,
            // which lets callers add their own labels.
            auto& text = Label(o, "Text", {}, fontSize, {size.x - 16, size.y - 8}, Color::White());
            text.text = caption;
            text.bold = true;
        }
        // An empty function adds no listener. The "Join by code" button relies on this: it is made
        // before the dialog it opens and gets its listener later.
        if (click) button.onClick.AddListener(std::move(click));
        return button;
    }
    // A window over the menu: a shade that takes the taps meant for what is under it, and a
    // panel.
    GameObject& Window(GameObject& parent, const std::string& name, Vec2 size, GameObject** panel) {
        // Starts hidden, and its owner has to activate it. The returned object is the full-screen
        // shade, which is the one to show, hide and hand to controllers; contents go on the inner
        // panel, which is written through the panel argument, so that pointer must not be null.
        GameObject& holder = Child(parent, name, false, {}, {kScreenWidth, kScreenHeight});
        holder.AddComponent<engine::Image>().color = Color{0, 0, 0, 0.55f};
        holder.AddComponent<engine::Button>();
        GameObject& w = Child(holder, "Window", true, {}, size);
        Picture(w, "Sprites/panel", size);
        auto& animator = holder.AddComponent<engine::Animator>();
        animator.AddState("ShowScreen", kWindowSeconds);
        animator.AddState("HideScreen", kWindowSeconds);
        auto& transition = holder.AddComponent<menu::WindowTransitionController>();
        // When the HideScreen state ends, the window controller's DisableGameObject is called, so
        // the holder has to stay active for those 0.2 seconds. The event is tied to the state by
        // name, so the string must match the one in AddState.
        animator.SetEndEvent("HideScreen",
                             [t = engine::Ref<menu::WindowTransitionController>(&transition)] {
                                 if (t) t->DisableGameObject();
                             });
        *panel = &w;
        return holder;
    }
    // Makes a close callback for a button. Anything built by Window has a transition controller
    // and closes through it; an object without one is switched off at once. A tap after the object
    // is gone does nothing.
    static std::function<void()> Hide(GameObject& o) {
        return [r = engine::Ref<GameObject>(&o)] {
            if (!r) return;
            if (auto* t = r->GetComponent<menu::WindowTransitionController>())
                t->HideScreen();
            else
                r->SetActive(false);
        };
    }
    // Calls a hook of the menu's start script when it is set.
    std::function<void()> Hook(std::function<void()> menu::InitMenuScript::*hook) {
        // The member pointer is followed at the time of the tap, not now. TopBar relies on this:
        // its shop and settings buttons are made before Windows assigns openShop and openSettings.
        // An unset hook makes the tap a no-op.
        return [i = engine::Ref<menu::InitMenuScript>(init_), hook] {
            if (i && (i.get()->*hook)) (i.get()->*hook)();
        };
    }
    template <class Fn>
    std::function<void()> OnInit(Fn fn) {
        // The counterpart of Hook for calling methods: fn receives the live start script, and is
        // skipped once the script is gone. fn is copied into the callback, so it must not capture
        // Builder members or locals by reference.
        return [i = engine::Ref<menu::InitMenuScript>(init_), fn] {
            if (i) fn(*i);
        };
    }

    void TopBar(GameObject& menu) {
        GameObject& bar = Child(menu, "TopBar", true, {0, 565}, {700, 130});
        Picture(bar, "Sprites/panel_dark", {700, 130});
        GameObject& avatar = Child(bar, "PlayerAvatar", true, {-285, 0});
        Picture(avatar, "Sprites/avatar_0", {104, 104});
        avatar.AddComponent<engine::Button>().onClick.AddListener(
            Hook(&menu::InitMenuScript::openProfile));
        init_->playerAvatar = &avatar;
        auto& name = Label(bar, "PlayerName", {-105, 22}, 30, {240, 40}, Color::White());
        name.alignment = engine::TextAnchor::MiddleLeft;
        name.bold = true;
        // Keeps a long player name on one line; a second line would run into the coin count, which
        // sits 48 units lower in the bar.
        name.wrap = false;
        init_->playerName = &name.gameObject();
        Picture(Child(bar, "Coin", true, {-205, -26}), "Sprites/coin", {36, 36});
        auto& coins = Label(bar, "Coins", {-85, -26}, 28, {200, 36}, Color::Hex(0xFFD54F));
        coins.alignment = engine::TextAnchor::MiddleLeft;
        init_->coinsText = &coins.gameObject();
        ButtonOn(bar, "ShopButton", {150, 0}, {130, 70}, "Sprites/button_yellow", "Shop",
                 Hook(&menu::InitMenuScript::openShop), 26);
        ButtonOn(bar, "SettingsButton", {285, 0}, {120, 70}, "Sprites/button_blue", "Settings",
                 Hook(&menu::InitMenuScript::openSettings), 20);
    }

    void Tables(GameObject& menu) {
        auto& title = Label(menu, "Title", {0, 400}, 76, {640, 100}, Color::White());
        title.text = "Tumbora";
        title.bold = true;
        auto& sub = Label(menu, "Subtitle", {0, 330}, 28, {640, 40}, Color::Hex(0xCFD8DC));
        sub.text = "Choose a table";
        const char* names[3] = {"TwoPlayerButton", "FourPlayerButton", "PrivateRoomButton"};
        const char* captions[3] = {"Two Players", "Four Players", "Private Room"};
        const char* sprites[3] = {"Sprites/button_green", "Sprites/button_green",
                                  "Sprites/button_blue"};
        // The index is also the table kind given to ShowGameConfiguration: 0 for two players, 1
        // for four, 2 for the private room, so the three arrays must keep the same order. The
        // buttons land at y 210, 75 and -60. The lambda takes i by value because the loop variable
        // is gone when the tap comes.
        for (int i = 0; i < 3; ++i) {
            auto& button = ButtonOn(
                menu, names[i], {0, 210.0f - 135.0f * i}, {460, 110}, sprites[i], captions[i],
                OnInit([i](menu::InitMenuScript& m) { m.ShowGameConfiguration(i); }), 36);
            if (i == 1) init_->FourPlayerMenuButton = &button.gameObject();
        }
    }

    void MoreButtons(GameObject& menu) {
        ButtonOn(menu, "BoardButton", {-120, -210}, {220, 80}, "Sprites/button_yellow", "Board",
                 OnInit([](menu::InitMenuScript& m) { m.ShowLudoDashboardConfiguration(); }));
        ButtonOn(menu, "FriendsButton", {120, -210}, {220, 80}, "Sprites/button_blue", "Friends",
                 OnInit([](menu::InitMenuScript& m) { m.showFacebookFriends(); }));
        ButtonOn(menu, "WheelButton", {-120, -315}, {220, 80}, "Sprites/button_yellow", "Free Spin",
                 Hook(&menu::InitMenuScript::openWheel), 28);
        // The caption is left empty because this button carries two lines of its own, the fixed
        // "Watch a video" and a reward text below it. The reward label gets no text here; it is
        // handed to the start script as rewardedVideoText.
        auto& video =
            ButtonOn(menu, "RewardedVideoButton", {120, -315}, {220, 80}, "Sprites/button_green",
                     "", Hook(&menu::InitMenuScript::showRewardedVideo));
        Label(video.gameObject(), "Caption", {0, 14}, 22, {200, 30}, Color::White()).text =
            "Watch a video";
        auto& reward =
            Label(video.gameObject(), "Reward", {0, -16}, 24, {200, 30}, Color::Hex(0xFFF59D));
        reward.bold = true;
        init_->rewardedVideoText = &reward.gameObject();
        auto& link =
            ButtonOn(menu, "FacebookLinkButton", {0, -430}, {460, 80}, "Sprites/button_blue", "",
                     OnInit([](menu::InitMenuScript& m) { m.LinkToFacebook(); }));
        Label(link.gameObject(), "Caption", {-60, 0}, 26, {300, 36}, Color::White()).text =
            "Link to Facebook";
        auto& linkReward =
            Label(link.gameObject(), "Reward", {150, 0}, 26, {140, 36}, Color::Hex(0xFFF59D));
        linkReward.bold = true;
        init_->FacebookLinkButton = &link.gameObject();
        init_->FacebookLinkReward = &linkReward.gameObject();
        // Has the same place and size as the link button above, so the two cover each other when
        // both are active. They go to the start script in separate fields so that they can be
        // shown and hidden independently.
        auto& fb = ButtonOn(menu, "MainMenuFacebookButton", {0, -430}, {460, 80},
                            "Sprites/button_blue", "Facebook Friends",
                            OnInit([](menu::InitMenuScript& m) { m.showMainFacebookFriends(); }));
        init_->MainMenuFacebbokButton = &fb.gameObject();
        init_->fbFriendsMenu = nullptr;  // the friends list is its own window
        init_->tablesCanvas = &menu;
    }

    // Builds the stake and mode panel and, after it, the dialogs for joining by code. The
    // controller sits on the shade holder, not on the inner panel, and the buttons reach it
    // through a Ref. The code dialog gets a pointer back to this panel in GameConfiguration.
    void SetupPanel(GameObject& root) {
        GameObject* w = nullptr;
        GameObject& holder = Window(root, "GameConfigurationScreen", {640, 820}, &w);
        auto& setup = holder.AddComponent<menu::GameConfigrationController>();
        init_->GameConfigurationScreen = &holder;
        const engine::Ref<menu::GameConfigrationController> panel(&setup);
        auto& title = Label(*w, "Title", {0, 340}, 44, {560, 60});
        title.bold = true;
        setup.TitleText = &title.gameObject();
        ButtonOn(*w, "CloseButton", {272, 362}, {64, 64}, "Sprites/button_close", "", [panel] {
            if (panel) panel->HideThisScreen();
        });
        Label(*w, "ModeLabel", {0, 250}, 28, {560, 40}).text = "Game mode";
        const char* modeNames[3] = {"Classic", "Quick", "Master"};
        for (int i = 0; i < 3; ++i) {
            GameObject& t = Child(*w, std::string("Toggle") + modeNames[i], true,
                                  {-195.0f + 195.0f * i, 170}, {180, 80});
            auto& image = Picture(t, "Sprites/button_green", {180, 80});
            auto& toggle = t.AddComponent<engine::Toggle>();
            auto& caption = Label(t, "Text", {}, 28, {170, 40}, Color::White());
            caption.text = modeNames[i];
            caption.bold = true;
            auto& look = t.AddComponent<ToggleLook>();
            look.toggle = &toggle;
            look.image = &image;
            // The position in this list identifies the mode: 0 Classic, 1 Quick, 2 Master. The
            // listeners below remember toggles by that position, so the list must not be reordered
            // after they are attached.
            setup.Toggles.emplace_back(&t);
        }
        // A tap on a toggle that is on leaves it on: the three behave as one group.
        for (size_t i = 0; i < setup.Toggles.size(); ++i) {
            auto* toggle = setup.Toggles[i]->GetComponent<engine::Toggle>();
            // With Classic on, a tap on Quick arrives as on with i = 1 and clears 0 and 2. A
            // second tap on Quick arrives as off; no toggle is on any more, so Quick is set again.
            // If another toggle is still on, the off stands.
            toggle->onValueChanged.AddListener([panel, i](bool on) {
                if (!panel) return;
                auto& toggles = panel->Toggles;
                if (!on) {
                    bool any = false;
                    for (auto& o : toggles)
                        if (o && o->GetComponent<engine::Toggle>()->isOn()) any = true;
                    if (!any)
                        toggles[i]->GetComponent<engine::Toggle>()->SetIsOnWithoutNotify(true);
                    return;
                }
                // The silent setter keeps this from calling the same listeners again for each
                // toggle it clears, so one tap is handled in one pass.
                for (size_t k = 0; k < toggles.size(); ++k)
                    if (k != i && toggles[k])
                        toggles[k]->GetComponent<engine::Toggle>()->SetIsOnWithoutNotify(false);
            });
        }
        Label(*w, "StakeLabel", {0, 70}, 28, {560, 40}).text = "Stake";
        auto& minus = ButtonOn(
            *w, "MinusButton", {-190, -10}, {100, 100}, "Sprites/button_red", "-",
            [panel] {
                if (panel) panel->DecreaseBid();
            },
            56);
        auto& plus = ButtonOn(
            *w, "PlusButton", {190, -10}, {100, 100}, "Sprites/button_green", "+",
            [panel] {
                if (panel) panel->IncreaseBid();
            },
            56);
        setup.MinusButton = &minus.gameObject();
        setup.PlusButton = &plus.gameObject();
        Picture(Child(*w, "StakeCoin", true, {-80, -10}), "Sprites/coin", {50, 50});
        auto& bid = Label(*w, "Bid", {30, -10}, 46, {180, 70});
        bid.bold = true;
        setup.bidText = &bid.gameObject();
        ButtonOn(
            *w, "StartButton", {0, -160}, {340, 100}, "Sprites/button_green", "Play",
            [panel] {
                if (panel) panel->startGame();
            },
            40);
        // Created without a click action because the dialog it opens does not exist yet; the
        // listener is added at the end of this method. It starts hidden and is handed to the
        // controller as privateRoomJoin, since only a private table has a use for it.
        auto& join = ButtonOn(*w, "JoinByCodeButton", {0, -290}, {340, 84}, "Sprites/button_blue",
                              "Join by code", nullptr, 30);
        join.gameObject().SetActive(false);
        setup.privateRoomJoin = &join.gameObject();
        // The code dialog, over the panel.
        GameObject* d = nullptr;
        GameObject& dialog = Window(root, "EnterPrivateCodeDialog", {580, 470}, &d);
        auto& code = dialog.AddComponent<menu::EnterPrivateCodeDialogController>();
        code.GameConfiguration = &holder;
        auto& dialogTitle = Label(*d, "Title", {0, 170}, 36, {520, 50});
        dialogTitle.text = "Enter the room code";
        dialogTitle.bold = true;
        GameObject& input = Child(*d, "InputField", true, {0, 70}, {320, 80});
        Picture(input, "Sprites/panel_dark", {320, 80});
        auto& field = input.AddComponent<engine::InputField>();
        field.contentType = engine::InputContent::IntegerNumber;
        field.characterLimit = 5;
        field.placeholder = "0000";
        code.inputField = &input;
        auto& hint = Label(*d, "ConfirmationText", {0, -10}, 24, {520, 34}, Color::Hex(0xC62828));
        hint.text = "A room code has four digits";
        code.confirmationText = &hint.gameObject();
        const engine::Ref<menu::EnterPrivateCodeDialogController> codeRef(&code);
        auto& joinButton = ButtonOn(*d, "JoinButton", {-120, -130}, {210, 84},
                                    "Sprites/button_green", "Join", [codeRef] {
                                        if (codeRef) codeRef->JoinByRoomID();
                                    });
        code.joinButton = &joinButton.gameObject();
        ButtonOn(*d, "CancelButton", {120, -130}, {210, 84}, "Sprites/button_red", "Cancel",
                 Hide(dialog));
        GameObject* f = nullptr;
        GameObject& failed = Window(root, "FailedToFindRoom", {560, 320}, &f);
        Label(*f, "Text", {0, 50}, 30, {500, 120}).text = "No room with this code is open.";
        ButtonOn(*f, "OkButton", {0, -90}, {220, 84}, "Sprites/button_green", "OK", Hide(failed));
        code.failedDialog = &failed;
        // The dialog is a sibling of the setup panel under the root, so it is moved to the end to
        // lie over that panel even if the panel was raised in the meantime.
        join.onClick.AddListener([r = engine::Ref<GameObject>(&dialog)] {
            if (r) {
                r->SetActive(true);
                r->SetAsLastSibling();
            }
        });
    }

    void BoardPanel(GameObject& root) {
        GameObject* w = nullptr;
        GameObject& holder = Window(root, "LudoDashBoardConfigurationScreen", {680, 600}, &w);
        init_->LudoDashBoardConfigurationScreen = &holder;
        auto& boards = holder.AddComponent<menu::GameBoardConfigurationController>();
        boards.LudoDashBoardConfigurationScreen = &holder;
        auto& title = Label(*w, "Title", {0, 240}, 40, {600, 60});
        title.text = "Choose your board";
        title.bold = true;
        GameObject& group = Child(*w, "BoardTypes", true, {0, 30}, {660, 240});
        boards.boardTypes = &group;
        const char* names[3] = {"Toggle", "Toggle1", "Toggle2"};
        const char* pictures[3] = {"Sprites/ludoboard", "Sprites/ludoboard1", "Sprites/ludoboard2"};
        const char* captions[3] = {"Classic", "Night", "Wood"};
        for (int i = 0; i < 3; ++i) {
            GameObject& t = Child(group, names[i], true, {-215.0f + 215.0f * i, 0}, {200, 240});
            // Made before the board picture so that it lies behind it. At 200 x 200 against the
            // board's 180 x 180 it shows as a 10-unit gold border. It starts hidden, and
            // ToggleLook switches it on with the toggle.
            GameObject& frame = Child(t, "Mark", false, {0, 20}, {200, 200});
            frame.AddComponent<engine::Image>().color = Color::Hex(0xFFB300);
            auto& image = Picture(Child(t, "Board", true, {0, 20}), pictures[i], {180, 180});
            auto& toggle = t.AddComponent<engine::Toggle>();
            Label(t, "Text", {0, -100}, 26, {200, 36}).text = captions[i];
            auto& look = t.AddComponent<ToggleLook>();
            look.toggle = &toggle;
            look.image = &image;
            look.mark = &frame;
            // Toggles are added in the order Classic, Night, Wood, matching the picture and
            // caption arrays; the list position is what ties a toggle to its board.
            boards.Toggles.emplace_back(&t);
        }
        const engine::Ref<menu::GameBoardConfigurationController> ref(&boards);
        ButtonOn(*w, "DoneButton", {0, -220}, {260, 90}, "Sprites/button_green", "Done", [ref] {
            if (ref) ref->exitToMainMenu();
        });
    }

    // Builds the waiting screen that random and private tables share. ControlAvatars and SetMyData
    // both sit on the canvas and receive pointers to its parts; elements for different situations
    // are often stacked in the same place, with the controllers choosing between them. The canvas
    // starts hidden.
    void MatchScreen(GameObject& root) {
        GameObject& canvas =
            Child(root, "MatchPlayersCanvas", false, {}, {kScreenWidth, kScreenHeight});
        Picture(canvas, "Sprites/background", {kScreenWidth, kScreenHeight});
        canvas.AddComponent<engine::Button>();  // nothing under the screen takes a tap
        // Both components live on one object on purpose: showMatchmaking in Windows finds
        // SetMyData on it, and several fields of both components and of the start script point to
        // this same canvas.
        auto& screen = canvas.AddComponent<net::ControlAvatars>();
        auto& data = canvas.AddComponent<net::SetMyData>();
        screen.matchPlayersCanvas = &canvas;
        data.matchCanvas = &canvas;
        data.controlAvatars = &canvas;
        init_->matchPlayer = &canvas;
        init_->MatchPlayersCanvas = &canvas;
        const engine::Ref<net::ControlAvatars> ref(&screen);

        auto& title = Label(canvas, "Title", {0, 520}, 44, {640, 60}, Color::White());
        title.text = "Finding players";
        title.bold = true;
        // The private room's code, its share button.
        GameObject& code = Child(canvas, "RoomID", false, {0, 400}, {560, 120});
        Picture(code, "Sprites/panel", {560, 120});
        Label(code, "Caption", {-90, 26}, 24, {340, 34}).text = "Room code";
        auto& codeText = Label(code, "Code", {-90, -18}, 46, {340, 60});
        codeText.bold = true;
        ButtonOn(code, "ShareButton", {180, 0}, {160, 80}, "Sprites/button_blue", "Share", [ref] {
            if (ref) ref->ShareCode();
        });
        screen.RoomIDObject = &code;
        screen.RoomIDText = &codeText.gameObject();

        // The own seat.
        GameObject& me = Child(canvas, "MySeat", true, {0, 200}, {200, 240});
        Picture(Child(me, "Frame", true, {0, 20}), "Sprites/avatar_frame", {190, 190});
        GameObject& myAvatar = Child(me, "Avatar", true, {0, 20});
        Picture(myAvatar, "Sprites/avatar_0", {160, 160});
        auto& myName = Label(me, "Name", {0, -100}, 28, {300, 40}, Color::White());
        myName.bold = true;
        data.avatar = &myAvatar;
        data.name = &myName.gameObject();
        auto& vs = Label(canvas, "Versus", {0, 40}, 36, {200, 50}, Color::Hex(0xFFD54F));
        vs.text = "VS";
        vs.bold = true;

        // One seat per opponent, the first in the middle (a two-seat table shows only it).
        const float seatX[net::ControlAvatars::kSeats] = {0, -225, 225};
        // Index i ties together everything for one opponent: waiting box, avatar frame, picture,
        // invite button and, through SeatNames, the entry in opponentsNames. The x table has three
        // values; if kSeats grew, the further seats would get x 0 and lie on top of the first.
        for (int i = 0; i < net::ControlAvatars::kSeats; ++i) {
            GameObject& seat =
                Child(canvas, "Seat" + std::to_string(i), true, {seatX[i], -130}, {200, 240});
            GameObject& waiting = Child(seat, "ProgressBar", true, {0, 20}, {170, 170});
            Picture(waiting, "Sprites/panel_dark", {170, 170});
            Label(waiting, "Text", {}, 24, {160, 40}, Color::White()).text = "Waiting...";
            screen.OppoProgressBar[size_t(i)] = &waiting;
            // Occupies the place of the waiting box and starts hidden, so an empty seat shows
            // "Waiting...". The name label hangs under this frame and therefore appears and
            // disappears with it.
            GameObject& frame = Child(seat, "Avatar", false, {0, 20}, {190, 190});
            Picture(frame, "Sprites/avatar_frame", {190, 190});
            GameObject& picture = Child(frame, "Image", true, {});
            Picture(picture, "Sprites/avatar_0", {160, 160});
            auto& name = Label(frame, "Name", {0, -120}, 24, {210, 34}, Color::White());
            name.wrap = false;
            screen.OppoAvatar[size_t(i)] = &frame;
            screen.OppoAvatarImage[size_t(i)] = &picture;
            auto& invite =
                ButtonOn(seat, "InviteButton", {0, -110}, {170, 60}, "Sprites/button_green",
                         "Invite", Hook(&menu::InitMenuScript::openFriends), 24);
            screen.InviteToJoinButtons[size_t(i)] = &invite.gameObject();
        }
        // The arrived opponents' names follow their slots.
        canvas.AddComponent<SeatNames>().screen = &screen;

        auto& start = ButtonOn(
            canvas, "StartButtonPrivate", {0, -330}, {320, 100}, "Sprites/button_green", "Start",
            [ref] {
                if (ref) ref->StartGamePrivate();
            },
            40);
        // The button starts locked, so the game cannot be started by a tap before the controller,
        // which holds it as startButtonPrivate, unlocks it.
        start.interactable = false;
        screen.startButtonPrivate = &start.gameObject();
        auto& arrow = Label(canvas, "StartArrow", {0, -410}, 24, {560, 34}, Color::Hex(0xFFF59D));
        arrow.text = "Everyone here? Start the game";
        screen.startButtonPrivateArrow = &arrow.gameObject();
        // Shares its place with the start button: the host of a private room needs the button, a
        // guest needs this line. It starts hidden.
        auto& host =
            Label(canvas, "WaitingForHost", {0, -330}, 30, {600, 44}, Color::Hex(0xFFF59D));
        host.text = "Waiting for the host to start";
        host.gameObject().SetActive(false);
        screen.waitingForHost = &host.gameObject();
        auto& leave = ButtonOn(canvas, "CancelButton", {0, -490}, {320, 84}, "Sprites/button_red",
                               "Leave room", [ref] {
                                   if (ref) ref->CancelWaitingForPlayer();
                               });
        screen.CancelButton = &leave.gameObject();
        // Random tables: the back button.
        auto& back = ButtonOn(canvas, "BackButton", {0, -490}, {320, 84}, "Sprites/button_red",
                              "Cancel", [ref] {
                                  if (ref) ref->cancelMatching();
                              });
        // One back button, three holders: ControlAvatars, SetMyData and the start script each keep
        // a pointer, so a change made through one is seen by the others. It covers the same spot
        // as "Leave room", which belongs to private rooms.
        screen.cancelGameButton = &back.gameObject();
        data.backButton = &back.gameObject();
        init_->backButtonMatchPlayers = &back.gameObject();
        auto& longWait =
            Label(canvas, "LongTimeMessage", {0, -580}, 24, {640, 60}, Color::Hex(0xCFD8DC));
        longWait.text = "Taking a while? Share the code with your friends.";
        longWait.gameObject().SetActive(false);
        screen.longTimeMessage = &longWait.gameObject();
        GameObject& bubble = Child(canvas, "MessageBubble", false, {0, 330}, {10, 10});
        bubble.AddComponent<engine::Animator>().AddState("HideBubble", kWindowSeconds);
        screen.messageBubble = &bubble;
        screen.cantPlayNowOppo = &longWait.gameObject();
        GameObject* fw = nullptr;
        GameObject& failed = Window(canvas, "FailedToJoinRoomWindow", {560, 320}, &fw);
        Label(*fw, "Text", {0, 50}, 30, {500, 120}).text = "Could not join the room.";
        ButtonOn(*fw, "OkButton", {0, -90}, {220, 84}, "Sprites/button_green", "OK",
                 [f = engine::Ref<GameObject>(&failed), c = engine::Ref<GameObject>(&canvas)] {
                     // Both are switched off. The window is a child of the canvas, so turning off
                     // the canvas alone would leave the window marked active, and it would show
                     // again the next time the screen opened.
                     if (f) f->SetActive(false);
                     if (c) c->SetActive(false);
                 });
        screen.FailedToJoinRoomWindow = &failed;
        // Each sound has its own object and source, so a player leaving does not cut off the sound
        // of another one joining.
        auto* join = &Child(canvas, "PlayerJoin").AddComponent<engine::AudioSource>();
        join->clip = res_.LoadClip("Sounds/turn");
        auto* left = &Child(canvas, "PlayerLeft").AddComponent<engine::AudioSource>();
        left->clip = res_.LoadClip("Sounds/leave");
        screen.playerJoin = join;
        screen.playerLeft = left;
        canvas.AddComponent<LongWait>().screen = &screen;
    }

    // Shows the arrived opponents' names under their pictures.
    class SeatNames : public engine::Component {
      public:
        engine::Ref<net::ControlAvatars> screen;
        // Copies the names on every update while the screen is active, so a name shows up whenever
        // it is filled in, without an event. The label is found by the child name "Name" that
        // MatchScreen gives it; renaming that child would stop the names from appearing, with no
        // error.
        void Update() override {
            if (!screen) return;
            const auto& names = game::GameManager::Instance().opponentsNames;
            for (int i = 0; i < net::ControlAvatars::kSeats; ++i)
                if (auto* frame = screen->OppoAvatar[size_t(i)].get())
                    if (auto* name = frame->Find("Name"))
                        name->GetComponent<engine::Text>()->text = names[size_t(i)];
        }
    };

    // A long wait alone at the table shows the hint about inviting friends.
    class LongWait : public engine::Component {
      public:
        engine::Ref<net::ControlAvatars> screen;
        // Runs each time the canvas is shown. Cancelling first means that closing the screen after
        // 15 seconds and opening it again starts a full 20-second wait, not the remaining 5.
        void OnEnable() override {
            CancelInvoke("long");
            Invoke("long", kLongWaitSeconds, [this] {
                // Checked when the time is up, not when the wait starts, so the hint depends on
                // the kind of room at that moment. It speaks of sharing a code, which makes sense
                // only for a private room the player created.
                if (screen && net::ControlAvatars::CreatesPrivateRoom())
                    screen->showLongTimeMessage();
            });
        }
    };

    void RateWindow(GameObject& root) {
        GameObject* w = nullptr;
        GameObject& holder = Window(root, "RateWindow", {580, 420}, &w);
        init_->rateWindow = &holder;
        auto& title = Label(*w, "Title", {0, 130}, 38, {520, 50});
        title.text = "Enjoying Tumbora?";
        title.bold = true;
        Label(*w, "Text", {0, 40}, 28, {520, 90}).text = "Rate us in the store: it helps a lot.";
        ButtonOn(*w, "RateButton", {-120, -120}, {210, 84}, "Sprites/button_green", "Rate",
                 OnInit([](menu::InitMenuScript& m) { m.QuitApp(); }));
        ButtonOn(*w, "LaterButton", {120, -120}, {210, 84}, "Sprites/button_red", "Later",
                 Hide(holder));
    }

    void QuitDialog(GameObject& root) {
        GameObject* w = nullptr;
        GameObject& holder = Window(root, "QuitDialog", {560, 340}, &w);
        init_->quitDialoge = &holder;
        Label(*w, "Text", {0, 70}, 34, {500, 80}).text = "Quit Tumbora?";
        ButtonOn(*w, "QuitButton", {-120, -80}, {210, 84}, "Sprites/button_red", "Quit",
                 OnInit([](menu::InitMenuScript& m) { m.quitGame(); }));
        ButtonOn(*w, "StayButton", {120, -80}, {210, 84}, "Sprites/button_green", "Stay",
                 Hide(holder));
    }

    // The not-enough-coins dialog lives under the one persistent dialog root.
    void NotEnoughCoins() {
        // The search includes inactive objects because a hidden root would otherwise be missed and
        // a second one created. The root is a top-level object, not a child of the menu root, so a
        // later menu finds and reuses it with its dialog already built.
        GameObject* rootObject = app_.FindIncludingInactive(kDialogRoot);
        if (!rootObject) {
            GameObject& created = app_.CreateObject(kDialogRoot);
            created.transform().sizeDelta = {kScreenWidth, kScreenHeight};
            created.AddComponent<menu::DialogGUIController>();
            GameObject* w = nullptr;
            GameObject& holder = Window(created, "NotEnoughCoinsDialog", {560, 360}, &w);
            auto& title = Label(*w, "Title", {0, 110}, 36, {500, 50});
            title.text = "Not enough coins";
            title.bold = true;
            Label(*w, "Text", {0, 20}, 26, {500, 90}).text =
                "Choose a smaller stake, or get coins from the shop or the fortune wheel.";
            ButtonOn(*w, "OkButton", {0, -110}, {220, 84}, "Sprites/button_green", "OK",
                     Hide(holder));
            rootObject = &created;
        }
        // A reused root is older than the menu root just created and would lie under it; moving it
        // to the end keeps the dialog on top.
        rootObject->SetAsLastSibling();
        // Looked up by the name given to Window above, for a new and a reused root alike, so each
        // new start script is connected to the one shared dialog. The two strings must stay equal.
        init_->dialog = rootObject->Find("NotEnoughCoinsDialog");
    }

    void Note(GameObject& root) {
        GameObject& holder = Child(root, "Note", false, {0, -600}, {680, 56});
        Picture(holder, "Sprites/panel_dark", {680, 56});
        auto& text = Label(holder, "Text", {}, 26, {660, 44}, Color::White());
        text.bold = true;
        auto& note = holder.AddComponent<MenuNote>();
        note.text = &text;
        // The argument true makes the search include inactive objects, which is needed here: the
        // match canvas is hidden and the whole root is still off at this point. Without it the
        // search would find nothing and notify would stay unset.
        if (auto* screen = root.GetComponentInChildren<net::ControlAvatars>(true))
            screen->notify = [n = engine::Ref<MenuNote>(&note)](const std::string& line) {
                if (n) n->Say(line);
            };
    }

    engine::Application& app_;
    engine::Resources& res_;
    // Null until Build adds the component. The root object owns it and the Builder merely borrows
    // it, so callbacks wrap it in a Ref instead of keeping this pointer.
    menu::InitMenuScript* init_ = nullptr;
};

}  // namespace

// The Builder is a temporary and is destroyed when this line ends, while the objects stay with the
// application. Each call creates another menu root and removes no earlier one.
void BuildMenuScene(engine::Application& app) {
    Builder(app).Build();
}

// Only stores the loader; nothing is built until the scene is loaded. The loader uses the
// application passed to it, so it captures nothing.
void RegisterMenuScene(engine::Application& app) {
    app.RegisterScene(kMenuSceneName, [](engine::Application& a) { BuildMenuScene(a); });
}

// Prepares what the menu can lead to as well as the menu itself: the windows' pictures and the
// game scene's. Call it before the scene is built, since Picture loads its sprites by path at that
// time.
void RegisterMenuSceneResources(engine::Resources& resources) {
    for (const auto& path : Pictures())
        if (!resources.HasSprite(path)) resources.RegisterSprite(path, 96, 96);
    // A path that already has a sprite is left alone in the loop above, so real artwork keeps its
    // own size and only unknown paths are registered at 96 x 96.
    menu::RegisterMenuResources(resources);  // the windows the menu opens
    RegisterGameSceneResources(resources);
}

}  // namespace tumbora::scenes
