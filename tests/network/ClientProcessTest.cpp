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
#include <regex>

#include "NetFixture.hpp"

namespace tumbora::network_test {
namespace {

// Whether a port of this kind can be bound on loopback now.
bool PortFree(int type, int port) {
    const int fd = ::socket(AF_INET, type, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// An HTTP port whose room (+1) and chat (+10) ports are free too: the layout `--server HOST:PORT`
// expects.
std::optional<int> FreePortLayout() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int port = 20000 + int((::getpid() * 7919 + attempt * 104729) % 30000);
        if (PortFree(SOCK_STREAM, port) && PortFree(SOCK_DGRAM, port + 1) && PortFree(SOCK_DGRAM, port + 10))
            return port;
    }
    return std::nullopt;
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
        const bool ended = WaitFor([&] {
            int s = 0;
            if (::waitpid(pid_, &s, WNOHANG) != pid_) return false;
            status_ = WIFEXITED(s) ? WEXITSTATUS(s) : 128;
            return true;
        }, seconds);
        return ended ? *status_ : -1;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

TEST(ClientProcessTest, TwoProgramsOnOneServerMeetAndStartTheGame) {
    TempDir dir;
    const auto port = FreePortLayout();
    ASSERT_TRUE(port) << "no free ports on loopback";
    server::ServerProcess server(TUMBORA_SERVER,
                                 {"--data-dir", (dir.path() / "server").string(), "--http-port", std::to_string(*port),
                                  "--room-port", std::to_string(*port + 1), "--chat-port", std::to_string(*port + 10)});
    server.Start();

    auto client = [&](const std::string& name) {
        return "env XDG_CONFIG_HOME='" + (dir.path() / name).string() + "' '" + TUMBORA_CLIENT +
               "' --headless --after 10 --server 127.0.0.1:" + std::to_string(*port) + " > '" +
               (dir.path() / (name + ".log")).string() + "' 2>&1";
    };
    Program first(client("first"));
    // The second starts once the first waits in its room, well inside the 2 s bot timer.
    ASSERT_TRUE(WaitFor([&] { return ReadFile(dir.path() / "first.log").find("Joined room") != std::string::npos; }, 10))
        << ReadFile(dir.path() / "first.log");
    Program second(client("second"));
    EXPECT_EQ(first.Wait(30), 0);
    EXPECT_EQ(second.Wait(30), 0);

    const std::string a = ReadFile(dir.path() / "first.log"), b = ReadFile(dir.path() / "second.log");
    const std::regex joined("Joined room (\\S+) \\((\\d) of 2 players\\)");
    std::smatch ma, mb;
    ASSERT_TRUE(std::regex_search(a, ma, joined)) << a;
    ASSERT_TRUE(std::regex_search(b, mb, joined)) << b;
    EXPECT_EQ(ma[1], mb[1]) << "both in one room";
    EXPECT_EQ(ma[2], "1");
    EXPECT_EQ(mb[2], "2");
    EXPECT_NE(a.find("Table ClassicTwoPlayer500 created"), std::string::npos) << a;
    for (const std::string* log : {&a, &b}) {
        EXPECT_NE(log->find("Game started: loading GameScene"), std::string::npos) << *log;
        EXPECT_EQ(log->find("Seating bots"), std::string::npos) << *log;
        EXPECT_EQ(log->find("Bot "), std::string::npos) << *log;
    }
}

}  // namespace
}  // namespace tumbora::network_test
