/*
 * Checks the rules for a player's stored data and friend list by sending request objects through
 * Call() with the session ticket of a player who has logged in. A test makes its players first,
 * since their tickets and ids go into the later requests. State builds up from call to call within
 * a test, so the expected sizes and maps depend on the order of the updates before them. Refusals
 * are compared by error code, while successes are read back with a second request and not taken
 * from the update's own reply.
 */
#include "BackendFixture.hpp"

namespace tumbora::server::testing {
namespace {

using protocol::BackendErrorCode;
using protocol::UserDataPermission;

// Public is the default permission, so a test names one only when it stores private keys. It
// covers the whole request: keys that differ in permission need separate updates.
protocol::UpdateUserDataRequest Update(std::map<std::string, std::string> data,
                                       UserDataPermission p = UserDataPermission::Public) {
    return protocol::UpdateUserDataRequest{std::move(data), p};
}

// The index makes the keys distinct, so the map holds exactly n entries: Keys(3) gives k0, k1 and
// k2. Another prefix gives a set that does not overlap the first.
std::map<std::string, std::string> Keys(std::size_t n, const std::string& prefix = "k") {
    std::map<std::string, std::string> data;
    for (std::size_t i = 0; i < n; ++i)
        data[prefix + std::to_string(i)] = std::to_string(i);
    return data;
}

// Drops the permission from each entry so that a result compares with a plain map in one step. A
// test that cares about permissions has to look at r.data itself.
std::map<std::string, std::string> Values(const protocol::GetUserDataResult& r) {
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : r.data)
        out[k] = v.value;
    return out;
}

TEST_F(BackendTest, UserDataUpdatesAreBoundedWithLoggableErrors) {
    const auto p = Guest("device-1");
    struct Case {
        const char* what;
        std::map<std::string, std::string> data;
        BackendErrorCode code;
    };
    // The size cases sit one past a limit that is accepted further down: 11 keys against 10, 65
    // bytes against 64, 4097 against 4096. Too many keys counts as InvalidParams, while an
    // oversized key or value is DataTooLarge.
    const std::vector<Case> cases = {
        {"no keys", {}, BackendErrorCode::InvalidParams},
        {"eleven keys", Keys(11), BackendErrorCode::InvalidParams},
        {"empty key", {{"", "v"}}, BackendErrorCode::InvalidParams},
        {"control character in a key", {{"a\nb", "v"}}, BackendErrorCode::InvalidParams},
        {"key of 65 bytes", {{std::string(65, 'k'), "v"}}, BackendErrorCode::DataTooLarge},
        {"value of 4097 bytes", {{"k", std::string(4097, 'v')}}, BackendErrorCode::DataTooLarge},
        {"value not UTF-8", {{"k", "\xff\xfe"}}, BackendErrorCode::InvalidParams},
    };
    for (const auto& c : cases) {
        const auto r = Call(Update(c.data), p.sessionTicket);
        // Must stop the test on failure, because the next lines read r.error(), which a successful
        // reply does not have.
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().code, c.code) << c.what;
        EXPECT_FALSE(r.error().message.empty()) << c.what;
    }
    EXPECT_TRUE(Call(Update(Keys(10)), p.sessionTicket)) << "ten keys, the initial set's size";
    EXPECT_TRUE(Call(Update({{std::string(64, 'k'), std::string(4096, 'v')}}), p.sessionTicket))
        << "at the limits";
    // Ten keys plus the one of 64 bytes make eleven, so an update adds to what is held and does
    // not replace it. The count also shows that the refused updates stored nothing: k10 from the
    // eleven keys, or the key k, would raise it.
    EXPECT_EQ(Values(Call(protocol::GetUserDataRequest{}, p.sessionTicket).value()).size(), 11u);
}

