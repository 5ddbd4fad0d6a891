// Three tumbora-server nodes on one Redis and one PostgreSQL, with whole devices on the real
// network whose lobby links start on different nodes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <numeric>
#include <sstream>

#include "ClusterNodes.hpp"
#include "NetFixture.hpp"
#include "platform/transport/RequestTarget.hpp"
#include "server/cluster/Redis.hpp"

namespace tumbora::network_test {
namespace {

// What the journal leaves out: look-ups and failed joins.
class Finds final : public services::RoomCallbacks {
  public:
    void OnRoomFound(const services::RoomInfo& room) override { found.push_back(room.Name); }
    void OnFindRoomFailed(const std::string& name, int, const std::string&) override {
        missing.push_back(name);
    }
    void OnJoinRoomFailed(int code, const std::string&) override { joinFailed.push_back(code); }
    void OnCreateRoomFailed(int code, const std::string&) override { joinFailed.push_back(code); }
    std::vector<std::string> found, missing;
    std::vector<int> joinFailed;
};

services::RoomOptions PublicTable() {
    services::RoomOptions o;
    o.MaxPlayers = 4;
    o.PlayerTtl = 0;
    o.EmptyRoomTtl = 0;
    o.CustomRoomProperties = {{"k", std::string("ludo-4-100")}};
    o.CustomRoomPropertiesForLobby = {"k"};
    return o;
}

// The shared three-node fixture, with the cluster's view as each node shows it.
class Cluster {
  public:
    explicit Cluster(int nodes) : nodes_(nodes, {"--drain-seconds", "60"}) {
        // Every node has read every lease.
        EXPECT_TRUE(WaitFor(
            [&] {
                const auto n = static_cast<std::size_t>(nodes);
                return LiveNodes(0) == n && LiveNodes(nodes - 1) == n;
            },
            10));
    }

    tools::ServerProcess& node(int i) { return nodes_.node(i); }
    std::filesystem::path dataDir(int i) const { return nodes_.dataDir(i); }
    testing::RedisServer& redis() { return nodes_.redis(); }
    nlohmann::json View(int i) {
        transport::HttpRequestChannel http(node(i).addresses().http);
        const auto r = Call(http, "GET", "/cluster");
        if (r.status != 200) return nlohmann::json::object();
        return nlohmann::json::parse(r.body, nullptr, false);
    }
    std::size_t LiveNodes(int i) {
        const auto v = View(i);
        return v.contains("nodes") ? v["nodes"].size() : 0;
    }
    // Which node holds a room, by the rooms count each lease shows.
    std::vector<int> RoomsPerNode(int from) {
        std::vector<int> out;
        const auto view = View(from);
        for (const auto& n : view["nodes"])
            out.push_back(n["rooms"].get<int>());
        return out;
    }

