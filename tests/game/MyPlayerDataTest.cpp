// The player record: getters and their defaults, the local-copy rule of writes, the first keys
// of a new account, the local player's avatar and name, bot records and the tick clock.
#include "game/MyPlayerData.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>

#include "DeviceFixture.hpp"
#include "game/GameManager.hpp"
#include "net/StaticGameVariablesController.hpp"

namespace tumbora::account {
namespace {

using services::UserData;
using services::UserDataChanges;
using services::UserDataPermission;

// The fixture makes its device current for the test body, so the records' writes land in its
// recording back-end.
class MyPlayerDataTest : public testing::DeviceFixture {};

// The defaults are not uniform: numbers read as 0, the avatar as the text "0", chats as empty
// text, and emoji and name as two differently spelled error words. A change to one of them shows
// here.
TEST_F(MyPlayerDataTest, MissingKeysReadAsTheirDefaults) {
    // A record never fetched (no map) and a fetched one without keys read alike.
    for (const MyPlayerData& record : {MyPlayerData(), MyPlayerData(UserData{}, false)}) {
        EXPECT_EQ(record.GetCoins(), 0);
        EXPECT_EQ(record.GetTotalEarnings(), 0);
        EXPECT_EQ(record.GetTwoPlayerWins(), 0);
        EXPECT_EQ(record.GetFourPlayerWins(), 0);
        EXPECT_EQ(record.GetPlayedGamesCount(), 0);
        EXPECT_EQ(record.GetAvatarIndex(), "0");
        EXPECT_EQ(record.GetChats(), "");
        EXPECT_EQ(record.GetEmoji(), "error");
        EXPECT_EQ(record.GetPlayerName(), "Error");
    }
    // A record that was never fetched has no map at all, which differs from one fetched with an
    // empty map even though the getters read both alike.
    EXPECT_FALSE(MyPlayerData().data.has_value());
}

TEST_F(MyPlayerDataTest, StoredValuesAreReadAndBadNumbersReadAsZero) {
    MyPlayerData record(UserData{{"Coins", "-50"},
                                 {"TotalEarnings", "2147483647"},
                                 {"GamesPlayed", "12"},
                                 {"TwoPlayerWins", "3"},
                                 {"FourPlayerWins", "4"},
                                 {"AvatarIndex", "fb"},
                                 {"Chats", ";'0';'3'"},
                                 {"Emoji", "4000000000"},
                                 {"PlayerName", "Ann"}},
                        false);
    // A negative balance is a valid number and is kept, not raised to zero.
    EXPECT_EQ(record.GetCoins(), -50);
    EXPECT_EQ(record.GetTotalEarnings(), INT_MAX);
    EXPECT_EQ(record.GetPlayedGamesCount(), 12);
    EXPECT_EQ(record.GetTwoPlayerWins(), 3);
    EXPECT_EQ(record.GetFourPlayerWins(), 4);
    EXPECT_EQ(record.GetAvatarIndex(), "fb");
    EXPECT_EQ(record.GetChats(), ";'0';'3'");
    EXPECT_EQ(record.GetEmoji(), "4000000000");  // a video user id: kept as text
    EXPECT_EQ(record.GetPlayerName(), "Ann");
    // The record above holds no key for gems or board, so both fall back to zero.
    EXPECT_EQ(record.GetGems(), 0);
    EXPECT_EQ(record.GetBoard(), 0);

    // Another player's device wrote these: a reader must not fail on them.
    for (const char* bad : {"", "abc", "12x", " 7", "2147483648", "1e3", "0x10"}) {
        // The whole text must be a decimal number that fits an int. std::stoi would take 12 from
        // "12x" and 7 from " 7", but here both read as 0, and so does 2147483648, which is one
        // more than the largest int.
        MyPlayerData odd(UserData{{"Coins", bad}}, false);
        EXPECT_EQ(odd.GetCoins(), 0) << '"' << bad << '"';
    }
}

TEST_F(MyPlayerDataTest, AWriteChangesOnlyKeysTheCopyHoldsAndSendsAllInOnePublicRequest) {
    MyPlayerData record(UserData{{"Coins", "150"}, {"PlayerName", "Ann"}}, false);
    // One key the copy holds and two it does not, so a single call shows both halves of the rule.
    record.UpdateUserData({{"Coins", "-50"}, {"Chats", ";'1'"}, {"LoggedType", "Guest"}});

    EXPECT_EQ(record.GetCoins(), -50);
    EXPECT_EQ(record.GetChats(), "");  // not held: visible after the next fetch only
    EXPECT_EQ(record.data->count("LoggedType"), 0u);
    EXPECT_EQ(record.GetPlayerName(), "Ann");
    ASSERT_EQ(backend->updates.size(), 1u);
    // The request is compared as an ordered list: all three pairs go out in the order given,
    // including the two that the local copy ignored.
    EXPECT_EQ(backend->updates[0].data,
              (UserDataChanges{{"Coins", "-50"}, {"Chats", ";'1'"}, {"LoggedType", "Guest"}}));
    EXPECT_EQ(backend->updates[0].permission, UserDataPermission::Public);

    // Before the first fetch a write reaches only the service.
    MyPlayerData empty;
    // The write must not create the map, or the record would look as if it had been fetched.
    empty.UpdateUserData({{"Coins", "5000"}});
    EXPECT_FALSE(empty.data.has_value());
    ASSERT_EQ(backend->updates.size(), 2u);
    EXPECT_EQ(backend->updates[1].data, (UserDataChanges{{"Coins", "5000"}}));
}

TEST_F(MyPlayerDataTest, AFailedWriteIsLoggedWithWhatWasSentAndNotRetriedOrUndone) {
    MyPlayerData record(UserData{{"Coins", "150"}}, false);
    record.UpdateUserData({{"Coins", "350"}, {"PlayerName", "Bo"}});
    // This only posts the error to the device's inbox. The record hears of it in the next frame,
    // which is why the log is still without it right after.
    backend->FailUpdate(0, {"TooManyRequests", "slow down"});
    EXPECT_EQ(Logged().find("Data updated error"), std::string::npos);  // not before it arrives
    // One frame would deliver the error; the others leave time for a retry, which the request
    // count further down would reveal.
    for (int i = 0; i < 10; ++i)
        Step();

    const std::string logged = Logged();
    EXPECT_NE(logged.find("Data updated error in user data request"), std::string::npos) << logged;
    EXPECT_NE(logged.find("slow down"), std::string::npos) << logged;
    EXPECT_NE(logged.find("keys sent: 2"), std::string::npos) << logged;
    EXPECT_NE(logged.find("Coins=\"350\""), std::string::npos) << logged;
    EXPECT_NE(logged.find("PlayerName=\"Bo\""), std::string::npos) << logged;
    // The new value stays although the service refused it, so copy and service differ from here
    // on: 350 against the stored 150.
    EXPECT_EQ(record.GetCoins(), 350);
    EXPECT_EQ(backend->updates.size(), 1u);

    // A device without a back-end logs the same way and still keeps the local value.
    app.SetService<services::BackendClient>(nullptr);
    // No frame runs after this call, so with no back-end the log line has to be written during the
    // call itself and not by a posted answer.
    record.UpdateUserData({{"Coins", "10"}});
    EXPECT_EQ(record.GetCoins(), 10);
    EXPECT_NE(Logged().find("keys sent: 1 (Coins=\"10\")"), std::string::npos) << Logged();
}

// Only the starting coins and the avatar depend on the kind of account; the other keys are the
// same for both.
TEST_F(MyPlayerDataTest, InitialDataHasTheTenKeysInOrderForGuestAndSocialAccounts) {
    struct Case {
        bool fb;
        const char* coins;
        const char* avatar;
    };
    // The time is the device's calendar: its virtual clock's start, 2024-01-01, and 12.5 s.
    clock.Advance(12.5);
    for (const Case& c : {Case{false, "5000", "0"}, Case{true, "20000", "fb"}}) {
        const UserDataChanges initial = MyPlayerData::InitialUserData(c.fb);

        // A fatal check, since the lines below step nine entries forward and read the tenth.
        ASSERT_EQ(initial.size(), 10u);
        // UserDataChanges is a list of pairs, so this comparison covers the order as well as the
        // values. The tenth pair depends on the clock and is checked by itself.
        const UserDataChanges expected{{"TotalEarnings", "0"},
                                       {"Chats", ""},
                                       {"Emoji", ""},
                                       {"Coins", c.coins},
                                       {"AvatarIndex", c.avatar},
                                       {"GamesPlayed", "0"},
                                       {"TwoPlayerWins", "0"},
                                       {"FourPlayerWins", "0"},
                                       {"TitleFirstLogin", "1"}};
        EXPECT_EQ(UserDataChanges(initial.begin(), initial.begin() + 9), expected) << c.fb;
        // One second is 10,000,000 ticks. The calendar's start is 638396640000000000, and 12.5 s
        // adds 125000000.
        EXPECT_EQ(initial[9], (std::pair<std::string, std::string>{"FortuneWheelLastFreeTime",
                                                                   "638396640125000000"}));
    }
}

TEST_F(MyPlayerDataTest, TheLastFortuneTimeIsCreatedAndWrittenWhenMissing) {
    // With the key present the getter is a plain read, so no request may go out.
    MyPlayerData stored(UserData{{"FortuneWheelLastFreeTime", "638000000000000000"}}, false);
    EXPECT_EQ(stored.GetLastFortuneTime(), "638000000000000000");
    EXPECT_TRUE(backend->updates.empty());

    MyPlayerData missing(UserData{}, false);
    clock.Advance(60);
    // A getter with a side effect: finding no key, it takes the current time, sends it to the
    // back-end and returns it. The clock stands still until the next check, so both sides use the
    // same moment.
    const std::string created = missing.GetLastFortuneTime();
    EXPECT_EQ(created, std::to_string(LocalTimeTicks(clock.Calendar())));
    // The same value as a literal, so that an error in LocalTimeTicks cannot hide on both sides:
    // 60 s adds 600000000 ticks to the start of 2024.
    EXPECT_EQ(created, "638396640600000000");
    ASSERT_EQ(backend->updates.size(), 1u);
    EXPECT_EQ(backend->updates[0].data, (UserDataChanges{{"FortuneWheelLastFreeTime", created}}));
}

TEST(CalendarTicksTest, CountsHundredNanosecondsSinceYearOneOnTheShiftedClock) {
    using namespace std::chrono;
    struct Case {
        sys_time<nanoseconds> utc;
        // Added to the UTC time before counting. Five and a half hours ahead is 19800 s, so the
        // result grows by 19800 * 10000000 ticks; eight hours behind takes away 28800 s.
        seconds offset;
        std::int64_t ticks;
    };
    const sys_days y2000 = year{2000} / January / 1;
    const Case cases[] = {
        {sys_days{year{1970} / January / 1}, seconds{0}, 621355968000000000},
        {y2000, seconds{0}, 630822816000000000},
        {y2000, hours{5} + minutes{30}, 630822816000000000 + 19800LL * 10000000},
        {y2000, hours{-8}, 630822816000000000 - 28800LL * 10000000},
        {y2000 + nanoseconds{1234567}, seconds{0}, 630822816000012345},
    };
    // The last case checks rounding: 1234567 ns is 12345.67 ticks, and the part below one tick is
    // cut off, giving 12345.
    for (const Case& c : cases)
        EXPECT_EQ(CalendarTicks(time_point_cast<system_clock::duration>(c.utc), c.offset), c.ticks)
            << c.utc.time_since_epoch().count() << " " << c.offset.count();

    // A program's device reads the system's local time: within a day of UTC.
    const auto utcNow = CalendarTicks(system_clock::now(), seconds{0});
    // The machine's time zone is unknown to the test, so it allows a full day either way in ticks,
    // which is wider than any zone's distance from UTC.
    EXPECT_LT(std::llabs(LocalTimeTicks(engine::RealClock().Calendar()) - utcNow),
              24LL * 3600 * 10000000);
}

TEST_F(MyPlayerDataTest, TheLocalPlayersRecordPublishesItsAvatarAndName) {
    auto& holder = app.CreateObject("StaticGameVariablesContainer");
    auto& pictures = holder.AddComponent<net::StaticGameVariablesController>();
    // Three pictures make 0 to 2 the valid indexes, so "3" in the cases below is the first one
    // past the end.
    for (int i = 0; i < 3; ++i) {
        app.resources().RegisterSprite("Sprites/avatar" + std::to_string(i), 128, 128);
        pictures.avatars.push_back(
            app.resources().LoadSprite("Sprites/avatar" + std::to_string(i)));
    }
    app.resources().RegisterSprite("Sprites/fbpicture", 200, 200);
    auto& session = game::GameManager::Instance();
    const auto social = app.resources().LoadSprite("Sprites/fbpicture");

    struct Case {
        UserData record;
        engine::SpriteRef facebookAvatar;
        engine::SpriteRef avatar;
        const char* name;
    };
    // The avatar is null whenever the index names no picture, be it out of range, not a number, or
    // "fb" before the social picture is there. Only a missing key falls back to picture 0, through
    // the getter's default "0".
    const Case cases[] = {
        {{{"AvatarIndex", "2"}, {"PlayerName", "Ann"}}, nullptr, pictures.avatars[2], "Ann"},
        {{{"PlayerName", "Bo"}}, nullptr, pictures.avatars[0], "Bo"},
        {{{"AvatarIndex", "fb"}}, social, social, "Error"},
        {{{"AvatarIndex", "fb"}}, nullptr, nullptr, "Error"},  // picture not downloaded yet
        {{{"AvatarIndex", "3"}}, nullptr, nullptr, "Error"},   // past the list
        {{{"AvatarIndex", "-1"}}, nullptr, nullptr, "Error"},
        {{{"AvatarIndex", "one"}}, nullptr, nullptr, "Error"},
    };
    for (const Case& c : cases) {
        // Starts from picture 1, which no case expects, so a constructor that left the old avatar
        // standing would fail in each of them, also where null is expected.
        session.avatarMy = pictures.avatars[1];
        session.facebookAvatar = c.facebookAvatar;
        // Constructing the record is the action under test: the flag true marks it as the local
        // player's and makes the constructor write to the session.
        MyPlayerData record(c.record, true);
        EXPECT_EQ(session.avatarMy, c.avatar) << c.name << " " << record.GetAvatarIndex();
        EXPECT_EQ(session.nameMy, c.name);
    }

    // A seat's copy leaves the session alone.
    session.nameMy = "Me";
    // With the flag false the same constructor must not touch the session, or another seat's name
    // would replace the local player's.
    MyPlayerData seat(UserData{{"PlayerName", "Other"}, {"AvatarIndex", "0"}}, false);
    EXPECT_EQ(session.nameMy, "Me");
}

TEST_F(MyPlayerDataTest, BotRecordsDrawFiveKeysWithinTheirRanges) {
    struct Range {
        const char* key;
        // For example, TotalEarnings draws 10000 to 49999 and multiplies by 100, so its values run
        // from 1000000 to 4999900 in steps of 100.
        int lo, hi;  // drawn from [lo, hi), then scaled
        int scale;
    };
    const Range ranges[] = {{"GamesPlayed", 500, 1000, 1},
                            {"TwoPlayerWins", 1, 250, 1},
                            {"FourPlayerWins", 1, 250, 1},
                            {"TotalEarnings", 10000, 50000, 100},
                            {"Coins", 1, 10000, 100}};
    std::map<std::string, std::pair<int, int>> seen;  // key -> lowest, highest
    UserData previous;
    int repeats = 0;
    for (int i = 0; i < 20000; ++i) {
        const UserData bot = MyPlayerData::BotUserData();
        ASSERT_EQ(bot.size(), 5u);
        for (const Range& r : ranges) {
            const int v = std::stoi(bot.at(r.key));
            // The remainder shows that scaling comes after the draw; a draw made straight from the
            // scaled range would also give values between the steps.
            ASSERT_EQ(v % r.scale, 0) << r.key;
            ASSERT_GE(v, r.lo * r.scale) << r.key;
            ASSERT_LT(v, r.hi * r.scale) << r.key;
            // The first value of a key becomes both its lowest and its highest; later values only
            // widen the pair.
            auto [it, fresh] = seen.try_emplace(r.key, v, v);
            it->second.first = std::min(it->second.first, v);
            it->second.second = std::max(it->second.second, v);
        }
        // Compares each bot with the one before it on all five keys. The first is compared with an
        // empty record, which cannot match.
        repeats += bot == previous;
        previous = bot;
    }
    // The lower end comes out, the upper end never does.
    for (const Range& r : {ranges[0], ranges[1], ranges[2]}) {
        EXPECT_EQ(seen[r.key].first, r.lo) << r.key;
        EXPECT_EQ(seen[r.key].second, r.hi - 1) << r.key;
    }
    EXPECT_GE(seen["Coins"].first, 100);
    // The top draw is 9999, which scales to 999900.
    EXPECT_LE(seen["Coins"].second, 999900);
    EXPECT_EQ(repeats, 0);  // every bot gets its own draw
}

}  // namespace
}  // namespace tumbora::account
