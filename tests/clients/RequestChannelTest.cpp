// Requests over byte links: the frames, request targets, answers matched by number whatever
// their order, the caller named by the listener, answers given on another thread, and what
// happens when a link is lost or abused.
#include <gtest/gtest.h>

#include <thread>

#include "platform/transport/LinkRequestChannel.hpp"
#include "platform/transport/LinkRequestServer.hpp"
#include "platform/transport/MemoryNetwork.hpp"
#include "platform/transport/RequestFrames.hpp"
#include "platform/transport/RequestTarget.hpp"

namespace tumbora::transport {
namespace {

// Checks the request transport from its bytes upward: frames and targets are encoded and decoded
// by themselves, then a channel and a server talk over an in-memory network. Run advances a
// virtual clock and gives both ends a turn, so a request goes from Send to the handler, which
// holds the reply until the test gives it, and then back to the caller's callback. A failure of
// the link itself comes as a response with status 0 and a reason in its error.
TEST(RequestFramesTest, FramesSurviveARoundTripAndAnythingElseIsRefused) {
    // The body's length is given because it holds a zero byte, where a plain C string would end.
    // The 11 bytes take in the literal's own closing zero as well.
    const Request request{"PUT", "/db/Users/A?uid=A&auth=t", std::string("{\"a\":\"\0\xff\"}", 11),
                          "ignored"};
    const std::string bytes = EncodeRequestFrame(7, request);
    const auto decoded = DecodeRequestFrame(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->id, 7u);
    EXPECT_EQ(decoded->request.method, request.method);
    EXPECT_EQ(decoded->request.path, request.path);
    EXPECT_EQ(decoded->request.body, request.body);
    EXPECT_EQ(decoded->request.peer, "");  // never carried

    const std::string answer = EncodeResponseFrame(0xFFFFFFFF, -3, "{}");
    const auto response = DecodeResponseFrame(answer);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->id, 0xFFFFFFFFu);
    EXPECT_EQ(response->status, -3);
    EXPECT_EQ(response->body, "{}");

    // Every cut-short frame, a trailing byte, the other kind, and a length past the end.
    for (std::size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(DecodeRequestFrame(bytes.substr(0, n))) << n;
    for (std::size_t n = 0; n < answer.size(); ++n)
        EXPECT_FALSE(DecodeResponseFrame(answer.substr(0, n))) << n;
    EXPECT_FALSE(DecodeRequestFrame(bytes + "x"));
    EXPECT_FALSE(DecodeRequestFrame(answer));
    EXPECT_FALSE(DecodeResponseFrame(bytes));
    std::string huge = answer;
    // Claims a body far longer than the two bytes that follow, which the decoder must refuse
    // rather than read on. The offset depends on the frame's layout and has to move with it.
    huge[9] = '\x7f';  // the body's length
    EXPECT_FALSE(DecodeResponseFrame(huge));
    // The body alone fills the limit, so the frame around it goes over. Encoding does not object;
    // the refusal comes from decoding.
    EXPECT_FALSE(DecodeRequestFrame(
        EncodeRequestFrame(1, {"POST", "/", std::string(kMaxRequestFrameBytes, 'x'), {}})));
}

TEST(RequestTargetTest, QueriesAreSplitDecodedAndBuiltBack) {
    // One target with four cases: an escape (%2B becomes +), a name without an equals sign, an
    // empty value and a repeated name. The first three are present, so they differ from a missing
    // name, which gives no value at all.
    const auto t = ParseRequestTarget("/Client/GetUserData?auth=a.1.f%2B&x&empty=&auth=second");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->path, "/Client/GetUserData");
    EXPECT_EQ(t->Parameter("auth"), "a.1.f+");  // the first one counts
    EXPECT_EQ(t->Parameter("x"), "");
    EXPECT_EQ(t->Parameter("empty"), "");
    EXPECT_FALSE(t->Parameter("missing"));
    EXPECT_EQ(ParseRequestTarget("/p")->query.size(), 0u);
    // A bare percent sign, one digit instead of two, digits that are not hexadecimal, and a bad
    // escape in a name: each spoils the whole target.
    for (const char* bad : {"/p?a=%", "/p?a=%4", "/p?a=%zz", "/p?%g0=1"})
        EXPECT_FALSE(ParseRequestTarget(bad)) << bad;

    const std::string odd = "Ünï code/&=?%+";
    const std::string built = BuildRequestTarget("/db/x", {{"uid", odd}, {"auth", "t"}});
    EXPECT_EQ(built, "/db/x?uid=" + PercentEncode(odd) + "&auth=t");
    EXPECT_EQ(PercentEncode(odd).find_first_of(" &=?+/"), std::string::npos) << PercentEncode(odd);
    const auto back = ParseRequestTarget(built);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->path, "/db/x");
    EXPECT_EQ(back->Parameter("uid"), odd);
    EXPECT_EQ(PercentDecode(PercentEncode(odd)), odd);
}

// A handler that keeps the replies for the test to give.
class HeldHandler final : public RequestHandler {
  public:
    struct Held {
        Request request;
        std::function<void(Response)> reply;
    };
    // Returns without answering. The request is copied, as the reference need not outlive this
    // call, and the reply is kept so that a test can give it later, in an order of its choice.
    void Handle(const Request& request, std::function<void(Response)> reply) override {
        held.push_back({request, std::move(reply)});
    }
    std::vector<Held> held;
};

class RequestChannelTest : public ::testing::Test {
  public:
    RequestChannelTest() { server.Listen(network.Listen("svc/phone"), "phone"); }

