// An answered write is on disk: a child process writes through the back-end core on a store
// (a SQLite file, or a PostgreSQL database) and reports each answered write on a pipe; the
// parent kills it with SIGKILL right after reading a number of reports, reopens the store and
// looks for every reported write. PostgreSQL's server is also stopped as in a crash and
// restarted before the store is reopened.
//
// The child is this test binary started again with TUMBORA_DURABILITY_CHILD naming the store;
// it does its work before GoogleTest starts and never returns.
#include <gtest/gtest.h>
#include <signal.h>
#include <spdlog/spdlog.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <sstream>

#include "BackendFixture.hpp"
#include "PostgresServer.hpp"
#include "server/store/OpenStore.hpp"

namespace tumbora::server::testing {
namespace {

constexpr const char* kChildVariable = "TUMBORA_DURABILITY_CHILD";
constexpr int kAccounts = 400;
constexpr int kUpdatesPerAccount = 50;
constexpr int kReportsBeforeKill = 4000;
constexpr std::int64_t kNow = 1'000'000;

void Report(const std::string& line) {
    const std::string text = line + "\n";
    // One write(2) of a short line to a pipe is atomic, so reports from the writer thread and
    // from this thread never interleave.
    if (write(STDOUT_FILENO, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        _exit(5);
}

[[noreturn]] void RunChild(const char* location) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
    spdlog::set_level(spdlog::level::warn);
    const auto opened = OpenStore(location);
    Store& store = *opened;
    RealtimeTokens realtime(kSecret, 3'600'000, [] { return kNow; });
    BackendSettings settings = TestSettings();
    settings.perPlayer = {};
    settings.maxKeysPerPlayer = kUpdatesPerAccount;
    BackendCore core(settings, store, realtime, nullptr);

    for (int account = 0; account < kAccounts; ++account) {
        const std::string customId = "device-" + std::to_string(account);
        std::promise<protocol::LoginResult> loggedIn;
        core.Handle(BackendCall{{}, {}, kNow},
                    protocol::LoginWithCustomIdRequest{{}, customId, true}, [&](auto r) {
                        if (!r) _exit(3);
                        Report("A " + customId + " " + r.value().playerId);
                        loggedIn.set_value(r.value());
                    });
        const auto login = loggedIn.get_future().get();
        // Many updates in flight at once, so they share group commits.
        for (int i = 0; i < kUpdatesPerAccount; ++i) {
            const std::string key = "k" + std::to_string(i);
            const std::string value = std::to_string(account) + "-" + std::to_string(i);
            core.Handle(BackendCall{login.sessionTicket, {}, kNow},
                        protocol::UpdateUserDataRequest{{{key, value}},
                                                        protocol::UserDataPermission::Public},
                        [=](auto r) {
                            if (!r) _exit(4);
                            Report("D " + login.playerId + " " + key + " " + value);
                        });
        }
    }
    store.Flush();
    _exit(0);
}

const bool kRunningAsChild = [] {
    if (const char* file = std::getenv(kChildVariable)) RunChild(file);
    return false;
}();

enum class Kind { Sqlite, Postgres };

class BackendDurability : public ::testing::TestWithParam<Kind> {};

INSTANTIATE_TEST_SUITE_P(Stores, BackendDurability, ::testing::Values(Kind::Sqlite, Kind::Postgres),
                         [](const auto& info) {
                             return info.param == Kind::Sqlite ? "Sqlite" : "Postgres";
                         });

TEST_P(BackendDurability, EveryAnsweredWriteSurvivesAKillRightAfterTheAnswer) {
    ASSERT_FALSE(kRunningAsChild);
    std::string dir =
        (std::filesystem::temp_directory_path() / "tumbora-durability-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(dir.data()));
    using tumbora::testing::PostgresServer;
    const std::string location =
        GetParam() == Kind::Sqlite
            ? dir + "/backend.db"
            : PostgresServer::Shared().ConnectionString(PostgresServer::Shared().NewDatabase());

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        setenv(kChildVariable, location.c_str(), 1);
        execl("/proc/self/exe", "durability-child", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    FILE* reports = fdopen(fds[0], "r");
    std::vector<std::string> lines;
    char* line = nullptr;
    size_t capacity = 0;
    while (lines.size() < kReportsBeforeKill && getline(&line, &capacity, reports) > 0) {
        const std::string text(line);
        if (text.rfind("A ", 0) == 0 || text.rfind("D ", 0) == 0) lines.push_back(text);
    }
    kill(child, SIGKILL);  // right after the last answer read
    int status = 0;
    waitpid(child, &status, 0);
    free(line);
    fclose(reports);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kReportsBeforeKill))
        << "the child stopped early";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child finished before it was killed";

    if (GetParam() == Kind::Postgres) PostgresServer::Shared().Restart(PostgresServer::Stop::Crash);
    const auto reopened = OpenStore(location);
    std::size_t accounts = 0, values = 0;
    reopened->Read([&](StoreReader& r) {
        for (const auto& text : lines) {
            std::istringstream in(text);
            std::string kind, a, b, c;
            in >> kind >> a >> b >> c;
            if (kind == "A") {
                const auto account = r.FindAccount(AccountKey::CustomId, a);
                ASSERT_TRUE(account) << "lost account " << a;
                EXPECT_EQ(account->playerId, b);
                ++accounts;
            } else {
                const auto data = r.UserData(a);
                const auto it = data.find(b);
                ASSERT_NE(it, data.end()) << "lost " << b << " of " << a;
                EXPECT_EQ(it->second.value, c);
                ++values;
            }
        }
    });
    EXPECT_GT(accounts, 1u);
    EXPECT_GT(values, static_cast<std::size_t>(kUpdatesPerAccount));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tumbora::server::testing
