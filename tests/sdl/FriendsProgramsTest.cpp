// Two `tumbora` programs on one tumbora-server, each in its own window under the tests' Xvfb,
// driven through their window input by the programs' --control commands: A and B are friends; B
// sees A online in the friends menu; A challenges B from its friends menu; B's invitation dialog
// shows the stake; B accepts and both reach the private table. Screenshots of both sides are
// kept (in $TUMBORA_SHOTS_FRIENDS when set). The programs run on real time, so every wait is
// for a state the program reports, with a generous bound that only fails the test.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "SdlFixture.hpp"
#include "client/DeviceNetwork.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/services/BackendClient.hpp"
#include "tools/ServerProcess.hpp"

namespace tumbora::sdl::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One `tumbora --control` program: commands on its standard input, answers from its output.
class Program {
  public:
    Program(const std::string& name, const fs::path& home, const std::string& server,
            const std::string& installationId)
        : name_(name), log_(home / "program.log") {
        // The device's stored settings: its installation (the guest account) and the login
        // type, so that it signs in by itself as that guest.
        const fs::path config = home / "config" / "tumbora";
        fs::create_directories(config);
        const nlohmann::json settings{{"version", 1},
                                      {"values",
                                       {{"unique_identifier", {{"string", installationId}}},
                                        {"LoggedType", {{"string", "Guest"}}}}}};
        std::ofstream(config / "tumbora.json") << settings.dump();
        // Everything the child needs is made before the fork: the test process has threads,
        // so the child only rearranges descriptors and runs the program.
        std::vector<std::string> env{"XDG_CONFIG_HOME=" + (home / "config").string(),
                                     "XDG_DATA_HOME=" + (home / "data").string()};
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("XDG_CONFIG_HOME=") &&
                !std::string_view(*e).starts_with("XDG_DATA_HOME="))
                env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args{"tumbora", "--server", server,
                                      "--size",  "360x640",  "--control"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("no pipe");
        const int err = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0) throw std::runtime_error("no log file");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err, 2);
            for (int fd : {in[0], in[1], out[0], out[1], err})
                ::close(fd);
            ::execve(TUMBORA_CLIENT, argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(err);
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Program() {
        if (to_ >= 0) ::close(to_);
        if (from_ >= 0) ::close(from_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // One command's answer; fails the test when the program does not answer.
    std::string Ask(const std::string& command) {
        const std::string line = command + "\n";
        if (::write(to_, line.data(), line.size()) != ssize_t(line.size())) {
            ADD_FAILURE() << name_ << " takes no commands: " << Log();
            return {};
        }
        constexpr std::string_view kPrefix = "control: ";
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            for (size_t end; (end = output_.find('\n')) != std::string::npos;) {
                const std::string got = output_.substr(0, end);
                output_.erase(0, end + 1);
                if (got.starts_with(kPrefix)) return got.substr(kPrefix.size());
            }
            pollfd p{from_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(from_, buffer, sizeof buffer);
            if (n <= 0) break;
            output_.append(buffer, size_t(n));
        }
        ADD_FAILURE() << name_ << " did not answer '" << command << "': " << Log();
        return {};
    }
    bool Shown(const std::string& path) { return Ask("shown " + path) == "yes"; }
    bool Usable(const std::string& path) { return Ask("usable " + path) == "yes"; }
    std::string Text(const std::string& path) { return Ask("text " + path); }
    std::string Scene() { return Ask("scene"); }
    // An advert that covers the screen is closed, as a player would once its close control came.
    void CloseAdvert() {
        if (!Shown("AdOverlay")) return;
        ASSERT_TRUE(Until([&] { return Shown("AdOverlay/Close"); }, 60))
            << name_ << ": the advert's close control never came";
        EXPECT_EQ(Ask("tap AdOverlay/Close"), "ok");
        ASSERT_TRUE(Until([&] { return !Shown("AdOverlay"); }, 10)) << "the advert stayed";
    }
    // Taps a shown control, past an advert.
    void Tap(const std::string& path) {
        CloseAdvert();
        EXPECT_EQ(Ask("tap " + path), "ok") << name_;
    }
    void Shot(const fs::path& file) {
        // A moment for the window to show what the last command changed.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        CloseAdvert();
        EXPECT_EQ(Ask("shot " + file.string()), "ok") << name_;
        Picture shot(file);
        EXPECT_GT(shot.Colours(), 8u) << file << ": nothing was drawn";
    }
    std::string Log() const { return ReadFile(log_); }

    // Asks until `done` holds, or `seconds` of real time passed.
    static bool Until(const std::function<bool()>& done, double seconds) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < deadline) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return done();
    }

  private:
    std::string name_;
    fs::path log_;
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string output_;
};

