// The server's settings: the file, the flags over it, what cannot work, and the token secret.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <functional>

#include <csignal>

#include <fstream>
#include <iostream>
#include <sstream>

#include "NetFixture.hpp"
#include "server/host/ServerConfig.hpp"

namespace tumbora::network_test {
namespace {

using server::ConfigError;
using server::ServerConfig;

std::filesystem::path Write(const TempDir& dir, const std::string& text) {
    const auto file = dir.path() / "server.toml";
    std::ofstream(file) << text;
    return file;
}

TEST(ServerConfig, FlagsOverrideTheFileWhichOverridesTheDefaults) {
    TempDir dir;
    const auto file = Write(dir, R"(
bind_address = "0.0.0.0"
data_dir = "/srv/tumbora"
[ports]
http = 8000
room_hosts = 5
video = 8100
[secrets]
token_secret = "0123456789abcdef0123"
smtp_user = "mailer"
smtp_password = "relay password"
[mail]
smtp = "smtp://relay.example.org:587"
[services]
room_application_ids = ["tumbora", "tumbora-beta"]
video_application_ids = ["tumbora-video"]
[limits]
session_timeout_ms = 4000
room_pass_interval_us = 250
)");
    ServerConfig c;
    const std::string path = file.string();
    const char* argv[] = {"tumbora-server",
                          "--config",
                          path.c_str(),
                          "--http-port",
                          "9000",
                          "--log-level",
                          "warn",
                          "--video-port",
                          "9100",
                          "--smtp",
                          "smtps://mail.example.org"};
    EXPECT_FALSE(server::ParseServerCommandLine(11, argv, c).has_value());
    EXPECT_EQ(c.smtpUrl, "smtps://mail.example.org") << "the flag over the file's relay";
    EXPECT_EQ(c.smtpUser, "mailer");
    EXPECT_EQ(c.smtpPassword, "relay password");
    EXPECT_EQ(c.bindAddress, "0.0.0.0");
    EXPECT_EQ(c.httpPort, 9000);
    EXPECT_EQ(c.roomPort, 7351);
    EXPECT_EQ(c.roomHosts, 5);
    EXPECT_EQ(c.videoPort, 9100) << "the flag over the file's 8100";
    EXPECT_EQ(c.videoApplicationIds, std::vector<std::string>{"tumbora-video"});
    EXPECT_EQ(c.sessionTimeoutMs, 4000);
    EXPECT_EQ(c.roomPassIntervalUs, 250);
    EXPECT_EQ(c.logLevel, "warn");
    EXPECT_EQ(c.roomApplicationIds, (std::vector<std::string>{"tumbora", "tumbora-beta"}));
    EXPECT_EQ(c.StoreLocation(), "/srv/tumbora/tumbora.sqlite3");
    EXPECT_EQ(server::ResolveTokenSecret(c), "0123456789abcdef0123");
}

TEST(ServerConfig, BadFilesAndValuesAreRefusedWithWhatIsWrong) {
    struct Case {
        std::string toml;
        std::string mentions;
    };
    const std::vector<Case> cases = {
        {"bind_address = ", "server.toml:1"},
        {"[ports]\nhttp = 70000", "'http'"},
        {"[ports]\nhttp = \"80\"", "'http'"},
        {"[limits]\nevents_per_second = -1", "'events_per_second'"},
        {"ports = 3", "'ports' must be a table"},
        {"[services]\nroom_application_ids = [1]", "room_application_ids"},
        {"[ports]\nroom_hosts = 0", "room_hosts"},
        {"[limits]\nusers_per_room_host = 70000", "users_per_room_host"},
        {"[limits]\nroom_pass_interval_us = 20001", "room_pass_interval_us"},
        {"[limits]\nroom_pass_interval_us = -1", "room_pass_interval_us"},
        {"[secrets]\ntoken_secret = \"short\"", "token_secret"},
        {"log_level = \"loud\"", "log_level"},
        {"store = \"mysql://db/tumbora\"", "postgresql://"},
        {"[mail]\nsmtp = \"http://relay.example.org\"", "smtp://"},
        {"[cluster]\nredis = \"memcached://h\"", "cluster: "},
        {"[cluster]\nnode_id = \"a b\"", "node_id"},
        {"[cluster]\ndrain_seconds = -1", "drain_seconds"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ServerConfig config;
        try {
            server::LoadServerConfigFile(Write(dir, c.toml), config);
            server::ValidateServerConfig(config);
            ADD_FAILURE() << "accepted: " << c.toml;
        } catch (const ConfigError& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
    }
    ServerConfig c;
    const char* argv[] = {"tumbora-server", "--http-port", "http"};
    EXPECT_EQ(server::ParseServerCommandLine(3, argv, c), 2);
    const char* help[] = {"tumbora-server", "--help"};
    EXPECT_EQ(server::ParseServerCommandLine(2, help, c), 0);
}

TEST(ServerConfig, TheStoreIsASqliteFileOrAPostgresqlConnectionString) {
    TempDir dir;
    ServerConfig fromFile;
    server::LoadServerConfigFile(
        Write(dir, "store = \"postgresql://u:p@db.example.org:5433/tumbora\""), fromFile);
    EXPECT_NO_THROW(server::ValidateServerConfig(fromFile));
    EXPECT_EQ(fromFile.StoreLocation(), "postgresql://u:p@db.example.org:5433/tumbora");

    ServerConfig fromFlag;
    const char* argv[] = {"tumbora-server", "--data-dir", "/srv/t", "--store",
                          "postgres://node@/tumbora?host=/run/pg"};
    EXPECT_FALSE(server::ParseServerCommandLine(5, argv, fromFlag).has_value());
    EXPECT_EQ(fromFlag.StoreLocation(), "postgres://node@/tumbora?host=/run/pg");

    std::ostringstream help;
    auto* old = std::cout.rdbuf(help.rdbuf());
    ServerConfig unused;
    const char* helpArgv[] = {"tumbora-server", "--help"};
    const auto code = server::ParseServerCommandLine(2, helpArgv, unused);
    std::cout.rdbuf(old);
    EXPECT_EQ(code, 0);
    EXPECT_NE(help.str().find("postgresql://user:password@host:port/database"), std::string::npos)
        << help.str();
}

TEST(ServerConfig, AMissingSecretIsMadeOnceOwnerOnlyAndKept) {
    // The token secret, and the secret key of the UDP links.
    struct Kept {
        const char* what;
        std::function<std::string(const ServerConfig&)> resolve;
        std::function<std::filesystem::path(const ServerConfig&)> file;
        std::size_t size;
    };
    const std::vector<Kept> kept{
        {"token secret", server::ResolveTokenSecret, [](auto& c) { return c.SecretFile(); }, 64},
        {"link key", server::ResolveLinkKey, [](auto& c) { return c.dataDir / "link-key"; }, 32},
    };
    for (const auto& k : kept) {
        TempDir dir;
        ServerConfig c;
        c.dataDir = dir.path() / "data";
        const std::string first = k.resolve(c);
        EXPECT_EQ(first.size(), k.size) << k.what;
        struct stat st {};
        ASSERT_EQ(::stat(k.file(c).c_str(), &st), 0) << k.what;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << k.what;
        EXPECT_EQ(k.resolve(c), first) << k.what;
        // A secret others may read is refused rather than used.
        ::chmod(k.file(c).c_str(), 0644);
        EXPECT_THROW(k.resolve(c), ConfigError) << k.what;
    }
}

}  // namespace
}  // namespace tumbora::network_test

namespace tumbora::network_test {
namespace {

// What lies in the data folder from an earlier run, and whether a start then goes ahead.
TEST(ServerConfig, AStoreOrASecretMissingBesideTheOtherRefusesToStartUnlessANewStoreIsAsked) {
    enum class Store { Missing, Empty, Kept };
    struct Case {
        bool secret;
        Store store;
        bool refused;
        const char* says;
    };
    const Case cases[] = {
        {false, Store::Missing, false, ""},  // the first run
        {true, Store::Kept, false, ""},      // every later one
        {true, Store::Missing, true, "is missing but the token secret"},
        {true, Store::Empty, true, "is empty but the token secret"},
        {false, Store::Kept, true, "token secret file"},
        {false, Store::Empty, false, ""},  // nothing was ever kept in it
    };
    for (const Case& k : cases) {
        for (bool newStore : {false, true}) {
            TempDir dir;
            ServerConfig c;
            c.dataDir = dir.path();
            c.newStore = newStore;
            if (k.secret) std::ofstream(c.SecretFile()) << "0123456789abcdef0123456789abcdef\n";
            if (k.store != Store::Missing)
                std::ofstream(c.StoreLocation())
                    << (k.store == Store::Kept ? "SQLite format 3" : "");
            std::string message;
            try {
                server::CheckStoreBesideSecret(c);
            } catch (const ConfigError& e) {
                message = e.what();
            }
            const bool refused = k.refused && !newStore;
            EXPECT_EQ(!message.empty(), refused)
                << k.says << " new store " << newStore << ": " << message;
            if (refused) {
                EXPECT_NE(message.find(k.says), std::string::npos) << message;
                EXPECT_NE(message.find("--new-store"), std::string::npos) << message;
            }
        }
    }
}

// The real program: the store removed after a run, the next start refuses and says why; asked
// for a new store, it starts.
TEST(ServerConfig, TheServerRefusesAFreshStartBesideAnOldSecretAndSaysWhy) {
    TempDir dir;
    {
        ServerProcess first(dir.path());
        first.Start();
        first.Signal(SIGTERM);
        ASSERT_EQ(first.Wait(), 0);
    }
    std::filesystem::remove(dir.path() / "tumbora.sqlite3");
    ServerProcess refused(dir.path());
    EXPECT_THROW(refused.Start(3), std::runtime_error);  // it exits instead of serving
    EXPECT_NE(refused.Output().find("refusing to start as if new"), std::string::npos)
        << refused.Output();
    ServerProcess renewed(dir.path(), {"--new-store"});
    renewed.Start();
}

}  // namespace
}  // namespace tumbora::network_test

#include <spdlog/sinks/ostream_sink.h>

#include "server/host/LogLimiter.hpp"

namespace tumbora::network_test {
namespace {

// A flood of like lines (a refused token for a thousand user ids) shows a few per window and
// then how many were held; other kinds of line pass meanwhile.
TEST(ServerLog, RepeatsOfAKindAreHeldDownPerWindowAndCounted) {
    std::ostringstream out;
    auto inner = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    inner->set_pattern("%l %v");
    std::int64_t now = 1000;
    auto sink = std::make_shared<server::RateLimitedSink>(inner, server::LogLimits{5, 10000},
                                                          [&] { return now; });
    spdlog::logger log("server", sink);
    log.set_level(spdlog::level::info);
    for (int i = 0; i < 1000; ++i)
        log.info("chat: refused the token of {}", "U" + std::to_string(i));
    log.warn("rooms: session {} sent bytes that are not a frame; dropped", 7);
    log.debug("below the level {}", 1);
    auto lines = [&] {
        std::vector<std::string> l;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);)
            l.push_back(line);
        return l;
    };
    ASSERT_EQ(lines().size(), 6u) << out.str();
    EXPECT_EQ(lines()[0], "info chat: refused the token of U0");
    EXPECT_EQ(lines()[5], "warning rooms: session 7 sent bytes that are not a frame; dropped");
    now += 10000;  // the next window
    log.info("chat: refused the token of {}", "V1");
    ASSERT_EQ(lines().size(), 8u) << out.str();
    EXPECT_EQ(lines()[6], "info 995 more like \"chat: refused the token of # \" in the last 10 s");
    EXPECT_EQ(lines()[7], "info chat: refused the token of V1");
}

}  // namespace
}  // namespace tumbora::network_test
