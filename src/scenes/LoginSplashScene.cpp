/*
 * Builds the login scene in code: an inactive root gets a login controller, then the sign-in
 * screen, three dialogs, the splash screen and the permission dialog, each storing pointers to its
 * widgets in that controller or in the PlayFab manager. Buttons call back into these components
 * through guarded references. The managers, the reconnect window and the connection-lost dialog
 * sit outside the root, are looked up by name and are reused when found, so a rebuild points them
 * at the new widgets. The root is activated only once the screens and the start script are wired.
 * Registering the scene also supplies plain sprites for picture paths that the catalogue lacks.
 */
#include "scenes/LoginSplashScene.hpp"

#include <functional>
#include <string>

#include "account/FacebookManager.hpp"
#include "account/LoginCanvasController.hpp"
#include "account/StartScriptController.hpp"
#include "net/ConnectionLostController.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/UI.hpp"
#include "scenes/GameScene.hpp"

namespace tumbora::scenes {

using engine::Color;
using engine::GameObject;
using engine::Vec2;

namespace {

// The full-screen size given to the root, the background, the shades and the canvases; the other
// positions and sizes below are plain numbers chosen for this 720 x 1280 layout.
constexpr float kWidth = 720, kHeight = 1280;
// Holds the sprite paths that Builder passes to Picture. A new path used there belongs here too,
// or RegisterLoginSplashScene will not register a plain picture for it where the catalogue has
// none.
constexpr const char* kPictures[] = {
    "Sprites/background",  "Sprites/panel",      "Sprites/panel_dark",   "Sprites/button_green",
    "Sprites/button_blue", "Sprites/button_red", "Sprites/button_close", "Sprites/coin"};

// Lives only for the length of one Build call. The callbacks it installs outlast it, so they
// capture engine references to components and never the builder itself; keep to that when adding a
// button.
class Builder {
  public:
    explicit Builder(engine::Application& app) : app_(app), res_(app.resources()) {}

    // The order matters: login_ must be set before the screen methods run, because they write
    // through it, and the screens must exist before their canvases, buttons and reward texts are
    // copied to the social component and the start script.
    void Build() {
        net::PlayFabManager& manager = Manager();
        net::ConnectionLostController* lost = nullptr;
        // The lookup includes inactive objects, so a holder that is switched off still counts as
        // present and no second one is made.
        if (!app_.FindIncludingInactive("ReconnectWindow")) ReconnectWindow();
        CreateStaticGameVariables(app_);

        GameObject& root = app_.CreateObject(kLoginSceneName);
        // Stays off until the wiring below is finished, so the controller and the start script are
        // not activated with half their pointers empty.
        root.SetActive(false);
        root.transform().sizeDelta = {kWidth, kHeight};
        auto& login = root.AddComponent<account::LoginCanvasController>();
        login.playFabManager = &manager;
        login_ = &login;
        // Comes before the screens among the root's children, so that it lies behind them.
        Picture(Child(root, "Background", true, {}, {kWidth, kHeight}), "Sprites/background");
        LoginScreen(root);
        EmailDialog(root);
        RegisterDialog(root);
        RecoveryDialog(root);
        Splash(root, manager);
        Permission(root, manager);
        // The social network's part of the login screen.
        account::FacebookManager& facebook = Facebook();
        facebook.playFabManager = &manager;  // a switch of account makes a new manager
        // Each login scene starts a session: the last one's social login and friends are gone
        // (else the link button of a guest after a switch of account would start a game).
        facebook.LoggedIn = false;
        // The component can survive from an earlier login scene, so these values are reset here
        // and not left to its initial state.
        facebook.alreadyGotFriends = false;
        facebook.friendsSource.Clear();
        // The three hooks share this reference and test it at each call: if the component is gone
        // by then, the hook does nothing.
        engine::Ref<account::FacebookManager> fb(&facebook);
        login.onSocialLogin = [fb] {
            if (fb) fb->FBLoginWithoutLink();
        };
        login.onSocialLink = [fb] {
            if (fb) fb->FBLinkAccount();
        };
        login.onSocialAutoLogin = [fb] {
            if (fb) fb->initSession();
        };
        // Must follow LoginScreen and Splash, which set these two canvases. A reused component
        // would otherwise keep the pointers it got from the previous login scene.
        facebook.loginCanvas = login.loginCanvas;
        facebook.splashCanvas = login.splashCanvas;
        if (login.facebookLoginButton)
            facebook.facebookLoginButton = &login.facebookLoginButton->gameObject();
        if (login.guestLoginButton)
            facebook.guestLoginButton = &login.guestLoginButton->gameObject();
        auto& start = root.AddComponent<account::StartScriptController>();
        start.login = &login;
        start.splashCanvas = login.splashCanvas;
        start.LoginCanvas = login.loginCanvas;
        // Both amount texts were created by LoginScreen; they are still empty here and wait for
        // the start script to fill them.
        start.fbLoginCoinText = socialReward_;
        start.guestLoginCoinText = guestReward_;
        root.SetActive(true);
        // Last, so that it is drawn over the scene.
        lost = ConnectionLost();
        // Assigned after the root's activation, so code that the start script runs during
        // activation cannot rely on this pointer. It may also be null, see ConnectionLost.
        start.connectionLost = lost;
    }

