// The /health answer is where a device or a tool learns a server's ports: what the host says is
// what the one parser reads back, a device given only the HTTP address reaches every service, and
// an answer without usable ports is refused rather than guessed at.
#include <algorithm>

#include "NetFixture.hpp"
#include "platform/protocol/ServerHealth.hpp"

namespace tumbora::network_test {
namespace {

TEST(ServerHealth, WhatIsWrittenIsReadBackAndBrokenAnswersAreRefused) {
    protocol::ServerHealth h;
    h.serving = true;
    h.host = "10.0.0.7";
    h.ports = {7400, {7401, 7402}, 7410, 0};
    h.uptimeSeconds = 42;
    h.linkKey = std::string(62, 'a') + "0F";
    const auto back = protocol::ParseHealth(protocol::FormatHealth(h));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->serving);
    EXPECT_EQ(back->host, "10.0.0.7");
    EXPECT_EQ(back->ports.http, 7400);
    EXPECT_EQ(back->ports.rooms, (std::vector<std::uint16_t>{7401, 7402}));
    EXPECT_EQ(back->ports.chat, 7410);
    EXPECT_EQ(back->ports.video, 0) << "no video signalling";
    EXPECT_EQ(back->uptimeSeconds, 42);
    EXPECT_EQ(back->linkKey, h.linkKey);
    EXPECT_EQ(protocol::LinkKeyBytes(h.linkKey)->size(), 32u);
    EXPECT_EQ(protocol::LinkKeyHex(*protocol::LinkKeyBytes(h.linkKey)),
              std::string(62, 'a') + "0f");
    const auto at = protocol::AddressesAt("example.org", back->ports);
    EXPECT_EQ(at.http, "example.org:7400");
    EXPECT_EQ(at.rooms, (std::vector<std::string>{"example.org:7401", "example.org:7402"}));
    EXPECT_EQ(at.chat, "example.org:7410");
    EXPECT_EQ(at.video, "");

    h.serving = false;
    EXPECT_FALSE(protocol::ParseHealth(protocol::FormatHealth(h))->serving);

    for (const char* bad :
         {"", "not json", "[]", R"({"status":"ok"})", R"({"ports":[]})",
          R"({"ports":{"rooms":[7351]}})", R"({"ports":{"http":7350}})",
          R"({"ports":{"http":7350,"rooms":[]}})", R"({"ports":{"http":0,"rooms":[7351]}})",
          R"({"ports":{"http":7350,"rooms":[70000]}})", R"({"ports":{"http":7350,"rooms":[-1]}})",
          R"({"ports":{"http":"7350","rooms":[7351]}})",
          R"({"ports":{"http":7350,"rooms":[7351],"chat":70000}})",
          R"({"ports":{"http":7350,"rooms":[7351],"video":"x"}})",
          R"({"ports":{"http":7350,"rooms":[7351]},"link_key":"abc"})",
          R"({"ports":{"http":7350,"rooms":[7351]},"link_key":7})"})
        EXPECT_FALSE(protocol::ParseHealth(bad)) << bad;
}

// A node of a cluster names itself and the others a device may move to; a single server, and
// an answer from before the list existed, name none; an entry the device cannot use is left out
// while the rest of the answer still reads.
TEST(ServerHealth, ANodeOfAClusterNamesTheOtherNodesAndAnUnusableListIsLeftOut) {
    protocol::ServerHealth h;
    h.serving = true;
    h.host = "10.0.0.7";
    h.ports = {7400, {7401}, 7410, 7420};
    h.node = "n1";
    h.nodes = {{"n2", "10.0.0.8:7350"}, {"n3", "node3.example:7450"}};
    const auto back = protocol::ParseHealth(protocol::FormatHealth(h));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->node, "n1");
    EXPECT_EQ(back->nodes, h.nodes);
    h.nodes.clear();
    const auto alone = protocol::ParseHealth(protocol::FormatHealth(h));
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->node, "n1") << "a cluster of one is still a cluster";
    EXPECT_TRUE(alone->nodes.empty());

    const std::string ports = R"("ports":{"http":7350,"rooms":[7351],"chat":7360})";
    struct Case {
        std::string extra;  // after the ports
        std::string node;
        std::vector<protocol::HealthNode> nodes;
    };
    const Case cases[] = {
        {"", "", {}},  // a single server, or one from before the list
        {R"(,"nodes":[{"id":"n2","http":"h:1"}])", "", {}},  // a list without a node of its own
        {R"(,"node":"n1","nodes":{"id":"n2"})", "n1", {}},
        {R"(,"node":"n1","nodes":"n2")", "n1", {}},
        {R"(,"node":7,"nodes":[{"id":"n2","http":"h:1"}])", "", {}},
        {R"(,"node":"n1","nodes":[7,{"id":"n2"},{"http":"h:1"},{"id":"","http":"h:1"},)"
         R"({"id":"n3","http":"h"},{"id":"n4","http":":7350"},{"id":"n5","http":"h:0"},)"
         R"({"id":"n6","http":"h:70000"},{"id":"n7","http":"h:7x"},{"id":8,"http":"h:1"},)"
         R"({"id":"n9","http":"h:7350"}])",
         "n1",
         {{"n9", "h:7350"}}},
    };
    for (const auto& c : cases) {
        const std::string text = R"({"status":"ok","http":"10.0.0.7:7350",)" + ports + c.extra +
                                 R"(,"link_key":")" + std::string(64, 'b') + R"("})";
        const auto health = protocol::ParseHealth(text);
        ASSERT_TRUE(health) << text;
        EXPECT_EQ(health->node, c.node) << text;
        EXPECT_EQ(health->nodes, c.nodes) << text;
        // The rest of the answer is read whatever the list holds.
        EXPECT_EQ(health->ports.rooms, std::vector<std::uint16_t>{7351}) << text;
        EXPECT_EQ(health->linkKey, std::string(64, 'b')) << text;
        EXPECT_EQ(health->host, "10.0.0.7") << text;
    }
}

