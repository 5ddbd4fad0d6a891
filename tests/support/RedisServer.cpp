/*
 * Runs a redis-server child that listens on a socket file in a private folder. The constructor
 * writes the configuration once; Start forks the server and polls with Answers until it accepts a
 * connection. Kill reaps the child, sets pid_ back to -1 and removes the socket file, which leaves
 * the way clear for another Start. Folder, configuration and password outlast a Restart, so Url
 * stays the same.
 */
#include "RedisServer.hpp"

#include "ServerFiles.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tumbora::testing {
namespace {

constexpr const char* kProgram = "/usr/bin/redis-server";

// True once something accepts connections on the socket.
bool Answers(const std::filesystem::path& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed, so copying at most one byte less than the field holds leaves a
    // terminating zero.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    // Fails both when the socket file is missing and when nobody listens on it, so Start can poll
    // from the moment of the fork.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

RedisServer::RedisServer() {
    if (::access(kProgram, X_OK) != 0) {
        throw std::runtime_error(std::string(kProgram) +
                                 " is missing: install the 'redis-server' package "
                                 "(scripts/install-deps)");
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tumbora-redis-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder for Redis");
    dir_ = pattern;
    socket_ = dir_ / "redis.sock";
    password_ = RandomPassword();
    // The password goes in a configuration file, not on a command line others can read.
    const auto conf = dir_ / "redis.conf";
    {
        const int fd = ::open(conf.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        // Port 0 turns TCP off, so servers of parallel tests cannot clash over a port.
        const std::string text = "port 0\nunixsocket " + socket_.string() +
                                 "\nunixsocketperm 700\nsave \"\"\nappendonly no\n"
                                 "requirepass " +
                                 password_ + "\ndir " + dir_.string() + "\n";
        if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("cannot write " + conf.string());
        ::close(fd);
    }
    Start();
}

RedisServer::~RedisServer() {
    Kill();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string RedisServer::Url() const {
    // The password consists of hex digits, so it needs no escaping in the URL.
    return "unix://:" + password_ + "@" + socket_.string();
}

void RedisServer::Start() {
    // A second call while a child is recorded does nothing; Kill must come first to get an empty
    // server.
    if (pid_ > 0) return;
    const auto log = dir_ / "server.log";
    const auto conf = (dir_ / "redis.conf").string();
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Covers a parent that died between fork and prctl, for which no signal would come.
        if (getppid() != parent) _exit(125);
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
        }
        // The program is given twice, as the file to run and as argv[0]. The cast matters because
        // a variadic call does not turn a bare nullptr into the char pointer execl reads as the
        // end.
        execl(kProgram, kProgram, conf.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    pid_ = child;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Answers(socket_)) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // waitpid has already reaped the child, so clearing pid_ keeps a later Kill from
            // signalling a reused id.
            pid_ = -1;
            throw std::runtime_error("redis-server ended at start (status " +
                                     std::to_string(status) + "): " + ReadFile(log));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            Kill();
            throw std::runtime_error("redis-server did not get ready within 30 s: " +
                                     ReadFile(log));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void RedisServer::Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Waits until the process is gone, so a following Start does not overlap with it.
    waitpid(pid_, &status, 0);
    pid_ = -1;
    std::error_code ec;
    // After SIGKILL the server cannot remove its socket file itself. A file that is already
    // missing is no error here.
    std::filesystem::remove(socket_, ec);
}

void RedisServer::Restart() {
    Kill();
    Start();
}

}  // namespace tumbora::testing
