/*
 * Runs a server program as a child process and talks to it from outside. Start spawns it with
 * stdout and stderr on one pipe, a reader thread gathers that output under mutex_, and Start polls
 * the text for the line naming the HTTP address, then asks /health there for the addresses to
 * keep. pid_ above zero means a child not yet reaped, and Signal, Wait and the destructor all go
 * by it.
 */
#include "server/host/ServerProcess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/transport/HttpChannel.hpp"

extern char** environ;

namespace tumbora::server {

namespace {

// Tests the condition before the deadline, so it runs at least once even with zero seconds.
bool WaitUntil(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace

std::filesystem::path SiblingProgram(const std::string& name) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path(name) : self.parent_path() / name;
}

transport::Response HttpGet(const std::string& address, const std::string& path) {
    transport::HttpRequestChannel channel(address);
    // The callback holds its own share of the promise, so the promise outlives this function's
    // share when the wait gives up after ten seconds.
    auto done = std::make_shared<std::promise<transport::Response>>();
    auto answer = done->get_future();
    channel.Send({"GET", path, {}, {}}, [done](transport::Response r) { done->set_value(std::move(r)); });
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {0, {}, "no answer"};
    return answer.get();
}

ServerProcess::ServerProcess(std::filesystem::path program, std::vector<std::string> args)
    : program_(std::move(program)), args_(std::move(args)) {}

ServerProcess::~ServerProcess() {
    if (pid_ > 0) {
        Signal(SIGKILL);
        Wait(5);
    }
    if (reader_.joinable()) reader_.join();
}

void ServerProcess::Start(double seconds) {
    if (pid_ > 0) throw std::runtime_error("the server is already running");
    // Assigning to a std::thread that is still joinable would terminate the program.
    if (reader_.joinable()) reader_.join();
    {
        std::lock_guard lock(mutex_);
        output_.clear();
    }
    std::vector<std::string> args = {program_.string()};
    args.insert(args.end(), args_.begin(), args_.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    // Close-on-exec keeps the child from inheriting the pipe's original ends; the copies made on 1
    // and 2 do not carry the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    const int rc = posix_spawn(&pid_, program_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        pid_ = -1;
        throw std::runtime_error("cannot start " + program_.string());
    }
    reader_ = std::thread([this, fd = fds[0]] {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            // Locked only after read returns, so Output never waits on a silent child.
            std::lock_guard lock(mutex_);
            output_.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
    });
    std::string http;
    const bool serving = WaitUntil(
        [&] {
            std::lock_guard lock(mutex_);
            const auto at = output_.find("serving: HTTP ");
            if (at == std::string::npos) return false;
            // 14 is the length of the searched text: from "serving: HTTP host:80 rooms" the cut
            // runs to the next space and gives "host:80".
            const auto start = at + 14;
            http = output_.substr(start, output_.find(' ', start) - start);
            return true;
        },
        seconds);
    const auto health = serving ? HttpGet(http, "/health") : transport::Response{};
    // With exceptions off, a bad or empty body gives a discarded value, so the check below also
    // covers a start that timed out.
    const auto j = nlohmann::json::parse(health.body, nullptr, false);
    if (health.status != 200 || j.is_discarded()) {
        Signal(SIGKILL);
        Wait(5);
        throw std::runtime_error("the server did not come up:\n" + Output());
    }
    addresses_.http = j.value("http", "");
    addresses_.rooms = j.value("rooms", std::vector<std::string>{});
    addresses_.chat = j.value("chat", "");
}

void ServerProcess::Signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
}

// Returns the raw waitpid status, or -1 when no child is held or time runs out; after a time-out
// pid_ stays set, so it can be called again.
int ServerProcess::Wait(double seconds) {
    if (pid_ <= 0) return -1;
    int status = -1;
    if (!WaitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, seconds)) return -1;
    // Once reaped, the number may go to another process, so Signal must no longer use it.
    pid_ = -1;
    // The reader ends when the pipe's last writer closes, so after this join Output holds
    // everything written.
    if (reader_.joinable()) reader_.join();
    return status;
}

std::string ServerProcess::Output() {
    std::lock_guard lock(mutex_);
    return output_;
}

}  // namespace tumbora::server
