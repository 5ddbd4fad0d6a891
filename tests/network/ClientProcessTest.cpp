// Two `tumbora` programs against one tumbora-server process over the real network: each signs
// in as a guest, the first creates the table, the second finds it by its match key, and both
// load the game scene on the creator's start, with no bot seated.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>

#include "ClusterNodes.hpp"
#include "NetFixture.hpp"

namespace tumbora::network_test {
namespace {

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "Joined room NAME (N of 2 players)" in a program's log: the room's name and N.
struct Joined {
    std::string name, members;
};
std::optional<Joined> JoinedRoom(const std::string& log) {
    const std::string mark = "Joined room ";
    const auto at = log.find(mark);
    if (at == std::string::npos) return std::nullopt;
    const auto nameEnd = log.find(" (", at + mark.size());
    if (nameEnd == std::string::npos || nameEnd + 3 > log.size()) return std::nullopt;
    return Joined{log.substr(at + mark.size(), nameEnd - at - mark.size()),
                  log.substr(nameEnd + 2, 1)};
}

// A loopback port where nothing listens (the system's choice, given back at once).
std::uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        ADD_FAILURE() << "no free port";
    ::close(fd);
    return ntohs(a.sin_port);
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A program run through the shell, its output in a file.
class Program {
  public:
    explicit Program(const std::string& command) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Program() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // The exit status, or -1 when it did not end in `seconds`.
    int Wait(double seconds) {
        if (status_) return *status_;
        const bool ended = WaitFor(
            [&] {
                int s = 0;
                if (::waitpid(pid_, &s, WNOHANG) != pid_) return false;
                status_ = WIFEXITED(s) ? WEXITSTATUS(s) : 128;
                return true;
            },
            seconds);
        return ended ? *status_ : -1;
    }

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

class ClientProcessTest : public ::testing::Test {
  protected:
    // Every port is the system's choice: the programs learn them from the server's /health.
    void SetUp() override {
        server = std::make_unique<ServerProcess>(dir.path() / "server");
        server->Start();
    }
    // A headless client of its own installation on the server, its output in <name>.log.
    std::string Client(const std::string& name, const std::string& args) const {
        return "env XDG_CONFIG_HOME='" + (dir.path() / name).string() + "' '" + TUMBORA_CLIENT +
               "' --headless --server " + server->addresses().http + " " + args + " > '" +
               (dir.path() / (name + ".log")).string() + "' 2>&1";
    }
    std::string Log(const std::string& name) const {
        return ReadFile(dir.path() / (name + ".log"));
    }
    bool LogShows(const std::string& name, const std::string& text, double seconds) const {
        return WaitFor([&] { return Log(name).find(text) != std::string::npos; }, seconds);
    }

