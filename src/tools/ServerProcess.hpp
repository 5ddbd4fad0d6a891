#pragma once
// tumbora-server as a child process: started with the given flags, its output collected, its
// addresses read from its /health once it serves. Used by the load generator (which measures
// the server apart from itself) and by tests that kill and restart the server; neither shipped
// program links it.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/protocol/ServerHealth.hpp"

namespace tumbora::tools {

class ServerProcess {
  public:
    // `cpus`: the processors the process may run on (pinned from its first instruction on);
    // empty leaves it free.
    ServerProcess(std::filesystem::path program, std::vector<std::string> args,
                  std::vector<int> cpus = {});
    // Kills the process when it still runs.
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts it and waits up to `seconds` until it serves; throws std::runtime_error (with its
    // output) when it does not.
    void Start(double seconds = 30);
    void Signal(int sig);
    // Waits for it to end: its wait status, or -1 when it is still running after `seconds`.
    int Wait(double seconds = 10);
    int pid() const { return pid_; }
    std::string Output();
    const protocol::ServerAddresses& addresses() const { return addresses_; }

  private:
    std::filesystem::path program_;
    std::vector<std::string> args_;
    std::vector<int> cpus_;
    int pid_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::string output_;
    bool outputEnded_ = false;  // its output closed: it has ended (under mutex_)
    protocol::ServerAddresses addresses_;
};

// Processor time a process has used, user and system, in seconds, from /proc/<pid>/stat; -1
// when it cannot be read.
double ProcessCpuSecondsOf(int pid);
// Resident memory of process `pid` in bytes, from /proc/<pid>/status; -1 when it cannot be read.
std::int64_t ProcessResidentBytesOf(int pid);

// "2", "2,5" or "0-3,8": the processors named; nullopt when the text is not such a list.
std::optional<std::vector<int>> ParseCpuList(std::string_view text);

// The program beside the running one ("tumbora-server" next to "tumbora-load").
std::filesystem::path SiblingProgram(const std::string& name);

}  // namespace tumbora::tools
