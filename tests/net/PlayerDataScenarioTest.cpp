// The player data record through the real back-end: the writes of a new guest account, the
// local copy and the read-modify-write operations of the persistent manager, the fetch of the
// local record, and the seat records of humans and bots. Whole devices in the simulation world.
//
// The login flows are not components yet; GuestLogin drives the back-end client the way the
// guest flow does.
#include <gtest/gtest.h>

#include "../sim/ServicesWorldFixture.hpp"
#include "game/GameManager.hpp"
#include "game/MyPlayerData.hpp"
#include "game/PlayerObject.hpp"
#include "net/PlayFabManager.hpp"

namespace tumbora::sim::testing {
namespace {

using account::MyPlayerData;
using game::GameManager;
using services::UserData;

struct Phone {
    Device* device = nullptr;
    net::PlayFabManager* manager = nullptr;
    int loads = 0;  // times the record was installed
    engine::Application& app() { return device->app(); }
};

class PlayerDataScenarioTest : public ServicesWorldTest {
  public:
    Phone& AddPhone(const std::string& name) {
        auto phone = std::make_unique<Phone>();
        phone->device = &world.AddDevice(name);
        auto& object = phone->app().CreateObject("PlayFabManager");
        phone->manager = &object.AddComponent<net::PlayFabManager>();
        Phone* raw = phone.get();
        phone->manager->playerDataLoaded = [raw] { ++raw->loads; };
        phones_.push_back(std::move(phone));
        world.Step();  // Start: the manager registers itself
        return *raw;
    }

    // The guest flow's back-end part: log in with the installation's id; a new account gets
    // the initial keys and then its name, coins and login type in one update.
    void GuestLogin(Phone& p, const std::string& installId, const std::string& name) {
        Answer<services::LoginResult> login;
        p.device->backend().LoginWithCustomID(
            installId, true,
            [&, name](const services::LoginResult& r) {
                login.OnValue()(r);
                p.manager->PlayFabId = r.PlayFabId;
                services::UserDataChanges changes;
                if (r.NewlyCreated) {
                    p.manager->setInitNewAccountData(false);
                    changes = {{MyPlayerData::PlayerName, name}, {MyPlayerData::CoinsKey, "5000"}};
                }
                changes.emplace_back("LoggedType", "Guest");
                GameManager::Instance().myPlayerData.UpdateUserData(changes);
            },
            login.OnError());
        ASSERT_TRUE(Await(login));
        ASSERT_TRUE(login.value) << login.ErrorCode();
        world.RunFor(0.2);  // the writes arrive
    }

    // Fetches the local record and waits until it is installed.
    void LoadRecord(Phone& p) {
        const int before = p.loads;
        engine::Application::Scope scope(p.app());
        p.manager->getPlayerDataRequest();
        ASSERT_TRUE(world.RunUntil([&] { return p.loads > before; }, 2));
    }

    MyPlayerData& Record(Phone& p) {
        engine::Application::Scope scope(p.app());
        return GameManager::Instance().myPlayerData;
    }

