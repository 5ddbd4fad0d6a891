#pragma once
// A private PostgreSQL server for tests: a fresh cluster in a temporary folder, reached through
// a unix socket there, password login, fsync on. PostgreSQL refuses to run as root, so under
// root the cluster belongs to the `postgres` account. The server is stopped and the folder
// removed at the end; should the test process die first, the server gets SIGQUIT and stops.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tumbora::testing {

class PostgresServer {
  public:
    // Throws std::runtime_error saying what is missing or what the server printed.
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // One server for the whole test process, started on first use (from the main thread: the
    // server is told to stop when the thread that started it ends).
    static PostgresServer& Shared();

    // Makes a new empty database and returns its name.
    std::string NewDatabase();
    // Password included.
    std::string ConnectionString(const std::string& database) const;
    const std::string& password() const { return password_; }
    // Runs SQL carrying no outside values as the superuser; throws std::runtime_error.
    void Exec(const std::string& database, const std::string& sql) const;

    // Stops the server as a crash would (no shutdown checkpoint) or cleanly, and starts it again
    // on the same data.
    enum class Stop { Crash, Clean };
    void Restart(Stop how);
    void Shutdown(Stop how);
    void Start();

  private:
    enum class Output { Truncate, Append };
    // Runs `args` under the server's account with its output in `log`; with a signal, the
    // child gets it when this process dies.
    pid_t Spawn(const std::vector<std::string>& args, const std::filesystem::path& log,
                Output output, int signalOnParentDeath = 0) const;
    std::filesystem::path bin_;
    std::filesystem::path dir_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool switchUser_ = false;
    std::string password_;
    pid_t pid_ = -1;
    int databases_ = 0;
};

}  // namespace tumbora::testing
