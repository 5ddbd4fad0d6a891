// What the hosted services refuse, seen from whole devices: room and chat tokens that are
// forged, another player's or expired; back-end calls without a valid session ticket; database
// writes outside the own node; and logins that must not tell a wrong password from an unknown
// address.
#include "ServicesWorldFixture.hpp"

#include "platform/transport/LinkRequestChannel.hpp"

namespace tumbora::sim::testing {
namespace {

// One minute, so that a test can outlive a credential with a run of 61 simulated seconds.
constexpr std::int64_t kLifetimeMs = 60'000;

// Gives room and chat tokens and back-end sessions the same short life, so a single wait outlasts
// either kind.
WorldOptions ShortLivedCredentials() {
    WorldOptions o;
    o.realtimeTokenLifetimeMs = kLifetimeMs;
    o.backend.sessionLifetimeMs = kLifetimeMs;
    return o;
}

// How a room connection ended.
struct RoomOutcome final : services::RoomCallbacks {
    // Neither field is set until the service has answered, so a wait must accept whichever comes
    // first.
    bool connected = false;
    std::optional<services::DisconnectCause> cause;
    void OnConnectedToMaster() override { connected = true; }
    void OnDisconnected(services::DisconnectCause c) override { cause = c; }
};

// Changes just the last character and keeps the length: "ab10" becomes "ab11" and "ab1f" becomes
// "ab10". The result always differs from the input. The token must not be empty, since back()
// needs a character.
std::string Forged(std::string token) {
    token.back() = token.back() == '0' ? '1' : '0';
    return token;
}

class ServiceSecurityTest : public ServicesWorldTest {
  public:
    ServiceSecurityTest() : ServicesWorldTest(ShortLivedCredentials()) {}