  private:
    GameObject& Child(GameObject& parent, const std::string& name, bool active, Vec2 at,
                      Vec2 size) {
        GameObject& o = parent.CreateChild(name);
        o.SetActive(active);
        o.transform().anchoredPosition = at;
        o.transform().sizeDelta = size;
        return o;
    }
    // Uses sliced drawing, which suits panels and buttons stretched to many sizes. The image is
    // returned so that a caller can choose otherwise, as the coin in Reward does.
    engine::Image& Picture(GameObject& o, const std::string& sprite) {
        auto& image = o.AddComponent<engine::Image>();
        image.sprite = res_.LoadSprite(sprite);
        image.type = engine::ImageType::Sliced;
        return image;
    }
    // The text gets a child object of its own, so a picture and its caption never share one
    // object. The returned reference lets callers change the text, alignment or active state
    // afterwards.
    engine::Text& Label(GameObject& parent, const std::string& name, const std::string& text,
                        Vec2 at, Vec2 size, int fontSize = 28, Color color = Color::White(),
                        bool bold = false) {
        GameObject& o = Child(parent, name, true, at, size);
        auto& label = o.AddComponent<engine::Text>();
        label.text = text;
        label.fontSize = fontSize;
        label.color = color;
        label.bold = bold;
        return label;
    }
    // Picture and click handler sit on one object, with the caption as a child inset by 12 at each
    // side and 4 above and below: a 520 x 110 button gets a 496 x 102 caption.
    engine::Button& Button(GameObject& parent, const std::string& name, const std::string& text,
                           Vec2 at, Vec2 size, const std::string& sprite,
                           std::function<void()> onClick, int fontSize = 30) {
        GameObject& o = Child(parent, name, true, at, size);
        Picture(o, sprite);
        auto& button = o.AddComponent<engine::Button>();
        button.onClick.AddListener(std::move(onClick));
        auto& label =
            Label(o, "Text", text, {}, {size.x - 24, size.y - 8}, fontSize, Color::White(), true);
        // Keeps the caption from taking the pointer hit itself, so that a press on the words
        // counts for the button beneath.
        label.raycastTarget = false;
        return button;
    }
    // Every field has the same 560 x 72 box and 64-character limit, whatever its content type;
    // callers choose only the position, placeholder and kind of input.
    engine::InputField& Field(GameObject& parent, const std::string& name,
                              const std::string& placeholder, Vec2 at,
                              engine::InputContent content = engine::InputContent::Standard) {
        GameObject& o = Child(parent, name, true, at, {560, 72});
        Picture(o, "Sprites/panel");
        auto& field = o.AddComponent<engine::InputField>();
        field.placeholder = placeholder;
        field.contentType = content;
        field.characterLimit = 64;
        return field;
    }
    // A dialog: a panel over a darkened screen, with its title and close button.
    GameObject& Dialog(GameObject& root, const std::string& name, const std::string& title,
                       float height, std::function<void()> onClose) {
        // Only the shade starts inactive; the panel inside is active. Switching the shade alone
        // therefore shows or hides the whole dialog.
        GameObject& shade = Child(root, name, false, {}, {kWidth, kHeight});
        Picture(shade, "Sprites/panel_dark");
        GameObject& panel = Child(shade, "Panel", true, {0, 40}, {640, height});
        Picture(panel, "Sprites/panel");
        // Title and close button are placed from the panel's height, so they stay near the top
        // edge: a height of 700 puts the title at 350 - 56 = 294 and the button at 300.
        Label(panel, "Title", title, {0, height / 2 - 56}, {480, 56}, 40, Color::Black(), true);
        GameObject& close = Child(panel, "Close", true, {270, height / 2 - 50}, {64, 64});
        Picture(close, "Sprites/button_close");
        close.AddComponent<engine::Button>().onClick.AddListener(std::move(onClose));
        // Returns the panel, to which callers add their widgets. The object to switch on and off
        // is its parent, the shade, which is why callers store panel.parent().
        return panel;
    }
    // Starts empty and inactive, so showing a message takes both a text and an activation of its
    // object. The default colour is red, for errors.
    engine::Text& Message(GameObject& parent, const std::string& name, Vec2 at,
                          Color color = {0.8f, 0.1f, 0.1f, 1}) {
        auto& text = Label(parent, name, "", at, {580, 64}, 24, color);
        text.gameObject().SetActive(false);
        return text;
    }

