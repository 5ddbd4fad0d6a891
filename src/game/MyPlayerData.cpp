/*
 * Reads and changes one player's user record, a map of text values, and supplies the first record
 * of a new account and of a bot. Lookups go through Find, which copes with an absent map; the
 * typed getters add a fallback on top. Constructing the local player's copy also pushes its avatar
 * and name into the session state. Updates change the cached map first and then go to the
 * back-end, whose reply is reported through callbacks. Times are kept as tick counts of the
 * device's local clock, written as decimal text.
 */
#include "game/MyPlayerData.hpp"

#include <charconv>

#include "game/GameManager.hpp"
#include "game/StaticStrings.hpp"
#include "platform/engine/Application.hpp"

namespace tumbora::account {

namespace {

// Values are written by devices and readable by everyone, so a value that is not a number
// must not take a reader down: it reads as no number.
std::optional<int> ParseInt32(const std::string& text) {
    // The whole text has to be the number: "12" gives 12, while "12a" stops early, " 12" and "+12"
    // do not start as a number for from_chars, and "2147483648" is out of range, so those four
    // give none.
    int value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

void LogUpdateFailure(spdlog::logger& log, const services::BackendError& error,
                      const services::UserDataChanges& changes) {
    std::string sent;
    for (const auto& [key, value] : changes) {
        // An empty result marks the first pair, which gets no separator: two changes may read
        // Coins="500", Chats="".
        if (!sent.empty()) sent += ", ";
        sent += key + "=\"" + value + "\"";
    }
    log.error("Data updated error in user data request: {} ({}); keys sent: {} ({})", error.message,
              error.code, changes.size(), sent);
}

// The built-in avatar picture with that index, or none (with a warning) when the index is not
// one of the list's or the list's holder is missing.
engine::SpriteRef BuiltInAvatar(const std::string& index) {
    auto& device = engine::Application::Current();
    const auto i = ParseInt32(index);
    const auto* holder = device.Find("StaticGameVariablesContainer");
    const auto* pictures = holder ? holder->GetComponent<IBuiltInAvatars>() : nullptr;
    if (!pictures) {
        device.log().warn("No StaticGameVariablesContainer: avatar {} not shown", index);
        return nullptr;
    }
    // The test for no number comes first because the later ones read *i. With ten pictures "9"
    // passes, while "10", "-1" and "x" are refused.
    if (!i || *i < 0 || size_t(*i) >= pictures->BuiltInAvatars().size()) {
        device.log().warn("Avatar index \"{}\" is not one of the {} built-in avatars", index,
                          pictures->BuiltInAvatars().size());
        return nullptr;
    }
    return pictures->BuiltInAvatars()[size_t(*i)];
}

}  // namespace

MyPlayerData::MyPlayerData(services::UserData data_, bool myData) : data(std::move(data_)) {
    // The member is already filled when the body runs, so the publishing step reads the new
    // record.
    if (myData) PublishLocalPlayer();
}

void MyPlayerData::PublishLocalPlayer() const {
    auto& session = game::GameManager::Instance();
    const std::string* index = Find(AvatarIndexKey);
    // "fb" has to be picked out before the index is parsed, since it is not a number and would
    // give no picture. A record without the key takes built-in picture 0.
    if (index && *index == "fb")
        session.avatarMy = session.facebookAvatar;  // may still be downloading: then empty
    else
        session.avatarMy = BuiltInAvatar(index ? *index : "0");
    session.nameMy = GetPlayerName();
}

// The pointer leads into the map itself, so it holds only while the entry exists and `data` is not
// replaced. An in-place update changes the text it points to.
const std::string* MyPlayerData::Find(const std::string& key) const {
    if (!data) return nullptr;
    auto it = data->find(key);
    return it == data->end() ? nullptr : &it->second;
}

// A caller cannot tell a stored "0" from a missing or unreadable value.
int MyPlayerData::GetInt(const std::string& key) const {
    const std::string* value = Find(key);
    return value ? ParseInt32(*value).value_or(0) : 0;
}

// The fallback replaces a missing key, not an empty value: a new account stores "" under EmojiKey,
// so GetEmoji gives "" there and not "error". `missing` must not be null, as a string is built
// from it.
std::string MyPlayerData::GetText(const std::string& key, const char* missing) const {
    const std::string* value = Find(key);
    return value ? *value : missing;
}

int MyPlayerData::GetCoins() const {
    return GetInt(CoinsKey);
}
int MyPlayerData::GetTotalEarnings() const {
    return GetInt(TotalEarningsKey);
}
int MyPlayerData::GetTwoPlayerWins() const {
    return GetInt(TwoPlayerWinsKey);
}
int MyPlayerData::GetFourPlayerWins() const {
    return GetInt(FourPlayerWinsKey);
}
int MyPlayerData::GetPlayedGamesCount() const {
    return GetInt(GamesPlayedKey);
}
std::string MyPlayerData::GetAvatarIndex() const {
    return GetText(AvatarIndexKey, "0");
}
std::string MyPlayerData::GetChats() const {
    return GetText(ChatsKey, "");
}
std::string MyPlayerData::GetEmoji() const {
    return GetText(EmojiKey, "error");
}
std::string MyPlayerData::GetPlayerName() const {
    return GetText(PlayerName, "Error");
}
std::string MyPlayerData::GetEmojiPacks() const {
    return GetText(EmojiPacksKey, "");
}
bool MyPlayerData::OwnsPack(const std::string& packs, int index) {
    return packs.find("'" + std::to_string(index) + "'") != std::string::npos;
}

std::string MyPlayerData::GetLastFortuneTime() {
    if (const std::string* stored = Find(FortuneWheelLastFreeKey)) return *stored;
    // One clock reading serves both the write and the result, so the caller gets exactly the text
    // that is sent.
    std::string now = std::to_string(LocalTimeTicks());
    UpdateUserData({{FortuneWheelLastFreeKey, now}});
    return now;
}

void MyPlayerData::UpdateUserData(const services::UserDataChanges& changes) {
    UpdateUserData(changes, {}, {});
}

void MyPlayerData::UpdateUserData(const services::UserDataChanges& changes,
                                  std::function<void()> stored,
                                  std::function<void(const services::BackendError&)> failed) {
    // Changing the copy before the request lets the next read-modify-write start from the new
    // value: 500 coins plus 100, then plus 50, gives 650 without waiting for a reply.
    if (data)
        for (const auto& [key, value] : changes)
            if (auto it = data->find(key); it != data->end()) it->second = value;

    auto& device = engine::Application::Current();
    auto* backend = device.Service<services::BackendClient>();
    if (!backend) {
        const services::BackendError none{"NoBackend", "this device has no back-end service"};
        LogUpdateFailure(device.log(), none, changes);
        if (failed) failed(none);
        return;
    }
    // The callbacks own what they need and do not capture `this`, so the record may be gone when
    // the reply comes. `changes` is copied for the failure log.
    backend->UpdateUserData(
        changes, services::UserDataPermission::Public,
        [stored = std::move(stored)] {
            if (stored) stored();
        },
        [log = &device.log(), changes,
         failed = std::move(failed)](const services::BackendError& error) {
            LogUpdateFailure(*log, error, changes);
            if (failed) failed(error);
        });
}

services::UserDataChanges MyPlayerData::InitialUserData(bool fb) {
    using game::StaticStrings;
    const int coins =
        fb ? StaticStrings::initCoinsCountFacebook : StaticStrings::initCoinsCountGuest;
    // PlayerName is not among these keys, so a record made from this list alone reads "Error" as
    // its name.
    return {
        {TotalEarningsKey, "0"},
        {ChatsKey, ""},
        {EmojiKey, ""},
        {CoinsKey, std::to_string(coins)},
        {AvatarIndexKey, fb ? "fb" : "0"},
        {GamesPlayedKey, "0"},
        {TwoPlayerWinsKey, "0"},
        {FourPlayerWinsKey, "0"},
        {TitleFirstLoginKey, "1"},
        {FortuneWheelLastFreeKey, std::to_string(LocalTimeTicks())},
    };
}

services::UserData MyPlayerData::BotUserData() {
    // At least 500 games are drawn and at most 249 wins of each kind, 498 together, so a bot's
    // wins stay below its games. Earnings run from 1,000,000 to 4,999,900 and coins from 100 to
    // 999,900, both in steps of 100.
    auto& random = engine::Application::Current().random();
    // Upper bounds excluded. Braced initialisers run in order, so a seeded device draws the
    // same record every time.
    return {
        {GamesPlayedKey, std::to_string(random.RangeExclusive(500, 1000))},
        {TwoPlayerWinsKey, std::to_string(random.RangeExclusive(1, 250))},
        {FourPlayerWinsKey, std::to_string(random.RangeExclusive(1, 250))},
        {TotalEarningsKey, std::to_string(100 * random.RangeExclusive(10000, 50000))},
        {CoinsKey, std::to_string(100 * random.RangeExclusive(1, 10000))},
    };
}

std::int64_t CalendarTicks(std::chrono::system_clock::time_point utc,
                           std::chrono::seconds utcOffset) {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    constexpr std::int64_t kTicksAtUnixEpoch = 621'355'968'000'000'000;  // 1970-01-01 00:00
    // The offset is added before rounding, and floor rounds down for times before 1970 too. With
    // `utc` at the epoch and an offset of 3600 seconds, 36,000,000,000 ticks are added, giving
    // 621,356,004,000,000,000.
    return kTicksAtUnixEpoch +
           std::chrono::floor<Ticks>(utc.time_since_epoch() + utcOffset).count();
}

std::int64_t LocalTimeTicks(const engine::CalendarTime& time) {
    return CalendarTicks(time.utc, time.utcOffset);
}

std::int64_t LocalTimeTicks() {
    return LocalTimeTicks(engine::Application::Current().clock().Calendar());
}

}  // namespace tumbora::account
