#pragma once
// A private Redis server for tests: a fresh redis-server in a temporary folder, reached through
// a unix socket there with a random password, nothing saved to disk. It stops when the object
// goes, or with the test process should that die first.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace tumbora::testing {

class RedisServer {
  public:
    // Throws std::runtime_error saying what is missing or what the server printed.
    RedisServer();
    ~RedisServer();
    RedisServer(const RedisServer&) = delete;
    RedisServer& operator=(const RedisServer&) = delete;

    // "unix://:<password>@/tmp/.../redis.sock": what `--cluster` takes.
    std::string Url() const;
    const std::string& password() const { return password_; }
    const std::filesystem::path& socket() const { return socket_; }

    // Kills the server (SIGKILL: everything it held is gone) and starts a new empty one on the
    // same socket, as a restarted Redis without persistence comes back.
    void Restart();
    void Kill();
    void Start();

  private:
    std::filesystem::path dir_;
    std::filesystem::path socket_;
    std::string password_;
    pid_t pid_ = -1;
};

}  // namespace tumbora::testing