    // Reuses the manager if the named object carries one; an object of that name without the
    // component does not count, and a new one is made. The playerDataLoaded callback is installed
    // only on creation, so a reused manager keeps the one it has.
    net::PlayFabManager& Manager() {
        if (GameObject* existing = app_.FindIncludingInactive("PlayFabManager"))
            if (auto* m = existing->GetComponent<net::PlayFabManager>()) return *m;
        GameObject& object = app_.CreateObject("PlayFabManager");
        auto& manager = object.AddComponent<net::PlayFabManager>();
        manager.playerDataLoaded = [ref = engine::Ref<net::PlayFabManager>(&manager)] {
            if (ref) ref->loadSceneMenu();
        };
        return manager;
    }

    // The persistent social network component; the start script, not its own start-up, picks
    // the automatic login.
    account::FacebookManager& Facebook() {
        if (GameObject* existing = app_.FindIncludingInactive("FacebookManager"))
            if (auto* f = existing->GetComponent<account::FacebookManager>()) return *f;
        GameObject& object = app_.CreateObject("FacebookManager");
        // Switched off while the component is added, so that automaticLogin is already false when
        // activation lets its start-up run.
        object.SetActive(false);
        auto& facebook = object.AddComponent<account::FacebookManager>();
        facebook.automaticLogin = false;
        object.SetActive(true);
        return facebook;
    }

    // The controller sits on the outer object and the picture and text on an inactive child, so
    // the window can be hidden without switching off the object that controls it.
    void ReconnectWindow() {
        GameObject& object = app_.CreateObject("ReconnectWindow");
        auto& controller = object.AddComponent<net::ReconnectWindowController>();
        GameObject& window = Child(object, "Window", false, {}, {kWidth, kHeight});
        Picture(window, "Sprites/panel_dark");
        Label(window, "Text", "Reconnecting...", {}, {600, 60}, 34, Color::White(), true);
        controller.window = &window;
    }

