// tumbora-server's output: standard output carries only the line that tells where it serves;
// every log line, the cores' too, goes to standard error at the level asked for.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>

#include "NetFixture.hpp"
#include "server/host/ServerHost.hpp"

extern char** environ;

namespace tumbora::network_test {
namespace {

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The server with standard output and standard error in files of their own; one sign-up
// (which the back-end logs at info), then an orderly stop.
struct Outputs {
    std::string out, err;
};
Outputs RunOnce(const std::string& level) {
    TempDir dir;
    const auto outFile = dir.path() / "out", errFile = dir.path() / "err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    const std::string data = (dir.path() / "data").string();
    std::vector<std::string> args = {TUMBORA_SERVER,
                                     "--data-dir",
                                     data,
                                     "--http-port",
                                     "0",
                                     "--room-port",
                                     "0",
                                     "--room-hosts",
                                     "1",
                                     "--chat-port",
                                     "0",
                                     "--video-port",
                                     "0",
                                     "--log-level",
                                     level};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, TUMBORA_SERVER, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // "serving: HTTP 127.0.0.1:PORT rooms ...": the HTTP address, once the server serves.
    std::string http;
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::string out = ReadAll(outFile);
            const std::string mark = "serving: HTTP ";
            const auto at = out.find(mark), end = out.find(' ', at + mark.size());
            if (at == std::string::npos || end == std::string::npos) return false;
            http = out.substr(at + mark.size(), end - at - mark.size());
            return true;
        },
        20))
        << ReadAll(errFile);
    if (!http.empty()) {
        transport::HttpRequestChannel channel(http);
        EXPECT_FALSE(SignUp(channel, "log-reader").token.empty());
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    EXPECT_TRUE(WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 20));
    return {ReadAll(outFile), ReadAll(errFile)};
}

TEST(ServerLog, StandardOutputHoldsOnlyTheServingLineAndTheCoresLogToStderrAtTheLevelAsked) {
    const Outputs info = RunOnce("info");
    // One line on stdout, whatever was logged.
    EXPECT_EQ(std::count(info.out.begin(), info.out.end(), '\n'), 1) << info.out;
    EXPECT_TRUE(info.out.starts_with("serving: HTTP ")) << info.out;
    EXPECT_NE(info.err.find("backend: created account"), std::string::npos) << info.err;
    EXPECT_NE(info.err.find("stopped; the store is closed"), std::string::npos) << info.err;
    const Outputs warn = RunOnce("warn");
    EXPECT_EQ(std::count(warn.out.begin(), warn.out.end(), '\n'), 1) << warn.out;
    EXPECT_EQ(warn.err.find("backend: created account"), std::string::npos) << warn.err;
    EXPECT_EQ(warn.err.find("serving:"), std::string::npos) << warn.err;
}

// In one process (the embedded server, the tests), the cores log through the host's logger at
// its level, never through the process's global one.
TEST(ServerLog, TheCoresLogThroughTheHostsLogger) {
    std::ostringstream hostLines, globalLines;
    auto hostLog = std::make_shared<spdlog::logger>(
        "host", std::make_shared<spdlog::sinks::ostream_sink_mt>(hostLines));
    const auto before = spdlog::default_logger();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>(
        "global", std::make_shared<spdlog::sinks::ostream_sink_mt>(globalLines)));
    {
        TempDir dir;
        server::ServerConfig c;
        c.dataDir = dir.path();
        c.httpPort = c.roomPort = c.chatPort = c.videoPort = 0;
        c.roomHosts = 1;
        server::ServerHost host(c, hostLog);
        host.Start();
        transport::HttpRequestChannel channel(host.Addresses().http);
        EXPECT_FALSE(SignUp(channel, "host-log-reader").token.empty());
        host.Stop();
    }
    spdlog::set_default_logger(before);
    EXPECT_NE(hostLines.str().find("backend: created account"), std::string::npos)
        << hostLines.str();
    EXPECT_EQ(globalLines.str().find("backend:"), std::string::npos) << globalLines.str();
}

}  // namespace
}  // namespace tumbora::network_test
