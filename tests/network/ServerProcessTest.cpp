// tumbora-server as its own process on loopback: players meet and play over the real network,
// acknowledged writes survive a kill, hostile input is refused while others go on, and a stop
// signal closes everything in order.
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <future>

#include "NetFixture.hpp"
#include "PostgresServer.hpp"

#include "platform/protocol/RoomCodec.hpp"
#include "platform/transport/RequestTarget.hpp"

namespace tumbora::network_test {
namespace {

using services::EventContent;
namespace pb = protocol::room;

services::RoomOptions PublicTable() {
    services::RoomOptions o;
    o.MaxPlayers = 2;
    o.PlayerTtl = 60000;
    o.EmptyRoomTtl = 60000;
    o.PublishUserId = true;
    o.CustomRoomProperties = {{"m", std::string("ClassicPublic100")}};
    o.CustomRoomPropertiesForLobby = {"m"};
    return o;
}

// Join-random, creating the room when there is none, as matchmaking does.
bool Matchmake(NetPhone& p, std::vector<NetPhone*> all) {
    const services::Hashtable expected = {{"m", std::string("ClassicPublic100")}};
    p.rooms().JoinRandomRoom(expected, 2);
    if (!RunUntil(
            all, [&] { return p.rooms().InRoom() || p.journal.Has("JoinRandomFailed:8"); }, 10))
        return false;
    if (p.rooms().InRoom()) return true;
    p.rooms().CreateRoom("", PublicTable());
    return RunUntil(
        all, [&] { return p.rooms().InRoom(); }, 10);
}

class ServerProcessTest : public ::testing::Test {
  protected:
    TempDir dir;
    ServerProcess server{dir.path(), {"--session-timeout-ms", "2000", "--log-level", "info"}};
};

TEST_F(ServerProcessTest, TwoPlayersMeetExchangeEventsInOrderAndSeeACutOffPlayerLeave) {
    server.Start();
    NetPhone a("a", server.addresses()), b("b", server.addresses());
    ASSERT_TRUE(a.SignIn("e2e-player-a"));
    ASSERT_TRUE(b.SignIn("e2e-player-b"));
    ASSERT_TRUE(Matchmake(a, {&a, &b}));
    ASSERT_TRUE(Matchmake(b, {&a, &b}));
    EXPECT_EQ(a.rooms().CurrentRoom()->Name, b.rooms().CurrentRoom()->Name);
    ASSERT_TRUE(RunUntil(
        {&a, &b}, [&] { return a.journal.Has("Entered:" + b.credentials.playerId); }, 10));

    // Each raises a numbered run of events to all; both see both runs whole and in order.
    constexpr int kEvents = 60;
    const services::RaiseEventOptions all{services::ReceiverGroup::All};
    for (int i = 0; i < kEvents; ++i) {
        ASSERT_TRUE(a.rooms().RaiseEvent(172, EventContent(std::string("a;") + std::to_string(i)),
                                         all, {}));
        ASSERT_TRUE(b.rooms().RaiseEvent(173, EventContent(std::int32_t{i}), all, {}));
        a.Step();
        b.Step();
    }
    ASSERT_TRUE(RunUntil(
        {&a, &b}, [&] { return a.events.size() == 2 * kEvents && b.events.size() == 2 * kEvents; },
        10))
        << a.events.size() << " " << b.events.size();
    for (auto* p : {&a, &b}) {
        int nextText = 0, nextInt = 0;
        for (const auto& e : p->events) {
            if (e.Code == 172) {
                EXPECT_EQ(std::get<std::string>(e.CustomData), "a;" + std::to_string(nextText++));
                EXPECT_EQ(e.Sender, a.rooms().LocalPlayer().ActorNumber);
            } else {
                EXPECT_EQ(std::get<std::int32_t>(e.CustomData), nextInt++);
                EXPECT_EQ(e.Sender, b.rooms().LocalPlayer().ActorNumber);
            }
        }
        EXPECT_EQ(nextText, kEvents);
        EXPECT_EQ(nextInt, kEvents);
    }

    // b's machine drops off the network: a sees b leave, and b's client gives up on its own.
    b.net->CutOff();
    ASSERT_TRUE(RunUntil(
        {&a, &b}, [&] { return a.journal.Has("Left:" + b.credentials.playerId); }, 15));
    ASSERT_TRUE(RunUntil(
        {&a, &b}, [&] { return b.journal.Has("Disconnected:ClientTimeout"); }, 15));
    EXPECT_TRUE(a.rooms().InRoom());
    EXPECT_TRUE(a.rooms().IsMasterClient());
}

// The same server on each store: SQLite under its data folder, or a PostgreSQL database.
enum class StoreKind { Sqlite, Postgres };

class ServerStoreTest : public ::testing::TestWithParam<StoreKind> {
  protected:
    using PostgresServer = tumbora::testing::PostgresServer;
    std::vector<std::string> Args() {
        std::vector<std::string> args = {"--session-timeout-ms", "2000", "--log-level", "info"};
        if (GetParam() == StoreKind::Postgres) {
            args.push_back("--store");
            args.push_back(
                PostgresServer::Shared().ConnectionString(PostgresServer::Shared().NewDatabase()));
        }
        return args;
    }
    TempDir dir;
    ServerProcess server{dir.path(), Args()};
};

INSTANTIATE_TEST_SUITE_P(Stores, ServerStoreTest,
                         ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         [](const auto& info) {
                             return info.param == StoreKind::Sqlite ? "Sqlite" : "Postgres";
                         });

TEST_P(ServerStoreTest, AcknowledgedWritesSurviveAKillAndARestart) {
    server.Start();
    transport::HttpRequestChannel http(server.addresses().http);
    const Credentials c = SignUp(http, "durable-player");
    ASSERT_FALSE(c.token.empty());
    const std::string auth = "?auth=" + transport::PercentEncode(c.ticket);
    const std::string dbAuth = "?uid=" + c.playerId + "&auth=" + transport::PercentEncode(c.token);
    constexpr int kWrites = 40;
    for (int i = 0; i < kWrites; ++i) {
        const auto r = Call(
            http, "POST", "/Client/UpdateUserData" + auth,
            nlohmann::json{{"Data", {{"K" + std::to_string(i % 10), std::to_string(i)}}}}.dump());
        ASSERT_EQ(r.status, 200) << r.body;
    }
    const auto put =
        Call(http, "PUT", "/db/Users/" + c.playerId + dbAuth,
             R"({"UserID":")" + c.playerId + R"(","Name":"Durable","Email":"d@example.org"})");
    ASSERT_EQ(put.status, 200) << put.body;
    // Killed right after the last answer: no chance to flush anything more.
    server.Signal(SIGKILL);
    ASSERT_NE(server.Wait(), -1);
    // The database's own machine goes down too, as in a crash.
    if (GetParam() == StoreKind::Postgres)
        PostgresServer::Shared().Restart(PostgresServer::Stop::Crash);

    server.Start();
    transport::HttpRequestChannel again(server.addresses().http);
    const auto data = Call(again, "POST", "/Client/GetUserData" + auth,
                           nlohmann::json{{"PlayerId", c.playerId}}.dump());
    ASSERT_EQ(data.status, 200) << data.body;
    const auto values = nlohmann::json::parse(data.body).at("data").at("Data");
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(values.at("K" + std::to_string(k)).at("Value"), std::to_string(kWrites - 10 + k))
            << k;
    const auto node = Call(again, "GET", "/db/Users/" + c.playerId + dbAuth);
    ASSERT_EQ(node.status, 200) << node.body;
    EXPECT_EQ(nlohmann::json::parse(node.body).at("Name"), "Durable");
    if (GetParam() == StoreKind::Postgres) {
        const std::string output = server.Output();
        EXPECT_NE(output.find("store PostgreSQL"), std::string::npos) << output;
        EXPECT_EQ(output.find(PostgresServer::Shared().password()), std::string::npos)
            << "the password was logged";
    }
}

// A raw room session on a UDP link, for what the game's client would never send.
struct RawRoomSession {
    transport::UdpConnector connector;
    std::shared_ptr<transport::Link> link;
    std::vector<pb::RoomServerFrame> frames;
    bool closed = false;

