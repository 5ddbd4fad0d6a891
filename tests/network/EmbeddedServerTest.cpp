// The server inside the test process (embedded mode) through the same network path: a device
// signs in and reaches the lobby, and chat sessions over UDP links follow each other and talk.
#include "NetFixture.hpp"
#include "platform/protocol/chat.pb.h"

namespace tumbora::network_test {
namespace {

namespace chatpb = protocol::chat;

// A chat client driven frame by frame over its own UDP link. Send numbers and serialises, Poll
// moves what has arrived into `frames`, and WaitFor polls and searches them. Nothing runs in the
// background here: messages reach `frames` only while one of these is called.
struct ChatSession {
    // Declared before `link` because members are initialised in this order and the link's
    // initialiser already calls Connect on it.
    transport::UdpConnector connector;
    std::shared_ptr<transport::Link> link;
    std::vector<chatpb::ChatServerFrame> frames;
    std::uint32_t nextRequest = 0;

    // Returns once the link is open or the wait has run out. EXPECT is used since gtest's ASSERT
    // macros return from the function, which a constructor cannot do; a failed opening is recorded
    // and the test goes on.
    explicit ChatSession(const std::string& address) : link(connector.Connect(address)) {
        EXPECT_TRUE(network_test::WaitFor(
            [&] {
                Poll();
                return link->State() == transport::LinkState::Open;
            },
            10));
    }
    // The frame is taken by value, so the id is set on a copy and the caller's frame stays as it
    // was. Ids start at 1 and rise by one per session.
    void Send(chatpb::ChatClientFrame f) {
        f.set_request_id(++nextRequest);
        link->Send(f.SerializeAsString());
    }
    void Poll() {
        // Drains all waiting events; those that are not messages are dropped, and the link's state
        // is read from State() instead.
        while (auto e = link->Poll()) {
            if (e->kind != transport::LinkEvent::Kind::Message) continue;
            chatpb::ChatServerFrame f;
            // On a parse failure ASSERT leaves Poll only, not the test; a surrounding wait keeps
            // polling.
            ASSERT_TRUE(f.ParseFromString(e->bytes));
            frames.push_back(f);
        }
    }
    // Searches everything received since the session began, and a match is not removed. A frame
    // that came before the call therefore counts, so a predicate must be specific enough to tell a
    // new frame from an older one.
    bool WaitFor(const std::function<bool(const chatpb::ChatServerFrame&)>& match) {
        return network_test::WaitFor(
            [&] {
                Poll();
                return std::any_of(frames.begin(), frames.end(), match);
            },
            10);
    }
};

TEST(EmbeddedServer, ADeviceSignsInAndChatSessionsTalkOverTheSameNetworkPath) {
    TempDir dir;
    auto server = client::EmbeddedServer::Start(dir.path() / "embedded");
    const auto addresses = server->Addresses();
    ASSERT_EQ(addresses.rooms.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test: 0 when the
    // address begins with the text, npos otherwise.
    EXPECT_EQ(addresses.http.rfind("127.0.0.1:", 0), 0u);

    NetPhone phone("phone", addresses);
    ASSERT_TRUE(phone.SignIn("embedded-player"));
    EXPECT_TRUE(phone.journal.Has("JoinedLobby"));

    // Two chat users: one follows the other, which comes online and writes to it.
    transport::HttpRequestChannel http(addresses.http);
    const Credentials a = SignUp(http, "chat-a"), b = SignUp(http, "chat-b");
    ChatSession sa(addresses.chat), sb(addresses.chat);
    // The pairs hold pointers, so the loop works on `sa` and `sb` themselves. Each is accepted
    // before the next signs in, and both before anything else is sent.
    for (auto [s, c] : {std::pair{&sa, &a}, std::pair{&sb, &b}}) {
        chatpb::ChatClientFrame f;
        f.mutable_connect()->set_application_id("tumbora-chat");
        f.mutable_connect()->set_application_version("1");
        f.mutable_connect()->set_user_id(c->playerId);
        f.mutable_connect()->set_token(c->token);
        s->Send(f);
        // The request id need not be compared: connect is the only request this session has sent
        // so far.
        ASSERT_TRUE(s->WaitFor(
            [](auto& r) { return r.has_result() && r.result().error() == chatpb::CHAT_OK; }));
    }
    chatpb::ChatClientFrame follow;
    follow.mutable_add_friends()->add_user_ids(b.playerId);
    sa.Send(follow);
    chatpb::ChatClientFrame online;
    online.mutable_set_status()->set_status(2);
    sb.Send(online);
    // Both user and value are compared, as `frames` keeps this update and the wait for status 0
    // below must not be met by it.
    EXPECT_TRUE(sa.WaitFor([&](auto& f) {
        return f.has_status_update() && f.status_update().user_id() == b.playerId &&
               f.status_update().status() == 2;
    }));
    chatpb::ChatClientFrame hello;
    hello.mutable_send_private()->set_target(a.playerId);
    hello.mutable_send_private()->set_text("INVITE_TO_PLAY_PRIVATE;1234");
    sb.Send(hello);
    EXPECT_TRUE(sa.WaitFor([&](auto& f) {
        return f.has_private_message() && f.private_message().sender() == b.playerId;
    }));
    // b's link ends: a sees b offline.
    sb.link->Close();
    EXPECT_TRUE(sa.WaitFor([&](auto& f) {
        return f.has_status_update() && f.status_update().user_id() == b.playerId &&
               f.status_update().status() == 0;
    }));
}

// Records the callbacks for the test to poll. Sender and text are joined, as in "p1:hello", so one
// comparison checks both.
struct ChatInbox final : services::ChatClientListener {
    void OnConnected() override { connected = true; }
    void OnPrivateMessage(const std::string& sender, const std::string& message,
                          const std::string&) override {
        messages.push_back(sender + ":" + message);
    }
    bool connected = false;
    std::vector<std::string> messages;
};

TEST(EmbeddedServer, TheDevicesOwnClientsReachEveryServiceOverTheNetwork) {
    TempDir dir;
    auto server = client::EmbeddedServer::Start(dir.path() / "embedded");
    NetPhone phone("phone", server->Addresses());
    auto& app = phone.app;
    auto* backend = app.Service<services::BackendClient>();
    auto* database = app.Service<services::RealtimeDatabase>();
    auto* chat = app.Service<services::ChatClient>();
    ASSERT_TRUE(backend && database && chat);
    auto failed = [](const services::BackendError& e) {
        ADD_FAILURE() << e.code << ": " << e.message;
    };

    std::string playerId, token;
    // The token is asked for inside the login's callback, after `playerId` is stored, so a
    // non-empty token means both are set. An error is reported by `failed` and leaves the token
    // empty, which ends the test at the wait.
    backend->LoginWithCustomID(
        "device-player", true,
        [&](const services::LoginResult& r) {
            playerId = r.PlayFabId;
            backend->GetRealtimeToken(
                "", [&](const std::string& t) { token = t; }, failed);
        },
        failed);
    ASSERT_TRUE(RunUntil(
        {&phone}, [&] { return !token.empty(); }, 10));

    database->SetCredentials(playerId, token);
    std::optional<services::DatabaseReadResult> read;
    // For a player "p1" the pieces join to {"UserID":"p1","Name":"Device"}: two fields, hence the
    // two children expected below. Reading inside the write's callback keeps the read from
    // overtaking the write.
    database->SetRawJsonValue(
        "Users/" + playerId, R"({"UserID":")" + playerId + R"(","Name":"Device"})",
        [&](const services::DatabaseWriteResult& w) {
            EXPECT_FALSE(w.IsFaulted) << w.Error;
            database->GetValue("Users/" + playerId,
                               [&](const services::DatabaseReadResult& r) { read = r; });
        });
    // ASSERT, because the lines below dereference `read`, which is empty until the answer comes.
    ASSERT_TRUE(RunUntil(
        {&phone}, [&] { return read.has_value(); }, 10));
    EXPECT_FALSE(read->IsFaulted) << read->Error;
    EXPECT_EQ(read->ChildrenCount, 2u);

    // Private messages are echoed to the sender: one to oneself comes back once.
    ChatInbox inbox;
    // Set before Connect so that OnConnected cannot be missed.
    chat->SetListener(&inbox);
    services::AuthenticationValues auth;
    auth.AuthType = services::CustomAuthenticationType::Custom;
    auth.UserId = playerId;
    auth.Token = token;
    ASSERT_TRUE(chat->Connect("tumbora-chat", "1", auth));
    ASSERT_TRUE(RunUntil(
        {&phone}, [&] { return inbox.connected; }, 10));
    ASSERT_TRUE(chat->SendPrivateMessage(playerId, "hello"));
    EXPECT_TRUE(RunUntil(
        {&phone}, [&] { return !inbox.messages.empty(); }, 10));
    EXPECT_EQ(inbox.messages.front(), playerId + ":hello");
    // `inbox` is destroyed before `phone`, which was declared earlier, so the client must not keep
    // a pointer to it.
    chat->SetListener(nullptr);

    // The video engine joins a channel on the server's own video port with the same token, once
    // the device has a seat in the room of the channel's name.
    auto* rooms = app.Service<services::RoomClient>();
    ASSERT_NE(rooms, nullptr);
    rooms->AuthValues().AuthType = services::CustomAuthenticationType::Custom;
    rooms->AuthValues().UserId = playerId;
    rooms->AuthValues().Token = token;
    ASSERT_TRUE(rooms->ConnectUsingSettings());
    ASSERT_TRUE(RunUntil(
        {&phone}, [&] { return rooms->State() == services::ClientState::ConnectedToMasterServer; },
        10));
    services::RoomOptions hidden;
    hidden.MaxPlayers = 4;
    hidden.IsVisible = false;
    // A true result does not yet mean a seat; InRoom() is awaited before the video channel is
    // joined.
    ASSERT_TRUE(rooms->CreateRoom("1234", hidden));
    ASSERT_TRUE(RunUntil(
        {&phone}, [&] { return rooms->InRoom(); }, 10));
    // A `uid` of 0 stands for not joined yet, so the test joins with a non-zero one. `refused`
    // lets the wait end at once on an error; `uid` is then still 0 and the comparison below fails.
    struct Joined final : services::VideoEngineEventHandler {
        std::uint32_t uid = 0;
        bool refused = false;
        void onJoinChannelSuccess(const std::string&, std::uint32_t u, int) override { uid = u; }
        void onError(int, const std::string&) override { refused = true; }
    } joined;
    auto* video = app.Service<services::VideoEngine>();
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(video->Initialize("tumbora-video"));
    video->SetEventHandler(&joined);
    ASSERT_TRUE(video->JoinChannel({playerId, token}, "1234", 5435355));
    ASSERT_TRUE(RunUntil(
        {&phone}, [&] { return joined.uid != 0 || joined.refused; }, 10));
    EXPECT_EQ(joined.uid, 5435355u);
    EXPECT_EQ(video->Channel(), "1234");
    video->SetEventHandler(nullptr);
}

}  // namespace
}  // namespace tumbora::network_test
