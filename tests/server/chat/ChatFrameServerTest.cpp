/*
 * Checks the layer that turns bytes from a client into chat calls, and replies and pushes back
 * into bytes. A test plays the host: it hands encoded frames to OnFrame under a session number and
 * reads what the server passed to its two ChatLink callbacks, one for sending and one for closing.
 * Each request gets a result frame carrying its id, and pushes arrive as frames between the
 * results, so the tests check the position of a frame as well as its content.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/protocol/chat.pb.h"
#include "server/auth/SignedTokens.hpp"
#include "server/chat/ChatFrameServer.hpp"

namespace tumbora::server {
namespace {

namespace wire = tumbora::protocol::chat;

// The host's side: frames sent to each session, and sessions closed.
class ChatFrameServerTest : public ::testing::Test {
  protected:
    // The filler chooses the request inside the frame. One that does nothing leaves a frame that
    // parses but asks for nothing, which the malformed case below relies on.
    std::string Frame(std::uint32_t id, const std::function<void(wire::ChatClientFrame&)>& fill) {
        wire::ChatClientFrame f;
        f.set_request_id(id);
        fill(f);
        return f.SerializeAsString();
    }
    std::string ConnectFrame(std::uint32_t id, const std::string& user) {
        return Frame(id, [&](wire::ChatClientFrame& f) {
            auto* c = f.mutable_connect();
            c->set_application_id("chat-app");
            c->set_application_version("1");
            c->set_user_id(user);
            c->set_token(tokens.Issue(user));
        });
    }
    // Decodes everything sent to a session so far, oldest first; a session that was sent nothing
    // gives an empty list. A frame that does not parse is noted with EXPECT, since ASSERT cannot
    // be used in a function that returns a value.
    std::vector<wire::ChatServerFrame> Received(ChatSessionId s) const {
        std::vector<wire::ChatServerFrame> out;
        const auto it = sent.find(s);
        if (it == sent.end()) return out;
        for (const auto& bytes : it->second) {
            wire::ChatServerFrame f;
            EXPECT_TRUE(f.ParseFromString(bytes));
            out.push_back(f);
        }
        return out;
    }

    std::int64_t now = 0;
    RealtimeTokens tokens{"frame test secret, long enough..", 60'000, [this] { return now; }};
    std::map<ChatSessionId, std::vector<std::string>> sent;
    // Closing is only recorded. A test that wants the host's report of the closed link has to call
    // OnClosed itself.
    std::vector<ChatSessionId> closed;
    // Declared after sent and closed because its callbacks write to them.
    ChatFrameServer server{
        ChatSettings{}, tokens,
        ChatLink{[this](ChatSessionId s, std::string b) { sent[s].push_back(std::move(b)); },
                 [this](ChatSessionId s) { closed.push_back(s); }}};
};

TEST_F(ChatFrameServerTest, RequestsAreAnsweredByIdAndMessagesArriveAsFrames) {
    server.OnFrame(1, ConnectFrame(7, "ana"), now);
    server.OnFrame(2, ConnectFrame(8, "bob"), now);
    ASSERT_EQ(Received(1).size(), 1u);
    EXPECT_EQ(Received(1)[0].result().request_id(), 7u);
    EXPECT_EQ(Received(1)[0].result().error(), wire::CHAT_OK);

    server.OnFrame(
        1,
        Frame(9,
              [](wire::ChatClientFrame& f) {
                  f.mutable_send_private()->set_target("bob");
                  f.mutable_send_private()->set_text("INVITE_TO_PLAY_PRIVATE;Ana;500;R1");
              }),
        now);
    const auto bob = Received(2);
    // Bob has the result of his own connect and then the message; no result for ana's request
    // reaches him.
    ASSERT_EQ(bob.size(), 2u);
    EXPECT_EQ(bob[1].private_message().sender(), "ana");
    EXPECT_EQ(bob[1].private_message().text(), "INVITE_TO_PLAY_PRIVATE;Ana;500;R1");
    const auto ana = Received(1);
    // The echo is sent while the request is being handled, so it comes before the result with id
    // 9.
    ASSERT_EQ(ana.size(), 3u) << "connect result, echo, send result";
    EXPECT_TRUE(ana[1].has_private_message());
    EXPECT_EQ(ana[2].result().request_id(), 9u);

    server.OnFrame(1, Frame(10, [](wire::ChatClientFrame& f) { f.mutable_disconnect(); }), now);
    // A disconnect request makes the server ask the host to close the link, and the user is gone
    // without waiting for OnClosed. Bob is the one still counted.
    EXPECT_EQ(closed, std::vector<ChatSessionId>({1}));
    EXPECT_EQ(server.core().ConnectedUsers(), 1u);
}

TEST_F(ChatFrameServerTest, UnreadableFramesGetAnErrorResult) {
    // The first frame cannot be parsed, the second is readable but empty, the third is one byte
    // over the size limit. The last is well formed and fails only because session 5 never
    // connected.
    const std::vector<std::pair<std::string, wire::ChatErrorCode>> cases = {
        {std::string("\xff\xff\xff\xff", 4), wire::CHAT_MALFORMED_FRAME},
        {Frame(3, [](wire::ChatClientFrame&) {}), wire::CHAT_MALFORMED_FRAME},
        {std::string(kMaxChatFrameBytes + 1, 'x'), wire::CHAT_TOO_LARGE},
        {Frame(4, [](wire::ChatClientFrame& f) { f.mutable_set_status()->set_status(2); }),
         wire::CHAT_NOT_CONNECTED},
    };
    for (const auto& [bytes, error] : cases) {
        // Cleared for each case, so the single frame expected belongs to this case alone.
        sent.clear();
        server.OnFrame(5, bytes, now);
        const auto got = Received(5);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].result().error(), error);
    }
}

TEST_F(ChatFrameServerTest, AReplacedSessionIsToldAndClosed) {
    server.OnFrame(1, ConnectFrame(1, "ana"), now);
    // Both frames carry request id 1, which is no conflict since ids belong to their session.
    server.OnFrame(2, ConnectFrame(1, "ana"), now);
    const auto old = Received(1);
    // The result of the first connect, then the notice with the reason for the cut.
    ASSERT_EQ(old.size(), 2u);
    EXPECT_EQ(old[1].disconnected().reason(), wire::CHAT_REPLACED);
    EXPECT_EQ(closed, std::vector<ChatSessionId>({1}));
    // The late report names the old session and must not remove ana, who is now connected through
    // session 2.
    server.OnClosed(1);  // the host reports the closed link
    EXPECT_EQ(server.core().ConnectedUsers(), 1u);
}

}  // namespace
}  // namespace tumbora::server