    explicit RawRoomSession(const std::string& address) : link(connector.Connect(address)) {}
    void Send(pb::RoomClientFrame f) { link->Send(protocol::EncodeRoomFrame(f)); }
    void Poll() {
        while (auto e = link->Poll()) {
            if (e->kind == transport::LinkEvent::Kind::Closed) closed = true;
            if (e->kind != transport::LinkEvent::Kind::Message) continue;
            auto f = protocol::DecodeRoomServerFrame(e->bytes);
            ASSERT_TRUE(f.has_value());
            frames.push_back(*f);
        }
    }
    bool WaitFor(const std::function<bool(const pb::RoomServerFrame&)>& match) {
        return network_test::WaitFor(
            [&] {
                Poll();
                return std::any_of(frames.begin(), frames.end(), match);
            },
            10);
    }
    void Authenticate(const std::string& user, const std::string& token) {
        ASSERT_TRUE(network_test::WaitFor(
            [&] {
                Poll();
                return link->State() == transport::LinkState::Open;
            },
            10));
        pb::RoomClientFrame f;
        f.mutable_authenticate()->set_user_id(user);
        f.mutable_authenticate()->set_token(token);
        Send(f);
    }
};

TEST_F(ServerProcessTest, HostileInputIsRefusedWhileOthersAreStillServed) {
    // The steady player is not stepped while the hostile sessions are checked: a long time-out.
    ServerProcess server{dir.path(), {"--session-timeout-ms", "30000"}};
    server.Start();
    NetPhone a("a", server.addresses());
    ASSERT_TRUE(a.SignIn("steady-player"));
    ASSERT_TRUE(Matchmake(a, {&a}));
    transport::HttpRequestChannel http(server.addresses().http);

    // A forged token (signed with another key, or made up) ends the session with the reason.
    const Credentials mallory = SignUp(http, "mallory");
    for (const std::string& forged : {a.credentials.token, std::string("not-a-token"),
                                      mallory.playerId + ".99999999999999.00ff"}) {
        RawRoomSession s(server.addresses().rooms[0]);
        s.Authenticate(mallory.playerId, forged);
        EXPECT_TRUE(s.WaitFor([](auto& f) {
            return f.has_disconnected() &&
                   f.disconnected().reason() == pb::REASON_CUSTOM_AUTHENTICATION_FAILED;
        })) << forged;
    }

    // An event over the content limit is refused with its error; the session goes on.
    RawRoomSession m(server.addresses().rooms[0]);
    m.Authenticate(mallory.playerId, mallory.token);
    ASSERT_TRUE(m.WaitFor([](auto& f) { return f.has_connected(); }));
    pb::RoomClientFrame create;
    create.set_request_id(1);
    create.mutable_create_room()->mutable_options()->set_max_players(4);
    m.Send(create);
    ASSERT_TRUE(m.WaitFor([](auto& f) { return f.has_joined_room(); }));
    pb::RoomClientFrame big;
    big.set_request_id(2);
    big.mutable_raise_event()->set_code(172);
    big.mutable_raise_event()->set_text_content(std::string(5000, 'x'));
    m.Send(big);
    EXPECT_TRUE(m.WaitFor([](auto& f) {
        return f.has_result() && f.result().request_id() == 2 &&
               f.result().error() == pb::ROOM_CONTENT_TOO_LARGE;
    }));
    // Bytes that are no frame at all drop the link.
    m.link->Send("\xff\xff\xff garbage");
    EXPECT_TRUE(network_test::WaitFor(
        [&] {
            m.Poll();
            return m.closed;
        },
        10));

    // Malformed HTTP bodies and targets get a JSON error.
    struct Bad {
        std::string method, path, body;
        int status;
    };
    const std::vector<Bad> bad = {
        {"POST", "/Client/LoginWithCustomID", "{\"CustomId\":", 400},
        {"POST", "/Client/LoginWithCustomID",
         "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]", 400},
        {"POST", "/Client/LoginWithCustomID", std::string(100000, '{'), 413},
        {"POST", "/Client/NoSuchOperation", "{}", 404},
        {"GET", "/Client/LoginWithCustomID", "", 405},
        {"POST", "/Client/GetUserData?auth=%zz", "{}", 400},
        {"PUT", "/db/Users/" + mallory.playerId + "?uid=" + mallory.playerId + "&auth=forged",
         "{\"a\":1}", 401},
    };
    for (const auto& req : bad) {
        const auto r = Call(http, req.method, req.path, req.body);
        EXPECT_EQ(r.status, req.status) << req.method << " " << req.path << ": " << r.body;
        const auto body = nlohmann::json::parse(r.body, nullptr, false);
        ASSERT_FALSE(body.is_discarded()) << r.body;
        EXPECT_TRUE(body.contains("error")) << r.body;
    }

    // The steady player is still served, and so are new logins.
    ASSERT_TRUE(a.rooms().RaiseEvent(180, EventContent(std::string("still here")),
                                     {services::ReceiverGroup::All}, {}));
    EXPECT_TRUE(RunUntil(
        {&a}, [&] { return !a.events.empty(); }, 10));
    EXPECT_FALSE(SignUp(http, "late-player").token.empty());
    EXPECT_TRUE(a.rooms().InRoom());
}

TEST_F(ServerProcessTest, StopSignalEndsInOrderAndTheMetricsCountedWhatHappened) {
    server.Start();
    NetPhone a("a", server.addresses());
    ASSERT_TRUE(a.SignIn("metric-player"));
    ASSERT_TRUE(Matchmake(a, {&a}));
    transport::HttpRequestChannel http(server.addresses().http);
    Call(http, "POST", "/Client/NoSuchOperation", "{}");
    const auto metrics = Call(http, "GET", "/metrics");
    ASSERT_EQ(metrics.status, 200);
    for (const char* line :
         {"tumbora_connected_users 1\n", "tumbora_rooms 1\n", "tumbora_http_errors_total 1\n"})
        EXPECT_NE(metrics.body.find(line), std::string::npos) << line << "\n" << metrics.body;
    EXPECT_NE(metrics.body.find("tumbora_http_requests_total "), std::string::npos);

    server.Signal(SIGTERM);
    // The client keeps running its frames while the server stops, as a real one does: it must
    // hear the server close its link, not go quiet and be dropped for silence.
    auto stopped = std::async(std::launch::async, [&] { return server.Wait(15); });
    EXPECT_TRUE(RunUntil(
        {&a}, [&] { return a.journal.Has("Disconnected:DisconnectByServerReasonUnknown"); }, 15))
        << "the client should see the server close its link, without a reason given";
    const int status = stopped.get();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string out = server.Output();
    EXPECT_NE(out.find("stopped; the store is closed"), std::string::npos) << out;
    // The secret never shows in the logs.
    std::ifstream secretFile(dir.path() / "token-secret");
    std::string secret;
    std::getline(secretFile, secret);
    ASSERT_FALSE(secret.empty());
    EXPECT_EQ(out.find(secret), std::string::npos);
}

}  // namespace
}  // namespace tumbora::network_test
