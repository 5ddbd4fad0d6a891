// Chat between whole devices signed in through the back-end: private messages, presence of
// followed users when their devices come, go quiet and are cut off, and sessions kept alive.
#include "ServicesWorldFixture.hpp"

namespace tumbora::sim::testing {
namespace {

struct ChatPhone {
    Device* device = nullptr;
    std::string id;
    ChatJournal journal;
};

class ChatScenarioTest : public ServicesWorldTest {
  public:
    ~ChatScenarioTest() override {
        for (auto& p : phones_)
            p->device->chat().SetListener(nullptr);
    }

    ChatPhone& Online(const std::string& name) {
        auto p = std::make_unique<ChatPhone>();
        p->device = &world.AddDevice(name);
        p->id = Guest(*p->device, "install-" + name);
        EXPECT_TRUE(ConnectChat(*p->device, p->journal, p->id, RealtimeToken(*p->device))) << name;
        EXPECT_TRUE(p->device->chat().SetOnlineStatus(services::kChatStatusOnline, {}));
        world.RunFor(0.1);  // the status is set
        phones_.push_back(std::move(p));
        return *phones_.back();
    }

  private:
    std::vector<std::unique_ptr<ChatPhone>> phones_;
};

TEST_F(ChatScenarioTest, APrivateMessageReachesItsTargetOnceAndComesBackToItsSenderOnce) {
    ChatPhone& ana = Online("ana");
    ChatPhone& bo = Online("bo");
    ChatPhone& cy = Online("cy");

    const std::string text = "INVITE_TO_PLAY_PRIVATE;Ana;500;R1";
    ASSERT_TRUE(ana.device->chat().SendPrivateMessage(bo.id, text));
    world.RunFor(1);

    ASSERT_EQ(bo.journal.privates.size(), 1u);
    EXPECT_EQ(bo.journal.privates[0].sender, ana.id);  // stamped by the service
    EXPECT_EQ(bo.journal.privates[0].message, text);
    ASSERT_EQ(ana.journal.privates.size(), 1u);
    EXPECT_EQ(ana.journal.privates[0].sender, ana.id);
    EXPECT_EQ(ana.journal.privates[0].target, bo.id);
    EXPECT_TRUE(cy.journal.privates.empty());

    // A message to someone who is not connected is only echoed.
    ASSERT_TRUE(cy.device->chat().SendPrivateMessage("0000000000000000", "hello"));
    world.RunFor(1);
    ASSERT_EQ(cy.journal.privates.size(), 1u);
    EXPECT_EQ(cy.journal.privates[0].sender, cy.id);
}

TEST_F(ChatScenarioTest, FollowingGivesTheCurrentStatusAtOnceAndZeroWhenTheUsersLinkIsCut) {
    ChatPhone& ana = Online("ana");
    ChatPhone& bo = Online("bo");
    ASSERT_TRUE(ana.device->chat().AddFriends({bo.id, "0000000000000000"}));
    ASSERT_TRUE(world.RunUntil([&] { return ana.journal.statuses.size() == 2; }, 1));
    EXPECT_EQ(ana.journal.StatusesOf(bo.id), std::vector<int>{2});
    EXPECT_EQ(ana.journal.StatusesOf("0000000000000000"), std::vector<int>{0});

    // Bo's device drops off the network without a word: the service notices the silence.
    const std::string boToken = RealtimeToken(*bo.device);
    world.CutOff(*bo.device);
    ASSERT_TRUE(world.RunUntil([&] { return ana.journal.StatusesOf(bo.id).size() == 2; },
                               world.options().chatIdleTimeout + 2));
    EXPECT_EQ(ana.journal.StatusesOf(bo.id), (std::vector<int>{2, 0}));
    // Bo's own client gives up too, and Ana's session lived on throughout.
    EXPECT_TRUE(world.RunUntil([&] { return bo.journal.disconnected == 1; }, 15));
    EXPECT_EQ(bo.device->chat().DisconnectedCause(), services::DisconnectCause::ClientTimeout);
    EXPECT_EQ(ana.journal.disconnected, 0);
    EXPECT_TRUE(ana.device->chat().CanChat());

    // Back on the network, Bo connects again and Ana sees him come back.
    world.Restore(*bo.device);
    ASSERT_TRUE(bo.device->chat().Connect("chat-app", "1", Auth(bo.id, boToken)));
    ASSERT_TRUE(world.RunUntil([&] { return bo.device->chat().CanChat(); }, 2));
    ASSERT_TRUE(bo.device->chat().SetOnlineStatus(services::kChatStatusOnline, {}));
    ASSERT_TRUE(world.RunUntil([&] { return ana.journal.StatusesOf(bo.id).size() == 3; }, 1));
    EXPECT_EQ(ana.journal.StatusesOf(bo.id).back(), 2);
}

TEST_F(ChatScenarioTest, AQuietSessionStaysConnectedAndAClosedOneGoesOfflineAtOnce) {
    ChatPhone& ana = Online("ana");
    ChatPhone& bo = Online("bo");
    ASSERT_TRUE(ana.device->chat().AddFriends({bo.id}));
    world.RunFor(60);  // nobody says anything for a minute
    EXPECT_TRUE(ana.device->chat().CanChat());
    EXPECT_TRUE(bo.device->chat().CanChat());
    EXPECT_EQ(ana.journal.StatusesOf(bo.id), std::vector<int>{2});

    bo.device->chat().Disconnect();
    ASSERT_TRUE(world.RunUntil([&] { return ana.journal.StatusesOf(bo.id).size() == 2; }, 1));
    EXPECT_EQ(ana.journal.StatusesOf(bo.id).back(), 0);
    EXPECT_EQ(bo.journal.disconnected, 1);
    EXPECT_EQ(bo.device->chat().DisconnectedCause(),
              services::DisconnectCause::DisconnectByClientLogic);
}

}  // namespace
}  // namespace tumbora::sim::testing