TEST(ServerHealth, ADeviceGivenOnlyTheHttpAddressLearnsEveryPortTheServerTook) {
    TempDir dir;
    auto server = client::EmbeddedServer::Start(dir.path() / "embedded");
    const auto addresses = server->Addresses();
    // Every port is a free one the system chose: none of them follows from the HTTP port.
    const auto found = client::ServerAddressesFor(addresses.http);
    EXPECT_EQ(found.http, addresses.http);
    EXPECT_EQ(found.rooms, addresses.rooms);
    EXPECT_EQ(found.chat, addresses.chat);
    EXPECT_EQ(found.video, addresses.video);
    EXPECT_FALSE(found.video.empty());
    EXPECT_TRUE(found.node.empty() && found.nodes.empty()) << "one server names no nodes";
    // ...and the key its links must show, which a restart keeps (clients hold it).
    EXPECT_EQ(found.linkKey.size(), 64u);
    EXPECT_EQ(found.linkKey, addresses.linkKey);
    // And the device reaches the room service at what it learned.
    NetPhone phone("phone", found);
    EXPECT_TRUE(phone.SignIn("health-device"));

    const std::string port = addresses.http.substr(addresses.http.rfind(':') + 1);
    EXPECT_EQ(client::ServerAddressesFor("localhost:" + port).rooms.front().rfind("localhost:", 0),
              0u)
        << "the ports at the host the device asked";
    EXPECT_THROW(client::ServerAddressesFor("127.0.0.1:x"), std::invalid_argument);
    EXPECT_THROW(client::ServerAddressesFor(":7350"), std::invalid_argument);
    server.reset();
    EXPECT_THROW(client::ServerAddressesFor(addresses.http), std::runtime_error)
        << "nobody answers there now";
    // A device of a single server has nowhere else to go: told of the loss, it asks nothing
    // of its own and keeps its one server for the game's sign-in to ask again.
    ASSERT_TRUE(RunUntil(
        {&phone},
        [&] {
            return std::any_of(
                phone.journal.lines.begin(), phone.journal.lines.end(),
                [](const std::string& l) { return l.rfind("Disconnected:", 0) == 0; });
        },
        10));
    // What a lost answer reports is in the device's inbox before the answer is handed over.
    EXPECT_EQ(Call(*phone.net->backend(), "GET", "/health").status, 0);
    phone.Step();
    EXPECT_EQ(phone.net->healthChecks(), 0);
    EXPECT_EQ(phone.net->moves(), 0);
    EXPECT_EQ(phone.net->server().http, addresses.http);
}

}  // namespace
}  // namespace tumbora::network_test
