// A device whose server does not answer at start, on the virtual clock: the login scene shows
// only its loading screen, /health is asked again after the logins' pauses (0.5 s doubling up to
// 5 s) with the status line saying so, and the first answer that names the server's ports ends
// the asking.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "client/ServerLookup.hpp"
#include "game/GameManager.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/UI.hpp"
#include "platform/protocol/ServerHealth.hpp"
#include "platform/services/BackendClient.hpp"
#include "scenes/GameScene.hpp"
#include "scenes/LoginSplashScene.hpp"

namespace tumbora::net::testing {
namespace {

// A server that is down for its first `downFor` requests and then serves.
class ServerComingUp final : public transport::RequestChannel {
  public:
    ServerComingUp(engine::Application& app, int downFor) : app_(app), downFor_(downFor) {}

    void Send(transport::Request request, std::function<void(transport::Response)> done) override {
        asked.push_back(app_.time());
        paths.push_back(request.path);
        if (static_cast<int>(asked.size()) <= downFor_) return done({0, {}, "connection refused"});
        protocol::ServerHealth health;
        health.serving = true;
        health.host = "0.0.0.0";
        health.ports = {7350, {7351, 7352}, 7360, 7370};
        done({200, protocol::FormatHealth(health), {}});
    }

    std::vector<double> asked;
    std::vector<std::string> paths;

  private:
    engine::Application& app_;
    int downFor_;
};

class ServerLookupTest : public ::testing::Test {
  protected:
    engine::ApplicationOptions Options() {
        engine::ApplicationOptions o;
        o.name = "lookup";
        o.seed = 1;
        o.clock = &clock;
        return o;
    }
    void Run(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds / 0.01 + 0.5); ++i) {
            clock.Advance(0.01);
            app.Frame();
        }
    }
    bool Shown(const std::string& path) {
        auto* o = app.FindIncludingInactive(path);
        return o && o->activeInHierarchy();
    }
    std::string Status() {
        auto* o = app.FindIncludingInactive("LoginSplash/SplashCanvas/Status");
        return o ? o->GetComponent<engine::Text>()->text : std::string();
    }

    engine::VirtualClock clock;
    engine::Application app{Options()};
};

TEST_F(ServerLookupTest, ADownServerIsAskedAgainAfterTheLoginsPausesAndTheFirstAnswerEndsIt) {
    engine::Application::Scope scope(app);
    auto& manager = app.CreateObject("PlayFabManager").AddComponent<PlayFabManager>();
    scenes::RegisterGameSceneResources(app.resources());
    scenes::RegisterLoginSplashScene(app);
    app.LoadScene(scenes::kLoginSceneName);
    auto server = std::make_shared<ServerComingUp>(app, 7);
    int reached = 0;
    protocol::ServerAddresses found;
    engine::Ref<PlayFabManager> pacer(&manager);
    client::ServerLookup lookup(
        app, "game.example:7350", server,
        [pacer](const std::string& error, std::function<void()> again) {
            if (pacer) pacer->RetryLogin("Reaching the server", error, 0, std::move(again));
        },
        [&](const protocol::ServerAddresses& a) {
            ++reached;
            found = a;
        });

    Run(4);
    // Nothing to press before the server answers: only the loading screen, saying why.
    EXPECT_TRUE(Shown("LoginSplash/SplashCanvas"));
    EXPECT_FALSE(Shown("LoginSplash/LoginCanvas"));
    EXPECT_NE(Status().find("Connecting... (no answer yet, trying again in"), std::string::npos)
        << Status();
    Run(36);
    // Down for 7 requests: pauses of 0.5, 1, 2, 4, 5, 5 s after the first six, then served.
    ASSERT_EQ(server->asked.size(), 8u);
    const double pauses[] = {0.5, 1, 2, 4, 5, 5, 5};
    for (std::size_t i = 0; i + 1 < server->asked.size(); ++i)
        EXPECT_NEAR(server->asked[i + 1] - server->asked[i], pauses[i], 0.03) << "pause " << i;
    for (const auto& path : server->paths)
        EXPECT_EQ(path, "/health");
    EXPECT_EQ(reached, 1);
    EXPECT_TRUE(lookup.reached());
    EXPECT_EQ(lookup.attempts(), 8);
    // The ports at the host the device asked, not the one the server bound.
    EXPECT_EQ(found.http, "game.example:7350");
    EXPECT_EQ(found.rooms, (std::vector<std::string>{"game.example:7351", "game.example:7352"}));
    EXPECT_EQ(found.chat, "game.example:7360");
}

TEST_F(ServerLookupTest, AFirstFailureOfTheCallersOwnStartsWithThePauseAndABadAddressIsRefused) {
    auto server = std::make_shared<ServerComingUp>(app, 0);
    std::vector<std::string> errors;
    std::function<void()> again;
    bool reached = false;
    client::ServerLookup lookup(
        app, "game.example", server,
        [&](const std::string& error, std::function<void()> next) {
            errors.push_back(error);
            again = std::move(next);
        },
        [&](const protocol::ServerAddresses& a) {
            reached = true;
            EXPECT_EQ(a.http, "game.example:7350");  // the default port
        },
        "no server answers at game.example:7350");
    Run(1);
    EXPECT_TRUE(server->asked.empty()) << "nothing is asked until the pause is over";
    ASSERT_EQ(errors.size(), 1u);
    again();
    Run(0.1);
    EXPECT_TRUE(reached);
    EXPECT_EQ(server->asked.size(), 1u);

    for (const char* bad : {":7350", "game.example:port", ""})
        EXPECT_THROW(client::ServerLookup(app, bad, server, {}, {}), std::invalid_argument) << bad;
}