    // Runs both ends until `done` holds or `seconds` pass.
    bool Run(const std::function<bool()>& done, double seconds = 2) {
        // Each step is 0.01 s of virtual time, so the default of 2 s gives about 200 turns. The
        // condition is looked at after both ends have had their turn, never before the first step.
        for (double t = 0; t < seconds; t += 0.01) {
            clock.Advance(0.01);
            server.Poll();
            channel.Service();
            if (done()) return true;
        }
        return false;
    }

    // The order of these members matters, as they are built from top to bottom: the network and
    // the channel take the clock, the server takes the handler, and the channel takes a host of
    // the network.
    engine::VirtualClock clock;
    MemoryNetwork network{clock, 0.02};
    HeldHandler handler;
    LinkRequestServer server{handler};
    LinkRequestChannel channel{network.Host("phone"), "svc/phone", clock};
};

TEST_F(RequestChannelTest, AnswersFindTheirRequestsInAnyOrderAndTheCallerIsNamedByTheListener) {
    std::vector<Response> answers(2);
    std::vector<int> calls(2);
    for (int i = 0; i < 2; ++i) {
        channel.Send({"POST", "/r" + std::to_string(i), "body" + std::to_string(i), "spoofed"},
                     [&, i](Response r) {
                         answers[i] = r;
                         ++calls[i];
                     });
    }
    EXPECT_EQ(calls, (std::vector<int>{0, 0}));  // never inside Send
    ASSERT_TRUE(Run([&] { return handler.held.size() == 2; }));
    for (const auto& h : handler.held)
        EXPECT_EQ(h.request.peer, "phone");
    EXPECT_EQ(handler.held[0].request.body, "body0");

    // The second request is answered first, and the two answers differ in status and body, so a
    // mix-up between them would show.
    handler.held[1].reply({200, "one", {}});
    // An answer given on another thread leaves at the next poll.
    std::thread([&] { handler.held[0].reply({404, "zero", {}}); }).join();
    ASSERT_TRUE(Run([&] { return calls[0] && calls[1]; }));
    EXPECT_EQ(answers[0].status, 404);
    EXPECT_EQ(answers[0].body, "zero");
    EXPECT_EQ(answers[1].status, 200);
    EXPECT_EQ(answers[1].body, "one");
    EXPECT_EQ(calls, (std::vector<int>{1, 1}));
    EXPECT_EQ(channel.Pending(), 0u);
}

TEST_F(RequestChannelTest, ALostLinkFailsItsRequestsAtTheTimeOutAndTheNextRequestOpensANewOne) {
    std::optional<Response> first;
    channel.Send({"POST", "/a", "", {}}, [&](Response r) { first = r; });
    ASSERT_TRUE(Run([&] { return handler.held.size() == 1; }));
    network.CutLinks("phone");  // silently
    handler.held[0].reply({200, "lost", {}});

    // Counted from the cut, the failure must not come within 4.9 s and must be there 0.2 s later.
    // The channel is not told of the cut, so only its time-out can end the wait.
    ASSERT_FALSE(Run([&] { return first.has_value(); }, 4.9));
    ASSERT_TRUE(Run([&] { return first.has_value(); }, 0.2));
    EXPECT_EQ(first->status, 0);
    EXPECT_NE(first->error.find("no answer"), std::string::npos) << first->error;

    std::optional<Response> second;
    // Nothing reconnects by hand: sending is enough to open a new link.
    channel.Send({"POST", "/b", "", {}}, [&](Response r) { second = r; });
    ASSERT_TRUE(Run([&] { return handler.held.size() == 2; }));
    handler.held[1].reply({200, "fine", {}});
    ASSERT_TRUE(Run([&] { return second.has_value(); }));
    EXPECT_EQ(second->body, "fine");
}

TEST_F(RequestChannelTest, AServerClosesALinkThatSendsSomethingElseThanRequests) {
    std::optional<Response> waiting;
    channel.Send({"GET", "/a", "", {}}, [&](Response r) { waiting = r; });
    ASSERT_TRUE(Run([&] { return handler.held.size() == 1; }));

    // A bare link with no channel around it, so it can send bytes that are not a frame. Run does
    // not poll it, so the conditions below do.
    auto rogue = network.Host("phone")->Connect("svc/phone");
    ASSERT_TRUE(Run([&] {
        rogue->Poll();
        return rogue->State() == LinkState::Open;
    }));
    rogue->Send("not a frame");
    ASSERT_TRUE(Run([&] {
        while (auto e = rogue->Poll())
            if (e->kind == LinkEvent::Kind::Closed) return true;
        return false;
    }));
    EXPECT_EQ(handler.held.size(), 1u);

    // The well-behaved link is untouched.
    handler.held[0].reply({200, "ok", {}});
    ASSERT_TRUE(Run([&] { return waiting.has_value(); }));
    EXPECT_EQ(waiting->status, 200);
}

TEST_F(RequestChannelTest, NobodyListeningFailsTheRequestOnceTheLinkCannotOpen) {
    LinkRequestChannel nowhere{network.Host("phone"), "nobody", clock, {1.0}};
    std::optional<Response> answer;
    int calls = 0;
    nowhere.Send({"POST", "/a", "", {}}, [&](Response r) {
        answer = r;
        ++calls;
    });
    // Run services only the fixture's channel, so this one gets its turn inside the condition.
    ASSERT_TRUE(Run([&] {
        nowhere.Service();
        return answer.has_value();
    }));
    EXPECT_EQ(answer->status, 0);
    EXPECT_NE(answer->error.find("could not reach nobody"), std::string::npos) << answer->error;
    // The condition never holds, so this simply lets half a second pass in which a second failure
    // callback would be counted.
    Run([] { return false; }, 0.5);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tumbora::transport