class FriendsProgramsTest : public ::testing::Test {
  public:
    void SetUp() override {
        // A program that ended takes no more commands; writing one must fail, not kill the test.
        ::signal(SIGPIPE, SIG_IGN);
        dir =
            fs::temp_directory_path() / ("tumbora-friends-programs-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const char* shots = std::getenv("TUMBORA_SHOTS_FRIENDS");
        shotDir = shots && *shots ? fs::path(shots) : dir / "shots";
        fs::create_directories(shotDir);
        server = std::make_unique<tools::ServerProcess>(
            TUMBORA_SERVER,
            std::vector<std::string>{"--data-dir", (dir / "server").string(), "--http-port", "0",
                                     "--room-port", "0", "--chat-port", "0", "--video-port", "0"});
        server->Start();
    }
    void TearDown() override {
        a.reset();
        b.reset();
        server.reset();
        fs::remove_all(dir);
    }

    // Two guest accounts that follow each other, made through the back-end as the programs'
    // installations: each adds the other to its own list.
    void MakeFriends(const std::string& idA, const std::string& idB, std::string& playerA,
                     std::string& playerB) {
        engine::Application app;
        auto net = client::DeviceNetwork::Connect(app, server->addresses());
        auto* backend = app.Service<services::BackendClient>();
        ASSERT_TRUE(backend);
        auto run = [&](const std::function<void(std::function<void()>)>& call) {
            bool done = false;
            {
                engine::Application::Scope scope(app);
                call([&] { done = true; });
            }
            ASSERT_TRUE(Program::Until(
                [&] {
                    net->Pump();
                    app.Frame();
                    return done;
                },
                20));
        };
        auto fail = [](const services::BackendError& e) { FAIL() << e.code << ": " << e.message; };
        auto login = [&](const std::string& id, std::string& player) {
            run([&](std::function<void()> done) {
                backend->LoginWithCustomID(
                    id, true,
                    [&, done](const services::LoginResult& r) {
                        player = r.PlayFabId;
                        done();
                    },
                    fail);
            });
        };
        auto follow = [&](const std::string& friendId) {
            run([&](std::function<void()> done) { backend->AddFriend(friendId, done, fail); });
        };
        login(idA, playerA);
        login(idB, playerB);
        follow(playerA);
        login(idA, playerA);
        follow(playerB);
    }

    fs::path dir, shotDir;
    std::unique_ptr<tools::ServerProcess> server;
    std::unique_ptr<Program> a, b;
};

constexpr const char* kFriendsButton = "MenuScene/MenuCanvas/FriendsButton";
constexpr const char* kRow =
    "MenuScene/FacebookFriendsMenu/FriendsMenu/Panel/ListView/List/PlayFabFriend";
constexpr const char* kDialog = "MenuScene/InvitationDialog/Dialog";
constexpr const char* kDialogPanel = "MenuScene/InvitationDialog/Dialog/Panel";

TEST_F(FriendsProgramsTest, AChallengesBFromTheFriendsMenuAndBothReachThePrivateTable) {
    const std::string installA = net::PlayFabManager::NewInstallationId();
    const std::string installB = net::PlayFabManager::NewInstallationId();
    std::string playerA, playerB;
    ASSERT_NO_FATAL_FAILURE(MakeFriends(installA, installB, playerA, playerB));

    a = std::make_unique<Program>("A", dir / "a", server->addresses().http, installA);
    b = std::make_unique<Program>("B", dir / "b", server->addresses().http, installB);
    for (Program* p : {a.get(), b.get()})
        ASSERT_TRUE(Program::Until([&] { return p->Shown("MenuScene/MenuCanvas"); }, 120))
            << p->Log();
    EXPECT_EQ(a->Ask("id"), playerA);
    EXPECT_EQ(b->Ask("id"), playerB);

    // B opens the friends menu: A is there, online.
    b->Tap(kFriendsButton);
    ASSERT_TRUE(Program::Until(
        [&] { return b->Shown(kRow) && b->Text(std::string(kRow) + "/StatusText") == "Online"; },
        30))
        << b->Text(std::string(kRow) + "/StatusText") << "\n"
        << b->Log();
    EXPECT_FALSE(b->Text(std::string(kRow) + "/FriendName").empty());
    b->Shot(shotDir / "b-friends-menu.png");
    b->Tap("MenuScene/FacebookFriendsMenu/FriendsMenu/Panel/CloseButton");

    // A challenges B from its friends menu: the private set-up opens, its start makes the room.
    a->Tap(kFriendsButton);
    ASSERT_TRUE(Program::Until(
        [&] { return a->Shown(kRow) && a->Text(std::string(kRow) + "/StatusText") == "Online"; },
        30))
        << a->Log();
    a->Shot(shotDir / "a-friends-menu.png");
    a->Tap(std::string(kRow) + "/InviteFriendButton");
    const std::string start = "MenuScene/GameConfigurationScreen/Window/StartButton";
    ASSERT_TRUE(Program::Until([&] { return a->Shown(start); }, 10));
    a->Shot(shotDir / "a-challenge-setup.png");
    a->Tap(start);
    const std::string code = "MenuScene/MatchPlayersCanvas/RoomID/Code";
    ASSERT_TRUE(Program::Until([&] { return a->Text(code).size() == 4; }, 30)) << a->Log();
    a->Shot(shotDir / "a-waiting-for-b.png");

    // B's menu shows the invitation with the stake; B accepts.
    ASSERT_TRUE(Program::Until([&] { return b->Shown(kDialog); }, 30)) << b->Log();
    EXPECT_EQ(b->Text(std::string(kDialogPanel) + "/PayoutCoinsText"), "500");
    EXPECT_NE(b->Text(std::string(kDialogPanel) + "/Text").find("invite you to private room"),
              std::string::npos);
    b->Shot(shotDir / "b-invitation-dialog.png");
    b->Tap(std::string(kDialogPanel) + "/AcceptButton");

    // B arrives on A's screen; A starts; both reach the private table.
    const std::string privateStart = "MenuScene/MatchPlayersCanvas/StartButtonPrivate";
    ASSERT_TRUE(Program::Until(
        [&] {
            return a->Usable(privateStart) && a->Shown("MenuScene/MatchPlayersCanvas/Seat0/Avatar");
        },
        60))
        << a->Log() << "\n"
        << b->Log();
    a->Shot(shotDir / "a-b-arrived.png");
    if (b->Shown("MenuScene/MatchPlayersCanvas")) b->Shot(shotDir / "b-waiting-in-room.png");
    a->Tap(privateStart);
    for (Program* p : {a.get(), b.get()})
        ASSERT_TRUE(Program::Until([&] { return p->Scene() == "GameScene"; }, 60)) << p->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    a->Shot(shotDir / "a-private-table.png");
    b->Shot(shotDir / "b-private-table.png");
}

}  // namespace
}  // namespace tumbora::sdl::testing