  private:
    testing::ClusterNodes nodes_;
};

struct Player {
    Player(const std::string& name, const protocol::ServerAddresses& at) : phone(name, at) {
        phone.rooms().AddCallbackTarget(&finds);
    }
    ~Player() { phone.rooms().RemoveCallbackTarget(&finds); }
    NetPhone phone;
    Finds finds;
};

int Count(const Journal& journal, const std::string& line) {
    return static_cast<int>(std::count(journal.lines.begin(), journal.lines.end(), line));
}

// The node whose lease shows the one room there is, or -1 until the leases show it.
int NodeWithTheRoom(Cluster& cluster, int from) {
    const auto rooms = cluster.RoomsPerNode(from);
    for (std::size_t i = 0; i < rooms.size(); ++i)
        if (rooms[i] == 1 && std::accumulate(rooms.begin(), rooms.end(), 0) == 1)
            return static_cast<int>(i);
    return -1;
}

TEST(ClusterTest, PlayersOnDifferentNodesMeetAtOnePublicTableAndPrivateRoomsAreFoundByCode) {
    Cluster cluster(3);
    Player a("a", cluster.node(0).addresses());
    Player b("b", cluster.node(1).addresses());
    Player c("c", cluster.node(2).addresses());
    ASSERT_TRUE(a.phone.SignIn("cluster-a"));
    ASSERT_TRUE(b.phone.SignIn("cluster-b"));
    ASSERT_TRUE(c.phone.SignIn("cluster-c"));
    std::vector<NetPhone*> all{&a.phone, &b.phone, &c.phone};

    // The matchmaking the game does: a random join, and a new table when none matches.
    const services::Hashtable match{{"k", std::string("ludo-4-100")}};
    ASSERT_TRUE(a.phone.rooms().JoinRandomRoom(match, 4));
    ASSERT_TRUE(RunUntil(
        all, [&] { return a.phone.journal.Has("JoinRandomFailed:8"); }, 10));
    ASSERT_TRUE(a.phone.rooms().CreateRoom("", PublicTable()));
    ASSERT_TRUE(RunUntil(
        all, [&] { return a.phone.rooms().InRoom(); }, 10));
    EXPECT_TRUE(a.phone.journal.Has("CreatedRoom"));
    const std::string table = a.phone.rooms().CurrentRoom()->Name;

    ASSERT_TRUE(b.phone.rooms().JoinRandomRoom(match, 4));
    ASSERT_TRUE(RunUntil(
        all,
        [&] {
            return b.phone.rooms().InRoom() && a.phone.rooms().CurrentRoom()->PlayerCount() == 2;
        },
        10));
    EXPECT_EQ(b.phone.rooms().CurrentRoom()->Name, table);
    // The move was the room client's business: the player saw a join, never a drop.
    for (const auto& line : b.phone.journal.lines)
        EXPECT_EQ(line.find("Disconnected"), std::string::npos) << line;
    EXPECT_EQ(
        std::count(b.phone.journal.lines.begin(), b.phone.journal.lines.end(), "ConnectedToMaster"),
        1);
    // One table, on one node, whatever node each came from (as the leases, renewed every
    // second, come to show); events pass between its members.
    EXPECT_TRUE(RunUntil(
        all,
        [&] {
            const auto rooms = cluster.RoomsPerNode(2);
            return rooms.size() == 3 && std::accumulate(rooms.begin(), rooms.end(), 0) == 1;
        },
        5))
        << cluster.View(2).dump();
    ASSERT_TRUE(b.phone.rooms().RaiseEvent(172, std::string("hello"), {}, {}));
    ASSERT_TRUE(RunUntil(
        all, [&] { return !a.phone.events.empty(); }, 10));
    EXPECT_EQ(a.phone.events[0].Code, 172);

    // The lobby of a device on any node lists the table, wherever it lives.
    const int host = NodeWithTheRoom(cluster, 2);
    ASSERT_GE(host, 0);
    Player watcher("w", cluster.node((host + 1) % 3).addresses());
    std::vector<std::string> listed;
    struct Lister final : services::RoomCallbacks {
        std::vector<std::string>* names;
        void OnRoomListUpdate(const std::vector<services::RoomInfo>& rooms) override {
            for (const auto& r : rooms)
                names->push_back(r.Name);
        }
    } lister;
    lister.names = &listed;
    watcher.phone.rooms().AddCallbackTarget(&lister);
    ASSERT_TRUE(watcher.phone.SignIn("cluster-w"));
    all.push_back(&watcher.phone);
    ASSERT_TRUE(RunUntil(
        all, [&] { return !listed.empty(); }, 10));
    EXPECT_EQ(listed, std::vector<std::string>{table});
    watcher.phone.rooms().RemoveCallbackTarget(&lister);

    // A private room, hidden from the lobby, made from one node and joined by its code from
    // another.
    services::RoomOptions hidden = PublicTable();
    hidden.IsVisible = false;
    ASSERT_TRUE(c.phone.rooms().CreateRoom("CODE42", hidden));
    ASSERT_TRUE(RunUntil(
        all, [&] { return c.phone.rooms().InRoom(); }, 10));
    Player d("d", cluster.node(0).addresses());
    ASSERT_TRUE(d.phone.SignIn("cluster-d"));
    all.push_back(&d.phone);
    ASSERT_TRUE(d.phone.rooms().FindRoom("CODE42"));
    ASSERT_TRUE(RunUntil(
        all, [&] { return !d.finds.found.empty(); }, 10));
    EXPECT_EQ(d.finds.found[0], "CODE42");
    // The same code cannot be taken again from any node.
    Player e("e", cluster.node(1).addresses());
    ASSERT_TRUE(e.phone.SignIn("cluster-e"));
    all.push_back(&e.phone);
    ASSERT_TRUE(e.phone.rooms().CreateRoom("CODE42", hidden));
    ASSERT_TRUE(RunUntil(
        all, [&] { return !e.finds.joinFailed.empty(); }, 10));
    EXPECT_EQ(e.finds.joinFailed[0], 7);  // already exists
    ASSERT_TRUE(d.phone.rooms().JoinRoom("CODE42"));
    ASSERT_TRUE(RunUntil(
        all,
        [&] {
            return d.phone.rooms().InRoom() && c.phone.rooms().CurrentRoom()->PlayerCount() == 2;
        },
        10));
    EXPECT_EQ(d.phone.rooms().CurrentRoom()->Name, "CODE42");
    // Random joins never reach a hidden room.
    EXPECT_TRUE(e.phone.rooms().JoinRandomRoom(match, 4));
    ASSERT_TRUE(RunUntil(
        all, [&] { return e.phone.rooms().InRoom(); }, 10));
    EXPECT_EQ(e.phone.rooms().CurrentRoom()->Name, table);
}

// Redis without persistence comes back empty: each node finds its lease gone and tells the
// directory its rooms again, so a room made before is still found, by its code, from another node.
TEST(ClusterTest, RoomsAreToldToTheDirectoryAgainWhenRedisComesBackEmpty) {
    Cluster cluster(2);
    Player a("a", cluster.node(0).addresses());
    Player b("b", cluster.node(1).addresses());
    ASSERT_TRUE(a.phone.SignIn("restart-a"));
    ASSERT_TRUE(b.phone.SignIn("restart-b"));
    std::vector<NetPhone*> both{&a.phone, &b.phone};
    services::RoomOptions hidden = PublicTable();
    hidden.IsVisible = false;
    ASSERT_TRUE(a.phone.rooms().CreateRoom("KEPT77", hidden));
    ASSERT_TRUE(RunUntil(
        both, [&] { return a.phone.rooms().InRoom(); }, 10));
    // Asks for the room until an answer comes; whether it was found.
    auto found = [&] {
        b.finds.found.clear();
        b.finds.missing.clear();
        if (!b.phone.rooms().FindRoom("KEPT77")) return false;
        RunUntil(
            both, [&] { return !b.finds.found.empty() || !b.finds.missing.empty(); }, 10);
        return !b.finds.found.empty();
    };
    // Found once the room's node has told the directory, and b's node has read its lease.
    ASSERT_TRUE(RunUntil(both, found, 10));

    cluster.redis().Restart();
    server::cluster::RedisConnection redis(
        server::cluster::RedisAddress::Parse(cluster.redis().Url()));
    auto roomKeys = [&] {
        try {
            return redis.Command({"KEYS", "tumbora:room:*"}).elements.size();
        } catch (const server::cluster::RedisError&) {
            return std::size_t{0};  // not back yet
        }
    };
    ASSERT_TRUE(RunUntil(
        both, [&] { return roomKeys() == 1; }, 20));
    // Found once the asked node has read the leases again too.
    EXPECT_TRUE(RunUntil(both, found, 10));
    EXPECT_TRUE(a.phone.rooms().InRoom()) << "the game there went on";
}

TEST(ClusterTest, ANodeRefusesAStoreOfItsOwn) {
    TempDir dir;
    ServerProcess node(dir.path(), {"--cluster", "redis://127.0.0.1:1"});
    try {
        node.Start(10);
        ADD_FAILURE() << "a cluster node started on a SQLite file of its own";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("--store postgresql://"), std::string::npos)
            << e.what();
    }
}

TEST(ClusterTest, SeatsClaimedFromEveryNodeAtOnceNeverOutnumberTheRoomsSeats) {
    Cluster cluster(3);
    Player host("host", cluster.node(0).addresses());
    ASSERT_TRUE(host.phone.SignIn("seats-host"));
    services::RoomOptions two = PublicTable();
    two.MaxPlayers = 2;
    ASSERT_TRUE(host.phone.rooms().CreateRoom("TWO", two));
    ASSERT_TRUE(RunUntil(
        {&host.phone}, [&] { return host.phone.rooms().InRoom(); }, 10));
    std::vector<std::unique_ptr<Player>> rivals;
    std::vector<NetPhone*> all{&host.phone};
    for (int i = 0; i < 6; ++i) {
        rivals.push_back(
            std::make_unique<Player>("r" + std::to_string(i), cluster.node(i % 3).addresses()));
        ASSERT_TRUE(rivals.back()->phone.SignIn("seats-" + std::to_string(i)));
        all.push_back(&rivals.back()->phone);
    }
    for (auto& r : rivals)
        ASSERT_TRUE(r->phone.rooms().JoinRoom("TWO"));
    auto answered = [&] {
        int n = 0;
        for (auto& r : rivals)
            n += r->phone.rooms().InRoom() || !r->finds.joinFailed.empty();
        return n;
    };
    ASSERT_TRUE(RunUntil(
        all, [&] { return answered() == 6; }, 15));
    int seated = 0;
    for (auto& r : rivals) {
        if (r->phone.rooms().InRoom()) {
            ++seated;
        } else {
            EXPECT_EQ(r->finds.joinFailed[0], 5);  // full
        }
    }
    EXPECT_EQ(seated, 1);
    // The host hears of the one who came once the room's node tells it.
    EXPECT_TRUE(RunUntil(
        all, [&] { return host.phone.rooms().CurrentRoom()->PlayerCount() == 2; }, 10));
    RunUntil(
        all, [] { return false; }, 0.5);
    EXPECT_EQ(host.phone.rooms().CurrentRoom()->PlayerCount(), 2) << "no one else came";
}

// The node a device signs in through may die; the device finds another by itself.
TEST(ClusterTest, AKilledNodesPlayersAreToldAndPlayOnThroughAnotherNodeWithNoWriteLost) {
    Cluster cluster(3);
    // The devices start as the program does, from a node's /health.
    Player a("a", client::ServerAddressesFor(cluster.node(0).addresses().http));
    ASSERT_TRUE(a.phone.SignIn("kill-a"));
    const services::Hashtable match{{"k", std::string("ludo-4-100")}};
    ASSERT_TRUE(a.phone.rooms().CreateRoom("", PublicTable()));
    ASSERT_TRUE(RunUntil(
        {&a.phone}, [&] { return a.phone.rooms().InRoom(); }, 10));
    const std::string table = a.phone.rooms().CurrentRoom()->Name;
    int dead = -1;
    ASSERT_TRUE(RunUntil(
        {&a.phone}, [&] { return (dead = NodeWithTheRoom(cluster, 0)) >= 0; }, 5));
    // b reaches everything through the node that will die: its lobby, its HTTP, its table.
    const auto doomedAt = client::ServerAddressesFor(cluster.node(dead).addresses().http);
    ASSERT_EQ(doomedAt.node, testing::ClusterNodes::NodeId(dead));
    ASSERT_EQ(doomedAt.nodes.size(), 2u) << "the node names the other two";
    Player b("b", doomedAt);
    ASSERT_TRUE(b.phone.SignIn("kill-b"));
    // c's node lives on: c is told too, but stays where it is.
    const int kept = (dead + 1) % 3;
    Player c("c", client::ServerAddressesFor(cluster.node(kept).addresses().http));
    ASSERT_TRUE(c.phone.SignIn("kill-c"));
    std::vector<NetPhone*> both{&a.phone, &b.phone}, all{&a.phone, &b.phone, &c.phone};
    for (auto* p : {&b.phone, &c.phone}) {
        ASSERT_TRUE(p->rooms().JoinRandomRoom(match, 4));
        ASSERT_TRUE(RunUntil(
            all, [&] { return p->rooms().InRoom(); }, 10));
        ASSERT_EQ(p->rooms().CurrentRoom()->Name, table);
    }

    // A write the doomed node acknowledged, read back through another node afterwards.
    const std::string auth = "?auth=" + transport::PercentEncode(b.phone.credentials.ticket);
    const auto wrote = Call(*b.phone.net->backend(), "POST", "/Client/UpdateUserData" + auth,
                            nlohmann::json{{"Data", {{"Board", "mid-game"}}}}.dump());
    ASSERT_EQ(wrote.status, 200) << wrote.body;

    const int checkedBefore = c.phone.net->healthChecks();
    cluster.node(dead).Signal(SIGKILL);
    ASSERT_NE(cluster.node(dead).Wait(), -1);
    // All are told, as when any server goes away.
    ASSERT_TRUE(RunUntil(
        all,
        [&] {
            return Count(a.phone.journal, "Disconnected:ClientTimeout") == 1 &&
                   Count(b.phone.journal, "Disconnected:ClientTimeout") == 1 &&
                   Count(c.phone.journal, "Disconnected:ClientTimeout") == 1;
        },
        10));
    // b's node gives no /health answer: b asks the next node it listed and moves every link
    // there. a moves too when its node was the one (the table's creator's node takes the table
    // when all are alike).
    ASSERT_TRUE(RunUntil(
        all, [&] { return b.phone.net->moves() == 1; }, 15));
    const std::string deadHttp = cluster.node(dead).addresses().http;
    const auto& movedTo = b.phone.net->server();
    // One of those its node listed (the order of asking is the lookup's own test).
    EXPECT_NE(std::find(doomedAt.nodes.begin(), doomedAt.nodes.end(),
                        protocol::HealthNode{movedTo.node, movedTo.http}),
              doomedAt.nodes.end())
        << movedTo.node << " at " << movedTo.http;
    int live = -1;
    for (int i = 0; i < 3; ++i)
        if (cluster.node(i).addresses().http == movedTo.http) live = i;
    ASSERT_GE(live, 0);
    ASSERT_NE(live, dead);
    const auto& liveRooms = cluster.node(live).addresses().rooms;
    EXPECT_NE(
        std::find(liveRooms.begin(), liveRooms.end(), b.phone.rooms().ServerSettings().Server),
        liveRooms.end());
    EXPECT_EQ(movedTo.linkKey, doomedAt.linkKey) << "the nodes of a cluster share one key";
    // The node it left is not among those it would go to next, whatever the new node's leases
    // still show.
    for (const auto& n : movedTo.nodes)
        EXPECT_NE(n.http, deadHttp);
    ASSERT_TRUE(RunUntil(
        all, [&] { return a.phone.net->server().http != deadHttp; }, 15));
    EXPECT_EQ(a.phone.net->moves(), dead == 0 ? 1 : 0);
    // c's node answers its /health: the links stay.
    ASSERT_TRUE(RunUntil(
        all, [&] { return c.phone.net->healthChecks() > checkedBefore; }, 10));
    EXPECT_EQ(c.phone.net->moves(), 0);
    EXPECT_EQ(c.phone.net->server().http, cluster.node(kept).addresses().http);

    // The sessions are not carried over: both sign in again, as the game does after any drop,
    // with requests that now reach a live node.
    ASSERT_TRUE(a.phone.SignIn("kill-a"));
    ASSERT_TRUE(b.phone.SignIn("kill-b"));
    EXPECT_EQ(Count(a.phone.journal, "ConnectedToMaster"), 2);
    EXPECT_EQ(Count(b.phone.journal, "ConnectedToMaster"), 2);
    // The directory forgets the dead node and its table within seconds.
    ASSERT_TRUE(RunUntil(
        both, [&] { return cluster.LiveNodes(live) == 2; }, 10));
    ASSERT_TRUE(a.phone.rooms().FindRoom(table));
    ASSERT_TRUE(RunUntil(
        both, [&] { return !a.finds.missing.empty(); }, 10));
    EXPECT_TRUE(a.finds.found.empty());
    // A new table for the two.
    ASSERT_TRUE(a.phone.rooms().CreateRoom("", PublicTable()));
    ASSERT_TRUE(RunUntil(
        both, [&] { return a.phone.rooms().InRoom(); }, 10));
    ASSERT_TRUE(b.phone.rooms().JoinRandomRoom(match, 4));
    ASSERT_TRUE(RunUntil(
        both, [&] { return b.phone.rooms().InRoom(); }, 10));
    EXPECT_EQ(b.phone.rooms().CurrentRoom()->Name, a.phone.rooms().CurrentRoom()->Name);
    EXPECT_NE(a.phone.rooms().CurrentRoom()->Name, table);

    // The record written through the dead node, read through b's new one.
    const std::string again = "?auth=" + transport::PercentEncode(b.phone.credentials.ticket);
    const auto read = Call(*b.phone.net->backend(), "POST", "/Client/GetUserData" + again,
                           nlohmann::json{{"PlayerId", b.phone.credentials.playerId}}.dump());
    ASSERT_EQ(read.status, 200) << read.body;
    EXPECT_EQ(nlohmann::json::parse(read.body).at("data").at("Data").at("Board").at("Value"),
              "mid-game");
}

// A thief's copy of a ticket taken on one node stops working on every node once the owner
// resets the password through another.
TEST(ClusterTest, APasswordResetOnOneNodeRevokesTheAccountsTicketsOnTheOthers) {
    Cluster cluster(2);
    transport::HttpRequestChannel first(cluster.node(0).addresses().http);
    transport::HttpRequestChannel second(cluster.node(1).addresses().http);
    using nlohmann::json;
    ASSERT_EQ(
        Call(
            first, "POST", "/Client/RegisterUser",
            json{{"Email", "dana@example.org"}, {"Password", "old secret"}, {"DisplayName", "Dana"}}
                .dump())
            .status,
        200);
    const auto login = Call(first, "POST", "/Client/LoginWithEmailAddress",
                            json{{"Email", "dana@example.org"}, {"Password", "old secret"}}.dump());
    ASSERT_EQ(login.status, 200) << login.body;
    const auto ticket = json::parse(login.body).at("data").at("SessionTicket").get<std::string>();
    const std::string auth = "?auth=" + transport::PercentEncode(ticket);
    auto readWith = [&](transport::HttpRequestChannel& at) {
        return Call(at, "POST", "/Client/GetUserData" + auth, "{}").status;
    };
    ASSERT_EQ(readWith(first), 200);
    ASSERT_EQ(readWith(second), 200) << "a ticket holds on every node";

    ASSERT_EQ(Call(second, "POST", "/Client/SendAccountRecoveryEmail",
                   json{{"Email", "dana@example.org"}}.dump())
                  .status,
              200);
    std::string mail;
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto outbox = cluster.dataDir(1) / "outbox";
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(outbox, ec)) {
                std::ifstream in(e.path());
                mail.assign(std::istreambuf_iterator<char>(in), {});
            }
            return mail.find("Recovery code: ") != std::string::npos;
        },
        10));
    const std::string code = mail.substr(mail.find("Recovery code: ") + 15, 12);
    ASSERT_EQ(
        Call(second, "POST", "/Client/ResetPassword",
             json{{"Email", "dana@example.org"}, {"RecoveryCode", code}, {"Password", "new secret"}}
                 .dump())
            .status,
        200);
    EXPECT_NE(readWith(second), 200);
    EXPECT_TRUE(WaitFor([&] { return readWith(first) != 200; }, 10))
        << "the node that issued the ticket still takes it";
}

