#pragma once
// One fetched copy of a player's user data on the back-end: a flat map of key to text value,
// with typed getters. The local player's copy is GameManager::myPlayerData; each seat holds its
// player's copy (a drawn one for a bot).
//
// Counters and lists are changed read-modify-write: the new value is computed from this copy
// and written whole ("Coins" := cached coins + change). Writes are neither serialised nor
// merged; the back-end keeps whichever arrives last.
//
// The record belongs to the accounts subsystem and keeps its name there (account::MyPlayerData),
// but it lives in the bottom component layer: the session state and every seat hold one.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Clock.hpp"
#include "platform/engine/Resources.hpp"
#include "platform/services/BackendClient.hpp"

namespace tumbora::account {

// What the record needs of the holder of the built-in pictures (net::StaticGameVariablesController
// on "StaticGameVariablesContainer", a higher layer): the avatar pictures in index order.
class IBuiltInAvatars {
  public:
    virtual ~IBuiltInAvatars() = default;
    virtual const std::vector<engine::SpriteRef>& BuiltInAvatars() const = 0;
};

class MyPlayerData {
  public:
    // Keys of the record. "LoggedType" and "FacebookID" are written by the login flows by name
    // and have no constant.
    static inline const std::string TitleFirstLoginKey = "TitleFirstLogin";
    static inline const std::string TotalEarningsKey = "TotalEarnings";
    static inline const std::string GamesPlayedKey = "GamesPlayed";
    static inline const std::string TwoPlayerWinsKey = "TwoPlayerWins";
    static inline const std::string FourPlayerWinsKey = "FourPlayerWins";
    static inline const std::string PlayerName = "PlayerName";
    static inline const std::string CoinsKey = "Coins";
    static inline const std::string ChatsKey = "Chats";
    static inline const std::string EmojiKey = "Emoji";
    static inline const std::string AvatarIndexKey = "AvatarIndex";
    // The social network's picture address, read when "AvatarIndex" is "fb".
    static inline const std::string PlayerAvatarUrlKey = "PlayerAvatarUrl";
    static inline const std::string FortuneWheelLastFreeKey = "FortuneWheelLastFreeTime";
    // Owned emoji packs, encoded as "Chats" is (;'0';'3'). "Emoji" holds the video user id, so
    // emoji ownership needs a key of its own.
    static inline const std::string EmojiPacksKey = "EmojiPacks";

    // The record's entries; absent until a copy has been fetched or drawn.
    std::optional<services::UserData> data;

    // An empty record (no map): what the session holds before the first fetch.
    MyPlayerData() = default;
    // A fetched copy. With `myData` it is the local player's, and its avatar and name are
    // published into the session state (GameManager::avatarMy and nameMy).
    MyPlayerData(services::UserData data, bool myData);

    // Integers read 0 when the key is missing or its value is not a 32-bit decimal integer.
    int GetCoins() const;
    int GetTotalEarnings() const;
    int GetTwoPlayerWins() const;
    int GetFourPlayerWins() const;
    int GetPlayedGamesCount() const;
    // Neither gems nor the chosen board are kept in the record.
    int GetGems() const { return 0; }
    int GetBoard() const { return 0; }

    std::string GetAvatarIndex() const;  // "0" when missing; "fb" means the social picture
    std::string GetChats() const;        // "" when missing
    std::string GetEmoji() const;        // "error" when missing
    std::string GetPlayerName() const;   // "Error" when missing
    std::string GetEmojiPacks() const;   // "" when missing
    // Whether a pack list of "Chats" or "EmojiPacks" holds pack `index`: its quoted index is a
    // part of it (so '1' is not found in ;'10').
    static bool OwnsPack(const std::string& packs, int index);
    // The last free fortune-wheel spin in ticks. When missing, the device's local time now
    // (LocalTimeTicks), which is also written to the back-end.
    std::string GetLastFortuneTime();

    // Writes `changes` to the logged-in player's record in one request with public
    // visibility. Keys this copy already holds take their new values at once; other keys
    // appear only in the next fetched copy. A failure is logged; nothing is retried or undone.
    void UpdateUserData(const services::UserDataChanges& changes);
    // The same, then `stored` once the back-end has it, or `failed` after the failure is logged.
    void UpdateUserData(const services::UserDataChanges& changes, std::function<void()> stored,
                        std::function<void(const services::BackendError&)> failed);

    // The first keys of a new account, in the order they are written: social (`fb`) or not.
    static services::UserDataChanges InitialUserData(bool fb);

    // A bot seat's record: games, wins, earnings and coins drawn from the current device's
    // random numbers, no name, avatar, chats or emoji.
    static services::UserData BotUserData();

  private:
    const std::string* Find(const std::string& key) const;
    int GetInt(const std::string& key) const;
    std::string GetText(const std::string& key, const char* missing) const;
    void PublishLocalPlayer() const;
};

// 100-nanosecond ticks since 0001-01-01 00:00 of a calendar clock that stands `utcOffset` ahead
// of UTC at the moment `utc`.
std::int64_t CalendarTicks(std::chrono::system_clock::time_point utc,
                           std::chrono::seconds utcOffset);
// A calendar time in those ticks on its local clock: the value the record keeps for times.
std::int64_t LocalTimeTicks(const engine::CalendarTime& time);
// The current device's local time now (read from its clock), in those ticks.
std::int64_t LocalTimeTicks();

}  // namespace tumbora::account
