// The social network on whole devices in the simulation world: the network's sign-in sheet,
// the name and picture after login (the picture as the avatar, the record's social keys), the
// friends who also play in the friends menu's source, the link bonus paid once, and the share's
// reward rule.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <tuple>

#include "../sim/ServicesWorldFixture.hpp"
#include "account/FacebookManager.hpp"
#include "account/SocialSignInSheet.hpp"
#include "game/GameManager.hpp"
#include "game/MyPlayerData.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/UI.hpp"

namespace tumbora::sim::testing {
namespace {

using account::FacebookManager;
using game::GameManager;

// One simulated device with the two components a test drives. The pointers are borrowed and
// nothing here frees them; a Phone stays on the heap in the fixture's phones_, so its address
// holds for the callback that AddPhone installs.
struct Phone {
    Device* device = nullptr;
    net::PlayFabManager* manager = nullptr;
    FacebookManager* facebook = nullptr;
    // Counts playerDataLoaded calls. LoadRecord compares it before and after a request, so a load
    // left over from the login is not taken for the new one.
    int loads = 0;
    engine::Application& app() { return device->app(); }
};

class SocialLoginScenarioTest : public ServicesWorldTest {
  public:
    // The folder name carries the process id, so test processes running side by side neither share
    // pictures nor delete each other's when the destructor clears the folder.
    SocialLoginScenarioTest() {
        pictures_ = std::filesystem::temp_directory_path() /
                    ("tumbora-social-test-" + std::to_string(::getpid()));
    }
    ~SocialLoginScenarioTest() override { std::filesystem::remove_all(pictures_); }

    // Returns a reference to the heap object, not to the vector's slot, so an earlier phone stays
    // valid when a later call makes phones_ grow. The first test relies on this by holding ann
    // while bob is added.
    Phone& AddPhone(const std::string& name) {
        auto phone = std::make_unique<Phone>();
        phone->device = &world.AddDevice(name);
        auto& app = phone->app();
        engine::Application::Scope scope(app);
        phone->manager = &app.CreateObject("PlayFabManager").AddComponent<net::PlayFabManager>();
        // Taken before the unique_ptr is moved into phones_: the callback and the return value
        // need a pointer that the move does not empty.
        Phone* raw = phone.get();
        phone->manager->playerDataLoaded = [raw] { ++raw->loads; };
        phone->facebook = &app.CreateObject("FacebookManager").AddComponent<FacebookManager>();
        // A subfolder for each device name, so two phones in one test cannot pass on each other's
        // pictures.
        phone->facebook->pictureFolder = pictures_ / name;
        phones_.push_back(std::move(phone));
        world.Step();
        return *raw;
    }

    // A member of the network, made on the network's side.
    std::string Member(const std::string& email, const std::string& name) {
        // The callback writes to this local, and id is read right after SignUp without running the
        // world, so the answer has to arrive within the call. An ASSERT inside the lambda leaves
        // only the lambda: a failed sign-up marks the test failed and yields an empty id.
        std::optional<std::string> id;
        world.social().SignUp({}, email, "network pass", name,
                              [&](protocol::BackendResult<std::string> r) {
                                  ASSERT_TRUE(r) << r.error().message;
                                  id = r.value();
                              });
        return id.value_or("");
    }

    // The player fills the network's sheet and continues.
    void FillSheet(Phone& p, const std::string& email,
                   const std::string& password = "network pass") {
        // The sheet is awaited, not assumed, because the press that opens it and its appearance
        // may be steps apart. The scope is opened only after the wait.
        ASSERT_TRUE(world.RunUntil(
            [&] { return p.app().Find(account::kSocialSignInSheetName) != nullptr; }, 2));
        engine::Application::Scope scope(p.app());
        auto* sheet = p.app().Find(account::kSocialSignInSheetName);
        sheet->Find("Panel/EmailFrame/Email")->GetComponent<engine::InputField>()->SetText(email);
        sheet->Find("Panel/PasswordFrame/Password")
            ->GetComponent<engine::InputField>()
            ->SetText(password);
        sheet->Find("Panel/ContinueButton")->GetComponent<engine::Button>()->Click();
    }