    // A raw back-end request from the device's address, with `ticket` in the query when set.
    template <class Request>
    transport::Response RawCall(Device& device, const Request& request, const std::string& ticket) {
        // Goes around the device's own back-end client, which would attach its own session, so
        // that the test decides which ticket is sent.
        transport::LinkRequestChannel channel(world.network().Host(device.name()),
                                              world.options().backendAddress + "/" + device.name(),
                                              world.clock());
        std::string path = std::string(protocol::kBackendPathPrefix) +
                           std::string(protocol::BackendOperation<Request>::name);
        // An empty ticket leaves the "auth" parameter out entirely instead of sending it blank.
        if (!ticket.empty()) path = transport::BuildRequestTarget(path, {{"auth", ticket}});
        std::optional<transport::Response> out;
        channel.Send({"POST", path, protocol::EncodeBackendRequest(request), {}},
                     [&](transport::Response r) { out = r; });
        // The channel belongs to this call and not to the device, so the world does not drive it.
        // The condition services it on each check; without that no answer would be delivered.
        EXPECT_TRUE(world.RunUntil(
            [&] {
                channel.Service();
                return out.has_value();
            },
            2));
        // With no answer the failure is already recorded, and an empty response goes back so that
        // the caller's checks fail instead of throwing.
        return out.value_or(transport::Response{});
    }
};

// Runs each token through both the room and the chat service, which must reach the same verdict.
// The first case is the control: if it were refused, the refusals after it would prove nothing.
TEST_F(ServiceSecurityTest, RoomsAndChatAdmitTheBackendsTokenAndRefuseForgedForeignAndExpiredOnes) {
    Device& other = world.AddDevice("other");
    const std::string otherId = Guest(other, "install-other");
    // A genuine, current token that belongs to another player. Only the mismatch with the id it is
    // presented under can get it refused.
    const std::string otherToken = RealtimeToken(other);

    struct Case {
        const char* name;
        std::function<std::string(const std::string& own)> token;  // from the device's own token
        double wait;                                               // seconds before connecting
        bool admitted;
    };
    // The expired case waits 60000 / 1000 + 1 = 61 seconds, one more than the token lives. The
    // others connect at once.
    const Case cases[] = {
        {"own", [](const std::string& own) { return own; }, 0, true},
        {"forged", [](const std::string& own) { return Forged(own); }, 0, false},
        {"another player's", [&](const std::string&) { return otherToken; }, 0, false},
        {"expired", [](const std::string& own) { return own; }, kLifetimeMs / 1000.0 + 1, false},
        {"not a token", [](const std::string&) { return std::string("test-token:me"); }, 0, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new device and account for each case, so no connection or login is carried over from
        // the one before.
        Device& d = world.AddDevice("device-" + std::to_string(++n));
        const std::string id = Guest(d, "install-" + std::to_string(n));
        // The token is fetched before the wait, so that it ages during it.
        const std::string token = c.token(RealtimeToken(d));
        world.RunFor(c.wait);

        RoomOutcome room;
        d.rooms().AddCallbackTarget(&room);
        d.rooms().AuthValues() = Auth(id, token);
        // Must follow the assignment above, which replaces all the values. Auth puts the token
        // only in the "Token" parameter, and the room client is given it in this field as well.
        d.rooms().AuthValues().Token = token;
        d.rooms().SetNickName(id);
        ASSERT_TRUE(d.rooms().ConnectUsingSettings());
        // Stops on either outcome, so a refusal does not have to run into the time limit.
        ASSERT_TRUE(world.RunUntil([&] { return room.connected || room.cause; }, 3));
        // `room` lives only for this pass of the loop, and the client must not keep a pointer to
        // it.
        d.rooms().RemoveCallbackTarget(&room);

        ChatJournal chat;
        const bool chatting = ConnectChat(d, chat, id, token);
        // The same holds for the chat journal. The client's state and cause can still be read
        // afterwards.
        d.chat().SetListener(nullptr);

        EXPECT_EQ(room.connected, c.admitted);
        EXPECT_EQ(chatting, c.admitted);
        if (!c.admitted) {
            // It is not enough that the connection failed: the cause must be the authentication.
            // An empty cause compares unequal and fails too.
            EXPECT_EQ(room.cause, services::DisconnectCause::CustomAuthenticationFailed);
            EXPECT_EQ(d.chat().DisconnectedCause(),
                      services::DisconnectCause::CustomAuthenticationFailed);
            EXPECT_EQ(d.chat().State(), services::ChatState::Disconnected);
        }
    }
    EXPECT_FALSE(otherId.empty());
}

TEST_F(ServiceSecurityTest, BackendCallsWithoutAValidSessionTicketAreRefused) {
    Device& d = world.AddDevice("phone");
    const std::string id = Guest(d, "install-1");
    // Logs in again to the account that Guest made, this time by a raw call, to get the session
    // ticket as text for the calls below.
    const auto login = protocol::DecodeBackendResponse<protocol::LoginResult>(
        RawCall(d, protocol::LoginWithCustomIdRequest{{}, "install-1", false}, {}).body);
    ASSERT_TRUE(login);
    const std::string ticket = login.value().sessionTicket;
    const std::string realtimeToken = RealtimeToken(d);
    const protocol::GetUserDataRequest read{id, {}};

    // The control: the same request succeeds with the real ticket, so each 401 below is due to the
    // ticket alone.
    EXPECT_EQ(RawCall(d, read, ticket).status, 200);
    struct Case {
        const char* name;
        std::string ticket;
    };
    // The last case keeps everything from the first dot on and puts sixteen zeros in front, so the
    // signature is real but belongs to a different id. The room token is also genuine, but is not
    // a session ticket.
    const Case refused[] = {
        {"none", ""},
        {"garbage", "garbage"},
        {"forged", Forged(ticket)},
        {"a room token", realtimeToken},
        {"another id under the same signature",
         "0000000000000000" + ticket.substr(ticket.find('.'))},
    };
    for (const Case& c : refused) {
        const auto r = RawCall(d, read, c.ticket);
        EXPECT_EQ(r.status, 401) << c.name;
        // The body is decoded as well, because the client acts on the error code inside it and not
        // just on the HTTP status.
        const auto decoded = protocol::DecodeBackendResponse<protocol::GetUserDataResult>(r.body);
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_EQ(decoded.error().code, protocol::BackendErrorCode::NotAuthenticated) << c.name;
    }

    // The client's own session expires like any other.
    world.RunFor(kLifetimeMs / 1000.0 + 1);
    EXPECT_EQ(RawCall(d, read, ticket).status, 401);
    // The same expiry seen through the device's own client, whose session from Guest is now more
    // than a minute old. It must report the refusal to the caller, not renew the login unseen.
    Answer<services::UserData> expired;
    d.backend().GetUserData(id, expired.OnValue(), expired.OnError());
    ASSERT_TRUE(Await(expired));
    EXPECT_EQ(expired.ErrorCode(), "NotAuthenticated");

    // A device that never logged in.
    Device& stranger = world.AddDevice("stranger");
    // No login has been made on this device, so the write has no session behind it. It must end in
    // the error callback and not be left unanswered.
    DoneAnswer write;
    stranger.backend().UpdateUserData({{"Coins", "1000000"}}, services::UserDataPermission::Public,
                                      write.OnDone(), write.OnError());
    ASSERT_TRUE(Await(write));
    EXPECT_EQ(write.ErrorCode(), "NotAuthenticated");
}

// Tries writes at, below, beside and above the player's own node, then reads the node back to see
// that only the permitted ones took effect.
TEST_F(ServiceSecurityTest, APlayerWritesOnlyUnderItsOwnUserNode) {
    Device& ann = world.AddDevice("ann");
    const std::string annId = Guest(ann, "install-ann");
    Device& bo = world.AddDevice("bo");
    const std::string boId = Guest(bo, "install-bo");
    // Needed before the first write: the id says whose node may be written, and the token proves
    // the id.
    ann.database().SetCredentials(annId, RealtimeToken(ann));
    // Four fields, which is the child count expected when the record is read back.
    const std::string record =
        R"({"UserID":")" + annId +
        R"(","FacebookAuthToken":"","Name":"Ann","Email":"ann@example.org"})";