    // An existing dialog is returned as it is. Unlike Manager, this makes no replacement if the
    // named object lacks the component: the result is then null.
    net::ConnectionLostController* ConnectionLost() {
        if (GameObject* existing = app_.FindIncludingInactive("ConnectionLostDialog"))
            return existing->GetComponent<net::ConnectionLostController>();
        GameObject& object = app_.CreateObject("ConnectionLostDialog");
        object.transform().sizeDelta = {kWidth, kHeight};
        auto& controller = object.AddComponent<net::ConnectionLostController>();
        GameObject& canvas = Child(object, "Canvas", false, {}, {kWidth, kHeight});
        Picture(canvas, "Sprites/panel_dark");
        GameObject& panel = Child(canvas, "Panel", true, {0, 0}, {620, 400});
        Picture(panel, "Sprites/panel");
        Label(panel, "Title", "Connection lost", {0, 130}, {560, 56}, 38, Color::Black(), true);
        Label(panel, "Text", "The game is connecting again by itself.", {0, 40}, {560, 80}, 26,
              Color::Black());
        Button(panel, "Retry", "Retry now", {0, -110}, {300, 90}, "Sprites/button_green",
               [ref = engine::Ref<net::ConnectionLostController>(&controller)] {
                   if (ref) ref->closeApp();
               });
        controller.canvas = &canvas;
        return &controller;
    }

    // Fills login_ with the canvas and the two buttons that Build later hands to the social
    // component, and keeps the reward texts for the start script. The canvas starts inactive, as
    // does the splash canvas, so neither shows until other code picks one.
    void LoginScreen(GameObject& root) {
        auto& login = *login_;
        GameObject& screen = Child(root, "LoginCanvas", false, {}, {kWidth, kHeight});
        login.loginCanvas = &screen;
        Label(screen, "Title", "TUMBORA", {0, 380}, {640, 120}, 84, Color::White(), true);
        Label(screen, "Subtitle", "Ludo with friends, online", {0, 290}, {640, 50}, 30);
        // Turns a controller method into a click handler that first checks that the controller
        // still exists. For example, on(&account::LoginCanvasController::GuestLogin) gives a
        // handler that calls GuestLogin on this scene's controller.
        auto on = [ref = engine::Ref<account::LoginCanvasController>(&login)](
                      void (account::LoginCanvasController::*op)()) {
            return [ref, op] {
                if (ref) (ref.get()->*op)();
            };
        };
        login.guestLoginButton =
            &Button(screen, "GuestLoginButton", "Play as guest", {0, 90}, {520, 110},
                    "Sprites/button_green", on(&account::LoginCanvasController::GuestLogin), 34);
        // Sits just under its button: the button at 90 with height 110 ends at 35, and this row at
        // 10 with height 44 begins at 32. The social pair below has the same gap of 3.
        guestReward_ = Reward(screen, "GuestReward", {0, 10});
        login.facebookLoginButton = &Button(
            screen, "FbLoginButton", "Sign in with the social network", {0, -130}, {520, 110},
            "Sprites/button_blue", on(&account::LoginCanvasController::FBLoginWithoutLink), 28);
        socialReward_ = Reward(screen, "SocialReward", {0, -210});
        Button(screen, "IDLoginButton", "Sign in with e-mail", {0, -350}, {520, 100},
               "Sprites/button_red", on(&account::LoginCanvasController::IDLoginButtonPressed), 30);
    }

    // "+ <coins> coins" under a sign-in button: the sign-up reward (its number set at start).
    engine::Text* Reward(GameObject& screen, const std::string& name, Vec2 at) {
        GameObject& row = Child(screen, name, true, at, {400, 44});
        Label(row, "Caption", "Sign-up reward:", {-70, 0}, {240, 44}, 24);
        GameObject& coin = Child(row, "Coin", true, {70, 0}, {40, 40});
        // The coin is drawn whole at 40 x 40, without the slicing that Picture sets for stretched
        // panels.
        Picture(coin, "Sprites/coin").type = engine::ImageType::Simple;
        auto& amount = Label(row, "Amount", "", {150, 0}, {110, 44}, 26, {1, 0.85f, 0.2f, 1}, true);
        // Left alignment keeps the number starting beside the coin, however many digits it gets.
        amount.alignment = engine::TextAnchor::MiddleLeft;
        return &amount;
    }

