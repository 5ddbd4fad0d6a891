/*
 * Runs a server program as a child process and reads figures about processes from /proc. Start
 * spawns the child with its output on a pipe, a reader thread gathers that text, and Start watches
 * it for the serving line before asking /health for the addresses. The text and its end flag are
 * shared with the reader under mutex_; pid_ is not, so Start, Signal and Wait belong to one
 * controlling thread. Wait collects the ended child, which has to happen before Start can run
 * again.
 */
#include "tools/ServerProcess.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "platform/transport/HttpChannel.hpp"

extern char** environ;

namespace tumbora::tools {

namespace {

// Polls every 2 ms. The condition is tested before the clock, so even a limit of 0 seconds gives
// it one try.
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
    // If the link cannot be read, the bare name is returned, which is then relative to the working
    // directory.
    return ec ? std::filesystem::path(name) : self.parent_path() / name;
}

double ProcessCpuSecondsOf(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return -1;
    // The name in parentheses may hold spaces; the fields after it are plain numbers.
    const auto close = stat.rfind(')');
    // Searching from the right finds the end of the name even when the name itself contains a
    // closing parenthesis.
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // After the name: state (3rd field) ... utime is the 14th field, stime the 15th.
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) utime = std::stoull(field);
        if (n == 15) stime = std::stoull(field);
    }
    // A line that ends before field 15 leaves the stream failed, so a partial reading is not
    // reported as a time.
    if (!fields) return -1;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    // Both counts are in clock ticks: 150 user and 50 system ticks at 100 per second make 2.0
    // seconds.
    return ticks > 0 ? static_cast<double>(utime + stime) / static_cast<double>(ticks) : -1;
}