TEST(ClusterTest, ADrainingNodeTakesNoNewRoomsWhileItsGameGoesOnThenStops) {
    Cluster cluster(2);
    Player a("a", cluster.node(0).addresses());
    Player b("b", cluster.node(1).addresses());
    ASSERT_TRUE(a.phone.SignIn("drain-a"));
    ASSERT_TRUE(b.phone.SignIn("drain-b"));
    std::vector<NetPhone*> all{&a.phone, &b.phone};
    const services::Hashtable match{{"k", std::string("ludo-4-100")}};
    ASSERT_TRUE(a.phone.rooms().CreateRoom("", PublicTable()));
    ASSERT_TRUE(RunUntil(
        all, [&] { return a.phone.rooms().InRoom(); }, 10));
    ASSERT_TRUE(b.phone.rooms().JoinRandomRoom(match, 4));
    ASSERT_TRUE(RunUntil(
        all, [&] { return b.phone.rooms().InRoom(); }, 10));
    int draining = -1;
    ASSERT_TRUE(RunUntil(
        all, [&] { return (draining = NodeWithTheRoom(cluster, 0)) >= 0; }, 5));
    const int other = 1 - draining;

    cluster.node(draining).Signal(SIGTERM);
    ASSERT_TRUE(RunUntil(
        all,
        [&] {
            const auto view = cluster.View(other);
            for (const auto& n : view["nodes"])
                if (n["draining"].get<bool>()) return true;
            return false;
        },
        5));
    // Three new tables, from devices on either node: all go to the node that does not drain
    // (least-loaded placement alone would have put one on the draining node).
    std::vector<std::unique_ptr<Player>> newcomers;
    for (int i = 0; i < 3; ++i) {
        newcomers.push_back(
            std::make_unique<Player>("n" + std::to_string(i), cluster.node(i % 2).addresses()));
        ASSERT_TRUE(newcomers.back()->phone.SignIn("drain-new-" + std::to_string(i)));
        all.push_back(&newcomers.back()->phone);
        ASSERT_TRUE(newcomers.back()->phone.rooms().CreateRoom("", PublicTable()));
        ASSERT_TRUE(RunUntil(
            all, [&] { return newcomers.back()->phone.rooms().InRoom(); }, 10));
    }
    ASSERT_TRUE(RunUntil(
        all,
        [&] {
            const auto rooms = cluster.RoomsPerNode(other);
            return rooms.size() == 2 && rooms[static_cast<std::size_t>(other)] == 3;
        },
        5));
    EXPECT_EQ(cluster.RoomsPerNode(other)[static_cast<std::size_t>(draining)], 1);
    // Random joins are not sent to the draining node's table either.
    Player late("late", cluster.node(other).addresses());
    ASSERT_TRUE(late.phone.SignIn("drain-late"));
    all.push_back(&late.phone);
    ASSERT_TRUE(late.phone.rooms().JoinRandomRoom(match, 4));
    ASSERT_TRUE(RunUntil(
        all, [&] { return late.phone.rooms().InRoom(); }, 10));
    EXPECT_NE(late.phone.rooms().CurrentRoom()->Name, a.phone.rooms().CurrentRoom()->Name);

    // The game on the draining node goes on.
    ASSERT_TRUE(b.phone.rooms().RaiseEvent(172, std::string("still here"), {}, {}));
    ASSERT_TRUE(RunUntil(
        all, [&] { return !a.phone.events.empty(); }, 10));
    EXPECT_EQ(cluster.node(draining).Wait(0.2), -1);
    // It ends; the node, its last game over, stops by itself.
    ASSERT_TRUE(a.phone.rooms().LeaveRoom(false));
    ASSERT_TRUE(b.phone.rooms().LeaveRoom(false));
    int status = -1;
    ASSERT_TRUE(RunUntil(
        all, [&] { return (status = cluster.node(draining).Wait(0)) != -1; }, 15));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A lobby device's room list as its updates make it, and every room it was told of, in order
// (-1: removed).
struct LobbyView final : services::RoomCallbacks {
    void OnRoomListUpdate(const std::vector<services::RoomInfo>& rooms) override {
        for (const auto& r : rooms) {
            seen.emplace_back(r.Name, r.RemovedFromList ? -1 : r.PlayerCount);
            if (r.RemovedFromList)
                listed.erase(r.Name);
            else
                listed[r.Name] = r.PlayerCount;
        }
    }
    int Players(const std::string& name) const {
        const auto it = listed.find(name);
        return it == listed.end() ? 0 : it->second;
    }
    int Removals(const std::string& name) const {
        return static_cast<int>(std::count(seen.begin(), seen.end(), std::pair{name, -1}));
    }
    std::map<std::string, int> listed;
    std::vector<std::pair<std::string, int>> seen;
};

// A device in the lobby of one node, watching its room list.
struct Watcher {
    Watcher(const std::string& name, const protocol::ServerAddresses& at) : player(name, at) {
        player.phone.rooms().AddCallbackTarget(&view);
    }
    ~Watcher() { player.phone.rooms().RemoveCallbackTarget(&view); }
    Player player;
    LobbyView view;
};

// A counter of a /metrics text; -1 when missing.
double MetricValue(const std::string& text, const std::string& name) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(name + " ", 0) == 0) return std::stod(line.substr(name.size() + 1));
    return -1;
}

