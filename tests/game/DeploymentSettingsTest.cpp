// Deployment settings: defaults of the right shape, file over defaults, environment over file,
// and clear errors for a bad file.
#include "game/DeploymentSettings.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>

#include "game/StaticStrings.hpp"

namespace tumbora::game {
namespace {

namespace fs = std::filesystem;

// `text` against a pattern where 'h' is a lower-case and 'H' an upper-case hexadecimal digit,
// 'd' a decimal digit, and anything else stands for itself.
bool HasShape(std::string_view text, std::string_view pattern) {
    // Equal lengths are checked first, so the loop can index the pattern with the text's
    // positions.
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        // The letters h, H and d in a pattern are always classes, so they cannot stand for
        // themselves. Case counts: "a" passes under 'h' but fails under 'H', while a digit passes
        // under all three.
        const bool ok = pattern[i] == 'h'   ? digit || (c >= 'a' && c <= 'f')
                        : pattern[i] == 'H' ? digit || (c >= 'A' && c <= 'F')
                        : pattern[i] == 'd' ? digit
                                            : c == pattern[i];
        if (!ok) return false;
    }
    return true;
}

// Gives each test its own directory and a map in place of the process environment, so real
// variables of the machine cannot change the results.
class DeploymentSettingsTest : public ::testing::Test {
  protected:
    // A test that wrote no file has no directory; remove_all then removes nothing and reports no
    // error.
    ~DeploymentSettingsTest() override { fs::remove_all(dir_); }

    // Creates the directory on first use. The stream is a temporary, so the file is flushed and
    // closed before its path is returned.
    fs::path Write(const std::string& name, const std::string& text) {
        fs::create_directories(dir_);
        fs::path file = dir_ / name;
        std::ofstream(file) << text;
        return file;
    }
    // The lambda holds `this` and looks in the map at each call, so it sees later changes to `env`
    // but must not outlive the fixture. A name not in the map reads as unset.
    DeploymentSettings::Environment Env() const {
        return [this](const std::string& name) -> std::optional<std::string> {
            auto it = env.find(name);
            if (it == env.end()) return std::nullopt;
            return it->second;
        };
    }

