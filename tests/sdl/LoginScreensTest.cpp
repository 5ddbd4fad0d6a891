// The login scene in a window, against a tumbora-server process over the real network, as a new
// user tries it: the first screen sends nothing, a guest reaches the menu's hand-over and the
// next start signs in by itself to the same account; registration, e-mail login and recovery
// with the code from the server's outbox. Each screen is kept as a screenshot (in
// $TUMBORA_SHOT_DIR when set) and checked for what it must show.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "SdlFixture.hpp"
#include "client/DeviceNetwork.hpp"
#include "game/GameManager.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/services/CredentialStore.hpp"
#include "scenes/GameScene.hpp"
#include "scenes/LoginSplashScene.hpp"
#include "tools/ServerProcess.hpp"

namespace tumbora::sdl::testing {
namespace {

// The code after "Recovery code: " in a mail's body, up to the line's end.
std::string CodeIn(const std::string& body) {
    const std::string mark = "Recovery code: ";
    const auto at = body.find(mark);
    if (at == std::string::npos) return {};
    const auto start = at + mark.size();
    return body.substr(start, body.find_first_of(" \r\n", start) - start);
}

namespace fs = std::filesystem;
using game::GameManager;

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LoginScreensTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = fs::temp_directory_path() / ("tumbora-login-" + std::to_string(getpid()));
        fs::remove_all(home_);
        fs::create_directories(home_);
        StartServer({"0", "0", "0", "0"});
    }
    // The server on these HTTP, room, chat and video ports ("0": any free).
    void StartServer(const std::vector<std::string>& ports) {
        server_ = std::make_unique<tools::ServerProcess>(
            TUMBORA_SERVER,
            std::vector<std::string>{"--data-dir", (home_ / "server").string(), "--http-port",
                                     ports[0], "--room-port", ports[1], "--chat-port", ports[2],
                                     "--video-port", ports[3], "--room-hosts", "1"});
        server_->Start();
    }
    static std::string PortOf(const std::string& address) {
        return address.substr(address.rfind(':') + 1);
    }
    void TearDown() override {
        CloseDevice();
        server_.reset();
        fs::remove_all(home_);
    }

    // A device of this installation (its settings file and credential folder under the test's
    // home) on the login scene, in a window.
    void OpenDevice() {
        engine::ApplicationOptions o;
        o.name = "login-test";
        o.resourceRoot = TUMBORA_ASSET_DIR;
        o.settings = std::make_unique<engine::FileSettings>(home_ / "config" / "tumbora.json");
        app_ = std::make_unique<engine::Application>(std::move(o));
        app_->SetService<services::CredentialStore>(
            std::make_shared<services::FileCredentialStore>(home_ / "credentials"));
        net_ = client::DeviceNetwork::Connect(*app_, server_->addresses());
        {
            engine::Application::Scope scope(*app_);
            scenes::RegisterGameSceneResources(app_->resources());
            scenes::RegisterLoginSplashScene(*app_);
            app_->LoadScene(scenes::kLoginSceneName);
        }
        window_ = std::make_unique<Window>(*app_);
        Frames(3);
    }
    void CloseDevice() {
        window_.reset();
        net_.reset();
        app_.reset();
    }