    void EmailDialog(GameObject& root) {
        auto& login = *login_;
        auto ref = engine::Ref<account::LoginCanvasController>(&login);
        GameObject& panel = Dialog(root, "IDLoginDialog", "Sign in", 700, [ref] {
            if (ref) ref->CloseLoginDialog();
        });
        login.idLoginDialog = panel.parent();
        login.loginEmail =
            &Field(panel, "Email", "E-mail address", {0, 180}, engine::InputContent::Email);
        login.loginPassword =
            &Field(panel, "Password", "Password", {0, 90}, engine::InputContent::Password);
        // The wording is fixed here, so the controller receives only the object to show or hide.
        // The other two dialogs hand over the text component, whose words can change.
        auto& invalid = Message(panel, "InvalidEmailOrPassword", {0, 20});
        invalid.text = "Wrong e-mail address or password";
        login.loginInvalidEmailorPassword = &invalid.gameObject();
        Button(panel, "SignIn", "Sign in", {0, -70}, {360, 90}, "Sprites/button_green", [ref] {
            if (ref) ref->EmailLogin();
        });
        Button(
            panel, "Register", "Create an account", {0, -175}, {360, 80}, "Sprites/button_blue",
            [ref] {
                if (ref) ref->showRegisterDialog();
            },
            26);
        Button(
            panel, "Forgot", "Forgot password?", {0, -270}, {360, 80}, "Sprites/button_red",
            [ref] {
                if (ref) ref->showForgetPasswordDialog();
            },
            26);
    }

    void RegisterDialog(GameObject& root) {
        auto& login = *login_;
        auto ref = engine::Ref<account::LoginCanvasController>(&login);
        GameObject& panel = Dialog(root, "IDRegisterDialog", "Create an account", 700, [ref] {
            if (ref) ref->CloseRegisterDialog();
        });
        login.idRegisterDialog = panel.parent();
        login.regiterEmail =
            &Field(panel, "Email", "E-mail address", {0, 180}, engine::InputContent::Email);
        // The minimum length is only told to the player here; the field itself sets no lower
        // limit, just the common upper one.
        login.registerPassword = &Field(panel, "Password", "Password (6 characters or more)",
                                        {0, 90}, engine::InputContent::Password);
        login.registerNickname = &Field(panel, "Nickname", "Nickname", {0, 0});
        login.registerInvalidInput = &Message(panel, "Message", {0, -75});
        Button(panel, "Register", "Register", {0, -180}, {360, 90}, "Sprites/button_green", [ref] {
            if (ref) ref->Register();
        });
    }

    // Holds both steps of a recovery in one taller panel: the upper part asks for the mail, the
    // lower part takes the code and the new password. The two buttons call separate controller
    // methods, so a player who already has a code can go straight to the second.
    void RecoveryDialog(GameObject& root) {
        auto& login = *login_;
        auto ref = engine::Ref<account::LoginCanvasController>(&login);
        GameObject& panel =
            Dialog(root, "ForgetPasswordDialog", "Recover your password", 900, [ref] {
                if (ref) ref->CloseForgetPasswordDialog();
            });
        login.forgetPasswordDialog = panel.parent();
        login.resetPasswordEmail =
            &Field(panel, "Email", "E-mail address", {0, 290}, engine::InputContent::Email);
        Button(
            panel, "Send", "Mail me a code", {0, 190}, {360, 84}, "Sprites/button_blue",
            [ref] {
                if (ref) ref->SendRecoveryMail();
            },
            26);
        Label(panel, "Hint", "Then type the code from the mail and a new password:", {0, 90},
              {580, 64}, 22, Color::Black());
        login.resetPasswordCode = &Field(panel, "Code", "Recovery code", {0, 10});
        login.resetPasswordNew =
            &Field(panel, "NewPassword", "New password", {0, -80}, engine::InputContent::Password);
        Button(panel, "Reset", "Set the new password", {0, -185}, {400, 90}, "Sprites/button_green",
               [ref] {
                   if (ref) ref->ResetWithCode();
               });
        // Blue instead of the default red, since this line is for information and not only for
        // errors.
        login.resetPasswordInformationText =
            &Message(panel, "Information", {0, -290}, {0.1f, 0.3f, 0.6f, 1});
    }

