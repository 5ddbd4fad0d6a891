// The social network's sign-in and link in a window, against a tumbora-server process over the
// real network, as a new user tries them through the window's own input (SDL mouse events): the
// login screen's social button, the network's sheet, the menu of the social account; and a
// guest who links the social account from the menu's link button, paid once. Each screen is
// kept as a screenshot (in $TUMBORA_SHOT_DIR when set). The device runs on a virtual clock
// stepped frame by frame; every wait is for an event, with a bound that only fails the test.
#include <spdlog/sinks/ringbuffer_sink.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "SdlFixture.hpp"
#include "account/SocialSignInSheet.hpp"
#include "client/DeviceNetwork.hpp"
#include "game/GameManager.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/transport/HttpChannel.hpp"
#include "scenes/GameScene.hpp"
#include "scenes/LoginSplashScene.hpp"
#include "scenes/MenuScene.hpp"
#include "tools/ServerProcess.hpp"

namespace tumbora::sdl::testing {
namespace {

namespace fs = std::filesystem;
using game::GameManager;

constexpr const char* kNetworkPassword = "network pass 7";
constexpr const char* kLinkButton = "MenuScene/MenuCanvas/FacebookLinkButton";
constexpr const char* kCoins = "MenuScene/MenuCanvas/TopBar/Coins";

class SocialScreensTest : public WindowTest {
  public:
    void SetUp() override {
        WindowTest::SetUp();
        dir_ = TempFile("social");
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const char* shots = std::getenv("TUMBORA_SHOT_DIR");
        shotDir_ = shots && *shots ? fs::path(shots) : dir_ / "shots";
        fs::create_directories(shotDir_);
        server_ = std::make_unique<tools::ServerProcess>(
            TUMBORA_SERVER,
            std::vector<std::string>{"--data-dir", (dir_ / "server").string(), "--http-port", "0",
                                     "--room-port", "0", "--chat-port", "0", "--video-port", "0",
                                     "--log-level", "debug"});
        server_->Start();
        log_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8192);
        app->log().sinks().push_back(log_);
        app->log().set_level(spdlog::level::trace);
        WindowOptions o;
        o.width = 360;
        o.height = 640;
        OpenWindow(o);
        net_ = client::DeviceNetwork::Connect(*app, server_->addresses());
        engine::Application::Scope scope(*app);
        scenes::RegisterMenuSceneResources(app->resources());
        scenes::RegisterGameScene(*app);
        scenes::RegisterMenuScene(*app);
        scenes::RegisterLoginSplashScene(*app);
        scenes::CreateStaticGameVariables(*app);
        app->LoadScene(scenes::kLoginSceneName);
    }
    void TearDown() override {
        net_.reset();
        WindowTest::TearDown();
        server_.reset();
        fs::remove_all(dir_);
    }

    // A member of the network, made on the network's own side (its sign-up is not the game's).
    std::string Member(const std::string& email, const std::string& name) {
        transport::HttpRequestChannel http(server_->addresses().http);
        std::promise<transport::Response> answer;
        http.Send({"POST",
                   "/social/signup",
                   nlohmann::json{{"email", email}, {"password", kNetworkPassword}, {"name", name}}
                       .dump(),
                   {}},
                  [&](transport::Response r) { answer.set_value(std::move(r)); });
        const transport::Response r = answer.get_future().get();
        EXPECT_EQ(r.status, 200) << r.body;
        return nlohmann::json::parse(r.body, nullptr, false).value("id", "");
    }

