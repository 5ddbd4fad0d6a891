/*
 * Gathers fixed game values as static members of one class, so callers read them through the class
 * name without creating anything. Numbers are compile-time constants, and texts are inline string
 * objects shared by the files that include this header. Values that differ per deployment are
 * fetched from DeploymentSettings at each call instead. Several arrays describe the same things by
 * position, so an entry has to be added, moved or removed in all the arrays of its group together.
 */
#pragma once
// The game's compiled-in configuration: stakes, starting balances, rewards, time-outs, texts,
// the quick-chat catalogues and stored-settings key names. The per-deployment values (service
// ids, advert ids, the database address, the promotional profile name) are read through the
// functions at the end, from DeploymentSettings.
#include <array>
#include <string>

#include "game/DeploymentSettings.hpp"

namespace tumbora::game {

class StaticStrings {
  public:
    // The class holds no per-object state: its data and functions are all static.
    StaticStrings() = delete;

    // The stake ladder: coins and their labels, index-aligned, ascending.
    static constexpr std::array<int, 8> bidValues{500,    2000,    10000,   50000,
                                                  250000, 1000000, 2000000, 5000000};
    // Position joins label and amount: index 2 pairs 10000 with "10k". The compiler does not check
    // that they agree, and a label left out at the end would become an empty string rather than an
    // error.
    static inline const std::array<std::string, 8> bidValuesStrings{"500",  "2000", "10k", "50k",
                                                                    "250k", "1M",   "2M",  "5M"};

    static constexpr int challangeCoinsRequired = 200;
    // MyPlayerData::InitialUserData writes this balance when `fb` is false. It covers the stakes
    // 500 and 2000 but not the next one, 10000.
    static constexpr int initCoinsCountGuest = 5000;
    // The balance InitialUserData writes when `fb` is true; it covers the stakes up to 10000.
    static constexpr int initCoinsCountFacebook = 20000;
    // Equals the gap between the two starting balances: 5000 + 15000 = 20000. Changing one of the
    // three alone ends that match.
    static constexpr int CoinsForLinkToFacebook = 15000;
    static constexpr int rewardForVideoAd = 500;
    // The number of coins AdControllerNew adds when a rewarded video reports its reward.
    static constexpr int rewardForVideoAdToShow = 1000;
    static constexpr int rewardCoinsForFriendInvite = 250;
    static constexpr int rewardCoinsForShareViaFacebook = 50;

    static constexpr float WaitTimeUntilStartWithBots = 2;     // seconds
    // Units change between these neighbours, so convert before comparing them: 60000 here is 60
    // seconds, while 0.2 below is 200 milliseconds and 300 is five minutes.
    static constexpr int roomOptionsDisconnectTime = 60000;    // milliseconds
    static constexpr float photonDisconnectTimeout = 0.2f;     // seconds
    static constexpr float photonDisconnectTimeoutLong = 300;  // seconds
    // A compile-time constant, so changing it takes a rebuild, not a setting.
    static constexpr bool isFourPlayerModeEnabled = true;

    // Display names for bots and for repairing a missing player name. Women's names stand at
    // even places, men's at odd ones, as the built-in avatars do: a bot gets a name that fits
    // its face (PlayFabManager::AddBot).
    static inline const std::array<std::string, 39> randomNames{
        "Emma",   "Liam",   "Olivia", "Noah",   "Amara", "Lucas",  "Mia",   "Ethan",
        "Sofia",  "Mateo",  "Aisha",  "Omar",   "Priya", "Arjun",  "Chloe", "Daniel",
        "Fatima", "Hassan", "Ines",   "Jonas",  "Keiko", "Leon",   "Maya",  "Nikolai",
        "Grace",  "Pablo",  "Rosa",   "Samuel", "Tara",  "Victor", "Zara",  "Yusuf",
        "Elena",  "Marco",  "Nadia",  "Oscar",  "Lena",  "Ravi",   "Clara"};

    // Free quick-chat messages.
    static inline const std::array<std::string, 18> chatMessages{"Please don't kill",
                                                                 "Play Fast",
                                                                 "I will eat you",
                                                                 "You are good",
                                                                 "Well played",
                                                                 "Today is your day",
                                                                 "Hehehe",
                                                                 "Unlucky",
                                                                 "Thanks",
                                                                 "Yeah",
                                                                 "Remove Blockade",
                                                                 "Good Game",
                                                                 "Oops",
                                                                 "Today is my day",
                                                                 "All the best",
                                                                 "Hi",
                                                                 "Hello",
                                                                 "Nice move"};

