// The room client on one device: its states, what it sends when connecting, how it reports
// failures, and that callbacks only ever come through the device's inbox.
#include "../sim/RoomWorldFixture.hpp"
#include "platform/protocol/RoomCodec.hpp"

namespace tumbora::sim::testing {
namespace {

namespace pb = protocol::room;

// Drives the room client through whole sessions and compares its states and the lines of a phone's
// journal with what is expected. A test waits for one journal line before it makes the next
// request, because a request made in the wrong state returns false. Where the server itself must
// misbehave, or its received bytes must be read, a RawServer listens at an address of its own and
// has to be served on each step of the world.
class RoomServiceClientTest : public RoomWorldTest {
  public:
    // A server that is not the room service: it answers however the test says.
    struct RawServer {
        std::shared_ptr<transport::Listener> listener;
        std::shared_ptr<transport::Link> link;
        std::vector<std::string> received;
    };
    RawServer Raw(const std::string& address) {
        return {world.network().Listen(address), nullptr, {}};
    }
    // Takes one link and keeps it; before a client has connected there is nothing to do. Polling
    // empties the link's queue, and events other than messages are dropped, so a close by the
    // client goes unnoticed here.
    void Serve(RawServer& s) {
        if (!s.link) s.link = s.listener->Accept();
        if (!s.link) return;
        while (auto e = s.link->Poll())
            if (e->kind == transport::LinkEvent::Kind::Message) s.received.push_back(e->bytes);
    }
    bool RunServing(RawServer& s, const std::function<bool()>& done, double seconds) {
        // Serves first and checks afterwards, so the condition sees bytes that arrived in the same
        // step.
        return world.RunUntil(
            [&] {
                Serve(s);
                return done();
            },
            seconds);
    }
};

TEST_F(RoomServiceClientTest, StatesFollowTheSessionFromConnectToDisconnect) {
    Phone& p = AddPhone("p");
    std::vector<int> states;
    // Only the new state is kept, as a number, so that the whole path can be compared as one list.
    p.rooms().AddStateChangedListener(
        [&](ClientState, ClientState to) { states.push_back(static_cast<int>(to)); });
    EXPECT_EQ(p.rooms().State(), ClientState::PeerCreated);
    ASSERT_TRUE(p.rooms().ConnectUsingSettings());
    ASSERT_TRUE(WaitFor(p, "ConnectedToMaster"));
    EXPECT_TRUE(p.rooms().IsConnectedAndReady());
    p.rooms().JoinLobby();
    ASSERT_TRUE(WaitFor(p, "JoinedLobby"));
    CreateAndWait(p, "r", Options(2));
    EXPECT_EQ(p.rooms().LocalPlayer().ActorNumber, 1);
    EXPECT_TRUE(p.rooms().LocalPlayer().IsMasterClient);
    p.rooms().LeaveRoom(false);
    ASSERT_TRUE(WaitFor(p, "LeftRoom"));
    // One more step before disconnecting: the expected journal has a second ConnectedToMaster
    // between LeftRoom and Disconnected, as leaving a room leads back to the master.
    world.Step();
    p.rooms().Disconnect();
    EXPECT_EQ(p.rooms().PeerState(), PeerStateValue::Disconnecting);
    ASSERT_TRUE(WaitFor(p, "Disconnected:DisconnectByClientLogic"));
    EXPECT_FALSE(p.rooms().IsConnected());
    // These are the ClientState values themselves, so renumbering that enum breaks the list. State
    // 15 comes twice, just as ConnectedToMaster does in the journal below: once after connecting
    // and once after leaving the room.
    EXPECT_EQ(states, (std::vector<int>{12, 1, 15, 3, 4, 8, 9, 10, 15, 13, 14}));
    EXPECT_EQ(p.journal->lines,
              (std::vector<std::string>{
                  "ConnectedToMaster", "JoinedLobby", "RoomList", "CreatedRoom", "JoinedRoom",
                  "LeftRoom", "ConnectedToMaster", "Disconnected:DisconnectByClientLogic"}));
}

TEST_F(RoomServiceClientTest, RequestsOutOfPlaceAreRefusedAtOnce) {
    Phone& p = AddPhone("p");
    EXPECT_FALSE(p.rooms().JoinLobby());
    EXPECT_FALSE(p.rooms().CreateRoom("r", {}));
    EXPECT_FALSE(p.rooms().JoinRandomRoom({}, 0));
    EXPECT_FALSE(p.rooms().RaiseEvent(1, {}, {}, {}));
    EXPECT_FALSE(p.rooms().LeaveRoom(true));
    EXPECT_FALSE(p.rooms().Reconnect());  // never connected
    EXPECT_FALSE(p.rooms().ReconnectAndRejoin());
    ASSERT_TRUE(p.rooms().ConnectUsingSettings());
    EXPECT_FALSE(p.rooms().ConnectUsingSettings());
    ASSERT_TRUE(WaitFor(p, "ConnectedToMaster"));
    EXPECT_FALSE(p.rooms().RaiseEvent(1, {}, {}, {}));  // not in a room
    EXPECT_FALSE(p.rooms().SetRoomIsOpen(false));
}

TEST_F(RoomServiceClientTest, ConnectingSendsTheSettingsAsTheyAreWhenTheLinkOpens) {
    auto raw = Raw("raw");
    Phone& p = AddPhone("p");
    p.rooms().ServerSettings().Server = "raw";
    p.rooms().ServerSettings().AppIdRealtime = "app-id";
    ASSERT_TRUE(p.rooms().ConnectUsingSettings());
    // No step of the world has run since the connect call, so a name set here can still reach the
    // first message. It would be missing if the settings were copied when connecting began.
    p.rooms().SetNickName("nick");  // the same frame as the connect, as the game does it
    ASSERT_TRUE(RunServing(
        raw, [&] { return !raw.received.empty(); }, 1));
    const auto frame = protocol::DecodeRoomClientFrame(raw.received[0]);
    ASSERT_TRUE(frame && frame->has_authenticate());
    const auto& a = frame->authenticate();
    EXPECT_EQ(a.application_id(), "app-id");
    EXPECT_EQ(a.application_version(), "1");
    EXPECT_EQ(a.game_version(), "1.0");
    EXPECT_EQ(a.region(), "asia");
    EXPECT_EQ(a.user_id(), "p");
    EXPECT_EQ(a.token(), TestToken("p"));
    EXPECT_EQ(a.nick_name(), "nick");
    EXPECT_EQ(a.auth_parameters().at("username"), "p");
    // The raw server never replies, so the client stays at this state.
    EXPECT_EQ(p.rooms().State(), ClientState::Authenticating);
}

TEST_F(RoomServiceClientTest, ServerFailuresEndInTheirDisconnectCause) {
    struct Case {
        const char* what;
        std::function<void(transport::Link&)> answer;  // what the server does once the link is up
        const char* line;
    };
    const Case cases[] = {
        {"unreadable bytes", [](transport::Link& l) { l.Send(std::string("\xff\xff\xff", 3)); },
         "Disconnected:Exception"},
        {"closes without a word", [](transport::Link& l) { l.Close(); },
         "Disconnected:DisconnectByServerReasonUnknown"},
        {"says why, then closes",
         [](transport::Link& l) {
             // The reason goes out before the close, and it must win: a bare close, as in the row
             // above, is reported as DisconnectByServerReasonUnknown.
             pb::RoomServerFrame f;
             f.mutable_disconnected()->set_reason(pb::REASON_MAX_CCU_REACHED);
             l.Send(protocol::EncodeRoomFrame(f));
             l.Close();
         },
         "Disconnected:MaxCcuReached"},
        {"never answers", [](transport::Link&) {}, "Disconnected:ClientTimeout"},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto raw = Raw("raw" + std::to_string(n));
        // In the first case the listener is raw0; n++ then names the phone p0 and leaves n at 1,
        // so n - 1 points the phone back at raw0. With a phone for each case, no journal holds
        // lines from an earlier one.
        Phone& p = AddPhone("p" + std::to_string(n++));
        p.rooms().ServerSettings().Server = "raw" + std::to_string(n - 1);
        ASSERT_TRUE(p.rooms().ConnectUsingSettings());
        ASSERT_TRUE(RunServing(
            raw, [&] { return !raw.received.empty(); }, 1))
            << c.what;
        // The link can be used here because the wait above ended with bytes received, which takes
        // an accepted link.
        c.answer(*raw.link);
        // The long limit is for the server that never answers, where the client must run into its
        // own time-out.
        EXPECT_TRUE(RunServing(
            raw, [&] { return p.journal->Has(c.line); }, 15))
            << c.what;
        EXPECT_FALSE(p.journal->Has("ConnectedToMaster")) << c.what;
    }
}

TEST_F(RoomServiceClientTest, UnreachableServerFailsOnConnect) {
    Phone& p = AddPhone("p");
    p.rooms().ServerSettings().Server = "nowhere";
    ASSERT_TRUE(p.rooms().ConnectUsingSettings());
    EXPECT_EQ(p.rooms().PeerState(), PeerStateValue::Connecting);
    ASSERT_TRUE(WaitFor(p, "Disconnected:ExceptionOnConnect", 15));
    // A later attempt is allowed once the failure is known.
    p.rooms().ServerSettings().Server = world.options().roomAddress;
    ASSERT_TRUE(p.rooms().ConnectUsingSettings());
    EXPECT_TRUE(WaitFor(p, "ConnectedToMaster"));
}

TEST_F(RoomServiceClientTest, CallbacksWaitForTheDevicesNextFrameAndRunAsThatDevice) {
    Phone& watcher = SignIn("watcher");
    Phone& host = SignIn("host");
    const engine::Application* current = nullptr;
    struct Probe final : RoomCallbacks {
        // Points at the test's local variable, which stays null until the callback runs. Null
        // therefore means not called, and a value tells which application was current at the time.
        const engine::Application** current;
        void OnRoomListUpdate(const std::vector<RoomInfo>&) override {
            *current = engine::Application::CurrentOrNull();
        }
    } probe;
    probe.current = &current;
    watcher.rooms().AddCallbackTarget(&probe);
    watcher.app().SetPaused(true);  // its frames stop; its link is kept (default keep-alive)
    CreateAndWait(host, "r", Options(4));
    world.RunFor(0.5);
    EXPECT_EQ(current, nullptr);
    EXPECT_FALSE(watcher.app().inbox().Empty());
    watcher.app().SetPaused(false);
    world.Step();
    EXPECT_EQ(current, &watcher.app());
    // The probe is a local, while the client lives on in the world, so it has to be taken off
    // before it goes out of scope.
    watcher.rooms().RemoveCallbackTarget(&probe);
}

TEST_F(RoomServiceClientTest, TargetsRemovedDuringACallbackAreNotCalled) {
    Phone& p = AddPhone("p");
    struct Remover final : RoomCallbacks {
        clients::RoomServiceClient* client = nullptr;
        RoomCallbacks* victim = nullptr;
        void OnConnectedToMaster() override { client->RemoveCallbackTarget(victim); }
    } remover;
    struct Counter final : RoomCallbacks {
        int calls = 0;
        void OnConnectedToMaster() override { ++calls; }
    } counter;
    remover.client = &p.rooms();
    remover.victim = &counter;
    // The order matters: the remover has to be told first, so that the counter is taken off while
    // the same notification is still under way.
    p.rooms().AddCallbackTarget(&remover);
    p.rooms().AddCallbackTarget(&counter);
    p.rooms().ConnectUsingSettings();
    ASSERT_TRUE(WaitFor(p, "ConnectedToMaster"));
    EXPECT_EQ(counter.calls, 0);
    p.rooms().RemoveCallbackTarget(&remover);
}

TEST_F(RoomServiceClientTest, DisconnectInARoomLeavesTheSeatInactive) {
    Phone& a = SignIn("a");
    Phone& b = SignIn("b");
    CreateAndWait(a, "r", Options(4));
    JoinAndWait(b, "r");
    b.rooms().Disconnect();
    ASSERT_TRUE(WaitFor(b, "Disconnected:DisconnectByClientLogic"));
    // When the connection ends inside a room, LeftRoom comes after Disconnected and closes the
    // journal.
    EXPECT_EQ(b.journal->lines.back(), "LeftRoom");
    ASSERT_TRUE(WaitFor(a, "Left:b:2:inactive"));
    // The seat was kept as inactive and not given up, which is why the player returns as actor 2
    // and not under a new number.
    ASSERT_TRUE(b.rooms().ReconnectAndRejoin());
    ASSERT_TRUE(world.RunUntil([&] { return b.rooms().InRoom(); }, 2));
    EXPECT_EQ(b.actor(), 2);
}

TEST_F(RoomServiceClientTest, TalkingToASilentRoomKeepsTheLinkAlive) {
    Phone& talker = SignIn("talker");
    Phone& quiet = SignIn("quiet");
    CreateAndWait(talker, "r", Options(2));
    JoinAndWait(quiet, "r");
    // Fifty rounds of 0.3 s make 15 s of talking, the same span in which the server that never
    // answers must cause a ClientTimeout in the test above. The events go to the others only, so
    // the talker gets none of its own back, and its link must hold all the same.
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(
            talker.rooms().RaiseEvent(175, std::string("hi;talker"), {ReceiverGroup::Others}, {}));
        world.RunFor(0.3);
    }
    EXPECT_TRUE(talker.rooms().InRoom());
    EXPECT_EQ(quiet.events.size(), 50u);
    EXPECT_FALSE(talker.journal->Has("Disconnected:ClientTimeout"));
}

}  // namespace
}  // namespace tumbora::sim::testing
