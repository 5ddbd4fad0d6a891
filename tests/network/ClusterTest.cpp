// Three tumbora-server nodes on one Redis and one PostgreSQL, with whole devices on the real
// network whose lobby links start on different nodes.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <numeric>

#include "NetFixture.hpp"
#include "PostgresServer.hpp"
#include "RedisServer.hpp"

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

class Cluster {
  public:
    explicit Cluster(int nodes) : store_(testing::PostgresServer::Shared()) {
        const std::string db = store_.NewDatabase();
        for (int i = 0; i < nodes; ++i) {
            dirs_.push_back(std::make_unique<TempDir>());
            nodes_.push_back(std::make_unique<ServerProcess>(
                dirs_.back()->path(),
                std::vector<std::string>{"--cluster", redis_.Url(), "--store",
                                         store_.ConnectionString(db), "--token-secret-file",
                                         (shared_.path() / "token-secret").string(), "--node-id",
                                         "n" + std::to_string(i + 1), "--drain-seconds", "60"}));
            // The first node makes the secret the others then read.
            nodes_.back()->Start();
        }
        // Every node has read every lease.
        EXPECT_TRUE(WaitFor(
            [&] {
                const auto n = static_cast<std::size_t>(nodes);
                return LiveNodes(0) == n && LiveNodes(nodes - 1) == n;
            },
            10));
    }

    ServerProcess& node(int i) { return *nodes_[static_cast<std::size_t>(i)]; }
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
    testing::RedisServer redis_;
    testing::PostgresServer& store_;
    TempDir shared_;
    std::vector<std::unique_ptr<TempDir>> dirs_;
    std::vector<std::unique_ptr<ServerProcess>> nodes_;
};

struct Player {
    Player(const std::string& name, const protocol::ServerAddresses& at) : phone(name, at) {
        phone.rooms().AddCallbackTarget(&finds);
    }
    ~Player() { phone.rooms().RemoveCallbackTarget(&finds); }
    NetPhone phone;
    Finds finds;
};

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

}  // namespace
}  // namespace tumbora::network_test
