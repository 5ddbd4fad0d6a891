// The back-end client on a device of the simulation world: answers only through the inbox,
// the request time-out, the service's errors by name, friends, recovery mail and back-off.
#include "../sim/ServicesWorldFixture.hpp"

namespace tumbora::sim::testing {
namespace {

// Each test puts devices in a simulated world, issues calls on their back-end clients and advances
// the world's time until the answers are in. A call takes a success and an error callback, and the
// test then looks at the value or error code that one of them left. Nothing arrives during the
// call itself, so a result has to be awaited before it is read. Guest supplies the player id that
// later calls work with.
class BackendServiceClientTest : public ServicesWorldTest {};

TEST_F(BackendServiceClientTest, AnswersArriveOnceThroughTheDevicesInboxNeverInsideTheCall) {
    Device& d = world.AddDevice("phone");
    int calls = 0;
    engine::Application* ranOn = nullptr;
    auto note = [&] {
        ++calls;
        ranOn = engine::Application::CurrentOrNull();
    };
    // This is sent before the login below has been answered, so either callback may run. Both are
    // counted, since the test is about delivery and not about the outcome.
    d.backend().GetUserData(
        "0123456789ABCDEF", [&](const services::UserData&) { note(); },
        [&](const services::BackendError&) { note(); });
    d.backend().LoginWithCustomID(
        "install-1", true, [&](const services::LoginResult&) { note(); },
        [&](const services::BackendError&) { note(); });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(d.backend().Pending(), 2u);
    ASSERT_TRUE(world.RunUntil([&] { return calls == 2; }, 2));
    EXPECT_EQ(ranOn, &d.app());
    // Leaves a second for a repeated answer to show up; the count must still be one for each of
    // the two requests.
    world.RunFor(1);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(d.backend().Pending(), 0u);
    EXPECT_EQ(d.backend().LoggedInPlayFabId().size(), 16u);
}

TEST_F(BackendServiceClientTest, ARequestWithoutAnAnswerInTimeFailsOnceAndItsLateAnswerIsDropped) {
    Device& d = world.AddDevice("phone");
    Guest(d, "install-1");
    // Set after the guest login, so only the calls below run under it. At 300 ms it falls well
    // short of the one-second round trip set next, so the time-out has to come first.
    d.backend().Settings().RequestTimeoutMs = 300;
    world.SetLatency(d, 0.5);  // a round trip of a second
    DoneAnswer slow;
    const double sent = world.Now();
    d.backend().UpdateUserData({{"Coins", "1"}}, services::UserDataPermission::Public,
                               slow.OnDone(), slow.OnError());
    ASSERT_TRUE(Await(slow));
    EXPECT_EQ(slow.ErrorCode(), "RequestTimeout");
    // The error is due 0.3 s after sending, but time moves frame by frame, so two frames of drift
    // are allowed.
    EXPECT_NEAR(world.Now() - sent, 0.3, 2 * world.options().frameSeconds);
    // Runs well past the one-second round trip: the real answer has had time to come back and
    // would have raised the count to 2.
    world.RunFor(2);
    EXPECT_EQ(slow.calls, 1);
    // It was written all the same: a time-out says nothing about what the service did.
    world.SetLatency(d, 0.02);
    EXPECT_EQ(Stored(d, d.backend().LoggedInPlayFabId()).at("Coins"), "1");

    // Without a time-out of its own the client waits for the transport's.
    d.backend().Settings().RequestTimeoutMs = 0;
    world.CutOff(d);
    DoneAnswer lost;
    d.backend().UpdateUserData({{"Coins", "2"}}, services::UserDataPermission::Public,
                               lost.OnDone(), lost.OnError());
    // Waits a second longer than the channel's own time-out. The code then tells which layer gave
    // up: RequestTimeout is the client's limit, ServiceUnavailable the transport's.
    ASSERT_TRUE(Await(lost, world.options().requestChannel.timeout + 1));
    EXPECT_EQ(lost.ErrorCode(), "ServiceUnavailable");
}

TEST_F(BackendServiceClientTest, TheServicesRefusalsArriveUnderTheirNames) {
    Device& ann = world.AddDevice("ann");
    const std::string annId = Guest(ann, "install-ann");
    Device& bo = world.AddDevice("bo");
    const std::string boId = Guest(bo, "install-bo");
    services::UserDataChanges eleven;
    for (int i = 0; i < 11; ++i)
        eleven.emplace_back("K" + std::to_string(i), "v");

    struct Case {
        const char* name;
        std::function<void(services::BackendClient&, DoneAnswer&)> call;
        const char* code;  // "" for success
    };
    // The rows run in this order and share Ann's account: the second befriending is refused
    // because the first one went through. Moving or removing a row can change what a later one
    // meets.
    const Case cases[] = {
        {"befriend", [&](auto& b, auto& a) { b.AddFriend(boId, a.OnDone(), a.OnError()); }, ""},
        {"befriend again", [&](auto& b, auto& a) { b.AddFriend(boId, a.OnDone(), a.OnError()); },
         "UsersAlreadyFriends"},
        {"befriend oneself", [&](auto& b, auto& a) { b.AddFriend(annId, a.OnDone(), a.OnError()); },
         "InvalidParams"},
        {"befriend nobody",
         [&](auto& b, auto& a) { b.AddFriend("0000000000000000", a.OnDone(), a.OnError()); },
         "AccountNotFound"},
        {"unfriend a stranger",
         [&](auto& b, auto& a) { b.RemoveFriend("0000000000000000", a.OnDone(), a.OnError()); },
         "NotFriends"},
        {"eleven keys",
         [&](auto& b, auto& a) {
             b.UpdateUserData(eleven, services::UserDataPermission::Public, a.OnDone(),
                              a.OnError());
         },
         "InvalidParams"},
        {"another's id as name",
         [&](auto& b, auto& a) {
             // The name that comes back is dropped and the OnDone callback run in its place, so
             // the row fits a DoneAnswer. The id is refused because it is another player's; in the
             // friends test a player takes their own.
             b.UpdateUserTitleDisplayName(
                 boId, [&a](const std::string&) { a.OnDone()(); }, a.OnError());
         },
         "NameNotAvailable"},
        {"a token the social network never issued",
         [&](auto& b, auto& a) {
             b.LoginWithSocialToken(
                 "token", true, [&a](auto&) { a.OnDone()(); }, a.OnError());
         },
         "InvalidSocialToken"},
        {"recovery of an unknown address",
         [&](auto& b, auto& a) {
             b.SendAccountRecoveryEmail("nobody@example.org", a.OnDone(), a.OnError());
         },
         "AccountNotFound"},
        {"a realtime token",
         [&](auto& b, auto& a) {
             b.GetRealtimeToken(
                 "tumbora", [&a](auto&) { a.OnDone()(); }, a.OnError());
         },
         ""},
    };
    for (const Case& c : cases) {
        DoneAnswer answer;
        c.call(ann.backend(), answer);
        ASSERT_TRUE(Await(answer)) << c.name;
        if (*c.code) {
            EXPECT_EQ(answer.ErrorCode(), c.code) << c.name;
            EXPECT_FALSE(answer.error->message.empty()) << c.name;
        } else {
            EXPECT_TRUE(answer.value) << c.name << ": " << answer.ErrorCode();
        }
    }
}

TEST_F(BackendServiceClientTest, FriendsAreListedWithTheirTitleDisplayNamesAndCanBeRemoved) {
    Device& ann = world.AddDevice("ann");
    Guest(ann, "install-ann");
    std::vector<std::string> ids;
    for (const char* name : {"bo", "cy"}) {
        Device& d = world.AddDevice(name);
        ids.push_back(Guest(d, std::string("install-") + name));
        // Only the first friend takes a display name, its own id, so the list has one entry with a
        // name and one without.
        if (ids.size() == 1) {
            Answer<std::string> named;
            d.backend().UpdateUserTitleDisplayName(ids.back(), named.OnValue(), named.OnError());
            ASSERT_TRUE(Await(named));
            EXPECT_EQ(named.value, ids.back());
        }
        DoneAnswer added;
        ann.backend().AddFriend(ids.back(), added.OnDone(), added.OnError());
        ASSERT_TRUE(Await(added));
        ASSERT_TRUE(added.value) << added.ErrorCode();
    }
    // Asks for the list afresh each time. A failed request becomes an empty list, so the
    // comparison fails instead of reading a value that is not there.
    auto list = [&] {
        Answer<std::vector<services::FriendInfo>> friends;
        ann.backend().GetFriendsList(true, friends.OnValue(), friends.OnError());
        EXPECT_TRUE(Await(friends));
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& f : friends.value.value_or(std::vector<services::FriendInfo>{}))
            out.emplace_back(f.FriendPlayFabId, f.TitleDisplayName);
        // Ids are given out at run time and the list's order is not under test, so both sides are
        // sorted before they are compared.
        std::sort(out.begin(), out.end());
        return out;
    };
    auto expected =
        std::vector<std::pair<std::string, std::string>>{{ids[0], ids[0]}, {ids[1], ""}};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(list(), expected);