    TempDir dir;
    std::unique_ptr<ServerProcess> server;
};

TEST_F(ClientProcessTest, TwoProgramsOnOneServerMeetAndStartTheGame) {
    // The first waits for a second player far longer than the test runs, so however late the
    // second comes it finds the first's table; it starts once the first waits in its room.
    Program first(Client("first", "--table TwoPlayer --bot-wait 600 --after 20"));
    ASSERT_TRUE(LogShows("first", "Joined room", 10)) << Log("first");
    Program second(Client("second", "--table TwoPlayer --bot-wait 600 --after 10"));
    EXPECT_EQ(first.Wait(40), 0);
    EXPECT_EQ(second.Wait(40), 0);
    const std::string a = Log("first");
    const std::string b = Log("second");
    const std::optional<Joined> ra = JoinedRoom(a);
    const std::optional<Joined> rb = JoinedRoom(b);
    ASSERT_TRUE(ra) << a;
    ASSERT_TRUE(rb) << b;
    EXPECT_EQ(ra->name, rb->name) << "both in one room";
    EXPECT_EQ(ra->members, "1");
    EXPECT_EQ(rb->members, "2");
    EXPECT_NE(a.find("Table ClassicTwoPlayer500 created"), std::string::npos) << a;
    for (const std::string* log : {&a, &b}) {
        EXPECT_NE(log->find("Game started: loading GameScene"), std::string::npos) << *log;
        EXPECT_EQ(log->find("Seating bots"), std::string::npos) << *log;
        EXPECT_EQ(log->find("Bot "), std::string::npos) << *log;
    }
}

// A private room: its creator shows the code, three friends join by it, and the full room starts
// by itself with event 171 on all four, with no bots.
TEST_F(ClientProcessTest, FriendsJoinAPrivateRoomByItsCodeAndTheFullRoomStarts) {
    Program host(Client("host", "--table Private --after 14"));
    ASSERT_TRUE(LogShows("host", "Private room created: code ", 10)) << Log("host");
    const std::string hostLog = Log("host");
    const std::string code = hostLog.substr(hostLog.find("code ") + 5, 4);
    std::vector<std::unique_ptr<Program>> friends;
    for (const char* name : {"f1", "f2", "f3"})
        friends.push_back(
            std::make_unique<Program>(Client(name, "--room " + code + " --after 12")));
    EXPECT_EQ(host.Wait(30), 0);
    for (auto& f : friends)
        EXPECT_EQ(f->Wait(30), 0);
    for (const char* name : {"host", "f1", "f2", "f3"}) {
        const std::string log = Log(name);
        EXPECT_NE(log.find("Joined room " + code), std::string::npos) << name << ":\n" << log;
        EXPECT_NE(log.find("Game started: loading GameScene"), std::string::npos) << name << ":\n"
                                                                                  << log;
        EXPECT_EQ(log.find("Seating bots"), std::string::npos) << name << ":\n" << log;
    }
}

TEST_F(ClientProcessTest, AJoinByACodeThatIsNoRoomEndsWithAnError) {
    Program lost(Client("lost", "--room 0000 --after 30"));
    EXPECT_EQ(lost.Wait(30), 1);
    EXPECT_NE(Log("lost").find("No private room with the code 0000"), std::string::npos)
        << Log("lost");
}

// A plain run against a server that is not up yet: the program stays, asks again after growing
// pauses (0.5 s doubling up to 5 s) without a busy loop, and once a server serves on that port
// the stored guest login signs in by itself.
TEST_F(ClientProcessTest, AServerDownAtStartIsAskedAgainWithGrowingPausesUntilItServes) {
    const std::string port = std::to_string(FreePort());
    const auto config = dir.path() / "late" / "tumbora";
    std::filesystem::create_directories(config);
    std::ofstream(config / "tumbora.json")
        << R"({"version":1,"values":{"LoggedType":{"string":"Guest"}}})";
    Program late("exec env XDG_CONFIG_HOME='" + (dir.path() / "late").string() + "' '" +
                 TUMBORA_CLIENT + "' --headless --server 127.0.0.1:" + port + " --after 60 > '" +
                 (dir.path() / "late.log").string() + "' 2>&1");
    ASSERT_TRUE(LogShows("late", "trying again in 4.0 s", 20)) << Log("late");
    EXPECT_EQ(late.Wait(0), -1) << "the program waits for its server";

    tools::ServerProcess up(
        TUMBORA_SERVER, {"--data-dir", (dir.path() / "late-server").string(), "--http-port", port,
                         "--room-port", "0", "--chat-port", "0", "--video-port", "0"});
    up.Start();
    ASSERT_TRUE(LogShows("late", "Signed in as guest", 30)) << Log("late");
    const std::string log = Log("late");
    EXPECT_NE(log.find("Server: 127.0.0.1:" + port), std::string::npos) << log;
    // What needs the device's services was made once it had them.
    EXPECT_EQ(log.find("no advertising service"), std::string::npos) << log;
    // Every failure waited its pause: 0.5, 1, 2, 4, then 5 s however long the server took.
    std::vector<std::string> pauses;
    const std::string mark = "trying again in ";
    for (auto at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
        pauses.push_back(
            log.substr(at + mark.size(), log.find(' ', at + mark.size()) - at - mark.size()));
    ASSERT_GE(pauses.size(), 4u) << log;
    EXPECT_EQ(Count(log, "Reaching the server failed"), pauses.size()) << log;
    const char* growing[] = {"0.5", "1.0", "2.0", "4.0"};
    for (std::size_t i = 0; i < pauses.size(); ++i)
        EXPECT_EQ(pauses[i], i < 4 ? growing[i] : "5.0") << "pause " << i << " in\n" << log;
}

// A program at a table whose node is killed: told by its room link's time-out, it finds no
// /health answer there, moves to the node its node listed, and the stored guest login signs in
// again through that one, back to the room service's lobby.
TEST(ClientProcessClusterTest, AProgramWhoseNodeIsKilledMovesToAnotherAndSignsInAgainThroughIt) {
    testing::ClusterNodes cluster(2);
    const std::string first = cluster.addresses(0).http, second = cluster.addresses(1).http;
    ASSERT_TRUE(WaitFor([&] { return client::ServerAddressesFor(first).nodes.size() == 1; }, 10))
        << "the first node never listed the second";
    TempDir dir;
    const auto log = dir.path() / "moved.log";
    Program program("exec env XDG_CONFIG_HOME='" + (dir.path() / "moved").string() + "' '" +
                    TUMBORA_CLIENT + "' --headless --server " + first +
                    " --table TwoPlayer --bot-wait 600 --after 90 > '" + log.string() + "' 2>&1");
    auto shows = [&](const std::string& text, std::size_t times, double seconds) {
        return WaitFor([&] { return Count(ReadFile(log), text) >= times; }, seconds);
    };
    ASSERT_TRUE(shows("Joined room", 1, 20)) << ReadFile(log);
    cluster.Kill(0);
    ASSERT_TRUE(shows("server node-0 does not answer; moving to node-1 at " + second, 1, 40))
        << ReadFile(log);
    ASSERT_TRUE(shows("Connected to the room service as", 2, 40)) << ReadFile(log);
    const std::string text = ReadFile(log);
    EXPECT_EQ(Count(text, "Signed in as guest"), 2u) << text;
    EXPECT_EQ(Count(text, "moving to"), 1u) << text;
    // After the move nothing went to the dead node again.
    const auto moved = text.find("moving to node-1");
    for (const auto& room : cluster.addresses(0).rooms)
        EXPECT_EQ(text.find("rooms: connecting to " + room, moved), std::string::npos) << text;
    EXPECT_EQ(program.Wait(0), -1) << "the program goes on";
}

}  // namespace
}  // namespace tumbora::network_test