std::int64_t ProcessResidentBytesOf(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The kernel gives this figure in kB: "VmRSS: 2048 kB" yields 2048 * 1024 = 2097152. The
    // conversion skips the leading blanks and stops at the unit.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

// Takes one comma-separated item per round and expands ranges: "0-3,8" gives 0, 1, 2, 3, 8. Order
// and repeats stay as written.
std::optional<std::vector<int>> ParseCpuList(std::string_view text) {
    std::vector<int> cpus;
    auto number = [](std::string_view t, int& out) {
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
        // The whole item must be digits, so "2x" fails. The upper bound also keeps each number
        // within what a cpu_set_t can hold when Start fills one.
        return ec == std::errc() && end == t.data() + t.size() && out >= 0 && out < CPU_SETSIZE;
    };
    while (!text.empty()) {
        const auto comma = text.find(',');
        const auto item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        // Without this test the loop would simply end on the empty rest and accept the trailing
        // comma.
        if (comma != std::string_view::npos && text.empty()) return std::nullopt;  // "1,"
        const auto dash = item.find('-');
        int first = 0, last = 0;
        if (dash == std::string_view::npos) {
            if (!number(item, first)) return std::nullopt;
            last = first;
        } else if (!number(item.substr(0, dash), first) || !number(item.substr(dash + 1), last) ||
                   last < first) {
            return std::nullopt;
        }
        for (int c = first; c <= last; ++c)
            cpus.push_back(c);
    }
    if (cpus.empty()) return std::nullopt;
    return cpus;
}

ServerProcess::ServerProcess(std::filesystem::path program, std::vector<std::string> args,
                             std::vector<int> cpus)
    : program_(std::move(program)), args_(std::move(args)), cpus_(std::move(cpus)) {}

// A joinable std::thread must not be destroyed, since that terminates the program; the last join
// covers the cases in which Wait returned without joining.
ServerProcess::~ServerProcess() {
    if (pid_ > 0) {
        Signal(SIGKILL);
        Wait(5);
    }
    if (reader_.joinable()) reader_.join();
}

void ServerProcess::Start(double seconds) {
    // A child that ended by itself still counts as running until Wait has collected it and reset
    // pid_.
    if (pid_ > 0) throw std::runtime_error("the server is already running");
    if (reader_.joinable()) reader_.join();
    {
        // Text left from an earlier run could hold its serving line, and the wait below would take
        // that for the new server's.
        std::lock_guard lock(mutex_);
        output_.clear();
        outputEnded_ = false;
    }
    std::vector<std::string> args = {program_.string()};
    args.insert(args.end(), args_.begin(), args_.end());
    // These pointers lead into the strings of args, which must stay unchanged until the spawn is
    // done.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    // Close-on-exec drops both pipe ends in the child; the copies made as its descriptors 1 and 2
    // do not carry the flag and stay open.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    // A child takes the processor mask of the thread that spawns it: narrow this thread's for
    // the spawn, so every thread of the child is pinned from the start.
    cpu_set_t before;
    CPU_ZERO(&before);
    const bool pin = !cpus_.empty();
    if (pin) {
        cpu_set_t want;
        CPU_ZERO(&want);
        for (int c : cpus_)
            CPU_SET(c, &want);
        if (::sched_getaffinity(0, sizeof before, &before) != 0 ||
            ::sched_setaffinity(0, sizeof want, &want) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            ::close(fds[0]);
            ::close(fds[1]);
            throw std::runtime_error("cannot run the server on the processors asked for");
        }
    }
    const int rc = posix_spawn(&pid_, program_.c_str(), &actions, nullptr, argv.data(), environ);
    // Restored before the result is looked at, so this thread gets its own mask back whether or
    // not the spawn worked.
    if (pin) ::sched_setaffinity(0, sizeof before, &before);
    // The parent's write end goes as well: while it stayed open, the reader would never see the
    // end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        // After a failed spawn the value of pid_ is unspecified; -1 keeps Signal and Wait away
        // from an unrelated process.
        pid_ = -1;
        throw std::runtime_error("cannot start " + program_.string());
    }
    // The thread owns the read end from here on and closes it when the output ends.
    reader_ = std::thread([this, fd = fds[0]] {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            // Locked only after the read returns, so a silent server does not block Output() or
            // the wait in Start.
            std::lock_guard lock(mutex_);
            if (n <= 0) {
                outputEnded_ = true;
                break;
            }
            output_.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
    });
    std::string http;
    const bool serving = WaitUntil(
        [&] {
            std::lock_guard lock(mutex_);
            const auto at = output_.find("serving: HTTP ");
            if (at == std::string::npos) return outputEnded_;  // it ended without serving
            // The marker is 14 characters long; the address runs from there to the next space.
            const auto start = at + 14;
            http = output_.substr(start, output_.find(' ', start) - start);
            return true;
        },
        seconds);
    // When the output ended without the serving line, http is still empty and no request is made.
    const auto answer =
        serving && !http.empty() ? transport::HttpGet(http, "/health") : transport::Response{};
    const auto health = answer.status == 200 ? protocol::ParseHealth(answer.body) : std::nullopt;
    if (!health) {
        Signal(SIGKILL);
        // Collecting the child also joins the reader, so the exception carries everything the
        // server printed.
        Wait(5);
        throw std::runtime_error("the server did not come up:\n" + Output());
    }
    addresses_ = protocol::AddressesAt(health->host, health->ports, health->linkKey);
}

void ServerProcess::Signal(int sig) {
    // The guard matters because kill with -1 addresses every process this one may signal, and with
    // 0 its whole group.
    if (pid_ > 0) ::kill(pid_, sig);
}

// Returns the raw wait status, to be taken apart with WIFEXITED and its relatives. Resetting pid_
// prevents a later signal from hitting a process that reuses the number, and the join makes
// Output() complete.
int ServerProcess::Wait(double seconds) {
    if (pid_ <= 0) return -1;
    int status = -1;
    if (!WaitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, seconds)) return -1;
    pid_ = -1;
    if (reader_.joinable()) reader_.join();
    return status;
}

std::string ServerProcess::Output() {
    std::lock_guard lock(mutex_);
    return output_;
}

}  // namespace tumbora::tools
