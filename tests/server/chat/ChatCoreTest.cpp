/*
 * Drives ChatCore directly, without a network, and checks both ways it answers: the ChatReply a
 * call returns to its caller, and the pushes it sends to sessions through the outbox. A session
 * has to connect with a token before it can do anything else, so most tests begin by connecting
 * their users under session numbers they choose. The outbox records the pushes in order, and the
 * tests filter them by session and type. Time is a plain number that the tests advance by hand, so
 * expiry and rate limits are exact and need no waiting.
 */
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <gtest/gtest.h>
#include <sstream>

#include "server/auth/SignedTokens.hpp"
#include "server/chat/ChatCore.hpp"

namespace tumbora::server {
namespace {

// Also signs the session ticket in the first test, so that ticket is refused for its purpose and
// not for a wrong key.
constexpr const char* kSecret = "chat test secret, long enough...";

struct Recorded {
    ChatSessionId session;
    ChatPush push;
};

// Keeps the pushes to all sessions in one list, in the order sent. The list grows until a test
// clears it, so a count covers everything since the start or the last clear.
class RecordingOutbox final : public ChatOutbox {
  public:
    void Push(ChatSessionId session, const ChatPush& push) override {
        pushes.push_back({session, push});
    }

    // Picks the pushes of one type for one session and keeps their order. The result is a copy, so
    // clearing the outbox later does not touch it.
    template <class T>
    std::vector<T> To(ChatSessionId session) const {
        std::vector<T> out;
        for (const auto& r : pushes) {
            if (r.session == session && std::holds_alternative<T>(r.push))
                out.push_back(std::get<T>(r.push));
        }
        return out;
    }
    std::vector<Recorded> pushes;
};

class ChatTest : public ::testing::Test {
  protected:
    // Issues a fresh token for the same user, so a refusal here has a cause other than the token.
    // Tests of bad tokens call core.Connect themselves.
    ChatReply Connect(ChatSessionId session, const std::string& user,
                      const std::string& version = "1") {
        return core.Connect(session,
                            ChatConnectRequest{"chat-app", version, user, tokens.Issue(user)}, now);
    }
    // Gives the whole history of status pushes, repeats included, and not the latest status of
    // each user. That lets a test notice a push too many.
    std::vector<std::pair<std::string, int>> StatusesTo(ChatSessionId session) const {
        std::vector<std::pair<std::string, int>> out;
        for (const auto& s : outbox.To<ChatStatusPush>(session))
            out.emplace_back(s.userId, s.status);
        return out;
    }