  private:
    std::vector<std::unique_ptr<Phone>> phones_;
};

TEST_F(PlayerDataScenarioTest,
       ANewGuestsFirstWritesAreTheTenInitialKeysThenItsNameCoinsAndLoginType) {
    TapUpdates();
    Phone& p = AddPhone("phone");
    // The record's time is the device's calendar, which moves with the world's clock.
    const std::int64_t before = account::LocalTimeTicks(world.clock().Calendar());
    GuestLogin(p, "5b1f7c2e-0d6a-4e0b-9a51-3f2c8d7e6a10", "Player012345");
    const std::int64_t after = account::LocalTimeTicks(world.clock().Calendar());
    EXPECT_LT(before, after);

    ASSERT_EQ(Updates().size(), 2u);
    auto initial = Updates()[0].data;
    ASSERT_EQ(initial.count("FortuneWheelLastFreeTime"), 1u);
    const std::int64_t ticks = std::stoll(initial["FortuneWheelLastFreeTime"]);
    EXPECT_GE(ticks, before);
    EXPECT_LE(ticks, after);
    initial.erase("FortuneWheelLastFreeTime");
    EXPECT_EQ(initial, (std::map<std::string, std::string>{{"TotalEarnings", "0"},
                                                           {"Chats", ""},
                                                           {"Emoji", ""},
                                                           {"Coins", "5000"},
                                                           {"AvatarIndex", "0"},
                                                           {"GamesPlayed", "0"},
                                                           {"TwoPlayerWins", "0"},
                                                           {"FourPlayerWins", "0"},
                                                           {"TitleFirstLogin", "1"}}));
    EXPECT_EQ(Updates()[1].data,
              (std::map<std::string, std::string>{
                  {"PlayerName", "Player012345"}, {"Coins", "5000"}, {"LoggedType", "Guest"}}));
    for (const auto& update : Updates())
        EXPECT_EQ(update.permission, protocol::UserDataPermission::Public);

    // Before the fetch the writes reached only the service; the fetch brings all twelve keys.
    EXPECT_FALSE(Record(p).data.has_value());
    LoadRecord(p);
    EXPECT_EQ(p.loads, 1);
    ASSERT_TRUE(Record(p).data.has_value());
    EXPECT_EQ(Record(p).data->size(), 12u);
    EXPECT_EQ(Record(p).GetCoins(), 5000);
    EXPECT_EQ(Record(p).GetAvatarIndex(), "0");
    {
        engine::Application::Scope scope(p.app());
        EXPECT_EQ(GameManager::Instance().nameMy, "Player012345");
        EXPECT_EQ(GameManager::Instance().playfabManager.get(), p.manager);
        EXPECT_EQ(p.device->backend().Settings().TitleId, game::StaticStrings::PlayFabTitleID());
        EXPECT_EQ(p.device->backend().Settings().RequestTimeoutMs, 3000);
    }

    // The same installation on another device reaches the same account, which is not new.
    Phone& again = AddPhone("phone-again");
    GuestLogin(again, "5b1f7c2e-0d6a-4e0b-9a51-3f2c8d7e6a10", "Player999999");
    EXPECT_EQ(again.manager->PlayFabId, p.manager->PlayFabId);
    ASSERT_EQ(Updates().size(), 3u);
    EXPECT_EQ(Updates()[2].data, (std::map<std::string, std::string>{{"LoggedType", "Guest"}}));
}

TEST_F(PlayerDataScenarioTest,
       OperationsWriteWholeValuesFromTheLocalCopyWhichChangesOnlyForKeysItHolds) {
    Phone& p = AddPhone("phone");
    GuestLogin(p, "install-1", "Ann");
    LoadRecord(p);
    TapUpdates();

    struct Step {
        const char* what;
        std::function<void(net::PlayFabManager&)> run;
        const char* key;
        const char* value;  // written, and what the local copy then holds
    };
    const Step steps[] = {
        {"down to 150", [](auto& m) { m.addCoinsRequest(-4850); }, "Coins", "150"},
        {"not clamped", [](auto& m) { m.addCoinsRequest(-200); }, "Coins", "-50"},
        {"pack 0", [](auto& m) { m.updateBoughtChats(0); }, "Chats", ";'0'"},
        {"then pack 3", [](auto& m) { m.updateBoughtChats(3); }, "Chats", ";'0';'3'"},
        {"video user id", [](auto& m) { m.UpdateBoughtEmojis(4000000000u); }, "Emoji",
         "4000000000"},
    };
    for (const Step& step : steps) {
        {
            engine::Application::Scope scope(p.app());
            step.run(*p.manager);
        }
        world.RunFor(0.2);
        ASSERT_FALSE(Updates().empty()) << step.what;
        EXPECT_EQ(Updates().back().data,
                  (std::map<std::string, std::string>{{step.key, step.value}}))
            << step.what;
        EXPECT_EQ(Record(p).data->at(step.key), step.value) << step.what;
    }
    EXPECT_EQ(Record(p).GetCoins(), -50);
    EXPECT_EQ(Record(p).GetChats(), ";'0';'3'");
    const UserData stored = Stored(*p.device, p.manager->PlayFabId);
    EXPECT_EQ(stored.at("Coins"), "-50");
    EXPECT_EQ(stored.at("Chats"), ";'0';'3'");
    EXPECT_EQ(stored.at("Emoji"), "4000000000");

    // Gems and boards are not kept: nothing is sent.
    const auto sent = Updates().size();
    {
        engine::Application::Scope scope(p.app());
        p.manager->addGemsRequest(10);
        p.manager->addBoardRequest(2);
        // A key the copy does not hold reaches the service only.
        Record(p).UpdateUserData({{"FacebookID", "fb-7"}, {"Coins", "75"}});
    }
    world.RunFor(0.2);
    EXPECT_EQ(Updates().size(), sent + 1);
    EXPECT_EQ(Record(p).data->count("FacebookID"), 0u);
    EXPECT_EQ(Record(p).GetCoins(), 75);
    EXPECT_EQ(Stored(*p.device, p.manager->PlayFabId).at("FacebookID"), "fb-7");
    LoadRecord(p);  // the next fetch shows it
    EXPECT_EQ(Record(p).data->at("FacebookID"), "fb-7");
}

TEST_F(PlayerDataScenarioTest, AFailedFetchOrAGoneManagerInstallsNothing) {
    Phone& p = AddPhone("phone");
    GuestLogin(p, "install-1", "Ann");

    // No such account.
    p.manager->PlayFabId = "0000000000000000";
    {
        engine::Application::Scope scope(p.app());
        p.manager->getPlayerDataRequest();
    }
    world.RunFor(0.5);
    EXPECT_EQ(p.loads, 0);
    EXPECT_FALSE(Record(p).data.has_value());

    // The manager is destroyed (the session ended) before the answer arrives.
    p.manager->PlayFabId = p.device->backend().LoggedInPlayFabId();
    {
        engine::Application::Scope scope(p.app());
        p.manager->getPlayerDataRequest();
        p.app().Destroy(p.manager->gameObject());
    }
    world.RunFor(0.5);
    EXPECT_EQ(p.loads, 0);
    EXPECT_FALSE(Record(p).data.has_value());
}

TEST_F(PlayerDataScenarioTest, HumanSeatsFetchTheirPlayersRecordAndBotSeatsDrawTheirsInRange) {
    Phone& ann = AddPhone("ann");
    GuestLogin(ann, "install-ann", "Ann");
    Phone& bo = AddPhone("bo");
    GuestLogin(bo, "install-bo", "Bo");

    engine::Application::Scope scope(bo.app());
    auto human = std::make_shared<game::PlayerObject>("Ann", ann.manager->PlayFabId, nullptr);
    EXPECT_FALSE(human->isBot);
    ASSERT_TRUE(world.RunUntil([&] { return human->data.data.has_value(); }, 2));
    EXPECT_EQ(human->data.GetPlayerName(), "Ann");
    EXPECT_EQ(human->data.GetCoins(), 5000);

    struct Range {
        const char* key;
        int lo, hi, scale;  // drawn from [lo, hi), then scaled
    };
    const Range ranges[] = {{"GamesPlayed", 500, 1000, 1},
                            {"TwoPlayerWins", 1, 250, 1},
                            {"FourPlayerWins", 1, 250, 1},
                            {"TotalEarnings", 10000, 50000, 100},
                            {"Coins", 1, 10000, 100}};
    std::set<UserData> drawn;
    for (int slot = 0; slot < 300; ++slot) {
        game::PlayerObject bot("", "_BOT" + std::to_string(slot % 3 + 1), nullptr);
        ASSERT_TRUE(bot.isBot);
        ASSERT_TRUE(bot.data.data.has_value());
        ASSERT_EQ(bot.data.data->size(), 5u);
        for (const Range& r : ranges) {
            const int v = std::stoi(bot.data.data->at(r.key));
            EXPECT_EQ(v % r.scale, 0) << r.key;
            EXPECT_GE(v, r.lo * r.scale) << r.key;
            EXPECT_LT(v, r.hi * r.scale) << r.key;
        }
        EXPECT_EQ(bot.data.GetPlayerName(), "Error");  // a bot's record has no name
        drawn.insert(*bot.data.data);
    }
    EXPECT_EQ(drawn.size(), 300u);  // each seat draws its own
}

}  // namespace
}  // namespace tumbora::sim::testing