    void Frame() {
        net_->Pump();
        window_->Frame();
        net_->Pump();
        ::usleep(5000);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    // Runs frames until `done` holds; gives up after `frames` (a fault, not a timing check).
    bool Until(const std::function<bool()>& done, int frames = 3000) {
        for (int i = 0; i < frames; ++i) {
            if (done()) return true;
            Frame();
        }
        return done();
    }

    engine::GameObject* Object(const std::string& path) {
        return app_->FindIncludingInactive(path);
    }
    bool Shown(const std::string& path) {
        auto* o = Object(path);
        return o && o->activeInHierarchy();
    }
    std::string TextOf(const std::string& path) {
        auto* o = Object(path);
        auto* t = o ? o->GetComponent<engine::Text>() : nullptr;
        return t && o->activeInHierarchy() ? t->text : std::string();
    }
    // A tap in the window at the control's place, as the player's would be.
    void Tap(const std::string& path) {
        engine::GameObject* o = Object(path);
        ASSERT_NE(o, nullptr) << path;
        ASSERT_TRUE(o->activeInHierarchy()) << path << " is not shown";
        window_->PushClick(o->WorldPosition());
        Frames(2);
    }
    void Type(const std::string& path, const std::string& text) {
        engine::Application::Scope scope(*app_);
        Object(path)->GetComponent<engine::InputField>()->SetText(text);
        Frame();
    }
    // Keeps the screen as <name>.png and returns its file.
    fs::path Shot(const std::string& name) {
        Frames(2);
        const char* dir = std::getenv("TUMBORA_SHOT_DIR");
        const fs::path folder = dir && *dir ? fs::path(dir) : home_ / "shots";
        fs::create_directories(folder);
        const fs::path file = folder / (name + ".png");
        window_->SaveScreenshot(file);
        EXPECT_GT(Picture(file).Colours(), 8u) << name << " is drawn";
        return file;
    }
    net::PlayFabManager* Manager() {
        engine::Application::Scope scope(*app_);
        return GameManager::Instance().playfabManager.get();
    }
    bool SignedIn() {
        net::PlayFabManager* m = Manager();
        engine::Application::Scope scope(*app_);
        return m && m->isInMaster && m->isInLobby &&
               GameManager::Instance().myPlayerData.data.has_value();
    }

    // The newest recovery code mailed to `address`: the server has no mail relay configured, so
    // each mail is a message file in its data folder's outbox (written once it left the queue).
    std::string RecoveryCode(const std::string& address) {
        const fs::path outbox = home_ / "server" / "outbox";
        std::string code;
        auto newest = fs::file_time_type::min();
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(outbox, ec)) {
            if (entry.path().extension() != ".eml") continue;
            const std::string text = ReadAll(entry.path());
            if (text.find("To: " + address + "\r\n") == std::string::npos) continue;
            if (CodeIn(text).empty() || entry.last_write_time() < newest) continue;
            newest = entry.last_write_time();
            code = CodeIn(text);
        }
        return code;
    }

    fs::path home_;
    std::unique_ptr<tools::ServerProcess> server_;
    std::unique_ptr<engine::Application> app_;
    std::unique_ptr<client::DeviceNetwork> net_;
    std::unique_ptr<Window> window_;
};

constexpr const char* kScreen = "LoginSplash/LoginCanvas";
constexpr const char* kSplash = "LoginSplash/SplashCanvas";

TEST_F(LoginScreensTest, AGuestSignsInAndTheNextStartSignsInByItselfToTheSameAccount) {
    OpenDevice();
    Frames(60);
    EXPECT_TRUE(Shown(kScreen));
    EXPECT_TRUE(Shown("LoginSplash/PermissionDialog"));
    EXPECT_TRUE(Manager()->PlayFabId.empty());
    Shot("01-first-start-permission");
    Tap("LoginSplash/PermissionDialog/Panel/Allow");
    EXPECT_FALSE(Shown("LoginSplash/PermissionDialog"));
    Shot("02-login-screen");

    Tap("LoginSplash/LoginCanvas/GuestLoginButton");
    EXPECT_TRUE(Shown(kSplash));
    ASSERT_TRUE(Until([&] { return SignedIn(); })) << TextOf(kSplash + std::string("/Status"));
    const std::string id = Manager()->PlayFabId;
    Shot("03-guest-signed-in");
    CloseDevice();

    // The settings file holds the login type and the installation's id, no credential.
    const std::string settings = ReadAll(home_ / "config" / "tumbora.json");
    EXPECT_NE(settings.find("\"LoggedType\""), std::string::npos) << settings;

    OpenDevice();
    EXPECT_TRUE(Shown(kSplash));
    EXPECT_FALSE(Shown(kScreen));
    EXPECT_FALSE(Shown("LoginSplash/PermissionDialog")) << "the answer is kept";
    Shot("04-second-start-splash");
    ASSERT_TRUE(Until([&] { return SignedIn(); }));
    EXPECT_EQ(Manager()->PlayFabId, id);
}