    // One clock for both sides: the tokens read it through the lambda, and the core gets it as an
    // argument to its calls.
    std::int64_t now = 5'000;
    RealtimeTokens tokens{kSecret, 60'000, [this] { return now; }};
    RecordingOutbox outbox;
    ChatSettings settings;
    // Declared last because members are built in order of declaration, and the core is handed the
    // settings, tokens and outbox above.
    ChatCore core{settings, tokens, outbox};
};

using Statuses = std::vector<std::pair<std::string, int>>;

TEST_F(ChatTest, ConnectRefusesForgedExpiredAndForeignTokens) {
    const std::string good = tokens.Issue("ana");
    std::string tampered = good;
    // The replacement always differs from the character it replaces: an a becomes b, anything else
    // becomes a.
    tampered.back() = tampered.back() == 'a' ? 'b' : 'a';
    const TokenSigner sessions(kSecret, "session");  // a back-end session ticket is no chat token
    const std::vector<std::pair<const char*, std::string>> bad = {
        {"empty", ""},
        {"forged", tampered},
        {"another user's", tokens.Issue("bob")},
        {"session ticket", sessions.Issue("ana", now + 60'000)},
        {"oversized", good + std::string(600, 'x')},
    };
    // Each attempt uses a new session number, so no result can depend on an earlier attempt.
    ChatSessionId session = 1;
    for (const auto& [what, token] : bad) {
        EXPECT_EQ(
            core.Connect(session++, ChatConnectRequest{"chat-app", "1", "ana", token}, now).error,
            ChatError::InvalidAuthentication)
            << what;
    }
    const std::string early = tokens.Issue("ana");
    // The token was issued at 5000 and lives 60000 ms, so the clock now stands exactly at 65000,
    // its end. That instant already counts as expired.
    now += 60'000;
    EXPECT_EQ(core.Connect(session++, ChatConnectRequest{"chat-app", "1", "ana", early}, now).error,
              ChatError::InvalidAuthentication)
        << "expired";
    EXPECT_EQ(core.ConnectedUsers(), 0u);

    EXPECT_TRUE(Connect(session, "ana").ok());
    // A second connect on the same session is an error, unlike a new session of the same user,
    // which takes over from the old one.
    EXPECT_EQ(Connect(session, "ana").error, ChatError::AlreadyConnected);
    // The user id is checked before the token: good has expired by now and would otherwise give
    // InvalidAuthentication.
    EXPECT_EQ(core.Connect(session + 1, ChatConnectRequest{"chat-app", "1", "", good}, now).error,
              ChatError::InvalidParams);
}

TEST_F(ChatTest, OnlyConfiguredApplicationsConnect) {
    settings.applicationIds = {"chat-app"};
    // A second core is built after the list is set, as the fixture's own was constructed before
    // the test body ran. Both tokens are valid, so only the application id separates the two
    // attempts.
    ChatCore strict(settings, tokens, outbox);
    EXPECT_EQ(
        strict.Connect(1, ChatConnectRequest{"other-app", "1", "ana", tokens.Issue("ana")}, now)
            .error,
        ChatError::InvalidApplication);
    EXPECT_TRUE(
        strict.Connect(2, ChatConnectRequest{"chat-app", "1", "ana", tokens.Issue("ana")}, now)
            .ok());
}

TEST_F(ChatTest, PrivateMessageReachesItsTargetOnceAndItsSenderOnce) {
    ASSERT_TRUE(Connect(1, "ana").ok());
    ASSERT_TRUE(Connect(2, "bob").ok());
    ASSERT_TRUE(Connect(3, "cid").ok());
    ASSERT_TRUE(Connect(4, "dan", "2").ok());  // another application version: another world
    const std::string invite = "INVITE_TO_PLAY_PRIVATE;Ana;500;R1";
    ASSERT_TRUE(core.SendPrivate(1, "bob", invite, now).ok());
    const ChatPrivateMessagePush expected{"ana", "bob", invite};
    auto same = [&](const std::vector<ChatPrivateMessagePush>& got) {
        return got.size() == 1 && got[0].sender == expected.sender &&
               got[0].target == expected.target && got[0].text == expected.text;
    };
    EXPECT_TRUE(same(outbox.To<ChatPrivateMessagePush>(2))) << "delivered once, sender stamped";
    EXPECT_TRUE(same(outbox.To<ChatPrivateMessagePush>(1))) << "echoed once";
    EXPECT_TRUE(outbox.To<ChatPrivateMessagePush>(3).empty());

    outbox.pushes.clear();
    ASSERT_TRUE(core.SendPrivate(1, "ana", "note to self", now).ok());
    // Sender and target are the same session here, so delivery and echo must fall together into
    // one push.
    EXPECT_EQ(outbox.To<ChatPrivateMessagePush>(1).size(), 1u);
    // Sending succeeds even when nobody can receive the message. The caller does not learn from
    // the reply that the target is out of reach.
    ASSERT_TRUE(core.SendPrivate(1, "dan", "hello?", now).ok());
    ASSERT_TRUE(core.SendPrivate(1, "nobody", "hello?", now).ok());
    EXPECT_TRUE(outbox.To<ChatPrivateMessagePush>(4).empty()) << "versions do not meet";
    // Counted since the clear: one push for the note to self and one echo each for dan and nobody.
    EXPECT_EQ(outbox.pushes.size(), 3u)
        << "an unreachable target still gets the sender's echo only";
}

TEST_F(ChatTest, FollowingGivesTheStatusAtOnceEveryChangeAndZeroWhenCut) {
    ASSERT_TRUE(Connect(1, "ana").ok());
    ASSERT_TRUE(Connect(2, "bob").ok());
    ASSERT_TRUE(core.SetStatus(2, 2, {}, now).ok());
    ASSERT_TRUE(core.AddFriends(1, {"bob", "cid"}, now).ok());
    // Following answers at once for each name, in the order given. Cid is not connected, which
    // reads as status 0.
    EXPECT_EQ(StatusesTo(1), (Statuses{{"bob", 2}, {"cid", 0}}));

    ASSERT_TRUE(core.SetStatus(2, 2, {}, now).ok());  // no change, nothing sent
    // Connecting alone sends ana nothing: cid stays at 0, which she has already been told. The
    // next push about him is the 2.
    ASSERT_TRUE(Connect(3, "cid").ok());
    ASSERT_TRUE(core.SetStatus(3, 2, {}, now).ok());
    core.Disconnect(2);
    EXPECT_EQ(StatusesTo(1), (Statuses{{"bob", 2}, {"cid", 0}, {"cid", 2}, {"bob", 0}}));

    ASSERT_TRUE(core.RemoveFriends(1, {"cid"}, now).ok());
    // Neither this change nor the disconnect after it may reach ana, so her history stays at four
    // entries.
    ASSERT_TRUE(core.SetStatus(3, 6, {}, now).ok());
    core.Disconnect(3);
    EXPECT_EQ(StatusesTo(1).size(), 4u) << "nothing after unfollowing";
    // Following works one way: bob and cid follow nobody and get no statuses, not even about ana.
    EXPECT_TRUE(StatusesTo(2).empty() && StatusesTo(3).empty());
}

TEST_F(ChatTest, ANewConnectionOfTheSameUserReplacesTheOldOne) {
    ASSERT_TRUE(Connect(1, "ana").ok());
    ASSERT_TRUE(core.AddFriends(1, {"bob"}, now).ok());
    ASSERT_TRUE(Connect(2, "bob").ok());
    ASSERT_TRUE(core.SetStatus(2, 2, {}, now).ok());
    ASSERT_TRUE(Connect(3, "bob").ok());
    const auto gone = outbox.To<ChatDisconnectedPush>(2);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].reason, ChatError::Replaced);
    // The old session is cut off at once, before the host closes its link, so its late status 4
    // must not be applied to bob.
    EXPECT_EQ(core.SetStatus(2, 4, {}, now).error, ChatError::NotConnected);
    core.Disconnect(2);  // the host closing the old link changes nothing
    ASSERT_TRUE(core.SendPrivate(1, "bob", "hi", now).ok());
    EXPECT_EQ(outbox.To<ChatPrivateMessagePush>(3).size(), 1u) << "messages reach the new session";
    // No 0 comes after the 2: a follower does not see the replacement as bob going away. Only
    // closing session 3, the current one, sends the 0.
    EXPECT_EQ(StatusesTo(1), (Statuses{{"bob", 0}, {"bob", 2}}));
    core.Disconnect(3);
    EXPECT_EQ(StatusesTo(1), (Statuses{{"bob", 0}, {"bob", 2}, {"bob", 0}}));
}

TEST_F(ChatTest, SizesAndRatesAreLimited) {
    ASSERT_TRUE(Connect(1, "ana").ok());
    ASSERT_TRUE(Connect(2, "bob").ok());
    struct Case {
        const char* what;
        ChatReply reply;
        ChatError error;
    };
    // The calls run while the list is being built, all at the same instant; the loop below only
    // compares their replies.
    const std::vector<Case> cases = {
        {"not connected", core.SendPrivate(9, "bob", "x", now), ChatError::NotConnected},
        {"text over 1024 bytes", core.SendPrivate(1, "bob", std::string(1025, 'x'), now),
         ChatError::TooLarge},
        {"text not UTF-8", core.SendPrivate(1, "bob", "\xc3", now), ChatError::InvalidParams},
        {"empty target", core.SendPrivate(1, "", "x", now), ChatError::InvalidParams},
        {"negative status", core.SetStatus(1, -1, {}, now), ChatError::InvalidParams},
        {"publish unsubscribed", core.Publish(1, "elsewhere", "x", now), ChatError::InvalidParams},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.reply.error, c.error) << c.what;
    std::vector<std::string> many;
    // Seventeen names in a single call go past the channel limit.
    for (int i = 0; i < 17; ++i)
        many.push_back("c" + std::to_string(i));
    EXPECT_EQ(core.Subscribe(1, many, now).error, ChatError::LimitReached);
    EXPECT_TRUE(core.SendPrivate(1, "bob", std::string(1024, 'x'), now).ok()) << "at the limit";

    // Messages: a burst of 20 a session, then a wait.
    int sent = 0;
    ChatReply refused;
    // The clock stands still in this loop, so no allowance comes back and the loop ends at the
    // first refusal, whose reply is kept for the checks below. It uses session 2 because session 1
    // has already been sending and the burst is counted for each session.
    while ((refused = core.SendPrivate(2, "ana", "x", now)).ok())
        ++sent;
    EXPECT_EQ(sent, 20);
    EXPECT_EQ(refused.error, ChatError::TooManyRequests);
    EXPECT_EQ(refused.retryAfterMs, 200);
    // Waiting exactly as long as the reply says must be enough for the next message.
    now += refused.retryAfterMs;
    EXPECT_TRUE(core.SendPrivate(2, "ana", "x", now).ok());
}

TEST_F(ChatTest, ChannelMessagesReachEverySubscriberWithTheSenderStamped) {
    ASSERT_TRUE(Connect(1, "ana").ok());
    ASSERT_TRUE(Connect(2, "bob").ok());
    ASSERT_TRUE(Connect(3, "cid").ok());
    ASSERT_TRUE(core.Subscribe(1, {"invitationsChannel"}, now).ok());
    ASSERT_TRUE(core.Subscribe(2, {"invitationsChannel"}, now).ok());
    EXPECT_EQ(outbox.To<ChatSubscribedPush>(1).at(0).channels,
              std::vector<std::string>({"invitationsChannel"}));
    ASSERT_TRUE(core.Publish(2, "invitationsChannel", "hello", now).ok());
    // The publisher is a subscriber too and gets his own message. Publish takes no sender name, so
    // bob can only come from session 2.
    for (ChatSessionId s : {1, 2}) {
        const auto got = outbox.To<ChatChannelMessagePush>(s);
        ASSERT_EQ(got.size(), 1u) << s;
        EXPECT_EQ(got[0].sender, "bob");
    }
    EXPECT_TRUE(outbox.To<ChatChannelMessagePush>(3).empty());
    core.Disconnect(1);
    ASSERT_TRUE(core.Publish(2, "invitationsChannel", "again", now).ok());
    // Still the one message from before the disconnect; the second publish must not add to it.
    EXPECT_EQ(outbox.To<ChatChannelMessagePush>(1).size(), 1u)
        << "a closed session leaves its channels";
}

// The core logs where it is told (the server hands it its logger), not to the global logger.
TEST_F(ChatTest, RefusalsGoToTheLoggerItIsGiven) {
    std::ostringstream given, global;
    ChatSettings s;
    s.log = std::make_shared<spdlog::logger>(
        "given", std::make_shared<spdlog::sinks::ostream_sink_mt>(given));
    const auto before = spdlog::default_logger();
    // The global logger writes to a stream of its own for a while, so a line sent there by mistake
    // is caught. The core is built after the swap, which also catches one that takes the default
    // logger in its constructor.
    spdlog::set_default_logger(std::make_shared<spdlog::logger>(
        "global", std::make_shared<spdlog::sinks::ostream_sink_mt>(global)));
    ChatCore logged{s, tokens, outbox};
    // A check that lets the test go on, so the next line still restores the default logger for the
    // tests that follow.
    EXPECT_FALSE(logged.Connect(1, ChatConnectRequest{"chat-app", "1", "eve", "forged"}, now).ok());
    spdlog::set_default_logger(before);
    EXPECT_NE(given.str().find("chat: refused the token of eve"), std::string::npos) << given.str();
    EXPECT_EQ(global.str(), "");
}

}  // namespace
}  // namespace tumbora::server
