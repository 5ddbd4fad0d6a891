// The social network's core on an in-memory store, with the back-end that checks social logins
// against it, on a clock the test moves.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "server/backend/BackendCore.hpp"
#include "server/social/SocialCore.hpp"
#include "server/store/SqliteStore.hpp"

namespace tumbora::server {
namespace {

using protocol::BackendErrorCode;
using Query = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kSecret = "social test secret, 32 bytes ok";

template <class T>
std::optional<BackendErrorCode> CodeOf(const protocol::BackendResult<T>& r) {
    if (r) return std::nullopt;
    return r.error().code;
}

class SocialTest : public ::testing::Test {
  protected:
    SocialTest() {
        SocialSettings s;
        s.secret = kSecret;
        s.passwordCost = PasswordCost::Minimum();
        s.accessTokenLifetimeMs = 60'000;
        s.now = [this] { return now; };
        social = std::make_unique<SocialCore>(s, store);
        BackendSettings b;
        b.secret = kSecret;
        b.passwordCost = PasswordCost::Minimum();
        backend = std::make_unique<BackendCore>(b, store, realtime, social.get());
    }

    template <class T, class Start>
    protocol::BackendResult<T> Wait(Start start) {
        std::optional<protocol::BackendResult<T>> out;
        start([&](protocol::BackendResult<T> r) { out.emplace(std::move(r)); });
        if (!out) throw std::logic_error("no answer");
        return std::move(*out);
    }
    SocialCall Call(const std::string& token = {}) const { return SocialCall{token, {}, now}; }

    std::string SignUp(const std::string& email, const std::string& name) {
        auto r = Wait<std::string>(
            [&](auto reply) { social->SignUp(Call(), email, "secret pass", name, reply); });
        if (!r) throw std::logic_error("sign-up failed");
        return r.value();
    }
    SocialSession SignIn(const std::string& email, std::vector<std::string> permissions = {
                                                       "public_profile", "email", "user_friends"}) {
        auto r = Wait<SocialSession>(
            [&](auto reply) { social->SignIn(Call(), email, "secret pass", permissions, reply); });
        if (!r) throw std::logic_error("sign-in failed");
        return r.value();
    }
    void MakeFriends(const SocialSession& a, const SocialSession& b) {
        ASSERT_TRUE((Wait<protocol::Empty>([&](auto reply) {
            social->RequestFriend(Call(a.accessToken), b.grant.userId, reply);
        })));
        ASSERT_TRUE((Wait<protocol::Empty>([&](auto reply) {
            social->AcceptFriend(Call(b.accessToken), a.grant.userId, reply);
        })));
    }
    nlohmann::json Graph(const SocialSession& s, const std::string& path, const Query& query) {
        auto r = social->Graph(Call(s.accessToken), path, query, "/social/picture/");
        if (!r) throw std::logic_error("graph failed: " + r.error().message);
        return nlohmann::json::parse(r.value());
    }
    protocol::BackendResult<protocol::LoginResult> BackendLogin(const std::string& token) {
        return Wait<protocol::LoginResult>([&](auto reply) {
            backend->Handle(BackendCall{{}, {}, now},
                            protocol::LoginWithSocialRequest{{}, token, true}, reply);
        });
    }

