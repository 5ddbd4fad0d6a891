/*
 * Runs a throw-away PostgreSQL cluster as a child process. The constructor settles the programs,
 * account, folder and password, runs initdb to its end and then calls Start; both programs are
 * launched through Spawn. The state that Start and Shutdown share is pid_: above 0 while there is
 * a server to stop and reap, -1 otherwise. ConnectionString gives the address that clients, the
 * readiness probe in Start and Exec use.
 */
#include "PostgresServer.hpp"

#include "ServerFiles.hpp"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tumbora::testing {
namespace {

// initdb creates this role and ConnectionString logs in as it, so the two must agree.
constexpr const char* kSuperuser = "tumbora";

// The newest /usr/lib/postgresql/<version>/bin holding both initdb and postgres.
std::filesystem::path FindServerPrograms() {
    const std::filesystem::path root = "/usr/lib/postgresql";
    std::filesystem::path best;
    int bestVersion = -1;
    std::error_code ec;
    // With the error code, a missing root folder gives an empty loop instead of an exception, and
    // the message below explains what to install.
    for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
        const auto bin = entry.path() / "bin";
        if (!std::filesystem::exists(bin / "initdb") || !std::filesystem::exists(bin / "postgres"))
            continue;
        // Compared as numbers, since as text "9" would sort after "16". A name without leading
        // digits counts as 0, which still beats the initial -1.
        const int version = std::atoi(entry.path().filename().c_str());
        if (version > bestVersion) {
            bestVersion = version;
            best = bin;
        }
    }
    if (best.empty()) {
        throw std::runtime_error(
            "the PostgreSQL server programs (initdb, postgres) are not under "
            "/usr/lib/postgresql/<version>/bin: "
            "install the 'postgresql' package (scripts/install-deps)");
    }
    return best;
}

}  // namespace

PostgresServer::PostgresServer() : bin_(FindServerPrograms()) {
    if (geteuid() == 0) {
        const passwd* account = getpwnam("postgres");
        if (!account) {
            throw std::runtime_error(
                "running as root, and PostgreSQL will not: there is no 'postgres' account to run "
                "it as "
                "(the 'postgresql' package makes one)");
        }
        // The ids are copied out because getpwnam's record is static storage that a later lookup
        // may overwrite.
        uid_ = account->pw_uid;
        gid_ = account->pw_gid;
        switchUser_ = true;
    } else {
        uid_ = geteuid();
        gid_ = getegid();
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "tumbora-pg-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place and makes the folder with mode 0700.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder for PostgreSQL");
    dir_ = pattern;
    // With mode 0700 and root as owner, the postgres account could not enter the folder, so
    // ownership has to change before initdb runs.
    if (switchUser_ && chown(dir_.c_str(), uid_, gid_) != 0) {
        throw std::runtime_error("cannot give " + dir_.string() + " to the postgres account");
    }
    password_ = RandomPassword();
    const auto pwfile = dir_ / "password";
    {
        const int fd = ::open(pwfile.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        const std::string text = password_ + "\n";
        // A short write counts as a failure too, or initdb would set a truncated password.
        if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            throw std::runtime_error("cannot write " + pwfile.string());
        }
        ::close(fd);
        if (switchUser_ && chown(pwfile.c_str(), uid_, gid_) != 0)
            throw std::runtime_error("cannot chown " + pwfile.string());
    }

    // initdb's own final sync is skipped (a throw-away cluster); the server keeps fsync on.
    const auto log = dir_ / "initdb.log";
    // With scram-sha-256 even local socket logins need the password, so initdb must be given one
    // for the superuser through the file.
    const std::vector<std::string> args = {(bin_ / "initdb").string(),
                                           "-D",
                                           (dir_ / "data").string(),
                                           "-U",
                                           kSuperuser,
                                           "--pwfile=" + pwfile.string(),
                                           "--auth=scram-sha-256",
                                           "-E",
                                           "UTF8",
                                           "--locale=C",
                                           "--no-sync"};
    const pid_t child = Spawn(args, log, Output::Truncate);
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal fails the first test. The message prints the raw wait status, so
    // exit code 1 shows as 256, and 127 from a failed exec in Spawn as 32512.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("initdb failed (status " + std::to_string(status) +
                                 "): " + ReadFile(log));
    }
    Start();
}

