// The lobby of one node of a cluster: the other nodes' rooms, as they tell of them and as the
// directory lists them, folded into the lobby's updates beside this node's own rooms.
#include <deque>
#include <functional>

#include "RoomCoreFixture.hpp"

namespace tumbora::server::testing {
namespace {

// The shared directory as the core sees it: answers come later, when the test hands them out,
// and a list is read when asked (as Redis would), whatever changes before the answer arrives.
class LaterDirectory final : public RoomDirectory {
  public:
    void PlaceRoom(const std::string&, const std::string& name, const std::string&,
                   Done done) override {
        Later([done, name] { done({Answer::Here, name, {}, {}}); });
    }
    void ClaimSeat(const std::string&, const std::string& name, const std::string&,
                   Done done) override {
        Later([done, name] { done({Answer::Here, name, {}, {}}); });
    }
    void ClaimRandom(const std::string&, const std::string&, const roompb::JoinRandomRoom&,
                     Done done) override {
        Later([done] { done({Answer::None, {}, {}, {}}); });
    }
    void FindRoom(const std::string&, const std::string&,
                  std::function<void(std::optional<roompb::RoomInfo>)> done) override {
        Later([done] { done(std::nullopt); });
    }
    void ListRooms(const std::string&, std::size_t,
                   std::function<void(std::vector<ListedRoom>)> done) override {
        Later([done, read = listed] { done(read); });
    }
    bool TicketHolds(const std::string&, const std::string&, const std::string&) const override {
        return false;
    }
    void RoomChanged(const std::string&, const HostedRoom&, const roompb::RoomInfo&,
                     bool) override {}
    void RoomRemoved(const std::string&, const std::string&) override {}
    bool Draining() const override { return false; }

    void AnswerAll() {
        while (!answers.empty()) {
            auto next = std::move(answers.front());
            answers.pop_front();
            next();
        }
    }

    std::vector<ListedRoom> listed;  // what ListRooms reads
    std::deque<std::function<void()>> answers;

  private:
    void Later(std::function<void()> answer) { answers.push_back(std::move(answer)); }
};

pb::RoomInfo Info(const std::string& name, int players, int maxPlayers = 4) {
    pb::RoomInfo info;
    info.set_name(name);
    info.set_is_open(true);
    info.set_is_visible(true);
    info.set_player_count(players);
    info.set_max_players(maxPlayers);
    return info;
}

class OtherNodesLobbyTest : public RoomCoreTest {
  public:
    // The partition of the fixture's sessions.
    const std::string partition = std::string("app") + '\x1f' + "1" + '\x1f' + "1.0";

    SessionId InLobby(const std::string& user) {
        const SessionId id = Connect(user);
        pb::RoomClientFrame join;
        join.mutable_join_lobby();
        Send(id, join);
        if (directory) directory->AnswerAll();
        Take(id);
        return id;
    }

    // Every room info of the lobby updates (not full lists) the session was sent, in order.
    std::vector<pb::RoomInfo> Updates(SessionId id) {
        std::vector<pb::RoomInfo> infos;
        for (const auto& f : Take(id)) {
            if (!f.has_room_list()) continue;
            EXPECT_FALSE(f.room_list().full());
            for (const auto& r : f.room_list().rooms())
                infos.push_back(r);
        }
        return infos;
    }

    void Heard(const std::string& node, const pb::RoomInfo& info, bool listed) {
        core->OtherNodeRoomChanged(node, partition, info, listed);
    }

    std::unique_ptr<LaterDirectory> directory;
};

TEST_F(OtherNodesLobbyTest, AnotherNodesRoomIsListedUpdatedAndRemovedOnceAsItsNodeTells) {
    const SessionId watcher = InLobby("watcher");
    struct Step {
        const char* what;
        std::vector<std::pair<pb::RoomInfo, bool>> heard;  // in one tick
        std::vector<std::pair<std::string, int>> shown;    // name and players; -1: removed
    };
    const std::vector<Step> steps{
        {"made", {{Info("T1", 1), true}}, {{"T1", 1}}},
        {"a burst is one update, the last",
         {{Info("T1", 2), true}, {Info("T1", 3), true}},
         {{"T1", 3}}},
        {"full: removed", {{Info("T1", 0), false}}, {{"T1", -1}}},
        {"told again: nothing more", {{Info("T1", 0), false}}, {}},
        {"listed again", {{Info("T1", 3), true}}, {{"T1", 3}}},
        {"listed and gone in one tick", {{Info("T2", 1), true}, {Info("T2", 0), false}}, {}},
        {"gone", {{Info("T1", 0), false}}, {{"T1", -1}}},
    };
    for (const auto& step : steps) {
        for (const auto& [info, listed] : step.heard)
            Heard("n2", info, listed);
        Advance(1);
        std::vector<std::pair<std::string, int>> shown;
        for (const auto& info : Updates(watcher))
            shown.emplace_back(info.name(), info.removed() ? -1 : info.player_count());
        EXPECT_EQ(shown, step.shown) << step.what;
    }

    // Another partition's lobby hears nothing of it.
    const SessionId elsewhere = Connect("elsewhere", "2.0");
    pb::RoomClientFrame join;
    join.mutable_join_lobby();
    Send(elsewhere, join);
    Take(elsewhere);
    Heard("n2", Info("T3", 1), true);
    Advance(1);
    EXPECT_TRUE(Updates(elsewhere).empty());
    EXPECT_EQ(Updates(watcher).size(), 1u);
}

TEST_F(OtherNodesLobbyTest, ARoomOfThisNodeWinsOverAnotherNodesOfTheSameName) {
    const SessionId watcher = InLobby("watcher");
    const SessionId host = Connect("host");
    ASSERT_TRUE(
        Create(host, {.name = "SAME", .maxPlayers = 2, .emptyRoomTtlMs = 0}).has_joined_room());
    Advance(1);
    ASSERT_EQ(Updates(watcher).size(), 1u);

    // Another node says it has one too: the lobby keeps showing this node's (2 seats).
    Heard("n2", Info("SAME", 3, 4), true);
    Advance(1);
    for (const auto& info : Updates(watcher)) {
        EXPECT_EQ(info.max_players(), 2);
        EXPECT_FALSE(info.removed());
    }
    // The other node's room of that name going takes nothing from the list.
    Heard("n2", Info("SAME", 0), false);
    Advance(1);
    for (const auto& info : Updates(watcher))
        EXPECT_FALSE(info.removed());
    // Listed there again, then this node's room goes: the other's shows in its place, once.
    Heard("n2", Info("SAME", 3, 4), true);
    Advance(1);
    Take(watcher);
    Leave(host, false);
    Advance(config.scanIntervalMs);
    auto shown = Updates(watcher);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].removed());
    EXPECT_EQ(shown[0].max_players(), 4);