    // Quick-chat packs sold in the shop: names, coin prices and six messages each.
    static inline const std::array<std::string, 6> chatNames{"Motivate", "Emoticons", "Cheers",
                                                             "Gags",     "Laughing",  "Talking"};
    // Goes by position with chatNames and chatMessagesExtended: index 2 is "Cheers", costs 10000
    // and starts with "Keep it going". A new pack needs an entry in all three arrays and a larger
    // size in each type.
    static constexpr std::array<int, 6> chatPrices{1000, 5000, 10000, 50000, 100000, 250000};
    static inline const std::array<std::array<std::string, 6>, 6> chatMessagesExtended{{
        {"Never give up", "You can do it", "I know you have it in you!", "You play like a pro!",
         "You can win now!", "You're great!"},
        {":)", ":(", ":o", ";D", ":P", ":|"},
        {"Keep it going", "Go opponents!", "Fabulastic", "You're awesome", "Best shot ever",
         "That was amazing"},
        {"OMG", "LOL", "ROFL", "O'RLY?!", "CYA", "YOLO"},
        {"Hahaha!!!", "Ho ho ho!!!", "Mwhahahaa", "Jejeje", "Booooo!", "Muuuuuuuhhh!"},
        {"Yes", "No", "I don't know", "Maybe", "Definitely", "Of course"},
    }};

    // Five prices against the six of chatPrices: index 5 is valid there but past the end here, so
    // a loop over one must not take its bound from the other.
    static constexpr std::array<int, 5> emojisPrices{1000, 5000, 10000, 50000, 100000};

    // Stored-settings keys.
    static inline const std::string SoundsKey = "EnableSounds";
    // These texts are the names under which settings are stored. Changing one makes a value saved
    // under the old name invisible to code that asks for the new one.
    static inline const std::string VibrationsKey = "EnableVibrations";
    static inline const std::string NotificationsKey = "EnableNotifications";
    // The spelling is part of the key, here and in the next one, so it has to stay as it is for
    // stored values to be found.
    static inline const std::string FriendsRequestesKey = "EnableFriendsRequestes";
    static inline const std::string PrivateRoomKey = "EnablePrivateRoomRequestes";
    static inline const std::string PrefsBgMusic = "UserBgMusic";
    static inline const std::string PrefsRemovedAds = "UserRemovedAds";
    static inline const std::string GuestPlayerNameKey = "GuestPlayerName";
    // Not the same entry as MyPlayerData::FortuneWheelLastFreeKey, which names a field of the
    // back-end record: writing one leaves the other unchanged.
    static inline const std::string LastFreeTurnTimeTicksKey = "LastFreeTurnTimeTicks";

    // Texts.
    static inline const std::string notificationTitle = "Kestrova";
    static inline const std::string notificationMessage = "Get your FREE fortune spin!";
    static inline const std::string facebookInviteMessage = "Come play this great game!";
    // Ends at the colon without a space, so code that appends the room code has to add any gap
    // itself. The two share texts below end the same way.
    static inline const std::string SharePrivateLinkMessage =
        "Join me in Tumbora. My PRIVATE ROOM CODE is:";
    static inline const std::string SharePrivateLinkMessage2 = "Download Tumbora from:";
    static inline const std::string ShareScreenShotText =
        "I finished game in Tumbora. It's my score :-) Join me and download Kestrova:";

    // Given to the room service at connection: only clients of the same version meet.
    static inline const std::string GameVersion = "1.0";
    static inline const std::string AppVersion = "1";
    static inline const std::string regionCode = "asia";
    static inline const std::string AndroidPackageName = "com.velmarin.tumbora";

    // Deployment settings.
    static const std::string& PlayFabTitleID() { return DeploymentSettings::Get().PlayFabTitleID; }
    // Like the other getters that return a reference, this hands out the text held by the
    // settings, not a copy. Take a copy if the value must stay the same after the settings change
    // or outlive them.
    static const std::string& PhotonAppID() { return DeploymentSettings::Get().PhotonAppID; }
    static const std::string& PhotonChatID() { return DeploymentSettings::Get().PhotonChatID; }
    static const std::string& agoraVideoStreamingAppID() {
        return DeploymentSettings::Get().agoraVideoStreamingAppID;
    }
    // InterstitialAdsControllerScript loads its advert with this id, whereas AdControllerNew uses
    // adMobInterstitialID for its own. Changing one does not affect the other controller.
    static const std::string& adMobAndroidID() { return DeploymentSettings::Get().adMobAndroidID; }
    static const std::string& adMobiOSID() { return DeploymentSettings::Get().adMobiOSID; }
    static const std::string& adMobAppID() { return DeploymentSettings::Get().adMobAppID; }
    static const std::string& adMobInterstitialID() {
        return DeploymentSettings::Get().adMobInterstitialID;
    }
    // Passed to LoadAd each time AdControllerNew requests a rewarded video.
    static const std::string& adMobRewardedID() {
        return DeploymentSettings::Get().adMobRewardedID;
    }
    static const std::string& firebaseDBURL() { return DeploymentSettings::Get().firebaseDBURL; }
    // The application's page in the store (rating, shares).
    static std::string StorePageAddress() {
        // The two parts are joined with nothing between them, so the configured address has to end
        // exactly where the package name begins. The result is a new string, hence the return by
        // value.
        return DeploymentSettings::Get().storePageUrl + AndroidPackageName;
    }
    // A profile name that grants coins when entered.
    static const std::string& addCoinsHackString() {
        return DeploymentSettings::Get().addCoinsHackString;
    }
};

}  // namespace tumbora::game
