/*
 * Builds the deployment settings in layers, each written over the one before: the struct's
 * defaults, the strings of one TOML table, then environment variables. The rows of kFields tie a
 * file key to its member and drive both the file reader and the environment pass. Get and Install
 * share one process-wide copy under a mutex, while Load returns a fresh object and leaves that
 * copy alone.
 */
#include "game/DeploymentSettings.hpp"

#include <toml++/toml.h>

#include <cctype>
#include <cstdlib>
#include <mutex>

namespace tumbora::game {

namespace {

struct Field {
    const char* key;  // in the file's [deployment] table; the environment name derives from it
    std::string DeploymentSettings::*member;
};

// A setting needs a row here to be overridden: without one its key is refused in the file and its
// environment variable is not looked up.
constexpr Field kFields[] = {
    {"playfab_title_id", &DeploymentSettings::PlayFabTitleID},
    {"photon_app_id", &DeploymentSettings::PhotonAppID},
    {"photon_chat_id", &DeploymentSettings::PhotonChatID},
    {"agora_video_streaming_app_id", &DeploymentSettings::agoraVideoStreamingAppID},
    {"admob_android_id", &DeploymentSettings::adMobAndroidID},
    {"admob_ios_id", &DeploymentSettings::adMobiOSID},
    {"admob_app_id", &DeploymentSettings::adMobAppID},
    {"admob_interstitial_id", &DeploymentSettings::adMobInterstitialID},
    {"admob_rewarded_id", &DeploymentSettings::adMobRewardedID},
    {"firebase_db_url", &DeploymentSettings::firebaseDBURL},
    {"store_page_url", &DeploymentSettings::storePageUrl},
    {"add_coins_hack_string", &DeploymentSettings::addCoinsHackString},
};

std::string EnvironmentName(const char* key) {
    std::string name = "TUMBORA_";
    // The cast keeps toupper defined for bytes above 127 where char is signed.
    for (const char* c = key; *c; ++c)
        name += char(std::toupper(static_cast<unsigned char>(*c)));
    return name;
}

const Field* FindField(std::string_view key) {
    for (const auto& f : kFields)
        if (key == f.key) return &f;
    return nullptr;
}

void ApplyFile(DeploymentSettings& settings, const std::filesystem::path& file) {
    const std::string where = file.string();
    // With an error code, a path that cannot be examined gives false instead of a filesystem
    // exception, so it is reported like a missing file.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        throw DeploymentSettingsError(where + ": no such configuration file");
    toml::table doc;
    try {
        doc = toml::parse_file(where);
    } catch (const toml::parse_error& e) {
        // The message starts with file, line and column, as in conf.toml:3:7, followed by the
        // parser's description.
        const auto& at = e.source().begin;
        throw DeploymentSettingsError(where + ":" + std::to_string(at.line) + ":" +
                                      std::to_string(at.column) + ": " +
                                      std::string(e.description()));
    }
    const toml::node* node = doc.get("deployment");
    // A file without this table is valid and changes nothing.
    if (!node) return;
    const toml::table* table = node->as_table();
    if (!table) throw DeploymentSettingsError(where + ": 'deployment' must be a table");
    for (const auto& [key, value] : *table) {
        const Field* field = FindField(key.str());
        if (!field)
            throw DeploymentSettingsError(where + ": unknown key 'deployment." +
                                          std::string(key.str()) + "'");
        const auto* text = value.as_string();
        if (!text)
            throw DeploymentSettingsError(where + ": 'deployment." + std::string(key.str()) +
                                          "' must be a string");
        // Values are stored as they are met, so an error at a later key leaves this object partly
        // changed; Load's exception then discards it. An empty string does replace the default
        // here, unlike an empty environment variable.
        settings.*(field->member) = text->get();
    }
}

std::mutex gMutex;
std::optional<DeploymentSettings> gCurrent;

}  // namespace

std::optional<std::string> DeploymentSettings::ProcessEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

DeploymentSettings DeploymentSettings::Load(const std::optional<std::filesystem::path>& file,
                                            const Environment& env) {
    DeploymentSettings settings;
    std::optional<std::filesystem::path> source = file;
    if (!source)
        if (auto named = env("TUMBORA_CONFIG"); named && !named->empty()) source = *named;
    if (source) ApplyFile(settings, *source);
    for (const auto& f : kFields)
        if (auto value = env(EnvironmentName(f.key)); value && !value->empty())
            settings.*(f.member) = *value;
    return settings;
}

const DeploymentSettings& DeploymentSettings::Get() {
    std::lock_guard lock(gMutex);
    // Load runs with the mutex held, so nothing it calls may use Get or Install. If it throws,
    // gCurrent stays empty and the next Get tries again.
    if (!gCurrent) gCurrent = Load();
    return *gCurrent;
}

void DeploymentSettings::Install(DeploymentSettings settings) {
    std::lock_guard lock(gMutex);
    gCurrent = std::move(settings);
}

}  // namespace tumbora::game