pid_t PostgresServer::Spawn(const std::vector<std::string>& args, const std::filesystem::path& log,
                            Output output, int signalOnParentDeath) const {
    // Taken before the fork, so the child can tell whether its parent is still the same process.
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // The user id goes last: once root is given up, the process may no longer change its
        // groups. _exit leaves without running the exit handlers inherited from the test process.
        if (switchUser_ && (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0))
            _exit(126);
        // Set after the change of user, which would clear it.
        if (signalOnParentDeath != 0) {
            prctl(PR_SET_PDEATHSIG, signalOnParentDeath);
            // A parent that died before prctl took effect sends no signal, so the child checks for
            // that case itself.
            if (getppid() != parent) _exit(125);
        }
        const int flags = O_WRONLY | O_CREAT | (output == Output::Append ? O_APPEND : O_TRUNC);
        const int fd = ::open(log.c_str(), flags, 0600);
        if (fd >= 0) {
            // If the log could not be opened, the child keeps the test's own output streams.
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
        }
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Returns only on failure; the caller then sees exit code 127 when it waits for the child.
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

PostgresServer::~PostgresServer() {
    Shutdown(Stop::Clean);
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

PostgresServer& PostgresServer::Shared() {
    // Built on the first call and destroyed at normal process exit. If the constructor throws, the
    // next call tries again.
    static PostgresServer server;
    return server;
}

void PostgresServer::Start() {
    if (pid_ > 0) return;
    const auto log = dir_ / "server.log";
    // The socket goes into dir_, the same folder that ConnectionString names as host.
    const std::vector<std::string> args = {(bin_ / "postgres").string(),
                                           "-D",
                                           (dir_ / "data").string(),
                                           "-k",
                                           dir_.string(),
                                           "-c",
                                           "listen_addresses=",
                                           "-c",
                                           "fsync=on",
                                           "-c",
                                           "synchronous_commit=on",
                                           "-c",
                                           "max_connections=200"};
    // The log is appended to, so after a restart an error message also holds the output of earlier
    // runs.
    pid_ = Spawn(args, log, Output::Append, SIGQUIT);  // SIGQUIT: PostgreSQL's immediate shutdown
    // initdb makes the "postgres" database, so it is there before any NewDatabase call.
    const std::string probe = ConnectionString("postgres");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (PQping(probe.c_str()) != PQPING_OK) {
        int status = 0;
        // WNOHANG returns 0 while the server runs. Once it has ended, this call reaps it, and pid_
        // is cleared so that Shutdown cannot signal a process that got the same id later.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("the PostgreSQL server ended at start (status " +
                                     std::to_string(status) + "): " + ReadFile(log));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // Stops and reaps the child before throwing, so a failed start leaves no server
            // behind.
            Shutdown(Stop::Crash);
            throw std::runtime_error("the PostgreSQL server did not get ready within 60 s: " +
                                     ReadFile(log));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void PostgresServer::Shutdown(Stop how) {
    if (pid_ <= 0) return;
    // SIGINT: fast shutdown (clients cut off, checkpoint); SIGQUIT: immediate, as after a crash
    // (recovery replays the write-ahead log at the next start).
    kill(pid_, how == Stop::Clean ? SIGINT : SIGQUIT);
    int status = 0;
    // Waiting here lets Restart open the data folder again without meeting the old server still in
    // it.
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

void PostgresServer::Restart(Stop how) {
    // Folder, password and databases stay, so connection strings handed out earlier work again
    // afterwards.
    Shutdown(how);
    Start();
}

std::string PostgresServer::ConnectionString(const std::string& database) const {
    // The host is a folder path, so it goes in the query and the place after "@" stays empty. The
    // password is hex digits and needs no escaping.
    return std::string("postgresql://") + kSuperuser + ":" + password_ + "@/" + database +
           "?host=" + dir_.string();
}

void PostgresServer::Exec(const std::string& database, const std::string& sql) const {
    PGconn* conn = PQconnectdb(ConnectionString(database).c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        // The text must be copied before PQfinish frees the connection; a failed connection has to
        // be finished as well.
        const std::string message = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error("cannot connect to the test server: " + message);
    }
    PGresult* r = PQexec(conn, sql.c_str());
    const auto status = PQresultStatus(r);
    const std::string message = PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(conn);
    // Statements that return rows are accepted too, but their rows are dropped.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(sql + ": " + message);
}

std::string PostgresServer::NewDatabase() {
    // The first name is "test_1". A failed CREATE still uses up its number, and the name needs no
    // quoting in SQL.
    const std::string name = "test_" + std::to_string(++databases_);
    Exec("postgres", "CREATE DATABASE " + name);
    return name;
}

}  // namespace tumbora::testing