    std::map<std::string, std::string> env;
    // The process id and the test's name keep test processes running side by side out of each
    // other's files.
    fs::path dir_ = fs::temp_directory_path() /
                    ("tumbora-deploy-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(DeploymentSettingsTest, DefaultsHaveTheShapeOfTheirServicesIds) {
    // With no path and an empty environment, nothing overrides the defaults.
    const DeploymentSettings d = DeploymentSettings::Load(std::nullopt, Env());
    const std::string_view guid = "hhhhhhhh-hhhh-hhhh-hhhh-hhhhhhhhhhhh";
    const std::string_view adUnit = "ca-app-pub-dddddddddddddddd/dddddddddd";
    EXPECT_TRUE(HasShape(d.PlayFabTitleID, "HHHHH")) << d.PlayFabTitleID;
    EXPECT_TRUE(HasShape(d.PhotonAppID, guid)) << d.PhotonAppID;
    EXPECT_TRUE(HasShape(d.PhotonChatID, guid)) << d.PhotonChatID;
    // Both ids have the same shape, so only this check notices one copied into the other.
    EXPECT_NE(d.PhotonAppID, d.PhotonChatID);
    EXPECT_TRUE(HasShape(d.agoraVideoStreamingAppID, std::string(32, 'h')));
    EXPECT_TRUE(HasShape(d.adMobAndroidID, adUnit)) << d.adMobAndroidID;
    EXPECT_TRUE(HasShape(d.adMobiOSID, adUnit)) << d.adMobiOSID;
    EXPECT_TRUE(d.firebaseDBURL.starts_with("http://127.0.0.1:")) << d.firebaseDBURL;
    EXPECT_EQ(d.addCoinsHackString, "Promo:GiftBank");
}

TEST_F(DeploymentSettingsTest, TheEnvironmentWinsOverTheFileWhichWinsOverDefaults) {
    // The title id is set only here, the app id also in the environment, and the chat id in
    // neither, so each layer has a value that shows through.
    const fs::path file = Write("client.toml", R"(
[deployment]
playfab_title_id = "A1B2C"
photon_app_id = "from-file"
add_coins_hack_string = "Promo:FromFile"

[server]
port = 7777   # another reader's table
)");
    env = {{"TUMBORA_PHOTON_APP_ID", "from-env"},
           {"TUMBORA_FIREBASE_DB_URL", "http://127.0.0.1:9999/"},
           {"TUMBORA_ADD_COINS_HACK_STRING", ""}};  // empty counts as unset
    const DeploymentSettings defaults;
    // The first pass hands the path over directly; the second passes none and names the same file
    // through TUMBORA_CONFIG. That variable is added only in the second pass, so the first cannot
    // depend on it.
    for (const auto& how : {std::optional<fs::path>(file), std::optional<fs::path>()}) {
        if (!how) env["TUMBORA_CONFIG"] = file.string();
        const DeploymentSettings d = DeploymentSettings::Load(how, Env());
        EXPECT_EQ(d.PlayFabTitleID, "A1B2C");
        EXPECT_EQ(d.PhotonAppID, "from-env");
        EXPECT_EQ(d.firebaseDBURL, "http://127.0.0.1:9999/");
        EXPECT_EQ(d.addCoinsHackString, "Promo:FromFile");
        EXPECT_EQ(d.PhotonChatID, defaults.PhotonChatID);
    }

    // Every setting has its variable.
    env = {{"TUMBORA_PLAYFAB_TITLE_ID", "1"}, {"TUMBORA_PHOTON_APP_ID", "2"},
           {"TUMBORA_PHOTON_CHAT_ID", "3"},   {"TUMBORA_AGORA_VIDEO_STREAMING_APP_ID", "4"},
           {"TUMBORA_ADMOB_ANDROID_ID", "5"}, {"TUMBORA_ADMOB_IOS_ID", "6"},
           {"TUMBORA_FIREBASE_DB_URL", "7"},  {"TUMBORA_ADD_COINS_HACK_STRING", "8"}};
    // The map was replaced whole, so TUMBORA_CONFIG is gone and no file takes part. Each variable
    // has its own digit: if the first two were swapped, the joined text would begin with "21".
    const DeploymentSettings d = DeploymentSettings::Load(std::nullopt, Env());
    EXPECT_EQ(d.PlayFabTitleID + d.PhotonAppID + d.PhotonChatID + d.agoraVideoStreamingAppID +
                  d.adMobAndroidID + d.adMobiOSID + d.firebaseDBURL + d.addCoinsHackString,
              "12345678");
}

TEST_F(DeploymentSettingsTest, ABadFileIsAClearError) {
    struct Case {
        const char* name;
        const char* text;  // nullptr: the file does not exist
        const char* says;
    };
    const Case cases[] = {
        {"syntax.toml", "[deployment]\nphoton_app_id = \"unterminated\n", "syntax.toml:2:"},
        {"unknown.toml", "[deployment]\nphoton_appid = \"x\"\n",
         "unknown key 'deployment.photon_appid'"},
        {"type.toml", "[deployment]\nplayfab_title_id = 12345\n",
         "'deployment.playfab_title_id' must be a string"},
        {"table.toml", "deployment = \"yes\"\n", "'deployment' must be a table"},
        {"missing.toml", nullptr, "missing.toml: no such configuration file"},
    };
    for (const Case& c : cases) {
        // For the missing file only the path is built, and nothing is written.
        const fs::path file = c.text ? Write(c.name, c.text) : dir_ / c.name;
        try {
            DeploymentSettings::Load(file, Env());
            // Reached only if Load returns. An exception of another type is not caught below and
            // fails the test through the framework.
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const DeploymentSettingsError& e) {
            // Looks for a part of the message, so the text around it may vary.
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
    // The same through the environment's path.
    env["TUMBORA_CONFIG"] = (dir_ / "missing.toml").string();
    // A named file that is missing is an error even when the name comes from the environment; Load
    // does not fall back to the defaults.
    EXPECT_THROW(DeploymentSettings::Load(std::nullopt, Env()), DeploymentSettingsError);
}

TEST_F(DeploymentSettingsTest, TheInstalledSettingsAreWhatTheGameReads) {
    DeploymentSettings custom;
    custom.PlayFabTitleID = "9F00D";
    custom.addCoinsHackString = "Promo:Other";
    DeploymentSettings::Install(custom);
    EXPECT_EQ(StaticStrings::PlayFabTitleID(), "9F00D");
    EXPECT_EQ(StaticStrings::addCoinsHackString(), "Promo:Other");
    // A field left alone in `custom` still reads as its default.
    EXPECT_EQ(StaticStrings::PhotonAppID(), DeploymentSettings().PhotonAppID);
    // The installed settings outlast this test's objects, so the defaults are put back for later
    // tests in the process. The checks above are EXPECTs, which do not return early, so a failed
    // one still lets this line run.
    DeploymentSettings::Install(DeploymentSettings());
    EXPECT_EQ(StaticStrings::addCoinsHackString(), "Promo:GiftBank");
}

}  // namespace
}  // namespace tumbora::game