TEST_F(BackendTest, OthersReadOnlyPublicKeysAndTheOwnerReadsAll) {
    const auto ana = Guest("device-1");
    const auto bob = Guest("device-2");
    ASSERT_TRUE(Call(Update({{"Coins", "5000"}, {"PlayerName", "Ana"}}), ana.sessionTicket));
    ASSERT_TRUE(Call(Update({{"Secret", "s"}}, UserDataPermission::Private), ana.sessionTicket));
    // Names Coins alone; PlayerName and Secret must survive it, as the next check shows.
    ASSERT_TRUE(Call(Update({{"Coins", "4800"}}), ana.sessionTicket));  // overwrites

    const auto own = Call(protocol::GetUserDataRequest{}, ana.sessionTicket).value();
    EXPECT_EQ(Values(own), (std::map<std::string, std::string>{
                               {"Coins", "4800"}, {"PlayerName", "Ana"}, {"Secret", "s"}}));
    EXPECT_EQ(own.data.at("Secret").permission, UserDataPermission::Private);
    // An empty key list asks for everything the reader may see. Secret is left out without an
    // error, so Bob gets two keys where Ana gets three.
    const auto seen =
        Call(protocol::GetUserDataRequest{ana.playerId, {}}, bob.sessionTicket).value();
    EXPECT_EQ(Values(seen),
              (std::map<std::string, std::string>{{"Coins", "4800"}, {"PlayerName", "Ana"}}));
    // A requested key that does not exist is left out of the result, and the request still
    // succeeds.
    const auto some = Call(protocol::GetUserDataRequest{ana.playerId, {"PlayerName", "Missing"}},
                           bob.sessionTicket);
    EXPECT_EQ(Values(some.value()), (std::map<std::string, std::string>{{"PlayerName", "Ana"}}));

    // Sixteen zeros are a well-formed id that belongs to nobody, hence AccountNotFound. The
    // malformed id below is refused as InvalidParams instead.
    EXPECT_EQ(CodeOf(Call(protocol::GetUserDataRequest{"0000000000000000", {}}, bob.sessionTicket)),
              BackendErrorCode::AccountNotFound);
    EXPECT_EQ(CodeOf(Call(protocol::GetUserDataRequest{"not-an-id", {}}, bob.sessionTicket)),
              BackendErrorCode::InvalidParams);
}

TEST_F(BackendTest, APlayerHoldsABoundedNumberOfKeys) {
    BackendSettings s = TestSettings();
    // Twelve is above the ten keys one update may carry, so the bound can be crossed only by a
    // second update, and the refusal cannot come from the size of a single request.
    s.maxKeysPerPlayer = 12;
    Rebuild(s);
    const auto p = Guest("device-1");
    ASSERT_TRUE(Call(Update(Keys(10)), p.sessionTicket));
    // Ten held and three new keys would make 13, one past the bound, although three keys are few
    // enough for one update.
    EXPECT_EQ(CodeOf(Call(Update(Keys(3, "new")), p.sessionTicket)),
              BackendErrorCode::DataTooLarge);
    auto mixed = Keys(8);  // eight held keys again and two new ones: twelve in all
    mixed["new0"] = "x";
    mixed["new1"] = "y";
    EXPECT_TRUE(Call(Update(mixed), p.sessionTicket));
    // k8 and k9 are still held though the last update did not name them: ten old keys and two new
    // ones. Counting all ten keys of that update as new would have given 20 and a refusal.
    EXPECT_EQ(Values(Call(protocol::GetUserDataRequest{}, p.sessionTicket).value()).size(), 12u);
}