    // The whole login as a player does it: press, fill the sheet, then wait for the picture and
    // for the game account, in that order. On return the avatar, PlayFabId and the written record
    // can all be checked.
    void SocialLogin(Phone& p, const std::string& email) {
        {
            engine::Application::Scope scope(p.app());
            p.facebook->IDLogin();
        }
        FillSheet(p, email);
        ASSERT_TRUE(
            world.RunUntil([&] { return !Gm(p).avatarMyUrl.empty() && Gm(p).facebookAvatar; }, 5));
        ASSERT_TRUE(world.RunUntil([&] { return !p.manager->PlayFabId.empty(); }, 5));
        world.RunFor(0.5);  // the record's writes arrive
    }

    // The scope selects whose GameManager Instance() answers with. The reference is used after the
    // scope has closed, so callers need no scope of their own to read fields.
    GameManager& Gm(Phone& p) {
        engine::Application::Scope scope(p.app());
        return GameManager::Instance();
    }

    // Asks the back-end directly, past the manager, so it shows what was really stored. The phone
    // must be signed in, since PlayFabId is the key; a failed read marks the test failed and gives
    // an empty record.
    services::UserData RecordOf(Phone& p) {
        Answer<services::UserData> data;
        p.device->backend().GetUserData(p.manager->PlayFabId, data.OnValue(), data.OnError());
        EXPECT_TRUE(Await(data));
        return data.value.value_or(services::UserData{});
    }

    void LoadRecord(Phone& p) {
        // Read before the request goes out; taken afterwards, a quick answer could already be
        // counted and the wait would run out.
        const int before = p.loads;
        {
            engine::Application::Scope scope(p.app());
            p.manager->getPlayerDataRequest();
        }
        ASSERT_TRUE(world.RunUntil([&] { return p.loads > before; }, 2));
    }

    std::filesystem::path pictures_;
    std::vector<std::unique_ptr<Phone>> phones_;
};

TEST_F(SocialLoginScenarioTest, FriendsOnTheNetworkSeeEachOtherAfterASocialLogin) {
    const std::string annId = Member("ann@example.org", "Ann Network");
    const std::string bobId = Member("bob@example.org", "Bob Network");
    Member("carl@example.org", "Carl");  // not a friend
    Phone& ann = AddPhone("ann");
    Phone& bob = AddPhone("bob");
    SocialLogin(ann, "ann@example.org");
    SocialLogin(bob, "bob@example.org");

    // The name and picture came from the network; the picture is the avatar, kept on disk.
    EXPECT_EQ(Gm(ann).nameMy, "Ann Network");
    EXPECT_EQ(Gm(ann).facebookIDMy, annId);
    EXPECT_EQ(Gm(ann).avatarMyUrl, "/social/picture/" + annId + "?size=200");
    ASSERT_TRUE(Gm(ann).avatarMy);
    // The network's picture is the avatar in use, which agrees with the "fb" stored as AvatarIndex
    // below.
    EXPECT_EQ(Gm(ann).avatarMy, Gm(ann).facebookAvatar);
    EXPECT_EQ(Gm(ann).facebookAvatar->width, 200);
    EXPECT_TRUE(std::filesystem::exists(Gm(ann).facebookAvatar->file));
    const auto record = RecordOf(ann);
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"LoggedType", "Facebook"},
             {"FacebookID", annId},
             {"PlayerAvatarUrl", "/social/picture/" + annId + "?size=200"},
             {"AvatarIndex", "fb"},
             {"PlayerName", "Ann Network"},
             {"Coins", "20000"}}) {
        // A missing key compares as "(none)" where at() would throw, so the remaining keys are
        // still checked.
        EXPECT_EQ(record.count(key) ? record.at(key) : "(none)", value) << key;
    }

    // Friends on the network, made through the devices' own clients.
    services::SocialDone asked, accepted;
    // Friendship takes both sides: Ann asks, and the short run lets her request arrive before Bob
    // accepts it.
    ann.device->social().RequestFriend(bobId, [&](const services::SocialDone& d) { asked = d; });
    world.RunFor(0.2);
    bob.device->social().AcceptFriend(annId, [&](const services::SocialDone& d) { accepted = d; });
    world.RunFor(0.2);
    ASSERT_EQ(asked.Error, "");
    ASSERT_EQ(accepted.Error, "");

    for (auto [p, other, otherName] :
         {std::tuple{&ann, bobId, "Bob Network"}, std::tuple{&bob, annId, "Ann Network"}}) {
        {
            engine::Application::Scope scope(p->app());
            p->facebook->getFacebookInvitableFriends();
        }
        // The flag, not the row count, ends the wait, so an empty list would fail at the size
        // check below and not as a time-out.
        ASSERT_TRUE(world.RunUntil([&] { return p->facebook->alreadyGotFriends; }, 2));
        const auto& rows = p->facebook->friendsSource.rows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].id, other);
        EXPECT_EQ(rows[0].name, otherName);
        EXPECT_EQ(rows[0].pictureUrl, "/social/picture/" + other + "?size=100");
        // Fetched once per process: a second opening adds nothing.
        engine::Application::Scope scope(p->app());
        p->facebook->getFacebookInvitableFriends();
    }
    // Gives a repeated fetch time to answer; without this run an extra row could arrive after the
    // check and go unseen.
    world.RunFor(0.5);
    EXPECT_EQ(ann.facebook->friendsSource.rows().size(), 1u);

    // Inviting the friend to the game reaches the network.
    {
        engine::Application::Scope scope(ann.app());
        ann.facebook->InviteFriends({bobId}, "Come and play Ludo");
    }
    world.RunFor(0.5);
    // Asked with Bob's token, so the list is the one Bob would see, and fromId has to name Ann.
    const auto invitations = world.social().AppRequests(
        {bob.device->social().CurrentAccessToken().TokenString, {}, world.NowMs()});
    ASSERT_TRUE(invitations);
    ASSERT_EQ(invitations.value().size(), 1u);
    EXPECT_EQ(invitations.value()[0].fromId, annId);
}

