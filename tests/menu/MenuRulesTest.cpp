// The rules of the rewards, shops and settings that stand alone: the coin grouping, the wheel's
// weighted choice and countdown, pack ownership, and the advert service's own judgement of a
// view, each as a table of cases.
#include <gtest/gtest.h>

#include "game/MyPlayerData.hpp"
#include "menu/FortuneWheelManager.hpp"
#include "menu/MenuText.hpp"
#include "platform/protocol/AdsJson.hpp"
#include "server/ads/AdsCore.hpp"

namespace tumbora::menu::testing {
namespace {

// The amounts sit on the edges of the grouping: 999 keeps one group, 1000 opens a second, and
// 1234567 needs two spaces. The minus sign takes no place in a group, so -50 stays bare and -1000
// becomes "-1 000".
TEST(MenuRules, CoinsAreGroupedBySpaces) {
    const std::pair<std::int64_t, const char*> cases[] = {{0, "0"},
                                                          {7, "7"},
                                                          {999, "999"},
                                                          {1000, "1 000"},
                                                          {10000, "10 000"},
                                                          {250000, "250 000"},
                                                          {1234567, "1 234 567"},
                                                          {-50, "-50"},
                                                          {-1000, "-1 000"},
                                                          {INT32_MAX, "2 147 483 647"}};
    for (const auto& [amount, shown] : cases)
        EXPECT_EQ(GroupedCoins(amount), shown) << amount;
}

// For the weights 30, 20, 14 the running sums are 30, 50 and 64. A draw of 30 stops at sector 0,
// 31 passes it and stops at 50, and 63 is first reached by 64. The comparison therefore has to be
// "reaches", not "exceeds".
TEST(MenuRules, TheWheelPicksTheFirstSectorWhoseRunningSumReachesTheDraw) {
    struct Case {
        std::vector<int> weights;
        int r;
        int sector;
    };
    const Case cases[] = {
        {{1, 1}, 1, 0},         // equal weights: r is always 1, the first sector wins
        {{30, 20, 14}, 30, 0},  // the running sum reaches r exactly
        {{30, 20, 14}, 31, 1},
        {{30, 20, 14}, 63, 2},
        {{30, 20, 14}, 64, 2},  // r never exceeds the sum - 1, but the last still takes it
        {{0, 0, 5}, 1, 2},      // weightless sectors are skipped
        {{5}, 99, 0},           // none reached: the first
        {{}, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FortuneWheelManager::PickSector(c.weights, c.r), c.sector)
            << "r " << c.r << " over " << c.weights.size() << " sectors";
}

// The text is cut from a tick count, with whole days dropped. 25 * 3600 + 61 seconds is one day,
// one hour, one minute and one second, which reads "01:01:01"; 3 * 3600 - 1 seconds is the last
// second before three hours, "02:59:59".
TEST(MenuRules, TheCountdownShowsTheHoursOfTheDayOnly) {
    constexpr std::int64_t s = 10'000'000;  // ticks a second
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "00:00:00"},
        {s / 2, "00:00:00"},  // under a second: ready
        {10 * s, "00:00:10"},
        {(3 * 3600 - 1) * s, "02:59:59"},
        {24 * 3600 * s, "00:00:00"},         // a whole day left shows as none
        {(25 * 3600 + 61) * s, "01:01:01"},  // beyond a day: the hours component
    };
    for (const auto& [ticks, shown] : cases)
        EXPECT_EQ(FortuneWheelManager::Countdown(ticks), shown) << ticks;
}

// The quotes around each index are what tell 1 from 10: the list ";'10'" contains the digit 1 but
// not "'1'", so pack 1 is not owned. A search for the bare number would fail that case.
TEST(MenuRules, APackIsOwnedWhenItsQuotedIndexIsInTheList) {
    struct Case {
        const char* packs;
        int index;
        bool owned;
    };
    const Case cases[] = {{"", 0, false},         {";'0'", 0, true},       {";'0';'3'", 3, true},
                          {";'1';'10'", 1, true}, {";'1';'10'", 0, false}, {";'10'", 1, false},
                          {";'10'", 10, true}};
    for (const auto& c : cases)
        EXPECT_EQ(account::MyPlayerData::OwnsPack(c.packs, c.index), c.owned)
            << c.packs << " " << c.index;
}

// A unit id has sixteen digits, a slash and ten digits; an app id has a tilde in place of the
// slash. The refused units each break one thing: the separator, fifteen digits in the first group,
// a letter, or eleven digits at the end.
TEST(MenuRules, AdIdsHaveTheirForm) {
    const std::pair<const char*, bool> units[] = {
        {"ca-app-pub-4815162342108153/8462019375", true},
        {"ca-app-pub-4815162342108153~8462019375", false},
        {"ca-app-pub-481516234210815/8462019375", false},
        {"ca-app-pub-4815162342108153/846201937x", false},
        {"ca-app-pub-4815162342108153/84620193751", false},
        {"", false}};
    for (const auto& [id, ok] : units)
        EXPECT_EQ(protocol::IsAdUnitId(id), ok) << id;
    EXPECT_TRUE(protocol::IsAdAppId("ca-app-pub-4815162342108153~3570291846"));
    EXPECT_FALSE(protocol::IsAdAppId("ca-app-pub-4815162342108153/3570291846"));
}

// The advert service on a clock of the test's own.
class AdsCoreTest : public ::testing::Test {
  public:
    // The service reads the time through the lambda at each call, so a test moves its clock just
    // by adding to `now`. `now` is declared above `core` and so already holds its value while
    // `core` is being constructed.
    AdsCoreTest()
        : core(server::AdsSettings{}, server::GeneratedAdCreatives(), [this] { return now; }) {}
    std::int64_t now = 1000;
    server::AdsCore core;
    // Both ids come from the same default settings that `core` is built with, which is what makes
    // them configured units there.
    const std::string rewarded = server::AdsSettings{}.rewardedUnits[0];
    const std::string interstitial = server::AdsSettings{}.interstitialUnits[0];