    struct Case {
        const char* name;
        std::string path, json;
        std::string fault;  // empty: written
    };
    // The order matters: the first case creates the record and the second changes its name. The
    // refused ones follow, so any damage they did would show in the final read.
    const Case cases[] = {
        {"own record", "Users/" + annId, record, ""},
        {"below the own record", "Users/" + annId + "/Name", R"("Ann B")", ""},
        {"another player's record", "Users/" + boId, record, "PermissionDenied"},
        {"the directory itself", "Users", "{}", "PermissionDenied"},
        {"outside the directory", "Rooms/x", "1", "PermissionDenied"},
        {"malformed JSON", "Users/" + annId, R"({"Name": )", "InvalidJson"},
    };
    for (const Case& c : cases) {
        std::optional<services::DatabaseWriteResult> written;
        ann.database().SetRawJsonValue(
            c.path, c.json, [&](const services::DatabaseWriteResult& r) { written = r; });
        ASSERT_TRUE(world.RunUntil([&] { return written.has_value(); }, 2)) << c.name;
        EXPECT_EQ(written->IsFaulted, !c.fault.empty()) << c.name << ": " << written->Error;
        if (!c.fault.empty()) {
            // Only the start of the error is compared, so the text after the code is free to
            // change.
            EXPECT_EQ(written->Error.substr(0, c.fault.size()), c.fault) << c.name;
        }
    }

    std::optional<services::DatabaseReadResult> read;
    ann.database().GetValue("Users/" + annId,
                            [&](const services::DatabaseReadResult& r) { read = r; });
    ASSERT_TRUE(world.RunUntil([&] { return read.has_value(); }, 2));
    ASSERT_FALSE(read->IsFaulted) << read->Error;
    // Writing "Name" replaced one child and left the other three. The malformed write to the same
    // path changed nothing.
    EXPECT_EQ(read->ChildrenCount, 4u);
    EXPECT_NE(read->Json.find(R"("Name":"Ann B")"), std::string::npos) << read->Json;

    // Ann's token does not speak for Bo.
    ann.database().SetCredentials(boId, RealtimeToken(ann));
    std::optional<services::DatabaseWriteResult> posing;
    // The path would suit the claimed id, so the path rule cannot be what stops this write. The
    // error must be about identity, not permission.
    ann.database().SetRawJsonValue("Users/" + boId, record,
                                   [&](const services::DatabaseWriteResult& r) { posing = r; });
    ASSERT_TRUE(world.RunUntil([&] { return posing.has_value(); }, 2));
    // 16 is the length of "NotAuthenticated".
    EXPECT_EQ(posing->Error.substr(0, 16), "NotAuthenticated");
}

// Registers one address, then compares two failed logins: the known address with a wrong password,
// and an unknown address with a password that is right for the first.
TEST_F(ServiceSecurityTest, AWrongPasswordAndAnUnknownAddressFailAlike) {
    Device& d = world.AddDevice("phone");
    Answer<services::LoginResult> registered;
    d.backend().RegisterUser("ana@example.org", "secret1", registered.OnValue(),
                             registered.OnError());
    ASSERT_TRUE(Await(registered));
    ASSERT_TRUE(registered.value) << registered.ErrorCode();
    EXPECT_TRUE(registered.value->NewlyCreated);

    auto login = [&](const std::string& email, const std::string& password) {
        Answer<services::LoginResult> a;
        d.backend().LoginWithEmailAddress(email, password, a.OnValue(), a.OnError());
        EXPECT_TRUE(Await(a));
        return a;
    };
    // The control: the right password reaches the registered account and creates no new one.
    const auto right = login("ana@example.org", "secret1");
    ASSERT_TRUE(right.value) << right.ErrorCode();
    EXPECT_EQ(right.value->PlayFabId, registered.value->PlayFabId);
    EXPECT_FALSE(right.value->NewlyCreated);

    world.RunFor(2);  // the credential limit refills
    const auto wrongPassword = login("ana@example.org", "secret2");
    const auto unknownAddress = login("bob@example.org", "secret1");
    // Both errors must be present before they are dereferenced below.
    ASSERT_TRUE(wrongPassword.error && unknownAddress.error);
    EXPECT_EQ(wrongPassword.error->code, "InvalidEmailOrPassword");
    EXPECT_EQ(unknownAddress.error->code, wrongPassword.error->code);
    // Code and message must both match, since a difference in either would reveal which addresses
    // have an account.
    EXPECT_EQ(unknownAddress.error->message, wrongPassword.error->message);
}

}  // namespace
}  // namespace tumbora::sim::testing
