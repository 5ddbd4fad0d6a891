// Authentication, partitions, time-outs and malformed input.
#include "RoomCoreFixture.hpp"

namespace tumbora::server::testing {
namespace {

class SessionTest : public RoomCoreTest {};

TEST_F(SessionTest, RefusedAuthenticationEndsTheLinkAndNeverConnects) {
    config.applicationIds = {"app"};
    config.regions = {"asia", "eu"};
    Reset();
    struct Case {
        const char* what;
        void (*change)(pb::Authenticate&);
        pb::DisconnectReason reason;
    };
    const Case cases[] = {
        {"forged token", [](pb::Authenticate& a) { a.set_token("ok:someone-else"); },
         pb::REASON_CUSTOM_AUTHENTICATION_FAILED},
        {"no token", [](pb::Authenticate& a) { a.clear_token(); },
         pb::REASON_CUSTOM_AUTHENTICATION_FAILED},
        {"unknown application", [](pb::Authenticate& a) { a.set_application_id("other"); },
         pb::REASON_INVALID_AUTHENTICATION},
        {"empty user id", [](pb::Authenticate& a) { a.clear_user_id(); },
         pb::REASON_INVALID_AUTHENTICATION},
        {"over-long nick name", [](pb::Authenticate& a) { a.set_nick_name(std::string(65, 'n')); },
         pb::REASON_INVALID_AUTHENTICATION},
        {"unknown region", [](pb::Authenticate& a) { a.set_region("mars"); },
         pb::REASON_INVALID_REGION},
    };
    for (const auto& c : cases) {
        const SessionId id = ++lastSession;
        core->Open(id, now);
        pb::RoomClientFrame f;
        *f.mutable_authenticate() = Auth("alice");
        c.change(*f.mutable_authenticate());
        Send(id, f);
        const auto got = Answer(id);
        ASSERT_TRUE(got.has_disconnected()) << c.what;
        EXPECT_EQ(got.disconnected().reason(), c.reason) << c.what;
        EXPECT_TRUE(out.closed.count(id)) << c.what;
        EXPECT_EQ(core->SessionCount(), 0u) << c.what;
    }
    // The same session with a sound request connects.
    Connect("alice");
    EXPECT_EQ(core->SessionCount(), 1u);
}

TEST_F(SessionTest, NothingButAuthenticationIsServedBeforeIt) {
    const SessionId id = ++lastSession;
    core->Open(id, now);
    pb::RoomClientFrame f;
    f.mutable_join_lobby();
    Send(id, f);
    EXPECT_EQ(ErrorOf(Answer(id)), pb::ROOM_OPERATION_NOT_ALLOWED);
    pb::RoomClientFrame again;
    *again.mutable_authenticate() = Auth("bob");
    Send(id, again);
    EXPECT_TRUE(Answer(id).has_connected());
    Send(id, again);  // twice is refused, the session stays
    EXPECT_EQ(ErrorOf(Answer(id)), pb::ROOM_OPERATION_NOT_ALLOWED);
    EXPECT_EQ(core->SessionCount(), 1u);
}

TEST_F(SessionTest, OnlySameApplicationAndGameVersionMeet) {
    const SessionId a = Connect("a", "1.0");
    const SessionId b = Connect("b", "2.0");
    const SessionId c = Connect("c", "1.0");
    ASSERT_TRUE(Create(a, {.name = "1234"}).has_joined_room());
    EXPECT_EQ(ErrorOf(Join(b, "1234")), pb::ROOM_GAME_DOES_NOT_EXIST);
    EXPECT_TRUE(Create(b, {.name = "1234"}).has_joined_room());  // its own room of that name
    EXPECT_TRUE(Join(c, "1234").has_joined_room());
}

TEST_F(SessionTest, MaximumOfSessionsRefusesTheNextOne) {
    config.maxSessions = 2;
    Reset();
    Connect("a");
    Connect("b");
    const SessionId id = ++lastSession;
    core->Open(id, now);
    pb::RoomClientFrame f;
    *f.mutable_authenticate() = Auth("c");
    Send(id, f);
    const auto got = Answer(id);
    ASSERT_TRUE(got.has_disconnected());
    EXPECT_EQ(got.disconnected().reason(), pb::REASON_MAX_CCU_REACHED);
}

TEST_F(SessionTest, SilentSessionTimesOutAndItsMemberBecomesInactive) {
    const SessionId a = Connect("a");
    const SessionId b = Connect("b");
    ASSERT_TRUE(Create(a, {.name = "r"}).has_joined_room());
    ASSERT_TRUE(Join(b, "r").has_joined_room());
    Take(a);
    // b keeps talking, a goes silent.
    AdvanceKeepingAlive(config.sessionTimeoutMs - 1000, {b});
    EXPECT_FALSE(out.closed.count(a));
    AdvanceKeepingAlive(2000, {b});
    EXPECT_TRUE(out.closed.count(a));
    const auto toA = Take(a);
    ASSERT_FALSE(toA.empty());
    EXPECT_EQ(toA.back().disconnected().reason(), pb::REASON_SERVER_TIMEOUT);
    // b was told: a left as inactive, and b is master now.
    bool left = false, master = false;
    for (const auto& [id, f] : out.order) {
        if (id != b) continue;
        if (f.has_player_left()) left = f.player_left().actor() == 1 && f.player_left().inactive();
        if (f.has_master_changed()) master = f.master_changed().master_actor() == 2;
    }
    EXPECT_TRUE(left);
    EXPECT_TRUE(master);
    // b, heard from past the time it was first due, times out a whole time-out after its last word.
    Advance(config.sessionTimeoutMs - 1000);
    EXPECT_FALSE(out.closed.count(b));
    Advance(2000);
    EXPECT_TRUE(out.closed.count(b));
}

TEST_F(SessionTest, LeavingTheServiceKeepsTheSeatForRejoin) {
    // The link lost under the session, or the session saying goodbye.
    for (const bool goodbye : {false, true}) {
        Reset();
        const SessionId a = Connect("a");
        const SessionId b = Connect("b");
        ASSERT_TRUE(Create(a, {.name = "r", .playerTtlMs = 5000}).has_joined_room());
        ASSERT_TRUE(Join(b, "r").has_joined_room());
        Take(a);
        if (goodbye) {
            pb::RoomClientFrame bye;
            bye.mutable_disconnect();
            Send(b, bye);
            EXPECT_TRUE(out.closed.count(b));
        } else {
            core->Closed(b, now);
        }
        EXPECT_EQ(core->SessionCount(), 1u) << goodbye;
        const auto seen = Take(a);
        ASSERT_EQ(seen.size(), 1u) << goodbye;
        EXPECT_TRUE(seen[0].player_left().inactive()) << goodbye;
        const auto back = Join(Connect("b"), "r", true);
        ASSERT_TRUE(back.has_joined_room()) << goodbye;
        EXPECT_EQ(back.joined_room().actor(), 2) << goodbye;
    }
}

TEST_F(SessionTest, LinkThatNeverAuthenticatesIsDroppedInTime) {
    const SessionId id = ++lastSession;
    core->Open(id, now);
    AdvanceKeepingAlive(config.sessionTimeoutMs + 1000, {id});  // pings do not buy time
    EXPECT_TRUE(out.closed.count(id));
    EXPECT_EQ(core->SessionCount(), 0u);
}

TEST_F(SessionTest, RequestsOtherThanEventsAreLimitedPerSession) {
    config.requestsPerSecond = 5;
    config.requestBurst = 10;
    Reset();
    const SessionId a = Connect("a");
    const SessionId b = Connect("b");
    int refused = 0;
    for (int i = 0; i < 30; ++i) {
        pb::RoomClientFrame f;
        if (i % 2)
            f.mutable_leave_lobby();
        else
            f.mutable_join_lobby();
        Send(a, f);
        for (const auto& got : Take(a))
            refused += ErrorOf(got) == pb::ROOM_TOO_MANY_REQUESTS;
    }
    EXPECT_EQ(refused, 20);
    EXPECT_TRUE(Create(b, {.name = "r"}).has_joined_room());  // b has its own allowance
    now += 1000;
    EXPECT_TRUE(Create(a, {.name = "s"}).has_joined_room());
}

}  // namespace
}  // namespace tumbora::server::testing
