// The house adverts of a real tumbora-server process, through the game's advertising client:
// what /metrics counts per ad unit matches the adverts shown, and a rewarded view is paid only
// after the server itself saw the clip's whole length.
#include <gtest/gtest.h>

#include <fstream>

#include "NetFixture.hpp"
#include "platform/clients/AdsServiceClient.hpp"
#include "platform/engine/Application.hpp"
#include "platform/transport/HttpChannel.hpp"

namespace tumbora::network_test {
namespace {

// The counter `name` of `unit` in a /metrics text; -1 when missing.
long Metric(const std::string& text, const std::string& name, const std::string& unit) {
    const std::string key = name + "{unit=\"" + unit + "\"} ";
    const auto at = text.find(key);
    return at == std::string::npos ? -1 : std::stol(text.substr(at + key.size()));
}

TEST(AdsMetrics, TheCountsPerUnitMatchTheAdvertsShown) {
    TempDir dir;
    // One rewarded creative of the data directory's own, a second long; the interstitials are the
    // service's generated ones, since the folder has none.
    std::filesystem::create_directories(dir.path() / "ads");
    std::ofstream(dir.path() / "ads" / "house.json")
        << R"({"format":"rewarded","headline":"Our own clip","body":"Made for this test",)"
           R"("background":"#123456","seconds":1})";
    std::ofstream(dir.path() / "ads" / "broken.json") << "not a creative";
    std::ofstream(dir.path() / "config.toml")
        << "[services]\nad_interstitial_units = [\"ca-app-pub-1111111111111111/2222222222\"]\n"
           "ad_rewarded_units = [\"ca-app-pub-1111111111111111/3333333333\"]\n";
    ServerProcess server(dir.path(), {"--config", (dir.path() / "config.toml").string()});
    server.Start();
    const std::string interstitial = "ca-app-pub-1111111111111111/2222222222";
    const std::string rewarded = "ca-app-pub-1111111111111111/3333333333";

    engine::Application app;
    auto channel = std::make_shared<transport::HttpRequestChannel>(server.addresses().http);
    clients::AdsServiceClient ads(app, channel);
    auto until = [&](const std::function<bool()>& done) {
        return WaitFor(
            [&] {
                app.Frame();
                return done();
            },
            10);
    };
    auto load = [&](services::AdFormat format, const std::string& unit) {
        std::optional<services::AdLoadResult> result;
        ads.Load(format, unit, [&](const services::AdLoadResult& r) { result = r; });
        EXPECT_TRUE(until([&] { return result.has_value(); }));
        return result.value_or(services::AdLoadResult{});
    };
    auto shown = [&](const std::string& view) {
        std::optional<std::string> error;
        ads.ReportShown(view, [&](const std::string& e) { error = e; });
        EXPECT_TRUE(until([&] { return error.has_value(); }));
        EXPECT_EQ(error.value_or("?"), "");
    };
    auto finished = [&](const std::string& view) {
        std::optional<bool> rewardedNow;
        ads.ReportFinished(view, [&](bool r, const std::string&) { rewardedNow = r; });
        EXPECT_TRUE(until([&] { return rewardedNow.has_value(); }));
        return rewardedNow.value_or(false);
    };

    for (int i = 0; i < 3; ++i) {
        const auto r = load(services::AdFormat::Interstitial, interstitial);
        ASSERT_TRUE(r.loaded) << r.message;
        shown(r.ad.view);
        EXPECT_FALSE(finished(r.ad.view));
    }
    // A rewarded clip played out: the server's view has lasted its second once it answers.
    const auto played = load(services::AdFormat::Rewarded, rewarded);
    ASSERT_TRUE(played.loaded);
    EXPECT_EQ(played.ad.headline, "Our own clip");
    EXPECT_EQ(played.ad.background, 0x123456u);
    EXPECT_EQ(played.ad.seconds, 1);
    shown(played.ad.view);
    const auto start = app.clock().Now();
    ASSERT_TRUE(until([&] { return app.clock().Now() - start >= played.ad.seconds; }));
    EXPECT_TRUE(finished(played.ad.view));
    EXPECT_FALSE(finished(played.ad.view));  // once
    // One closed at once pays nothing.
    const auto closed = load(services::AdFormat::Rewarded, rewarded);
    shown(closed.ad.view);
    EXPECT_FALSE(finished(closed.ad.view));
    // A unit the server does not serve: no fill, and no line of its own.
    const auto none = load(services::AdFormat::Rewarded, "ca-app-pub-9999999999999999/9999999999");
    EXPECT_FALSE(none.loaded);
    EXPECT_TRUE(none.noFill);

    const auto metrics = Call(*channel, "GET", "/metrics");
    ASSERT_EQ(metrics.status, 200);
    EXPECT_EQ(Metric(metrics.body, "tumbora_ad_impressions_total", interstitial), 3);
    EXPECT_EQ(Metric(metrics.body, "tumbora_ad_completions_total", interstitial), 0);
    EXPECT_EQ(Metric(metrics.body, "tumbora_ad_requests_total", rewarded), 2);
    EXPECT_EQ(Metric(metrics.body, "tumbora_ad_impressions_total", rewarded), 2);
    EXPECT_EQ(Metric(metrics.body, "tumbora_ad_completions_total", rewarded), 1);
    EXPECT_EQ(metrics.body.find("9999999999999999"), std::string::npos);
    EXPECT_NE(server.Output().find("broken.json is not an advert creative"), std::string::npos)
        << server.Output();
}

}  // namespace
}  // namespace tumbora::network_test