// The nodes a device may move to, each up or down: every /health asked is written down with
// the node it went to and when.
class Nodes {
  public:
    struct Asked {
        std::string http;
        double at;
    };
    explicit Nodes(engine::Application& app) : app_(app) {}
    void Up(const std::string& http, const std::string& id) { up_[http] = id; }

    client::ServerLookup::ChannelFor Channels() {
        return [this](const std::string& http) -> std::shared_ptr<transport::RequestChannel> {
            ++channelsMade;
            return std::make_shared<Node>(*this, http);
        };
    }

    std::vector<Asked> asked;
    int channelsMade = 0;

  private:
    struct Node final : transport::RequestChannel {
        Node(Nodes& n, std::string h) : nodes(n), http(std::move(h)) {}
        void Send(transport::Request, std::function<void(transport::Response)> done) override {
            nodes.asked.push_back({http, nodes.app_.time()});
            const auto up = nodes.up_.find(http);
            if (up == nodes.up_.end()) return done({0, {}, "connection refused"});
            protocol::ServerHealth health;
            health.serving = true;
            health.host = "0.0.0.0";
            health.ports = {7350, {7351}, 7360, 7370};
            health.node = up->second;
            health.nodes = {{"n9", "elsewhere:7350"}};
            done({200, protocol::FormatHealth(health), {}});
        }
        Nodes& nodes;
        std::string http;
    };
    engine::Application& app_;
    std::map<std::string, std::string> up_;
};

TEST_F(ServerLookupTest, ADeadNodesDeviceAsksTheListedNodesInTurnWithTheLoginsPauses) {
    Nodes nodes(app);
    int reached = 0;
    protocol::ServerAddresses found;
    std::vector<std::string> errors;
    // The pacing the device gives: the logins' back-off, on its own clock.
    std::function<void()> again;
    double dueAt = 0;
    int failures = 0;
    client::ServerLookup lookup(
        app, {"n2.example:7350", "n3.example:7350", "n1.example:7350"}, nodes.Channels(),
        [&](const std::string& error, std::function<void()> next) {
            errors.push_back(error);
            dueAt = app.time() + services::RetryPauseSeconds(++failures);
            again = std::move(next);
        },
        [&](const protocol::ServerAddresses& a) {
            ++reached;
            found = a;
        });
    auto run = [&](double seconds) {
        for (int i = 0; i < static_cast<int>(seconds / 0.01 + 0.5); ++i) {
            clock.Advance(0.01);
            app.Frame();
            if (again && app.time() >= dueAt) std::exchange(again, nullptr)();
        }
    };
    run(5);
    // Nobody answers: round the list, one at a time, the pauses growing.
    ASSERT_EQ(nodes.asked.size(), 4u);
    const char* order[] = {"n2.example:7350", "n3.example:7350", "n1.example:7350",
                           "n2.example:7350"};
    for (std::size_t i = 0; i < nodes.asked.size(); ++i)
        EXPECT_EQ(nodes.asked[i].http, order[i]) << i;
    const double pauses[] = {0.5, 1, 2};
    for (std::size_t i = 0; i + 1 < nodes.asked.size(); ++i)
        EXPECT_NEAR(nodes.asked[i + 1].at - nodes.asked[i].at, pauses[i], 0.03) << "pause " << i;
    EXPECT_EQ(errors.front(), "no server answers at n2.example:7350 (connection refused)");
    EXPECT_EQ(nodes.channelsMade, 3) << "one channel a node, made once";
    EXPECT_EQ(reached, 0);

    // The third node comes up: the next time round reaches it, and no one is asked after.
    nodes.Up("n3.example:7350", "n3");
    run(20);
    ASSERT_EQ(nodes.asked.size(), 5u);
    EXPECT_EQ(nodes.asked[4].http, "n3.example:7350");
    EXPECT_NEAR(nodes.asked[4].at - nodes.asked[3].at, 4, 0.03);
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(lookup.attempts(), 5);
    EXPECT_EQ(found.http, "n3.example:7350");
    EXPECT_EQ(found.rooms, std::vector<std::string>{"n3.example:7351"});
    EXPECT_EQ(found.node, "n3");
    EXPECT_EQ(found.nodes, (std::vector<protocol::HealthNode>{{"n9", "elsewhere:7350"}}));

    EXPECT_THROW(client::ServerLookup(app, std::vector<std::string>{}, nodes.Channels(), {}, {}),
                 std::invalid_argument);
    EXPECT_THROW(client::ServerLookup(app, std::vector<std::string>{"n1:7350", "n2:port"},
                                      nodes.Channels(), {}, {}),
                 std::invalid_argument);
}

}  // namespace
}  // namespace tumbora::net::testing
