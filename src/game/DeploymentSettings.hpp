#pragma once
// Service identifiers, advert ids, the database address and the promotional profile name: the
// values that differ from one deployment to another. Each has a default of the right shape that
// points at our own services; a TOML file and then the environment override it.
//
// File (path given by the program, else $TUMBORA_CONFIG), all keys optional:
//
//   [deployment]
//   playfab_title_id = "..."               # env TUMBORA_PLAYFAB_TITLE_ID
//   photon_app_id = "..."                  # env TUMBORA_PHOTON_APP_ID
//   photon_chat_id = "..."                 # env TUMBORA_PHOTON_CHAT_ID
//   agora_video_streaming_app_id = "..."   # env TUMBORA_AGORA_VIDEO_STREAMING_APP_ID
//   admob_android_id = "..."               # env TUMBORA_ADMOB_ANDROID_ID
//   admob_ios_id = "..."                   # env TUMBORA_ADMOB_IOS_ID
//   admob_app_id = "..."                   # env TUMBORA_ADMOB_APP_ID
//   admob_interstitial_id = "..."          # env TUMBORA_ADMOB_INTERSTITIAL_ID
//   admob_rewarded_id = "..."              # env TUMBORA_ADMOB_REWARDED_ID
//   firebase_db_url = "..."                # env TUMBORA_FIREBASE_DB_URL
//   add_coins_hack_string = "..."          # env TUMBORA_ADD_COINS_HACK_STRING
//   store_page_url = "..."                 # env TUMBORA_STORE_PAGE_URL (the package id follows)
//
// Other tables of the file belong to other readers and are ignored. An empty environment
// variable counts as unset.
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace tumbora::game {

class DeploymentSettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct DeploymentSettings {
    std::string PlayFabTitleID = "7E3A9";
    std::string PhotonAppID = "5d0b3c47-91e2-4f6a-8c15-2a7e9d4b0f63";
    std::string PhotonChatID = "b8e41f2a-06c9-4d37-a5b2-9f13c6e8d704";
    std::string agoraVideoStreamingAppID = "3f9c2e7a41b84d06a5e1c7b29d8f0e34";
    std::string adMobAndroidID = "ca-app-pub-4815162342108153/7306152940";
    std::string adMobiOSID = "ca-app-pub-4815162342108153/2693847105";
    // The advert controller's application id and its interstitial and rewarded-video units.
    std::string adMobAppID = "ca-app-pub-4815162342108153~3570291846";
    std::string adMobInterstitialID = "ca-app-pub-4815162342108153/5120931847";
    std::string adMobRewardedID = "ca-app-pub-4815162342108153/8462019375";
    std::string firebaseDBURL = "http://127.0.0.1:8087/";
    std::string addCoinsHackString = "Promo:GiftBank";
    // The store's page of an application: the package id is appended.
    std::string storePageUrl = "https://play.google.com/store/apps/details?id=";

    // Returns the value of an environment variable, or nothing when it is unset.
    using Environment = std::function<std::optional<std::string>(const std::string& name)>;
    static std::optional<std::string> ProcessEnvironment(const std::string& name);

    // Defaults, overridden by the file, overridden by the environment. The file is `file` when
    // given, else the one $TUMBORA_CONFIG names, else none. A missing or unreadable file, bad
    // TOML, an unknown key or a value that is not a string throws DeploymentSettingsError
    // naming the file and the problem.
    static DeploymentSettings Load(const std::optional<std::filesystem::path>& file = std::nullopt,
                                   const Environment& env = ProcessEnvironment);

    // The settings in force for this process: the ones installed by the program, else loaded
    // with Load() on first use. Programs install theirs at start, so that a bad file stops
    // them before anything runs.
    static const DeploymentSettings& Get();
    static void Install(DeploymentSettings settings);
};

}  // namespace tumbora::game
