#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/engine/Application.hpp"
#include "platform/engine/Clock.hpp"
#include "platform/engine/Settings.hpp"

namespace tumbora::engine {
namespace {

namespace fs = std::filesystem;

class SettingsFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("tumbora-settings-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        file = dir / "prefs.json";
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir, file;
};

TEST(SettingsTest, TypedValuesDefaultsAndDeletion) {
    MemorySettings s;
    EXPECT_FALSE(s.HasKey("EnableSounds"));
    EXPECT_EQ(s.GetInt("EnableSounds"), 0);
    EXPECT_EQ(s.GetInt("EnableSounds", 5), 5);
    s.SetInt("EnableSounds", 1);
    s.SetFloat("volume", 0.5f);
    s.SetString("boardType", "ludoboard1");
    EXPECT_EQ(s.GetInt("EnableSounds"), 1);
    EXPECT_EQ(s.GetFloat("volume"), 0.5f);
    EXPECT_EQ(s.GetString("boardType"), "ludoboard1");
    // A key read as another type than it holds gives the default.
    EXPECT_EQ(s.GetInt("boardType", -1), -1);
    EXPECT_EQ(s.GetString("EnableSounds", "none"), "none");
    s.DeleteKey("EnableSounds");
    EXPECT_FALSE(s.HasKey("EnableSounds"));
    s.DeleteAll();
    EXPECT_TRUE(s.All().empty());
}

TEST_F(SettingsFileTest, ValuesSurviveAReload) {
    {
        FileSettings s(file);
        s.SetInt("count", 3);
        s.SetFloat("ratio", 1.0f);  // stays a float, not an int
        s.SetString("name", "Ana \"quoted\"");
        s.Save();
        s.SetInt("unsaved", 1);  // never saved
    }
    FileSettings again(file);
    EXPECT_EQ(again.GetInt("count"), 3);
    EXPECT_EQ(again.GetFloat("ratio", -1), 1.0f);
    EXPECT_EQ(again.GetInt("ratio", -1), -1);
    EXPECT_EQ(again.GetString("name"), "Ana \"quoted\"");
    EXPECT_FALSE(again.HasKey("unsaved"));
}

TEST_F(SettingsFileTest, CorruptFileIsReportedAndLeftAsItIs) {
    fs::create_directories(dir);
    const std::string garbage = "{\"version\":1,\"values\":{\"x\":";
    std::ofstream(file) << garbage;
    try {
        FileSettings s(file);
        FAIL() << "a corrupt file must not load";
    } catch (const SettingsError& e) {
        EXPECT_NE(std::string(e.what()).find("corrupt"), std::string::npos);
    }
    std::ifstream in(file);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, garbage);
}

// A process killed at any moment while saving leaves a file that loads, with the last saved
// values or the ones being saved.
TEST_F(SettingsFileTest, SaveKilledAtRandomMomentsNeverLosesTheFile) {
    // The value of key k in a round: a torn file would mix two rounds' values.
    auto Value = [](int round, int k) {
        return std::to_string(round) + ":" + std::string(200, char('a' + k % 26));
    };
    {
        FileSettings s(file);
        s.SetInt("round", 0);
        s.Save();
    }
    int saved = 0;
    for (int attempt = 0; attempt < 20; ++attempt) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FileSettings s(file);
            for (int round = s.GetInt("round");; ++round) {
                s.SetInt("round", round + 1);
                for (int k = 0; k < 50; ++k)
                    s.SetString("k" + std::to_string(k), Value(round + 1, k));
                s.Save();
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500 + 700 * attempt));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        FileSettings reloaded(file);  // throws if the save left a broken file
        // One whole save: every value of the round it names, and never an older round than the
        // file held before this child ran.
        const int round = reloaded.GetInt("round", -1);
        ASSERT_GE(round, saved) << "attempt " << attempt;
        saved = round;
        for (int k = 0; k < 50 && round > 0; ++k)
            ASSERT_EQ(reloaded.GetString("k" + std::to_string(k), "missing"), Value(round, k))
                << "attempt " << attempt << ", key " << k;
    }
}

}  // namespace
}  // namespace tumbora::engine

namespace tumbora::engine {
namespace {

// A device whose components store values: each frame that stored something leaves it on disk,
// without a Save call, even when the process is killed right after the frame.
class StoredByFrameTest : public SettingsFileTest {
  protected:
    VirtualClock clock;
    std::unique_ptr<Application> Device() {
        ApplicationOptions options;
        options.name = "phone";
        options.clock = &clock;
        options.settings = std::make_unique<FileSettings>(file);
        return std::make_unique<Application>(std::move(options));
    }
};

TEST_F(StoredByFrameTest, AValueStoredInAFrameIsOnDiskWhenTheFrameEnds) {
    auto app = Device();
    app->Post([&] { app->prefs().SetString("boardType", "2"); });
    app->Frame();
    EXPECT_FALSE(app->prefs().changed());
    EXPECT_EQ(FileSettings(file).GetString("boardType"), "2");
    // Storing the value it already holds is no change: nothing to write.
    app->Post([&] { app->prefs().SetString("boardType", "2"); });
    app->Frame();
    EXPECT_FALSE(app->prefs().changed());
    app->Post([&] { app->prefs().DeleteKey("boardType"); });
    app->Frame();
    EXPECT_FALSE(FileSettings(file).HasKey("boardType"));
}

TEST_F(StoredByFrameTest, TheValuesOfEveryFinishedFrameSurviveAKill) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto app = Device();
        for (int game = 1; game <= 10; ++game) {
            app->Post([&, game] { app->prefs().SetInt("GamesPlayed", game); });
            app->Frame();
        }
        ::kill(::getpid(), SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(FileSettings(file).GetInt("GamesPlayed"), 10);
}

}  // namespace
}  // namespace tumbora::engine
