// The chat client on a device of the simulation world: what it refuses before it is connected,
// channels, a second connection of the same user, and a service that cannot be reached.
#include "../sim/ServicesWorldFixture.hpp"

namespace tumbora::sim::testing {
namespace {

// Connects chat clients with a player's id and token, then checks both what a call returns at once
// and what the listener hears later. Requests return false until the connection has been made, so
// a test connects, runs the world until CanChat holds, and only then subscribes or publishes.
// Listeners record what they are told, and the tests compare those records.
class ChatServiceClientTest : public ServicesWorldTest {
  public:
    // The listeners are locals of the test body and are gone by now, while the world and its chat
    // clients still exist. Detaching them here keeps a client from calling a dead listener while
    // the world is torn down.
    ~ChatServiceClientTest() override {
        for (std::size_t i = 0; i < world.deviceCount(); ++i)
            world.device(i).chat().SetListener(nullptr);
    }
};

class Messages final : public services::ChatClientListener {
  public:
    // Senders and messages run in parallel, one sender for each message, and are stored as
    // channel:sender:message.
    void OnGetMessages(const std::string& channel, const std::vector<std::string>& senders,
                       const std::vector<std::string>& messages) override {
        for (std::size_t i = 0; i < messages.size(); ++i)
            lines.push_back(channel + ":" + senders[i] + ":" + messages[i]);
    }
    void OnSubscribed(const std::vector<std::string>& channels) override { subscribed = channels; }
    void OnChatStateChange(services::ChatState state) override { states.push_back(state); }
    std::vector<std::string> lines, subscribed;
    std::vector<services::ChatState> states;
};

TEST_F(ChatServiceClientTest,
       RequestsWaitForTheConnectionAndChannelsCarryMessagesFromStampedSenders) {
    Device& d = world.AddDevice("phone");
    const std::string id = Guest(d, "install-1");
    auto& chat = d.chat();
    Messages messages;
    chat.SetListener(&messages);
    EXPECT_FALSE(chat.Subscribe({"invitationsChannel"}));
    EXPECT_FALSE(chat.SetOnlineStatus(2, {}));
    EXPECT_FALSE(chat.SendPrivateMessage(id, "x"));

    // The token may also come as the authentication values' own token.
    services::AuthenticationValues auth;
    auth.UserId = id;
    auth.Token = RealtimeToken(d);
    ASSERT_TRUE(chat.Connect("chat-app", "1", auth));
    EXPECT_FALSE(chat.Connect("chat-app", "1", auth));  // already connecting
    EXPECT_FALSE(chat.CanChat());
    ASSERT_TRUE(world.RunUntil([&] { return chat.CanChat(); }, 2));
    EXPECT_EQ(messages.states,
              (std::vector<services::ChatState>{services::ChatState::Connecting,
                                                services::ChatState::Authenticating,
                                                services::ChatState::Connected}));

    ASSERT_TRUE(chat.Subscribe({"invitationsChannel"}));
    // The subscription has to be confirmed before publishing, or the message could pass through
    // the channel before this client belongs to it.
    ASSERT_TRUE(world.RunUntil([&] { return !messages.subscribed.empty(); }, 1));
    EXPECT_EQ(messages.subscribed, std::vector<std::string>{"invitationsChannel"});
    ASSERT_TRUE(chat.PublishMessage("invitationsChannel", "hello"));
    // True means only that the request was accepted for sending. The refusal shows in the exact
    // comparison of lines below, where no line for this channel may appear.
    ASSERT_TRUE(chat.PublishMessage("elsewhere", "not subscribed"));  // refused by the service
    ASSERT_TRUE(world.RunUntil([&] { return !messages.lines.empty(); }, 1));
    world.RunFor(0.5);
    EXPECT_EQ(messages.lines, std::vector<std::string>{"invitationsChannel:" + id + ":hello"});
    EXPECT_TRUE(chat.CanChat());

    chat.Disconnect();
    EXPECT_FALSE(chat.Subscribe({"x"}));
    ASSERT_TRUE(
        world.RunUntil([&] { return chat.State() == services::ChatState::Disconnected; }, 1));
    EXPECT_TRUE(chat.Connect("chat-app", "1", auth));  // and again after the end
}

TEST_F(ChatServiceClientTest, ANewConnectionOfTheSameUserEndsTheOlderOne) {
    Device& first = world.AddDevice("first");
    const std::string id = Guest(first, "install-1");
    Device& second = world.AddDevice("second");
    // The same install id on another device gives the same player, so the first device's id serves
    // for both connections.
    Guest(second, "install-1");
    ChatJournal a, b;
    ASSERT_TRUE(ConnectChat(first, a, id, RealtimeToken(first)));
    ASSERT_TRUE(ConnectChat(second, b, id, RealtimeToken(second)));
    ASSERT_TRUE(world.RunUntil([&] { return a.disconnected == 1; }, 2));
    EXPECT_EQ(first.chat().DisconnectedCause(), services::DisconnectCause::DisconnectByServerLogic);
    EXPECT_TRUE(second.chat().CanChat());
    EXPECT_EQ(b.disconnected, 0);
}

TEST_F(ChatServiceClientTest, AServiceThatCannotBeReachedEndsInExceptionOnConnect) {
    Device& d = world.AddDevice("phone");
    clients::ChatServiceClient nowhere(d.app(), world.network().Host("phone"), "no-chat-here",
                                       {2, 10, 2});
    // This client was built by the test and not by the device, so it needs a pump of its own to be
    // serviced.
    d.AddPump([&] { nowhere.Service(); });
    ChatJournal journal;
    nowhere.SetListener(&journal);
    ASSERT_TRUE(nowhere.Connect("chat-app", "1", Auth("0123456789ABCDEF", "t")));
    // Together the two waits pin the failure down to between 1.9 and 2.1 s after connecting.
    ASSERT_FALSE(world.RunUntil([&] { return journal.disconnected > 0; }, 1.9));
    ASSERT_TRUE(world.RunUntil([&] { return journal.disconnected > 0; }, 0.2));
    EXPECT_EQ(nowhere.DisconnectedCause(), services::DisconnectCause::ExceptionOnConnect);
    EXPECT_EQ(journal.connected, 0);
    // The fixture's destructor reaches only the devices' own clients, and the journal is destroyed
    // before this one.
    nowhere.SetListener(nullptr);
}

}  // namespace
}  // namespace tumbora::sim::testing