// The coins tell the story: 5000 as a guest, 20000 once linked, 20050 after the one share that
// pays.
TEST_F(SocialLoginScenarioTest, LinkingPaysTheBonusOnceAndTheShareRewardFollowsItsRule) {
    Member("dora@example.org", "Dora");
    Phone& p = AddPhone("dora");
    {
        engine::Application::Scope scope(p.app());
        // A guest's share sends nothing and pays nothing.
        p.manager->Login();
        p.facebook->FacebookShare();
    }
    ASSERT_TRUE(world.RunUntil([&] { return !p.manager->PlayFabId.empty(); }, 5));
    world.RunFor(0.5);
    LoadRecord(p);
    // A paid guest share would show here as 5050.
    EXPECT_EQ(RecordOf(p).at("Coins"), "5000");

    {
        engine::Application::Scope scope(p.app());
        p.facebook->FBLinkAccount();
    }
    FillSheet(p, "dora@example.org");
    ASSERT_TRUE(world.RunUntil([&] { return p.manager->isFacebookLinked; }, 5));
    {
        // A second press while the first link is in flight sends nothing.
        engine::Application::Scope scope(p.app());
        p.manager->LinkFacebookAccount(Gm(p).facebookAccessToken);
    }
    world.RunFor(1.0);
    auto record = RecordOf(p);
    // Still 20000 after two calls to link: the rise of 15000 came once.
    EXPECT_EQ(record.at("Coins"), "20000");
    EXPECT_EQ(record.at("LoggedType"), "Facebook");
    EXPECT_EQ(record.at("AvatarIndex"), "fb");
    EXPECT_EQ(record.at("PlayerName"), "Dora");

    // A social account's share: the network names no post id (no publish permission) so it pays.
    LoadRecord(p);
    {
        engine::Application::Scope scope(p.app());
        p.facebook->FacebookShare();
    }
    world.RunFor(1.0);
    // 20000 plus 50 for the share.
    EXPECT_EQ(RecordOf(p).at("Coins"), "20050");
    // A cancelled or failed share, or one named by a post id, pays nothing.
    for (const services::SocialShareResult& r :
         {services::SocialShareResult{true, "", ""},
          services::SocialShareResult{false, "ServiceUnavailable", ""},
          services::SocialShareResult{false, "", "1_2"}}) {
        engine::Application::Scope scope(p.app());
        // The results are handed straight to the callback without going through the network, so
        // each outcome can be chosen and no post is made.
        p.facebook->ShareCallback(r);
    }
    world.RunFor(1.0);
    EXPECT_EQ(RecordOf(p).at("Coins"), "20050");
    // One post in all: the paid share's. The guest's share left none.
    world.store().Read(
        [&](server::StoreReader& r) { EXPECT_EQ(r.SocialPosts(Gm(p).facebookIDMy).size(), 1u); });
}