    // A node that is not the room's own cannot take it off the list.
    Heard("n3", Info("SAME", 0), false);
    Advance(1);
    EXPECT_TRUE(Updates(watcher).empty());
}

TEST_F(OtherNodesLobbyTest, TheRoomsOfANodeThatLostItsLeaseAreRemovedOnce) {
    const SessionId watcher = InLobby("watcher");
    Heard("n2", Info("A", 1), true);
    Heard("n2", Info("B", 1), true);
    Heard("n3", Info("C", 1), true);
    Heard("n2", Info("HIDDEN", 0), false);  // never listed
    Advance(1);
    ASSERT_EQ(Updates(watcher).size(), 3u);

    core->OtherNodesGone({"n2"});
    core->OtherNodesGone({"n2"});
    Advance(1);
    std::set<std::string> removed;
    for (const auto& info : Updates(watcher)) {
        EXPECT_TRUE(info.removed()) << info.name();
        EXPECT_TRUE(removed.insert(info.name()).second) << info.name() << " twice";
    }
    EXPECT_EQ(removed, (std::set<std::string>{"A", "B"}));
    // The live node's room stays; what the dead node said late changes nothing.
    Heard("n2", Info("A", 0), false);
    core->OtherNodesGone({"n4"});
    Advance(1);
    EXPECT_TRUE(Updates(watcher).empty());
    Heard("n3", Info("C", 0), false);
    Advance(1);
    const auto last = Updates(watcher);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].name(), "C");
    EXPECT_TRUE(last[0].removed());
}

TEST_F(OtherNodesLobbyTest, TheDirectorysFullListIsFoldedWithWhatTheNodesTell) {
    directory = std::make_unique<LaterDirectory>();
    core->SetDirectory(directory.get());
    const SessionId first = InLobby("first");  // the partition exists from here on
    const SessionId host = Connect("host");
    Send(host, CreateFrame({.name = "OWN"}));
    directory->AnswerAll();
    ASSERT_TRUE(Answer(host).has_joined_room());
    Advance(1);
    Take(first);

    // A newcomer's list is read while "GONE" is still there; the answer arrives after its node
    // said it went. "LATE" is listed only in the directory (made before this node heard).
    directory->listed = {{"n2", Info("OWN", 1)},
                         {"n2", Info("OLD", 1)},
                         {"n2", Info("GONE", 1)},
                         {"n3", Info("LATE", 2)}};
    Heard("n2", Info("OLD", 2), true);
    Heard("n2", Info("GONE", 1), true);
    Advance(1);
    Take(first);
    const SessionId newcomer = Connect("newcomer");
    pb::RoomClientFrame join;
    join.mutable_join_lobby();
    Send(newcomer, join);
    Heard("n2", Info("GONE", 0), false);
    directory->AnswerAll();
    std::map<std::string, int> full;
    for (const auto& f : Take(newcomer)) {
        if (!f.has_room_list() || !f.room_list().full()) continue;
        for (const auto& r : f.room_list().rooms())
            EXPECT_TRUE(full.emplace(r.name(), r.player_count()).second) << r.name();
    }
    // The own room once, the heard count for "OLD", no "GONE".
    EXPECT_EQ(full, (std::map<std::string, int>{{"OWN", 1}, {"OLD", 2}, {"LATE", 2}}));
    Advance(1);
    const auto gone = Updates(newcomer);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].name(), "GONE");
    EXPECT_TRUE(gone[0].removed());

    // A room known from the directory alone goes with its node; heard changes reach it too.
    core->OtherNodesGone({"n3"});
    Advance(1);
    const auto late = Updates(newcomer);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].name(), "LATE");
    EXPECT_TRUE(late[0].removed());

    // What went is forgotten after a while: a later full list shows it again if the directory
    // still does.
    AdvanceKeepingAlive(60000, {first, host, newcomer});
    const SessionId third = Connect("third");
    directory->listed = {{"n2", Info("GONE", 1)}};
    Send(third, join);
    directory->AnswerAll();
    bool sawGone = false;
    for (const auto& f : Take(third))
        if (f.has_room_list())
            for (const auto& r : f.room_list().rooms())
                sawGone = sawGone || r.name() == "GONE";
    EXPECT_TRUE(sawGone);
}

}  // namespace
}  // namespace tumbora::server::testing
