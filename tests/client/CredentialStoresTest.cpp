// Where the client keeps what a login remembers: the private file, and the desktop secret
// service when one answers (started here on a session bus of the test's own when the machine
// has dbus-daemon and gnome-keyring-daemon).
#include <gtest/gtest.h>
#include <signal.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "client/CredentialStores.hpp"
#include "platform/services/CredentialStore.hpp"

namespace tumbora::client {
namespace {

namespace fs = std::filesystem;

// A new folder under /tmp for one test, deleted with everything in it when the object goes out of
// scope.
class TempHome {
  public:
    TempHome() {
        // An array and not a pointer to the literal, because mkdtemp writes the chosen name over
        // the X characters.
        char pattern[] = "/tmp/tumbora-credentials-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempHome() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// The permission bits of a file or folder, without the file type. A path that can't be read gives
// 0, which matches neither 0700 nor 0600, so a missing file fails the checks below.
unsigned Mode(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(FileCredentialStoreTest, KeepsSecretsInAFileOnlyTheUserCanReadWhateverWasThereBefore) {
    struct Case {
        const char* name;
        unsigned folderMode;  // 0: no folder yet
        const char* before;   // the file's text, null: none
        unsigned fileMode;
    };
    // Each case sets up what the store finds at its first use: nothing, a folder others can enter,
    // a file others can read, or a file that isn't valid JSON. Put must succeed in all of them and
    // leave the same modes behind.
    for (const Case& c : {Case{"fresh", 0, nullptr, 0}, Case{"open folder", 0755, nullptr, 0},
                          Case{"readable file", 0755, R"({"other":"x"})", 0644},
                          Case{"corrupt file", 0700, "{not json", 0600}}) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const fs::path folder = home.path() / "credentials";
        if (c.folderMode) {
            fs::create_directories(folder);
            ::chmod(folder.c_str(), c.folderMode);
        }
        if (c.before) {
            // The temporary stream closes at the end of this statement, so the text is in the file
            // before its mode is set and the store opens it.
            std::ofstream(folder / "credentials.json") << c.before;
            ::chmod((folder / "credentials.json").c_str(), c.fileMode);
        }
        services::FileCredentialStore store(folder);
        // The space and the quotes check that a value survives the file's own quoting unchanged.
        ASSERT_TRUE(store.Put(services::kPasswordCredential, "p@ss \"word\""));
        ASSERT_TRUE(store.Put(services::kEmailCredential, "ann@example.com"));
        EXPECT_EQ(Mode(folder), 0700u);
        EXPECT_EQ(Mode(store.file()), 0600u);
        EXPECT_FALSE(fs::exists(store.file().string() + ".new"));
        // A second store on the same folder (the next start) reads what the first kept.
        services::FileCredentialStore next(folder);
        EXPECT_EQ(next.Get(services::kPasswordCredential), "p@ss \"word\"");
        EXPECT_EQ(next.Get(services::kEmailCredential), "ann@example.com");
        // A key that was never stored gives no value, which differs from an empty one.
        EXPECT_EQ(next.Get(services::kSocialTokenCredential), std::nullopt);
        next.Remove(services::kPasswordCredential);
        // The removal went through the other object, so this store must answer from the file and
        // not from what it remembers of its own Put.
        EXPECT_EQ(store.Get(services::kPasswordCredential), std::nullopt);
        EXPECT_EQ(store.Get(services::kEmailCredential), "ann@example.com");
        store.Clear();
        EXPECT_EQ(next.Get(services::kEmailCredential), std::nullopt);
    }
}

// A session bus of the test's own with gnome-keyring's secret service, unlocked; stopped (by
// its process id) when the test ends.
class SecretServiceBus {
  public:
    SecretServiceBus(const fs::path& home) {
        // With --fork the launching process exits once the daemon runs, so pclose doesn't wait for
        // the bus itself. Address and process id both go to descriptor 1, one per line, and are
        // read in that order.
        FILE* out = ::popen(
            "dbus-daemon --session --fork --nosyslog --print-address=1 "
            "--print-pid=1 2>/dev/null",
            "r");
        if (!out) return;
        char address[512] = {}, pid[32] = {};
        const bool read =
            std::fgets(address, sizeof address, out) && std::fgets(pid, sizeof pid, out);
        ::pclose(out);
        if (!read) return;
        address_ = address;
        // fgets keeps the line's newline, which would otherwise become part of the address.
        address_.erase(address_.find_last_not_of("\n") + 1);
        busPid_ = std::atoi(pid);
        const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        // Copied before setenv below, which may invalidate the pointer getenv returned.
        if (old) oldAddress_ = old;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
        // The keyring daemon finds the bus through the variable set just above, so that must come
        // first. Its data and runtime folders lie in the test's home, which keeps the user's own
        // keyring out of the test; the password on standard input unlocks it.
        const std::string keyring =
            "printf test-password | env XDG_DATA_HOME='" + (home / "data").string() +
            "' XDG_RUNTIME_DIR='" + home.string() +
            "' gnome-keyring-daemon --unlock --components=secrets --daemonize > /dev/null 2>&1";
        ready_ = std::system(keyring.c_str()) == 0;
    }
    ~SecretServiceBus() {
        // The check matters: kill with -1 would signal every process the user may signal, and with
        // 0 the test's own process group.
        if (busPid_ > 0) ::kill(busPid_, SIGTERM);  // the keyring daemon leaves with its bus
        if (oldAddress_.empty())
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            ::setenv("DBUS_SESSION_BUS_ADDRESS", oldAddress_.c_str(), 1);
    }
    bool ready() const { return ready_ && busPid_ > 0; }

  private:
    std::string address_, oldAddress_;
    int busPid_ = -1;
    bool ready_ = false;
};

// A logger whose last 64 messages stay in memory; the sink is handed back through the parameter so
// that the test can read them.
std::shared_ptr<spdlog::logger> Recorder(std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt>& sink) {
    sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    return std::make_shared<spdlog::logger>("credentials-test", sink);
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines)
        all += l;
    return all;
}

TEST(SecretServiceStoreTest, TheDesktopSecretServiceKeepsTheSecretsWhenOneAnswers) {
    TempHome home;
    // Declared after the home, so it is destroyed first: the bus is told to stop before the folder
    // holding the keyring's data is deleted.
    SecretServiceBus bus(home.path());
    if (!bus.ready())
        GTEST_SKIP() << "no session bus with a secret service could be started here "
                        "(dbus-daemon and gnome-keyring-daemon are needed)";
    std::string whyNot;
    // The daemon answers on the bus a moment before its default collection is there.
    std::unique_ptr<SecretServiceStore> store;
    // Up to 200 tries with 50 ms after each failure, so about ten seconds of waiting at most;
    // whyNot keeps the reason for the assertion below.
    for (int i = 0; i < 200 && !store; ++i) {
        store = SecretServiceStore::Open(&whyNot);
        if (!store) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(store) << whyNot;
    ASSERT_TRUE(store->Put(services::kPasswordCredential, "secret-1"));
    EXPECT_EQ(store->Get(services::kPasswordCredential), "secret-1");
    ASSERT_TRUE(store->Put(services::kPasswordCredential, "secret-2"));  // replaced, not added
    // Read through a newly opened store, so the value must come from the service and not from the
    // first object.
    EXPECT_EQ(SecretServiceStore::Open()->Get(services::kPasswordCredential), "secret-2");
    store->Clear();
    EXPECT_EQ(store->Get(services::kPasswordCredential), std::nullopt);

    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
    auto log = Recorder(sink);
    // The path is only the fallback's folder: with the service chosen, nothing may be created
    // there, which the last check confirms.
    auto chosen = OpenCredentialStore(*log, (home.path() / "file").string());
    EXPECT_EQ(chosen->Where(), "the desktop secret service");
    EXPECT_NE(Joined(sink->last_formatted()).find("desktop secret service"), std::string::npos);
    EXPECT_FALSE(fs::exists(home.path() / "file"));
}

TEST(SecretServiceStoreTest, WithoutASessionBusTheFileIsUsedAndTheLogSaysSo) {
    TempHome home;
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied before unsetenv, after which the pointer from getenv may no longer be valid.
    const std::string saved = old ? old : "";
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
    auto log = Recorder(sink);
    auto chosen = OpenCredentialStore(*log, (home.path() / "file").string());
    // Restored before the first assertion, since a failing ASSERT leaves the test at once and
    // later tests would run without the variable.
    if (!saved.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    ASSERT_TRUE(chosen->Put(services::kPasswordCredential, "never-logged"));
    // Read only after Put, so the search for the secret covers what storing it logged as well as
    // the messages from opening the store.
    const std::string lines = Joined(sink->last_formatted());
    EXPECT_NE(lines.find("Credentials are kept in the file"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("never-logged"), std::string::npos);
    EXPECT_EQ(Mode(home.path() / "file" / "credentials.json"), 0600u);
}

}  // namespace
}  // namespace tumbora::client
