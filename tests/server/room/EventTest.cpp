// Events relayed between members: receivers, order, the stamped sender and the limits.
#include "RoomCoreFixture.hpp"
#include "platform/protocol/RoomCodec.hpp"
#include "server/room/RoomEndpoint.hpp"

namespace tumbora::server::testing {
namespace {

class EventTest : public RoomCoreTest {
  public:
    // The join order matters: b comes second, so its events carry sender 2. Taking the frames and
    // clearing the order record afterwards leaves the tests with only what they cause themselves.
    EventTest() {
        a = Connect("a");
        b = Connect("b");
        c = Connect("c");
        Create(a, {.name = "r"});
        Join(b, "r");
        Join(c, "r");
        for (SessionId id : {a, b, c})
            Take(id);
        out.order.clear();
    }
    SessionId a = 0, b = 0, c = 0;
};

TEST_F(EventTest, ToAllReachesTheOthersInOrderThenComesBackToTheSender) {
    const std::string text = "hello;b";
    const int number = -7;
    Raise(b, 175, pb::RECEIVERS_ALL, &text);
    Raise(b, 172, pb::RECEIVERS_ALL, nullptr, &number);
    Raise(b, 171, pb::RECEIVERS_ALL);
    std::vector<SessionId> who;
    for (const auto& [id, f] : out.order)
        who.push_back(id);
    // Each event goes to the other members in join order and to its sender last, and is fully
    // delivered before the next one starts.
    EXPECT_EQ(who, (std::vector<SessionId>{a, c, b, a, c, b, a, c, b}));
    for (SessionId id : {a, b, c}) {
        const auto got = Take(id);
        ASSERT_EQ(got.size(), 3u);
        for (const auto& f : got)
            EXPECT_EQ(f.event().sender(), 2);
        EXPECT_EQ(got[0].event().code(), 175u);
        EXPECT_EQ(got[0].event().text_content(), text);
        EXPECT_EQ(got[1].event().int_content(), -7);
        // An event raised without content arrives with none set, rather than with an empty text or
        // a zero.
        EXPECT_EQ(got[2].event().content_case(), pb::EventData::CONTENT_NOT_SET);
    }
}

TEST_F(EventTest, ToOthersLeavesOutTheSenderAndInactiveMembers) {
    Leave(c, true);
    // Drops what the others were sent about the leave, so the counts below hold only the event.
    Take(a);
    Take(b);
    Raise(a, 50, pb::RECEIVERS_OTHERS);
    EXPECT_TRUE(Take(a).empty());
    EXPECT_EQ(Take(b).size(), 1u);
    EXPECT_TRUE(Take(c).empty());
}

TEST_F(EventTest, RefusedEventsGetTheirOwnCodeAndReachNobody) {
    // One byte over the limit and exactly at it: the first is refused, the second passes.
    const std::string big(config.maxEventContentBytes + 1, 'x');
    const std::string fits(config.maxEventContentBytes, 'x');
    Raise(a, 256, pb::RECEIVERS_ALL);
    EXPECT_EQ(ErrorOf(Answer(a)), pb::ROOM_INVALID_PARAMS);
    Raise(a, 175, pb::RECEIVERS_ALL, &big);
    EXPECT_EQ(ErrorOf(Answer(a)), pb::ROOM_CONTENT_TOO_LARGE);
    // Checked after both refusals, so neither the bad code nor the oversized text got through to
    // another member.
    EXPECT_TRUE(Take(b).empty());
    Raise(a, 175, pb::RECEIVERS_ALL, &fits);
    EXPECT_EQ(Take(b).size(), 1u);
    Leave(a, false);
    Raise(a, 175, pb::RECEIVERS_ALL);
    EXPECT_EQ(ErrorOf(Answer(a)), pb::ROOM_NOT_IN_ROOM);
}

TEST_F(EventTest, EventRateIsLimitedPerSessionAndRefills) {
    // Both limits are set before Reset(), and the sessions and the room are then made again under
    // them.
    config.eventsPerSecond = 10;
    config.eventBurst = 20;
    Reset();
    a = Connect("a");
    b = Connect("b");
    Create(a, {.name = "r"});
    Join(b, "r");
    Take(a);
    // Sends 25 events without moving the clock and counts the refusals. An accepted event to the
    // others returns nothing to its sender, so the frames taken from a show only what was refused.
    auto burst = [&] {
        int refused = 0;
        for (int i = 0; i < 25; ++i) {
            Raise(a, 1, pb::RECEIVERS_OTHERS);
            for (const auto& f : Take(a))
                refused += ErrorOf(f) == pb::ROOM_TOO_MANY_EVENTS;
        }
        return refused;
    };
    // The burst allows 20 of the 25, so 5 are refused and the allowance is empty. One second at 10
    // per second then lets 10 through and refuses 15.
    EXPECT_EQ(burst(), 5);
    EXPECT_EQ(Take(b).size(), 20u);
    now += 1000;  // ten more
    EXPECT_EQ(burst(), 15);
    EXPECT_EQ(Take(b).size(), 10u);
    // Another session has its own allowance.
    Raise(b, 1, pb::RECEIVERS_OTHERS);
    // Empty means no refusal came back, although the allowance of a is used up.
    EXPECT_TRUE(Take(b).empty());
}

// Over bytes: whatever a client puts in its frame, receivers see the sender the session is.
TEST(EventSenderTest, SenderComesFromTheSessionNotFromTheFrame) {
    TestVerifier verifier;
    std::map<SessionId, std::vector<std::string>> sent;
    RoomEndpoint endpoint({}, verifier,
                          {[&](std::span<const SessionId> to, std::string_view bytes) {
                               for (SessionId id : to)
                                   sent[id].emplace_back(bytes);
                           },
                           [](SessionId) {}},
                          RoomCoreTest::Quiet());
    // Session 1 creates the room and session 2 joins it, which makes session 2 actor 2.
    for (SessionId id : {1, 2}) {
        endpoint.Open(id, 0);
        pb::RoomClientFrame auth;
        auth.mutable_authenticate()->set_user_id("u" + std::to_string(id));
        auth.mutable_authenticate()->set_token("ok:u" + std::to_string(id));
        endpoint.Receive(id, protocol::EncodeRoomFrame(auth), 0);
        pb::RoomClientFrame room;
        if (id == 1)
            room.mutable_create_room()->set_name("r");
        else
            room.mutable_join_room()->set_name("r");
        endpoint.Receive(id, protocol::EncodeRoomFrame(room), 0);
    }
    // Actor 2's event carries an extra field 5 = 1 inside the request, where a naive relay
    // would let it through as a claimed sender.
    pb::RaiseEvent ev;
    ev.set_code(175);
    ev.set_text_content("x;u1");
    // The generated class can only set declared fields, so the extra one is appended as raw
    // protobuf: 0x28 is the tag of field 5 as a varint (5 * 8 + 0), followed by the value 1.
    std::string body = ev.SerializeAsString() + std::string("\x28\x01", 2);
    // Wraps the body by hand as length-delimited field 10 (10 * 8 + 2 = 0x52). A single length
    // byte is enough only while the body stays below 128 bytes.
    std::string frame = std::string(1, '\x52') + static_cast<char>(body.size()) + body;
    // Forgets the frames from signing in and joining, so the relayed event is the only one
    // counted.
    sent.clear();
    endpoint.Receive(2, frame, 0);
    ASSERT_EQ(sent[1].size(), 1u);
    const auto got = protocol::DecodeRoomServerFrame(sent[1][0]);
    ASSERT_TRUE(got && got->has_event());
    // The receiver sees actor 2, the sending session, and not the 1 claimed in the frame.
    EXPECT_EQ(got->event().sender(), 2);
    EXPECT_EQ(got->event().text_content(), "x;u1");
}

}  // namespace
}  // namespace tumbora::server::testing