// The server goes away under a signed-in player: the connection-lost dialog over the login
// scene, which keeps trying and says so; the server back on its ports, the stored login signs in
// again to the same account.
TEST_F(LoginScreensTest, ALostServerReturnsToTheLoginSceneWhichSignsInAgainWhenItIsBack) {
    OpenDevice();
    Tap("LoginSplash/PermissionDialog/Panel/Allow");
    Tap("LoginSplash/LoginCanvas/GuestLoginButton");
    ASSERT_TRUE(Until([&] { return SignedIn(); }));
    const std::string id = Manager()->PlayFabId;
    const protocol::ServerAddresses was = server_->addresses();
    server_->Signal(SIGKILL);
    server_->Wait();
    ASSERT_TRUE(Until([&] { return Shown("ConnectionLostDialog/Canvas"); }, 6000));
    Shot("11-connection-lost");
    // The dialog closes; the automatic login goes on trying and the loading screen says so.
    Tap("ConnectionLostDialog/Canvas/Panel/Retry");
    ASSERT_TRUE(Until(
        [&] {
            return TextOf(kSplash + std::string("/Status")).find("trying again") !=
                   std::string::npos;
        },
        6000));
    Shot("12-connecting-again");
    EXPECT_GE(Manager()->loginFailures, 1);
    StartServer({PortOf(was.http), PortOf(was.rooms.at(0)), PortOf(was.chat), PortOf(was.video)});
    ASSERT_EQ(server_->addresses().rooms, was.rooms);
    ASSERT_TRUE(Until([&] { return SignedIn(); }, 6000));
    EXPECT_EQ(Manager()->PlayFabId, id);
    EXPECT_FALSE(Shown("ConnectionLostDialog/Canvas"));
}

TEST_F(LoginScreensTest, RegistrationEmailLoginAndRecoveryWithTheMailedCode) {
    OpenDevice();
    Tap("LoginSplash/PermissionDialog/Panel/Deny");
    Tap("LoginSplash/LoginCanvas/IDLoginButton");
    const std::string dlg = "LoginSplash/IDLoginDialog/Panel/";
    Shot("05-email-dialog");
    Tap(dlg + "Register");
    const std::string reg = "LoginSplash/IDRegisterDialog/Panel/";
    Type(reg + "Email", "new.player@example.com");
    Type(reg + "Password", "short");
    Type(reg + "Nickname", "Newbie");
    Tap(reg + "Register");
    EXPECT_EQ(TextOf(reg + "Message"), "Invalid input specified");
    Shot("06-register-invalid");
    Type(reg + "Password", "first-pass");
    Tap(reg + "Register");
    ASSERT_TRUE(Until([&] { return SignedIn(); }));
    const std::string id = Manager()->PlayFabId;

    // Switching account: everything forgotten, the login screen again.
    {
        engine::Application::Scope scope(*app_);
        Manager()->SignOutAndForget();
    }
    ASSERT_TRUE(Until([&] { return Shown(kScreen); }));
    Tap("LoginSplash/PermissionDialog/Panel/Deny");

    Tap("LoginSplash/LoginCanvas/IDLoginButton");
    Tap(dlg + "Forgot");
    const std::string rec = "LoginSplash/ForgetPasswordDialog/Panel/";
    Type(rec + "Email", "new.player@example.com");
    Tap(rec + "Send");
    ASSERT_TRUE(Until([&] { return !TextOf(rec + "Information").empty(); }));
    EXPECT_EQ(TextOf(rec + "Information"), "Email sent to your address. Check your inbox");
    Shot("07-recovery-mail-sent");
    std::string code;
    ASSERT_TRUE(Until([&] {
        code = RecoveryCode("new.player@example.com");
        return !code.empty();
    })) << "no recovery mail in the outbox";
    Type(rec + "Code", code);
    Type(rec + "NewPassword", "second-pass");
    Tap(rec + "Reset");
    ASSERT_TRUE(
        Until([&] { return TextOf(rec + "Information").rfind("Password changed", 0) == 0; }));
    Shot("08-password-changed");
    Tap(rec + "Close");

    Tap("LoginSplash/LoginCanvas/IDLoginButton");
    Type(dlg + "Email", "new.player@example.com");
    Type(dlg + "Password", "first-pass");
    Tap(dlg + "SignIn");
    ASSERT_TRUE(Until([&] { return Shown(dlg + "InvalidEmailOrPassword"); }));
    Shot("09-old-password-refused");
    Type(dlg + "Password", "second-pass");
    Tap(dlg + "SignIn");
    ASSERT_TRUE(Until([&] { return SignedIn(); }));
    EXPECT_EQ(Manager()->PlayFabId, id);
    Shot("10-email-signed-in");
    CloseDevice();

    // The credentials are in the private file, not in the settings file.
    const std::string settings = ReadAll(home_ / "config" / "tumbora.json");
    for (const char* secret : {"first-pass", "second-pass", "new.player@example.com"})
        EXPECT_EQ(settings.find(secret), std::string::npos) << secret << " in " << settings;
    const fs::path kept = home_ / "credentials" / "credentials.json";
    EXPECT_NE(ReadAll(kept).find("second-pass"), std::string::npos);
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(home_ / "credentials").permissions() & fs::perms::all,
              fs::perms::owner_all);
}

}  // namespace
}  // namespace tumbora::sdl::testing