    // The window's own frame, drawn ten times a virtual second (software drawing under Xvfb is
    // what a frame costs), with a moment of real time for the network's answers.
    void Frame() {
        net_->Pump();
        clock.Advance(1.0 / 30);
        window->PumpEvents();
        window->input().Refresh();
        app->Frame();
        if (++frames_ % 3 == 0) window->RenderIfChanged();
        net_->Pump();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    bool Until(const std::function<bool()>& done, double seconds) {
        return UntilOnBothClocks(clock, seconds, done, [this] { Frame(); });
    }
    void Settle(double virtualSeconds) {
        const double until = clock.Now() + virtualSeconds;
        while (clock.Now() < until)
            Frame();
    }

    engine::GameObject* Object(const std::string& path) { return app->FindIncludingInactive(path); }
    bool Shown(const std::string& path) {
        auto* o = Object(path);
        return o && o->activeInHierarchy();
    }
    std::string TextOf(const std::string& path) {
        auto* o = Object(path);
        auto* t = o ? o->GetComponent<engine::Text>() : nullptr;
        return t && o->activeInHierarchy() ? t->text : std::string();
    }
    // A press and release on the object's centre, as SDL events into the window; an advert
    // that covers the screen is closed first, as a player would.
    void Tap(const std::string& path) {
        if (path.rfind("AdOverlay", 0) != 0 && Shown("AdOverlay")) {
            ASSERT_TRUE(Until([&] { return Shown("AdOverlay/Close"); }, 15));
            Tap("AdOverlay/Close");
            ASSERT_TRUE(Until([&] { return !Shown("AdOverlay"); }, 2));
        }
        auto* o = Object(path);
        ASSERT_TRUE(o) << path;
        ASSERT_TRUE(o->activeInHierarchy()) << path << " is not shown";
        window->PushClick(o->WorldPosition());
        Frame();
        Frame();
    }
    // Typing into a field: its text set as the window's text input would leave it.
    void Type(const std::string& path, const std::string& text) {
        engine::Application::Scope scope(*app);
        auto* o = Object(path);
        ASSERT_TRUE(o && o->GetComponent<engine::InputField>()) << path;
        o->GetComponent<engine::InputField>()->SetText(text);
        Frame();
    }
    void Shot(const std::string& name) {
        Frame();
        window->RenderIfChanged();
        const fs::path file = shotDir_ / (name + ".png");
        window->SaveScreenshot(file);
        EXPECT_GT(Picture(file).Colours(), 8u) << name << " is drawn";
    }

    // The network's sheet, filled and continued by taps.
    void SignInOnTheSheet(const std::string& email, const std::string& shot) {
        ASSERT_TRUE(Until([&] { return Shown(account::kSocialSignInSheetName); }, 30))
            << "the network's sheet";
        Shot(shot + "-sheet");
        const std::string panel = std::string(account::kSocialSignInSheetName) + "/Panel/";
        Type(panel + "EmailFrame/Email", email);
        Type(panel + "PasswordFrame/Password", kNetworkPassword);
        Shot(shot + "-sheet-filled");
        Tap(panel + "ContinueButton");
        EXPECT_FALSE(Shown(account::kSocialSignInSheetName));
    }

    // Lines of the device's log that hold `text`.
    int Logged(const std::string& text) {
        int n = 0;
        for (const std::string& line : log_->last_formatted())
            n += line.find(text) != std::string::npos;
        return n;
    }
    bool InMenu() {
        return app->activeScene() == scenes::kMenuSceneName && Shown("MenuScene/MenuCanvas");
    }
    GameManager& gm() {
        engine::Application::Scope scope(*app);
        return GameManager::Instance();
    }
    net::PlayFabManager* Manager() { return gm().playfabManager.get(); }
    std::string Record(const std::string& key) {
        const auto& data = gm().myPlayerData.data;
        return data && data->count(key) ? data->at(key) : "(none)";
    }
    void ToTheLoginScreen() {
        ASSERT_TRUE(Until([&] { return Shown("LoginSplash/LoginCanvas/FbLoginButton"); }, 5));
        if (Shown("LoginSplash/PermissionDialog/Panel/Deny"))
            Tap("LoginSplash/PermissionDialog/Panel/Deny");
    }
    // Nothing the network's sign-in holds is in the device's log, its settings or the server's
    // output.
    void ExpectNoSecretAnywhere() {
        const std::string token = gm().facebookAccessToken;
        ASSERT_FALSE(token.empty());
        const std::string server = server_->Output();
        for (const std::string& secret : {token, std::string(kNetworkPassword)}) {
            for (const std::string& line : log_->last_formatted())
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
            EXPECT_EQ(server.find(secret), std::string::npos) << "in the server's output";
            for (const auto& [key, value] : app->prefs().All()) {
                if (const auto* text = std::get_if<std::string>(&value)) {
                    EXPECT_EQ(text->find(secret), std::string::npos) << key;
                }
            }
        }
    }

    long frames_ = 0;
    fs::path dir_, shotDir_;
    std::unique_ptr<tools::ServerProcess> server_;
    std::unique_ptr<client::DeviceNetwork> net_;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> log_;
};

TEST_F(SocialScreensTest, ANewPlayerSignsInWithTheSocialNetworkFromTheLoginScreen) {
    const std::string member = Member("nell.network@example.org", "Nell Network");
    ToTheLoginScreen();
    Settle(0.5);
    Shot("s01-login-screen");
    Tap("LoginSplash/LoginCanvas/FbLoginButton");
    SignInOnTheSheet("nell.network@example.org", "s02");
    ASSERT_TRUE(Until([&] { return Shown("LoginSplash/SplashCanvas"); }, 60));
    Shot("s03-signing-in");
    ASSERT_TRUE(Until([&] { return InMenu(); }, 60)) << "the menu never opened";
    Settle(1.5);
    Shot("s04-menu-of-the-social-account");
    EXPECT_EQ(app->prefs().GetString("LoggedType"), "Facebook");
    EXPECT_EQ(gm().facebookIDMy, member);
    EXPECT_EQ(TextOf("MenuScene/MenuCanvas/TopBar/PlayerName"), "Nell Network");
    EXPECT_EQ(TextOf(kCoins), "20000") << "the social sign-up reward";
    EXPECT_EQ(Record("FacebookID"), member);
    EXPECT_EQ(Record("AvatarIndex"), "fb");
    // The network's picture is the player's avatar; the menu offers the network's friends, not
    // a link.
    ASSERT_TRUE(gm().avatarMy);
    EXPECT_EQ(gm().avatarMy, gm().facebookAvatar);
    EXPECT_FALSE(Shown(kLinkButton));
    EXPECT_TRUE(Shown("MenuScene/MenuCanvas/MainMenuFacebookButton"));
    ExpectNoSecretAnywhere();
}

TEST_F(SocialScreensTest, AGuestLinksTheSocialAccountFromTheMenuAndIsPaidOnce) {
    const std::string member = Member("dora.network@example.org", "Dora Network");
    Member("eve.network@example.org", "Eve Network");
    ToTheLoginScreen();
    Tap("LoginSplash/LoginCanvas/GuestLoginButton");
    ASSERT_TRUE(Until([&] { return InMenu(); }, 60)) << "the menu never opened";
    Settle(1.5);
    EXPECT_EQ(TextOf(kCoins), "5000");
    ASSERT_TRUE(Shown(kLinkButton));
    Shot("l01-guest-menu-with-the-link");
    const std::string player = Manager()->PlayFabId;
    const std::string installation = app->prefs().GetString("unique_identifier");

    Tap(kLinkButton);
    SignInOnTheSheet("dora.network@example.org", "l02");
    ASSERT_TRUE(Until([&] { return TextOf(kCoins) == "20000"; }, 60)) << TextOf(kCoins);
    Settle(1);
    Shot("l03-linked");
    EXPECT_EQ(Manager()->PlayFabId, player) << "the same account, now linked";
    EXPECT_FALSE(Shown(kLinkButton));
    EXPECT_EQ(Record("Coins"), "20000");
    EXPECT_EQ(TextOf("MenuScene/MenuCanvas/TopBar/PlayerName"), "Dora Network");
    ExpectNoSecretAnywhere();

    // The same installation's guest account signs in again as a guest and links the same social
    // account once more: the back-end takes it, nothing more is paid.
    {
        engine::Application::Scope scope(*app);
        Manager()->SignOutAndForget();
    }
    ToTheLoginScreen();
    app->prefs().SetString("unique_identifier", installation);
    Tap("LoginSplash/LoginCanvas/GuestLoginButton");
    ASSERT_TRUE(Until([&] { return InMenu(); }, 60));
    Settle(1.5);
    ASSERT_EQ(Manager()->PlayFabId, player);
    EXPECT_EQ(Record("FacebookID"), member) << "the back-end's record names the link";
    EXPECT_EQ(TextOf(kCoins), "20000");
    Tap(kLinkButton);
    SignInOnTheSheet("dora.network@example.org", "l04");
    ASSERT_TRUE(Until([&] { return Logged("Social account linked to") == 2; }, 60));
    Settle(2);
    EXPECT_EQ(Logged("(linked before: no bonus)"), 1);
    EXPECT_FALSE(Shown(kLinkButton));
    Shot("l05-linked-again-nothing-paid");
    EXPECT_EQ(TextOf(kCoins), "20000");
    EXPECT_EQ(Record("Coins"), "20000");

    // The same account, as a guest once more, links another social account: the back-end
    // refuses it (the account has its link), nothing is paid, and the device stays a guest (its
    // next start signs in to its own account, not to the social account's) with the link
    // button back.
    {
        engine::Application::Scope scope(*app);
        Manager()->SignOutAndForget();
    }
    ToTheLoginScreen();
    app->prefs().SetString("unique_identifier", installation);
    Tap("LoginSplash/LoginCanvas/GuestLoginButton");
    ASSERT_TRUE(Until([&] { return InMenu(); }, 60));
    Settle(1.5);
    ASSERT_EQ(Manager()->PlayFabId, player);
    const auto avatar = gm().avatarMy;
    Tap(kLinkButton);
    SignInOnTheSheet("eve.network@example.org", "l06");
    ASSERT_TRUE(Until([&] { return Logged("Linking the social account failed") == 1; }, 60));
    Settle(1);
    ASSERT_TRUE(Shown(std::string(account::kSocialNoticeName) + "/Panel/Text"));
    EXPECT_EQ(TextOf(std::string(account::kSocialNoticeName) + "/Panel/Text"),
              "Your game account is already linked to another social network account.");
    Shot("l07-link-refused");
    Tap(std::string(account::kSocialNoticeName) + "/Panel/OkButton");
    EXPECT_FALSE(Shown(account::kSocialNoticeName));
    EXPECT_TRUE(Shown(kLinkButton)) << "the link button is back";
    EXPECT_FALSE(Shown("MenuScene/MenuCanvas/MainMenuFacebookButton"));
    EXPECT_FALSE(Manager()->isFacebookLinked);
    // The refused account's name and picture are not the player's.
    EXPECT_EQ(gm().nameMy, "Dora Network");
    EXPECT_EQ(gm().avatarMy, avatar);
    Shot("l08-after-the-notice");
    EXPECT_EQ(TextOf(kCoins), "20000");
    EXPECT_EQ(app->prefs().GetString("LoggedType"), "Guest");
    EXPECT_EQ(Record("FacebookID"), member);
}

}  // namespace
}  // namespace tumbora::sdl::testing