TEST_F(SocialLoginScenarioTest, ACancelledSheetChangesNothingAndAWrongPasswordLogsNobodyIn) {
    Member("eve@example.org", "Eve");
    Phone& p = AddPhone("eve");
    {
        engine::Application::Scope scope(p.app());
        p.facebook->IDLogin();
    }
    ASSERT_TRUE(world.RunUntil(
        [&] { return p.app().Find(account::kSocialSignInSheetName) != nullptr; }, 2));
    {
        engine::Application::Scope scope(p.app());
        p.app()
            .Find(account::kSocialSignInSheetName)
            ->Find("Panel/CancelButton")
            ->GetComponent<engine::Button>()
            ->Click();
    }
    world.RunFor(0.5);
    // The old sheet must be gone before the next login, or FillSheet would find it at once and
    // type into the cancelled one.
    EXPECT_EQ(p.app().Find(account::kSocialSignInSheetName), nullptr);
    EXPECT_TRUE(Gm(p).facebookAccessToken.empty());
    {
        engine::Application::Scope scope(p.app());
        p.facebook->IDLogin();
    }
    // Member registers everyone with "network pass", so this one is refused.
    FillSheet(p, "eve@example.org", "not the password");
    world.RunFor(1.0);
    EXPECT_TRUE(Gm(p).facebookAccessToken.empty());
    EXPECT_TRUE(p.manager->PlayFabId.empty());
    // No login type is kept either; the next test shows a start that does find one signing in by
    // itself.
    EXPECT_EQ(p.app().prefs().GetString("LoggedType"), "");
}

TEST_F(SocialLoginScenarioTest, AStoredSocialLoginSignsInAgainAtTheNextStartWithoutTheSheet) {
    Member("finn@example.org", "Finn");
    Phone& first = AddPhone("finn");
    SocialLogin(first, "finn@example.org");
    const std::string player = first.manager->PlayFabId;
    const services::SocialAccessToken kept = first.device->social().CurrentAccessToken();

    // The next start: a new device whose credential storage hands the kept token back.
    Device& next = world.AddDevice("finn-again");
    // Login type and token are both in place before the components are created, as a real start
    // would find them.
    next.app().prefs().SetString("LoggedType", "Facebook");
    next.social().SetCurrentAccessToken(kept);
    // Built by hand because AddPhone makes device and components in one go, with no moment to put
    // the stored login in between. No playerDataLoaded handler is set, so loads stays 0 and
    // LoadRecord would time out on this phone.
    auto phone = std::make_unique<Phone>();
    phone->device = &next;
    {
        engine::Application::Scope scope(next.app());
        phone->manager =
            &next.app().CreateObject("PlayFabManager").AddComponent<net::PlayFabManager>();
        phone->facebook =
            &next.app().CreateObject("FacebookManager").AddComponent<FacebookManager>();
        phone->facebook->pictureFolder = pictures_ / "finn-again";
    }
    Phone& p = *phone;
    phones_.push_back(std::move(phone));
    // Nothing here calls IDLogin or Login: the sign-in has to come from the components' own start.
    ASSERT_TRUE(world.RunUntil([&] { return !p.manager->PlayFabId.empty(); }, 5));
    // The same id as before, so the kept token led back to the existing account and not to a new
    // one.
    EXPECT_EQ(p.manager->PlayFabId, player);
    EXPECT_EQ(next.app().Find(account::kSocialSignInSheetName), nullptr);
    EXPECT_TRUE(p.facebook->LoggedIn);
    EXPECT_EQ(Gm(p).nameMy, "Finn");
}

}  // namespace
}  // namespace tumbora::sim::testing