    void Splash(GameObject& root, net::PlayFabManager& manager) {
        GameObject& splash = Child(root, "SplashCanvas", false, {}, {kWidth, kHeight});
        Label(splash, "Title", "TUMBORA", {0, 200}, {640, 120}, 84, Color::White(), true);
        auto& status = Label(splash, "Status", "Connecting...", {0, -60}, {640, 100}, 30);
        // The manager outlives the scene, so its status text must be replaced at each build; it
        // would otherwise still refer to the previous splash screen.
        manager.connectingText = &status;
        login_->splashCanvas = &splash;
    }

    // Built by hand and not through Dialog, which would add a close button: here the player leaves
    // by one of two answers, passed on as true or false. The buttons span -260 to -20 and 20 to
    // 260, inside a panel 640 wide.
    void Permission(GameObject& root, net::PlayFabManager& manager) {
        GameObject& shade = Child(root, "PermissionDialog", false, {}, {kWidth, kHeight});
        Picture(shade, "Sprites/panel_dark");
        GameObject& panel = Child(shade, "Panel", true, {0, 0}, {640, 460});
        Picture(panel, "Sprites/panel");
        Label(panel, "Title", "Camera and microphone", {0, 170}, {580, 56}, 34, Color::Black(),
              true);
        Label(panel, "Text",
              "Video and audio calls at private tables use your camera and microphone. "
              "Allow Tumbora to use them?",
              {0, 60}, {560, 130}, 24, Color::Black());
        auto ref = engine::Ref<net::PlayFabManager>(&manager);
        Button(panel, "Allow", "Allow", {-140, -120}, {240, 90}, "Sprites/button_green", [ref] {
            if (ref) ref->AnswerPermissions(true);
        });
        Button(panel, "Deny", "Not now", {140, -120}, {240, 90}, "Sprites/button_red", [ref] {
            if (ref) ref->AnswerPermissions(false);
        });
        // Stores the shade and not the panel, so that the darkening and the question appear and
        // vanish together.
        manager.permissionDialog = &shade;
    }

    engine::Application& app_;
    engine::Resources& res_;
    // Set by Build before any screen method uses it; the component belongs to the root object, not
    // to the builder.
    account::LoginCanvasController* login_ = nullptr;
    // Both reward pointers stay null until LoginScreen has run, so the start script can be wired
    // only after it.
    engine::Text* guestReward_ = nullptr;
    engine::Text* socialReward_ = nullptr;
};

}  // namespace

// Builds on the device at once, without registering any pictures; the sprite paths must be known
// to the resources beforehand, which RegisterLoginSplashScene sees to.
void BuildLoginSplashScene(engine::Application& app) {
    Builder(app).Build();
}

void RegisterLoginSplashScene(engine::Application& app) {
    // Pictures already in the catalogue are kept; only absent paths get a plain 96 x 96 sprite, so
    // calling this again does not replace the real artwork.
    for (const char* path : kPictures)
        if (!app.resources().HasSprite(path)) app.resources().RegisterSprite(path, 96, 96);
    app.RegisterScene(kLoginSceneName, [](engine::Application& a) { BuildLoginSplashScene(a); });
}

}  // namespace tumbora::scenes