// One watcher in the lobby of each of the cluster's first `nodes` nodes, and a host on node
// `hostNode` that made a public table (`table`; empty when it could not).
struct WatchedTable {
    WatchedTable(Cluster& cluster, int nodes, int hostNode, const std::string& prefix)
        : host("host", cluster.node(hostNode).addresses()) {
        for (int i = 0; i < nodes; ++i) {
            watchers.push_back(
                std::make_unique<Watcher>("w" + std::to_string(i), cluster.node(i).addresses()));
            EXPECT_TRUE(watchers.back()->player.phone.SignIn(prefix + "-w" + std::to_string(i)));
            all.push_back(&watchers.back()->player.phone);
        }
        EXPECT_TRUE(host.phone.SignIn(prefix + "-host"));
        all.push_back(&host.phone);
        EXPECT_TRUE(host.phone.rooms().CreateRoom("", PublicTable()));
        EXPECT_TRUE(RunUntil(
            all, [&] { return host.phone.rooms().InRoom(); }, 10));
        if (host.phone.rooms().InRoom()) table = host.phone.rooms().CurrentRoom()->Name;
    }
    std::vector<std::unique_ptr<Watcher>> watchers;
    Player host;
    std::vector<NetPhone*> all;
    std::string table;
};

TEST(ClusterTest, LobbiesOnEveryNodeSeeATableAppearFillCloseAndGoWhereverItLives) {
    Cluster cluster(3);
    WatchedTable watched(cluster, 3, 1, "lobby");
    ASSERT_FALSE(watched.table.empty());
    auto& [watchers, host, all, table] = watched;
    Player guest("guest", cluster.node(2).addresses());
    ASSERT_TRUE(guest.phone.SignIn("lobby-guest"));
    all.push_back(&guest.phone);
    auto everyLobby = [&](const std::function<bool(const LobbyView&)>& holds) {
        return std::all_of(watchers.begin(), watchers.end(),
                           [&](const auto& w) { return holds(w->view); });
    };
    // Each step: what is done, then what every node's lobby comes to show (players; 0: not
    // listed) and how many times it was told the table went.
    struct Step {
        const char* what;
        std::function<bool()> act;
        int players;
        int removals;
    };
    const std::vector<Step> steps{
        {"made", [] { return true; }, 1, 0},
        {"joined", [&] { return guest.phone.rooms().JoinRoom(table); }, 2, 0},
        {"closed", [&] { return host.phone.rooms().SetRoomIsOpen(false); }, 0, 1},
        {"opened", [&] { return host.phone.rooms().SetRoomIsOpen(true); }, 2, 1},
        {"left",
         [&] {
             return host.phone.rooms().LeaveRoom(false) && guest.phone.rooms().LeaveRoom(false);
         },
         0, 2},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(step.act()) << step.what;
        EXPECT_TRUE(RunUntil(
            all,
            [&] {
                return everyLobby([&](const LobbyView& v) {
                    return v.Players(table) == step.players && v.Removals(table) == step.removals;
                });
            },
            10))
            << step.what;
    }
    // Once a later table is seen everywhere, no lobby was told the first went more than twice.
    Player next("next", cluster.node(0).addresses());
    ASSERT_TRUE(next.phone.SignIn("lobby-next"));
    all.push_back(&next.phone);
    ASSERT_TRUE(next.phone.rooms().CreateRoom("", PublicTable()));
    ASSERT_TRUE(RunUntil(
        all, [&] { return next.phone.rooms().InRoom(); }, 10));
    const std::string later = next.phone.rooms().CurrentRoom()->Name;
    EXPECT_TRUE(RunUntil(
        all, [&] { return everyLobby([&](const LobbyView& v) { return v.Players(later) == 1; }); },
        10));
    for (auto& w : watchers) {
        EXPECT_EQ(w->view.Removals(table), 2);
        EXPECT_EQ(w->view.listed.size(), 1u);
    }

    // Two nodes at least heard of the tables from another node.
    int heard = 0;
    for (int i = 0; i < 3; ++i) {
        transport::HttpRequestChannel http(cluster.node(i).addresses().http);
        const auto metrics = Call(http, "GET", "/metrics");
        ASSERT_EQ(metrics.status, 200);
        heard += MetricValue(metrics.body, "tumbora_cluster_lobby_updates_heard_total") > 0;
    }
    EXPECT_GE(heard, 2);
}