    DoneAnswer removed;
    ann.backend().RemoveFriend(ids[1], removed.OnDone(), removed.OnError());
    ASSERT_TRUE(Await(removed));
    EXPECT_EQ(list(), (std::vector<std::pair<std::string, std::string>>{{ids[0], ids[0]}}));
}

TEST_F(BackendServiceClientTest, ARecoveryMailIsWrittenToTheOutboxForTheOperator) {
    Device& d = world.AddDevice("phone");
    Answer<services::LoginResult> registered;
    // Registered with capitals, while the request below and the mail's recipient use small
    // letters: the address is matched without regard to case.
    d.backend().RegisterUser("Ana@Example.org", "secret1", registered.OnValue(),
                             registered.OnError());
    ASSERT_TRUE(Await(registered));
    world.RunFor(1);  // the limit on credential calls refills
    DoneAnswer sent;
    d.backend().SendAccountRecoveryEmail("ana@example.org", sent.OnDone(), sent.OnError());
    ASSERT_TRUE(Await(sent));
    ASSERT_TRUE(sent.value) << sent.ErrorCode();
    const auto mails = world.backend().Outbox(0, 10);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].recipient, "ana@example.org");
    EXPECT_NE(mails[0].body.find("Recovery code: "), std::string::npos);
}

TEST_F(BackendServiceClientTest, CallsPastTheRateLimitAreRefusedWithTheTimeToBackOff) {
    Device& d = world.AddDevice("phone");
    const std::string id = Guest(d, "install-1");
    // Made at full size before a callback is taken: the callbacks fill these elements later, and a
    // vector that grew in between would move them.
    std::vector<Answer<services::UserData>> answers(260);
    for (auto& a : answers)
        d.backend().GetUserData(id, a.OnValue(), a.OnError());
    ASSERT_TRUE(world.RunUntil([&] { return answers.back().arrived(); }, 2));
    int refused = 0;
    for (const auto& a : answers) {
        if (!a.error) continue;
        ++refused;
        EXPECT_EQ(a.error->code, "TooManyRequests");
        EXPECT_GT(a.error->retryAfterMs, 0);
    }
    // The exact split is left open; what matters is that some calls are refused and not all 260.
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, 260);
    // After the pause it asks for, the player is served again.
    world.RunFor(2);
    Answer<services::UserData> later;
    d.backend().GetUserData(id, later.OnValue(), later.OnError());
    ASSERT_TRUE(Await(later));
    EXPECT_TRUE(later.value) << later.ErrorCode();
}

}  // namespace
}  // namespace tumbora::sim::testing