TEST_F(BackendTest, FriendsAreAddedByIdListedWithDisplayNamesAndRemoved) {
    const auto ana = Guest("device-1");
    const auto bob = Guest("device-2");
    const auto cid = Guest("device-3");
    // Bob takes his own player id as display name, which is why the same value appears twice in
    // the FriendInfo expected below.
    ASSERT_TRUE(Call(protocol::UpdateUserTitleDisplayNameRequest{bob.playerId}, bob.sessionTicket));
    using Add = protocol::AddFriendRequest;
    using Remove = protocol::RemoveFriendRequest;
    const auto& t = ana.sessionTicket;
    EXPECT_TRUE(Call(Add{bob.playerId}, t));
    EXPECT_TRUE(Call(Add{cid.playerId}, t));
    // A repeated add is an error of its own and leaves the list unchanged, and adding oneself is a
    // bad parameter. The list read afterwards still has just two entries.
    EXPECT_EQ(CodeOf(Call(Add{bob.playerId}, t)), BackendErrorCode::UsersAlreadyFriends);
    EXPECT_EQ(CodeOf(Call(Add{ana.playerId}, t)), BackendErrorCode::InvalidParams);
    EXPECT_EQ(CodeOf(Call(Add{"0000000000000000"}, t)), BackendErrorCode::AccountNotFound);
    EXPECT_EQ(CodeOf(Call(Add{"bob"}, t)), BackendErrorCode::InvalidParams);

    const auto list = Call(protocol::GetFriendsListRequest{false}, t).value().friends;
    ASSERT_EQ(list.size(), 2u);
    // Friends come back in the order they were added, Bob before Cid. The last field is empty
    // because Bob has no social account here.
    EXPECT_EQ(list[0], (protocol::FriendInfo{bob.playerId, bob.playerId, {}}));
    EXPECT_EQ(list[1].playerId, cid.playerId);
    EXPECT_TRUE(
        Call(protocol::GetFriendsListRequest{false}, bob.sessionTicket).value().friends.empty())
        << "a friend list is the player's own";

    EXPECT_TRUE(Call(Remove{bob.playerId}, t));
    // Removing someone who is no longer a friend is reported and not passed over in silence. Cid
    // must remain after both calls.
    EXPECT_EQ(CodeOf(Call(Remove{bob.playerId}, t)), BackendErrorCode::NotFriends);
    EXPECT_EQ(Call(protocol::GetFriendsListRequest{false}, t).value().friends.size(), 1u);
}

TEST_F(BackendTest, SocialFriendsWhoPlayJoinTheListOnlyWhenAsked) {
    // The fake network maps a token to an account id and name, and an account id to its friends'
    // ids. Only ids that have logged in here can be turned into players, so fb-dan has no player
    // to list.
    social.tokens = {{"tok-ana", {"fb-ana", "Ana"}},
                     {"tok-bob", {"fb-bob", "Bob"}},
                     {"tok-cid", {"fb-cid", "Cid"}}};
    social.friends["fb-ana"] = {"fb-bob", "fb-cid", "fb-dan"};  // Dan never played
    const auto ana = Call(protocol::LoginWithSocialRequest{{}, "tok-ana", true}).value();
    const auto bob = Call(protocol::LoginWithSocialRequest{{}, "tok-bob", true}).value();
    const auto cid = Call(protocol::LoginWithSocialRequest{{}, "tok-cid", true}).value();
    ASSERT_TRUE(
        Call(protocol::AddFriendRequest{cid.playerId}, ana.sessionTicket));  // also a social friend

    // With the flag false only Cid, added by hand, is listed, although Bob is a social friend who
    // has logged in.
    const auto plain =
        Call(protocol::GetFriendsListRequest{false}, ana.sessionTicket).value().friends;
    ASSERT_EQ(plain.size(), 1u);
    const auto all = Call(protocol::GetFriendsListRequest{true}, ana.sessionTicket).value().friends;
    ASSERT_EQ(all.size(), 2u) << "Cid once, Bob through the social network, Dan not at all";
    // Added friends come first and social ones after them. Cid qualifies both ways and must appear
    // once, in the place of an added friend.
    EXPECT_EQ(all[0].playerId, cid.playerId);
    // The display name is empty because Bob never set one; the name the social network gives him
    // is not used in its place.
    EXPECT_EQ(all[1], (protocol::FriendInfo{bob.playerId, "", "fb-bob"}));
}

}  // namespace
}  // namespace tumbora::server::testing