TEST(ClusterTest, TheLobbiesOfTheLiveNodesSeeAKilledNodesTableGoWithinSeconds) {
    Cluster cluster(3);
    WatchedTable watched(cluster, 3, 1, "gone");
    ASSERT_FALSE(watched.table.empty());
    auto& [watchers, host, all, table] = watched;
    int dead = -1;
    ASSERT_TRUE(RunUntil(
        all,
        [&] {
            dead = NodeWithTheRoom(cluster, 0);
            return dead >= 0 && std::all_of(watchers.begin(), watchers.end(), [&](const auto& w) {
                       return w->view.Players(table) == 1;
                   });
        },
        10));

    cluster.node(dead).Signal(SIGKILL);
    ASSERT_NE(cluster.node(dead).Wait(), -1);
    std::vector<Watcher*> live;
    for (int i = 0; i < 3; ++i)
        if (i != dead) live.push_back(watchers[static_cast<std::size_t>(i)].get());
    EXPECT_TRUE(RunUntil(
        all,
        [&] {
            return std::all_of(live.begin(), live.end(),
                               [&](const Watcher* w) { return w->view.Removals(table) == 1; });
        },
        10));
    for (const auto* w : live)
        EXPECT_TRUE(w->view.listed.empty());
}

// A node killed and started again at once under its id (as a supervisor does), maybe before its
// lease lapsed: the tables of its first run leave the other node's lobby, and its new ones show.
TEST(ClusterTest, ANodeStartedAgainUnderItsIdTakesItsEarlierTablesOffTheOtherLobbies) {
    Cluster cluster(2);
    WatchedTable watched(cluster, 2, 0, "again");
    ASSERT_FALSE(watched.table.empty());
    auto& [watchers, host, all, table] = watched;
    int restarted = -1;
    ASSERT_TRUE(RunUntil(
        all,
        [&] {
            restarted = NodeWithTheRoom(cluster, 0);
            return restarted >= 0 &&
                   watchers[1 - static_cast<std::size_t>(restarted)]->view.Players(table) == 1;
        },
        10));
    Watcher& other = *watchers[1 - static_cast<std::size_t>(restarted)];

    cluster.node(restarted).Signal(SIGKILL);
    ASSERT_NE(cluster.node(restarted).Wait(), -1);
    cluster.node(restarted).Start();
    EXPECT_TRUE(RunUntil(
        all, [&] { return other.view.Removals(table) == 1; }, 10));
    // The node serves again: a table made on it shows in the other node's lobby.
    Player next("next", cluster.node(restarted).addresses());
    ASSERT_TRUE(next.phone.SignIn("again-next"));
    all.push_back(&next.phone);
    ASSERT_TRUE(next.phone.rooms().CreateRoom("", PublicTable()));
    ASSERT_TRUE(RunUntil(
        all, [&] { return next.phone.rooms().InRoom(); }, 10));
    const std::string later = next.phone.rooms().CurrentRoom()->Name;
    EXPECT_TRUE(RunUntil(
        all, [&] { return other.view.Players(later) == 1; }, 10));
    EXPECT_EQ(other.view.Players(table), 0);
}

}  // namespace
}  // namespace tumbora::network_test