    std::int64_t now = 1'000'000;
    SqliteStore store{SqliteStoreOptions{":memory:", false, 1}};
    RealtimeTokens realtime{kSecret, 3'600'000, [this] { return now; }};
    std::unique_ptr<SocialCore> social;
    std::unique_ptr<BackendCore> backend;
};

TEST_F(SocialTest, SignInGrantsAskedPermissionsAndRefusesWrongOnes) {
    SignUp("ann@example.org", "Ann");
    const auto session = SignIn("Ann@Example.org", {"email"});
    EXPECT_EQ(session.grant.permissions, (std::vector<std::string>{"public_profile", "email"}));
    EXPECT_EQ(session.expiresAtMs, now + 60'000);
    struct Case {
        const char* email;
        const char* password;
        std::vector<std::string> permissions;
        BackendErrorCode code;
    };
    for (const auto& c : std::vector<Case>{
             {"ann@example.org", "wrong pass", {}, BackendErrorCode::InvalidEmailOrPassword},
             {"nobody@example.org", "secret pass", {}, BackendErrorCode::InvalidEmailOrPassword},
             {"ann@example.org", "secret pass", {"manage_pages"}, BackendErrorCode::InvalidParams},
         }) {
        auto r = Wait<SocialSession>(
            [&](auto reply) { social->SignIn(Call(), c.email, c.password, c.permissions, reply); });
        EXPECT_EQ(CodeOf(r), c.code) << c.email << " " << c.password;
    }
    auto taken = Wait<std::string>(
        [&](auto reply) { social->SignUp(Call(), "ANN@example.org", "another", "A2", reply); });
    EXPECT_EQ(CodeOf(taken), BackendErrorCode::EmailAddressNotAvailable);
}

TEST_F(SocialTest, GraphAnswersTheGamesPathsAndFriendsWhoPlay) {
    SignUp("ann@example.org", "Ann");
    SignUp("bob@example.org", "Bob");
    const std::string carl = SignUp("carl@example.org", "Carl");  // a friend who never played
    SignUp("dora@example.org", "Dora");                           // asked, never accepted
    const auto ann = SignIn("ann@example.org");
    const auto bob = SignIn("bob@example.org");
    const auto dora = SignIn("dora@example.org");
    MakeFriends(ann, bob);
    ASSERT_TRUE((Wait<protocol::Empty>(
        [&](auto reply) { social->RequestFriend(Call(ann.accessToken), carl, reply); })));
    ASSERT_TRUE((Wait<protocol::Empty>([&](auto reply) {
        social->RequestFriend(Call(dora.accessToken), ann.grant.userId, reply);
    })));
    // Carl takes the friendship, though he never signs in through the game.
    store.Write(
        [&](StoreWriter& w) {
            w.PutSocialFriendship({ann.grant.userId, carl, true, now});
        },
        [](std::exception_ptr) {});

    EXPECT_EQ(Graph(ann, "me", {{"fields", "name"}})["name"], "Ann");
    const auto picture =
        Graph(ann, "/me", {{"fields", "picture.width(200).height(200)"}})["picture"]["data"];
    EXPECT_EQ(picture["url"], "/social/picture/" + ann.grant.userId + "?size=200");
    const auto friends =
        Graph(ann, "/me/friends",
              {{"limit", "5000"}, {"fields", "id,name,picture.width(100).height(100)"}});
    ASSERT_EQ(friends["data"].size(), 1u) << friends.dump();
    EXPECT_EQ(friends["data"][0]["id"], bob.grant.userId);
    EXPECT_EQ(friends["data"][0]["name"], "Bob");
    EXPECT_EQ(friends["data"][0]["picture"]["data"]["url"],
              "/social/picture/" + bob.grant.userId + "?size=100");

    struct Case {
        std::string token, path;
        Query query;
        BackendErrorCode code;
    };
    const auto noFriends = SignIn("ann@example.org", {"public_profile"});
    for (const auto& c : std::vector<Case>{
             {noFriends.accessToken, "/me/friends", {}, BackendErrorCode::PermissionDenied},
             {ann.accessToken, "me", {{"fields", "name,birthday"}}, BackendErrorCode::InvalidPath},
             {ann.accessToken,
              "me",
              {{"fields", "picture.width(2"}},
              BackendErrorCode::InvalidPath},
             {ann.accessToken, "me/feed", {}, BackendErrorCode::InvalidPath},
             {ann.accessToken, "", {}, BackendErrorCode::InvalidPath},
             {ann.accessToken, dora.grant.userId, {}, BackendErrorCode::PermissionDenied},
             {"", "me", {}, BackendErrorCode::InvalidSocialToken},
         }) {
        auto r = social->Graph(Call(c.token), c.path, c.query, "/social/picture/");
        EXPECT_EQ(CodeOf(r), c.code) << c.path;
    }
    EXPECT_EQ(Graph(ann, bob.grant.userId, {{"fields", "name"}})["name"], "Bob");
}

TEST_F(SocialTest, FriendshipsNeedTheAddresseesAccept) {
    SignUp("ann@example.org", "Ann");
    SignUp("bob@example.org", "Bob");
    const auto ann = SignIn("ann@example.org");
    const auto bob = SignIn("bob@example.org");
    auto request = [&](const SocialSession& from, const std::string& to) {
        return CodeOf(Wait<protocol::Empty>(
            [&](auto reply) { social->RequestFriend(Call(from.accessToken), to, reply); }));
    };
    auto accept = [&](const SocialSession& by, const std::string& from) {
        return CodeOf(Wait<protocol::Empty>(
            [&](auto reply) { social->AcceptFriend(Call(by.accessToken), from, reply); }));
    };
    EXPECT_EQ(accept(ann, bob.grant.userId), BackendErrorCode::NotFriends);  // nothing asked
    EXPECT_EQ(request(ann, bob.grant.userId), std::nullopt);
    EXPECT_EQ(accept(ann, bob.grant.userId), BackendErrorCode::NotFriends);  // own request
    EXPECT_TRUE(social->FriendsInfo(ann.grant.userId).empty());
    EXPECT_EQ(request(bob, ann.grant.userId), std::nullopt);  // asking back accepts
    ASSERT_EQ(social->FriendsInfo(ann.grant.userId).size(), 1u);
    EXPECT_EQ(social->FriendsOf(bob.grant.userId), std::vector<std::string>{ann.grant.userId});
    EXPECT_EQ(request(ann, bob.grant.userId), BackendErrorCode::UsersAlreadyFriends);
    EXPECT_EQ(request(ann, ann.grant.userId), BackendErrorCode::InvalidParams);
    EXPECT_EQ(request(ann, "999999999999999"), BackendErrorCode::AccountNotFound);
}

TEST_F(SocialTest, AppRequestsGoToFriendsAndSharesTellThePostIdOnlyWithPublishing) {
    SignUp("ann@example.org", "Ann");
    SignUp("bob@example.org", "Bob");
    const std::string eve = SignUp("eve@example.org", "Eve");
    const auto ann = SignIn("ann@example.org");
    const auto bob = SignIn("bob@example.org");
    MakeFriends(ann, bob);
    auto invite = [&](std::vector<std::string> to) {
        return Wait<SocialAppRequestSent>([&](auto reply) {
            social->SendAppRequest(Call(ann.accessToken), to, "Play Ludo with me", reply);
        });
    };
    EXPECT_EQ(CodeOf(invite({bob.grant.userId, eve})), BackendErrorCode::NotFriends);
    EXPECT_EQ(CodeOf(invite({})), BackendErrorCode::InvalidParams);
    const auto sent = invite({bob.grant.userId});
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent.value().to, std::vector<std::string>{bob.grant.userId});
    const auto received = social->AppRequests(Call(bob.accessToken));
    ASSERT_TRUE(received);
    ASSERT_EQ(received.value().size(), 1u);
    EXPECT_EQ(received.value()[0].fromId, ann.grant.userId);
    EXPECT_EQ(received.value()[0].message, "Play Ludo with me");

    auto share = [&](const SocialSession& s) {
        SocialPostRecord post;
        post.link = "https://play.google.com/store/apps/details?id=com.tumbora";
        post.title = "Check it out!";
        return Wait<std::string>(
            [&](auto reply) { social->Share(Call(s.accessToken), post, reply); });
    };
    const auto plain = share(ann);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain.value(), "");
    const auto publishing = SignIn("ann@example.org", {"publish_actions"});
    const auto told = share(publishing);
    ASSERT_TRUE(told);
    EXPECT_EQ(told.value(), ann.grant.userId + "_2");
    store.Read([&](StoreReader& r) { EXPECT_EQ(r.SocialPosts(ann.grant.userId).size(), 2u); });
}

TEST_F(SocialTest, TheBackEndTakesOnlyValidTokensOfThisNetwork) {
    SignUp("ann@example.org", "Ann");
    const auto ann = SignIn("ann@example.org");
    const auto first = BackendLogin(ann.accessToken);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first.value().newlyCreated);
    const auto again = BackendLogin(SignIn("ann@example.org").accessToken);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value().playerId, first.value().playerId);

    std::string tampered = ann.accessToken;
    tampered.back() = tampered.back() == '0' ? '1' : '0';
    std::string otherUser = ann.accessToken;
    otherUser[0] = otherUser[0] == '1' ? '2' : '1';
    TokenSigner foreign("another secret of thirty-two byt", "social-access");
    TokenSigner otherPurpose(kSecret, "session");
    for (const auto& [what, token] : std::vector<std::pair<const char*, std::string>>{
             {"tampered signature", tampered},
             {"other user id", otherUser},
             {"signed elsewhere", foreign.Issue(ann.grant.userId + "-1", now + 60'000)},
             {"signed for another purpose",
              otherPurpose.Issue(ann.grant.userId + "-1", now + 60'000)},
             {"not a token", "hello"},
             {"a user the network does not know", "999999999999999-1"},
         }) {
        EXPECT_EQ(CodeOf(BackendLogin(token)), BackendErrorCode::InvalidSocialToken) << what;
    }
    now += 60'000;  // the token's lifetime is over
    EXPECT_EQ(CodeOf(BackendLogin(ann.accessToken)), BackendErrorCode::InvalidSocialToken);
    EXPECT_EQ(CodeOf(social->Graph(Call(ann.accessToken), "me", {}, "")),
              BackendErrorCode::InvalidSocialToken);
}

TEST_F(SocialTest, ProfilePicturesArePngsOfTheAskedSizeAndDifferByUser) {
    const std::string ann = SignUp("ann@example.org", "Ann");
    const std::string bob = SignUp("bob@example.org", "Bob");
    auto widthOf = [](const std::string& png) {
        // IHDR follows the 8-byte signature and the chunk's length and type.
        return (static_cast<unsigned char>(png[16]) << 24) |
               (static_cast<unsigned char>(png[17]) << 16) |
               (static_cast<unsigned char>(png[18]) << 8) | static_cast<unsigned char>(png[19]);
    };
    for (const auto& [asked, served] :
         std::vector<std::pair<int, int>>{{200, 200}, {100, 100}, {1, 16}, {10000, 512}}) {
        const auto png = social->Picture(Call(), ann, asked);
        ASSERT_TRUE(png);
        EXPECT_TRUE(png.value().starts_with("\x89PNG\r\n\x1a\n"));
        EXPECT_EQ(widthOf(png.value()), served) << asked;
    }
    EXPECT_NE(social->Picture(Call(), ann, 100).value(), social->Picture(Call(), bob, 100).value());
    EXPECT_EQ(CodeOf(social->Picture(Call(), "123456789012345", 100)),
              BackendErrorCode::AccountNotFound);
    EXPECT_EQ(CodeOf(social->Picture(Call(), "../etc", 100)), BackendErrorCode::AccountNotFound);
}

}  // namespace
}  // namespace tumbora::server