    // The check is an EXPECT because gtest's ASSERT macros need a function returning void. If the
    // service answered with a fault, std::get would then throw and end the test.
    protocol::AdCreative Load(const std::string& unit, protocol::AdFormat format) {
        auto r = core.Load({unit, format});
        EXPECT_TRUE(std::holds_alternative<protocol::AdCreative>(r));
        return std::get<protocol::AdCreative>(r);
    }
    // Folds two outcomes into false: a fault, and an accepted report that earns nothing. Tests
    // that must tell these apart look at the variant itself.
    bool Finish(const std::string& view) {
        auto r = core.Finished(view);
        return std::holds_alternative<bool>(r) && std::get<bool>(r);
    }
};

TEST_F(AdsCoreTest, ARewardedViewPaysOnlyWhenTheServerSawItsWholeClip) {
    struct Case {
        const char* name;
        bool shown;
        std::int64_t watchedMs;
        bool rewarded;
    };
    // The clip lasts 5 seconds, so 5000 ms is the least that pays and 4999 ms is one short. The
    // case never shown waits 9000 ms, to prove that time since loading does not count.
    const Case cases[] = {{"played out", true, 5000, true},
                          {"closed a moment early", true, 4999, false},
                          {"never shown", false, 9000, false},
                          {"long after", true, 60000, true}};
    std::uint64_t completions = 0;
    for (const auto& c : cases) {
        const auto ad = Load(rewarded, protocol::AdFormat::Rewarded);
        EXPECT_EQ(ad.seconds, 5);
        if (c.shown) {
            // An empty result means that the showing was accepted; a value would be the fault.
            EXPECT_FALSE(core.Shown(ad.view));
        }
        now += c.watchedMs;
        EXPECT_EQ(Finish(ad.view), c.rewarded) << c.name;
        completions += c.rewarded;
        // The view is gone: a second report earns nothing.
        EXPECT_TRUE(std::holds_alternative<server::AdsCore::Fault>(core.Finished(ad.view)))
            << c.name;
    }
    EXPECT_EQ(core.Counts().at(rewarded).completions, completions);
    // Four adverts were loaded but one was never shown, which leaves three impressions; two of
    // those three ran for the whole clip and are the completions.
    EXPECT_EQ(core.Counts().at(rewarded).impressions, 3u);
}

TEST_F(AdsCoreTest, UnknownUnitsAndFormatsWithoutCreativesGetNoFill) {
    auto noFill = [](const auto& r) {
        return std::holds_alternative<server::AdsCore::Fault>(r) &&
               std::get<server::AdsCore::Fault>(r).code == "NoFill";
    };
    EXPECT_TRUE(noFill(
        core.Load({"ca-app-pub-0000000000000000/0000000000", protocol::AdFormat::Rewarded})));
    // A rewarded unit asked for an interstitial is not one of the interstitial units.
    EXPECT_TRUE(noFill(core.Load({rewarded, protocol::AdFormat::Interstitial})));
    // An id of the wrong form is a bad request, while a well-formed id that is not configured gets
    // no fill.
    auto bad = core.Load({"not-a-unit", protocol::AdFormat::Rewarded});
    ASSERT_TRUE(std::holds_alternative<server::AdsCore::Fault>(bad));
    EXPECT_EQ(std::get<server::AdsCore::Fault>(bad).code, "InvalidRequest");
    server::AdsCore empty(server::AdsSettings{}, {}, [] { return 0; });
    EXPECT_TRUE(noFill(empty.Load({rewarded, protocol::AdFormat::Rewarded})));
    EXPECT_EQ(empty.Counts().at(rewarded).noFills, 1u);
    // Units nobody configured never reach the counts (or /metrics).
    EXPECT_EQ(core.Counts().count("ca-app-pub-0000000000000000/0000000000"), 0u);
}

TEST_F(AdsCoreTest, OneAddressGetsItsBurstOfAdvertsThenOneASecond) {
    auto code = [&](const std::string& peer) {
        // The limit is kept for each peer, so the address is passed here: the second one still
        // gets its advert while the first is refused.
        auto r = core.Load({rewarded, protocol::AdFormat::Rewarded}, peer);
        return std::holds_alternative<server::AdsCore::Fault>(r)
                   ? std::get<server::AdsCore::Fault>(r).code
                   : std::string("ok");
    };
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(code("10.0.0.1"), "ok") << i;
    EXPECT_EQ(code("10.0.0.1"), "TooManyRequests");
    EXPECT_EQ(code("10.0.0.2"), "ok");
    // One second on the millisecond clock gives back a single advert to the address that had spent
    // its 30.
    now += 1000;
    EXPECT_EQ(code("10.0.0.1"), "ok");
}

TEST_F(AdsCoreTest, ViewsAreUnguessableAndBounded) {
    server::AdsSettings small;
    small.maxOpenViews = 3;
    server::AdsCore bounded(small, server::GeneratedAdCreatives(), [this] { return now; });
    std::vector<std::string> views;
    // Five views against a bound of three push out views 0 and 1, and leave 2, 3 and 4 open.
    for (int i = 0; i < 5; ++i)
        views.push_back(
            std::get<protocol::AdCreative>(bounded.Load({rewarded, protocol::AdFormat::Rewarded}))
                .view);
    EXPECT_EQ(views[0].size(), 32u);
    EXPECT_NE(views[0], views[1]);
    // The oldest were forgotten to keep the bound; the newest still count.
    EXPECT_TRUE(bounded.Shown(views[0]).has_value());
    EXPECT_FALSE(bounded.Shown(views[4]).has_value());
}

}  // namespace
}  // namespace tumbora::menu::testing
