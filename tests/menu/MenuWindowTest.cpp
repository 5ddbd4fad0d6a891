// The menu's reward, shop, settings and profile windows as a player uses them: whole signed-in
// devices of the simulation world, each window drawn in an SDL window and tapped through SDL
// input, on the virtual clock. Screenshots of each go to /work/shots-rewards.
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "MenuFixture.hpp"
#include "game/PlayerObject.hpp"
#include "platform/sdl/TextCache.hpp"
#include "platform/sdl/Window.hpp"
#include "platform/services/LocalNotifications.hpp"
#include "table/ChatWindowController.hpp"

namespace tumbora::menu::testing {
namespace {

using account::MyPlayerData;
using game::GameManager;
using game::StaticStrings;
using Kind = services::LocalNotifications::Record::Kind;

class MenuWindowTest : public MenuWorldTest {
  public:
    server::AdUnitCounts Counts(const std::string& unit) { return world.ads().Counts().at(unit); }
    void Frames(sdl::Window& w, double seconds) {
        for (double t = 0; t < seconds; t += 1.0 / 30)
            Frame(w, 1.0 / 30);
    }
    std::filesystem::path TempFile(const std::string& name) {
        auto dir = std::filesystem::temp_directory_path() / "tumbora-menu-tests";
        std::filesystem::create_directories(dir);
        return dir / (name + "-" + std::to_string(getpid()) + ".json");
    }
};

TEST_F(MenuWindowTest, AnInterstitialShowsItsCloseControlAfterItsWaitAndIsCounted) {
    Phone& p = AddPhone("phone", "install-interstitial");
    auto& w = OpenWindow(p);
    const std::string unit = StaticStrings::adMobInterstitialID();
    {
        engine::Application::Scope scope(p.app());
        ShowMenuInterstitial(p.app());  // the menu's start
    }
    Frames(w, 0.5);
    ASSERT_TRUE(Shown(p, "AdOverlay/Card"));
    EXPECT_FALSE(Shown(p, "AdOverlay/Close"));
    EXPECT_EQ(TextOf(p, "AdOverlay/Card/Countdown"), "You can close this in 2 s");
    Shot(w, "interstitial-wait");
    Frames(w, 2);
    ASSERT_TRUE(Shown(p, "AdOverlay/Close"));
    Shot(w, "interstitial");
    TapOn(w, p, "AdOverlay/Close");
    Frames(w, 0.3);
    EXPECT_EQ(p.app().FindIncludingInactive("AdOverlay"), nullptr);
    EXPECT_EQ(Counts(unit).impressions, 1u);
    // The next one was asked for at once; the finish window's point shows it.
    {
        engine::Application::Scope scope(p.app());
        auto* ads = GameManager::Instance().adsControllerNew.get();
        ASSERT_NE(GameManager::Instance().adsControllerNew.As<game::IAdverts>(), nullptr);
        ASSERT_TRUE(ads->interstitial->IsLoaded());
        GameManager::Instance().adsControllerNew.As<game::IAdverts>()->showInterestitialAd();
    }
    Frames(w, 0.5);
    EXPECT_TRUE(Shown(p, "AdOverlay/Card"));
    EXPECT_EQ(Counts(unit).impressions, 2u);
    EXPECT_EQ(Counts(unit).completions, 0u);
}

TEST_F(MenuWindowTest, ARewardedVideoPlayedToItsEndPaysOnceAndOneClosedEarlyPaysNothing) {
    Phone& p = AddPhone("phone", "install-rewarded");
    auto& w = OpenWindow(p);
    const std::string unit = StaticStrings::adMobRewardedID();
    const int start = Coins(p);
    {
        engine::Application::Scope scope(p.app());
        // Every interstitial request subscribes the reward handler again: the reward event
        // reaches it three times.
        auto* ads = GameManager::Instance().adsControllerNew.get();
        ads->RequestInterstitial();
        ads->RequestInterstitial();
        EXPECT_EQ(RewardBasedVideoAd::Instance().OnAdRewarded.ListenerCount(), 3u);
        ShowRewardedAd(p.app());
    }
    Frames(w, 2);
    ASSERT_TRUE(Shown(p, "AdOverlay/Card/Progress"));
    EXPECT_EQ(TextOf(p, "AdOverlay/Card/Countdown").rfind("Reward in ", 0), 0u);
    Shot(w, "rewarded-playing");
    Frames(w, 3.5);
    EXPECT_EQ(TextOf(p, "AdOverlay/Card/Countdown"), "Reward earned! Close to collect.");
    Shot(w, "rewarded-earned");
    TapOn(w, p, "AdOverlay/Close");
    Frames(w, 0.5);
    EXPECT_EQ(Coins(p), start + 1000);
    EXPECT_EQ(Stored(*p.device, p.id).at(MyPlayerData::CoinsKey), std::to_string(start + 1000));
    ASSERT_TRUE(Shown(p, "MenuCanvas/RewardWindow"));
    EXPECT_EQ(TextOf(p, "MenuCanvas/RewardWindow/Panel/Text"), "You have got 1000 coins. Yayyyyyy");
    Shot(w, "reward-window");
    TapOn(w, p, "MenuCanvas/RewardWindow/Panel/OkButton");
    EXPECT_EQ(Counts(unit).completions, 1u);

    // The next video, closed after two seconds of five.
    {
        engine::Application::Scope scope(p.app());
        ShowRewardedAd(p.app());
    }
    Frames(w, 2);
    ASSERT_TRUE(Shown(p, "AdOverlay/Close"));
    TapOn(w, p, "AdOverlay/Close");
    Frames(w, 1);
    EXPECT_EQ(Coins(p), start + 1000);
    EXPECT_FALSE(Shown(p, "MenuCanvas/RewardWindow"));
    EXPECT_EQ(Counts(unit).impressions, 2u);
    EXPECT_EQ(Counts(unit).completions, 1u);
}

TEST_F(MenuWindowTest, AFreeSpinThenItsCountdownThenAPaidSpinWithExactlyTheCost) {
    Phone& p = AddPhone("phone", "install-wheel");
    auto& w = OpenWindow(p);
    const std::string root = "MenuCanvas/" + kWheelWindowName;
    {
        engine::Application::Scope scope(p.app());
        OpenWheel(p.app());
    }
    Frames(w, 0.5);
    auto& wheel = Get<FortuneWheelManager>(p, root);
    // A new account's last free spin is its creation: the first free spin is a period away.
    EXPECT_EQ(TextOf(p, root + "/Panel/NextTurnTimerWrapper/NextFreeTurnTimerText").substr(0, 7),
              "02:59:5");
    EXPECT_TRUE(Shown(p, root + "/Panel/PaidTurnButton"));
    auto* notifications = p.app().Service<services::LocalNotifications>();
    ASSERT_NE(notifications, nullptr);
    EXPECT_TRUE(notifications->IsPending(FortuneWheelManager::kNotificationId));
    Shot(w, "wheel-countdown");

    for (int i = 0; i < 180; ++i)
        world.Step(60);
    Frames(w, 0.2);
    EXPECT_EQ(TextOf(p, root + "/Panel/NextTurnTimerWrapper/NextFreeTurnTimerText"), "Ready!");
    ASSERT_TRUE(Shown(p, root + "/Panel/FreeTurnButton"));
    // The reminder came at its time; with no desktop notification service it shows in the game.
    EXPECT_EQ(notifications->history().back().kind, Kind::ShownInGame);
    EXPECT_TRUE(Shown(p, "NotificationBanner/Card"));
    EXPECT_EQ(TextOf(p, "NotificationBanner/Card/Message"), "Get your FREE fortune spin!");
    Shot(w, "wheel-ready-with-reminder");

    const int before = Coins(p);
    TapOn(w, p, root + "/Panel/FreeTurnButton");
    EXPECT_TRUE(wheel.isStarted());
    Frames(w, 1.5);
    Shot(w, "wheel-spinning");
    Frames(w, 3);
    EXPECT_FALSE(wheel.isStarted());
    const auto& sector = wheel.Sectors.at(size_t(wheel.finalSector()));
    const int reward = std::stoi(sector.RewardValue);
    EXPECT_EQ(Coins(p), before + reward);
    // It stands on the chosen sector: its angle and five turns, shown as the angle alone.
    EXPECT_FLOAT_EQ(Find(p, root + "/Panel/Circle").transform().rotation,
                    std::fmod(wheel.finalAngle(), 360.0f));
    EXPECT_FLOAT_EQ(wheel.finalAngle(), float(45 * (wheel.finalSector() + 1) + 1800));
    // The free spin restarted the countdown, here and in the record, and the reminder with it.
    EXPECT_EQ(TextOf(p, root + "/Panel/NextTurnTimerWrapper/NextFreeTurnTimerText").substr(0, 2),
              "02");
    EXPECT_EQ(Stored(*p.device, p.id).at(MyPlayerData::FortuneWheelLastFreeKey),
              p.app().prefs().GetString(StaticStrings::LastFreeTurnTimeTicksKey));
    EXPECT_TRUE(notifications->IsPending(FortuneWheelManager::kNotificationId));
    Shot(w, "wheel-after-free-spin");

    // One coin short: the paid spin is offered but cannot be taken.
    SetCoins(p, wheel.TurnCost - 1);
    Frames(w, 0.3);
    auto& paid = Get<engine::Button>(p, root + "/Panel/PaidTurnButton");
    EXPECT_FALSE(paid.interactable);
    EXPECT_FLOAT_EQ(Get<engine::Image>(p, root + "/Panel/PaidTurnButton").color.a, 0.5f);
    TapOn(w, p, root + "/Panel/PaidTurnButton");
    EXPECT_FALSE(wheel.isStarted());
    EXPECT_EQ(Coins(p), wheel.TurnCost - 1);

    // Exactly the cost: allowed, and it leaves 0 before the sector pays.
    SetCoins(p, wheel.TurnCost);
    Frames(w, 0.3);
    EXPECT_TRUE(paid.interactable);
    TapOn(w, p, root + "/Panel/PaidTurnButton");
    ASSERT_TRUE(wheel.isStarted());
    EXPECT_EQ(Coins(p), 0);
    EXPECT_EQ(TextOf(p, root + "/Panel/DeltaCoins"), "-300");
    Frames(w, 0.5);
    Shot(w, "wheel-paid-spin");
    Frames(w, 4);
    EXPECT_EQ(Coins(p), std::stoi(wheel.Sectors.at(size_t(wheel.finalSector())).RewardValue));
}

TEST_F(MenuWindowTest, AChatPackBoughtIsOfferedAtTheNextTableAndOneCoinShortChangesNothing) {
    Phone& p = AddPhone("phone", "install-chat");
    auto& w = OpenWindow(p);
    const std::string root = "MenuCanvas/" + kShopWindowName;
    {
        engine::Application::Scope scope(p.app());
        OpenShop(p.app());  // with the store's interstitial
    }
    Frames(w, 2.5);
    TapOn(w, p, "AdOverlay/Close");
    Frames(w, 0.5);
    EXPECT_EQ(Counts(StaticStrings::adMobInterstitialID()).impressions, 1u);
    EXPECT_EQ(TextOf(p, root + "/Panel/Coins/Amount"), "5 000");
    EXPECT_EQ(TextOf(p, root + "/Panel/ChatList/ChatRow2/Price/Amount"), "10 000");
    Shot(w, "shop-chat-packs");

    TapOn(w, p, root + "/Panel/ChatList/ChatRow0/BuyButton");
    Frames(w, 0.5);
    EXPECT_EQ(Coins(p), 4000);
    EXPECT_EQ(TextOf(p, root + "/Panel/ChatList/ChatRow0/BuyButton/Text"), "Owned");
    EXPECT_EQ(Stored(*p.device, p.id).at(MyPlayerData::ChatsKey), ";'0'");
    EXPECT_EQ(TextOf(p, root + "/Panel/Coins/Amount"), "4 000");

    // Pack 1 costs 5 000: with 4 999 the not-enough-coins dialog opens and nothing changes.
    SetCoins(p, 4999);
    TapOn(w, p, root + "/Panel/ChatList/ChatRow1/BuyButton");
    Frames(w, 0.3);
    EXPECT_TRUE(Shown(p, root + "/NotEnoughCoinsDialog"));
    EXPECT_EQ(Coins(p), 4999);
    EXPECT_EQ(TextOf(p, root + "/Panel/ChatList/ChatRow1/BuyButton/Text"), "Buy");
    EXPECT_EQ(Record(p).GetChats(), ";'0'");
    Shot(w, "shop-not-enough-coins");
    TapOn(w, p, root + "/NotEnoughCoinsDialog/Box/OkButton");

    // The next table's chat window offers the pack's six messages after the free ones.
    engine::Application::Scope scope(p.app());
    auto& holder = p.app().CreateObject("ChatWindowController");
    auto& chat = holder.AddComponent<table::ChatWindowController>();
    chat.gridView = &holder.CreateChild("Messages");
    auto& prefab = holder.CreateChild("Template");
    prefab.AddComponent<engine::Button>();
    prefab.CreateChild("Text").AddComponent<engine::Text>();
    chat.ChatMessageButtonPrefab = &prefab;
    world.Step();
    std::vector<std::string> offered;
    for (size_t i = 0; i < chat.gridView->childCount(); ++i)
        if (auto* t = chat.gridView->child(i).Find("Text"))
            offered.push_back(t->GetComponent<engine::Text>()->text);
    ASSERT_EQ(offered.size(), StaticStrings::chatMessages.size() + 6);
    EXPECT_EQ(offered[StaticStrings::chatMessages.size()], "Never give up");
    EXPECT_EQ(offered.back(), "You're great!");
}

// Every chat pack's messages read in the shop: each, set in the font the screen draws with and
// wrapped as it is drawn, stays inside its chip clear of the pill's rounded rim, and no chip
// covers another, the pack's name, its price or its buy button.
TEST_F(MenuWindowTest, EveryChatPackMessageFitsItsChip) {
    Phone& p = AddPhone("phone", "install-chips");
    auto& w = OpenWindow(p);
    sdl::TextCache font(w.renderer(), sdl::WindowOptions{}.fontDir);
    const std::string root = "MenuCanvas/" + kShopWindowName;
    engine::Application::Scope scope(p.app());
    struct Box {
        float left, bottom, right, top;
    };
    auto box = [](const engine::GameObject& o) {
        const engine::Vec2 at = o.WorldPosition(), size = o.transform().sizeDelta;
        return Box{at.x - size.x / 2, at.y - size.y / 2, at.x + size.x / 2, at.y + size.y / 2};
    };
    auto overlap = [](const Box& a, const Box& b) {
        return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
    };
    constexpr float kRim = 4;  // the pill's rounded edge
    for (size_t row = 0; row < StaticStrings::chatNames.size(); ++row) {
        engine::GameObject& r = Find(p, root + "/Panel/ChatList/ChatRow" + std::to_string(row));
        std::vector<Box> taken{box(*r.Find("Name")), box(*r.Find("Price")),
                               box(*r.Find("BuyButton"))};
        for (int b = 0; b < 6; ++b) {
            engine::GameObject& chip = *r.Find("Bubble" + std::to_string(b));
            engine::GameObject& label = *chip.Find("Text");
            const auto& text = *label.GetComponent<engine::Text>();
            SCOPED_TRACE(text.text);
            EXPECT_EQ(text.text, StaticStrings::chatMessagesExtended[row][size_t(b)]);
            const Box c = box(chip);
            const Box inner{c.left + kRim, c.bottom + kRim, c.right - kRim, c.top - kRim};
            const auto set = font.Get(text.text, text.fontSize, text.bold,
                                      int(inner.right - inner.left), sdl::HorizontalAlign::Center);
            const auto at = label.WorldPosition();
            EXPECT_TRUE(inner.left <= at.x - float(set.width) / 2 &&
                        at.x + float(set.width) / 2 <= inner.right &&
                        inner.bottom <= at.y - float(set.height) / 2 &&
                        at.y + float(set.height) / 2 <= inner.top)
                << "set " << set.width << " x " << set.height << ", the chip holds "
                << inner.right - inner.left << " x " << inner.top - inner.bottom;
            for (const Box& other : taken)
                EXPECT_FALSE(overlap(c, other)) << "chip " << b << " covers a neighbour";
            taken.push_back(c);
        }
    }
}

TEST_F(MenuWindowTest, AnEmojiPackBoughtIsStillOwnedAfterARestart) {
    const std::string root = "MenuCanvas/" + kShopWindowName;
    std::string id;
    {
        Phone& p = AddPhone("phone", "install-emoji");
        id = p.id;
        auto& w = OpenWindow(p);
        {
            engine::Application::Scope scope(p.app());
            Open(Find(p, root));
        }
        Frames(w, 0.3);
        TapOn(w, p, root + "/Panel/EmojiTab");
        TapOn(w, p, root + "/Panel/EmojiList/EmojiRow1/BuyButton");  // 5 000, all the coins
        Frames(w, 0.5);
        EXPECT_EQ(Coins(p), 0);
        EXPECT_EQ(TextOf(p, root + "/Panel/EmojiList/EmojiRow1/BuyButton/Text"), "Owned");
        Shot(w, "shop-emoji-bought");
    }
    // The same player on a new device: the pack is still owned, the others are not.
    Phone& again = AddPhone("phone-again", "install-emoji");
    ASSERT_EQ(again.id, id);
    EXPECT_EQ(Record(again).GetEmojiPacks(), ";'1'");
    EXPECT_EQ(TextOf(again, root + "/Panel/EmojiList/EmojiRow1/BuyButton/Text"), "Owned");
    EXPECT_FALSE(
        Get<engine::Button>(again, root + "/Panel/EmojiList/EmojiRow1/BuyButton").interactable);
    EXPECT_EQ(TextOf(again, root + "/Panel/EmojiList/EmojiRow0/BuyButton/Text"), "Buy");
    // The video id keeps its own key.
    EXPECT_EQ(Record(again).GetEmoji(), "");
}

TEST_F(MenuWindowTest, TheSettingsSwitchedAreStillSoAfterARestartAndSoundOffSilencesTheMusic) {
    const auto file = TempFile("settings");
    std::filesystem::remove(file);
    const std::string root = "MenuCanvas/" + kSettingsWindowName + "/Panel/";
    const char* rows[] = {"Sounds", "Vibrations", "Notifications", "Friend requests",
                          "Private room requests"};
    {
        Phone& p = AddPhone("phone", "install-settings", file);
        auto& w = OpenWindow(p);
        {
            engine::Application::Scope scope(p.app());
            OpenSettings(p.app());
            OpenWheel(p.app());  // schedules the reminder
            Find(p, "MenuCanvas/" + kWheelWindowName).SetActive(false);
            OpenSettings(p.app());
        }
        {
            // The music began before this window had a mixer: start it again under the window.
            engine::Application::Scope scope(p.app());
            BGSoundScript::Instance()->source()->Play();
        }
        Frames(w, 0.3);
        // Never touched: every switch on; the music plays at its volume.
        for (const char* row : rows)
            EXPECT_TRUE(Get<engine::Toggle>(p, root + row + "/Toggle").isOn()) << row;
        ASSERT_NE(w.sound(), nullptr);
        ASSERT_TRUE(w.sound()->open());
        auto loudest = [&] {
            int v = 0;
            for (int c = 0; c < 16; ++c)
                v = std::max(v, w.sound()->ChannelVolume(c));
            return v;
        };
        EXPECT_EQ(loudest(), MIX_MAX_VOLUME / 2);
        Shot(w, "settings-all-on");
        for (const char* row : {"Sounds", "Notifications", "Private room requests"})
            TapOn(w, p, root + row + "/Toggle");
        Frames(w, 0.2);
        EXPECT_EQ(p.app().device().audioVolume(), 0);
        EXPECT_EQ(loudest(), 0);
        auto* notifications = p.app().Service<services::LocalNotifications>();
        EXPECT_FALSE(notifications->IsPending(FortuneWheelManager::kNotificationId));
        EXPECT_EQ(TextOf(p, root + "Sounds/Toggle/State"), "OFF");
        Shot(w, "settings-switched");
    }
    // The same phone started again: the stored switches, and the game silent from the start.
    Phone& again = AddPhone("phone-again", "install-settings", file);
    auto& w = OpenWindow(again);
    {
        engine::Application::Scope scope(again.app());
        OpenSettings(again.app());
    }
    Frames(w, 0.3);
    const bool expected[] = {false, true, false, true, false};
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(Get<engine::Toggle>(again, root + rows[i] + "/Toggle").isOn(), expected[i])
            << rows[i];
    const std::pair<const std::string*, int> stored[] = {{&StaticStrings::SoundsKey, 1},
                                                         {&StaticStrings::VibrationsKey, 0},
                                                         {&StaticStrings::NotificationsKey, 1},
                                                         {&StaticStrings::FriendsRequestesKey, 0},
                                                         {&StaticStrings::PrivateRoomKey, 1}};
    for (const auto& [key, value] : stored)
        EXPECT_EQ(again.app().prefs().GetInt(*key), value) << *key;
    EXPECT_EQ(again.app().device().audioVolume(), 0);
    // With notifications off the wheel schedules no reminder, but still cancels the pending one.
    {
        engine::Application::Scope scope(again.app());
        OpenWheel(again.app());
    }
    Frames(w, 0.2);
    const auto& history = again.app().Service<services::LocalNotifications>()->history();
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.back().kind, Kind::Cancelled);
    for (const auto& r : history)
        EXPECT_NE(r.kind, Kind::Scheduled);
    {
        engine::Application::Scope scope(again.app());
        Find(again, "MenuCanvas/" + kWheelWindowName).SetActive(false);
    }
    Frames(w, 0.1);
    Shot(w, "settings-after-restart");
    std::filesystem::remove(file);
}

TEST_F(MenuWindowTest, TheProfilesAvatarAndNameAreSeenByAnOpponent) {
    Phone& p = AddPhone("phone", "install-profile");
    Phone& opponent = AddPhone("opponent", "install-opponent");
    auto& w = OpenWindow(p);
    const std::string root = "MenuCanvas/" + kProfileWindowName;
    {
        engine::Application::Scope scope(p.app());
        OpenProfile(p.app());
    }
    Frames(w, 0.3);
    // The stored avatar 0 is highlighted.
    EXPECT_EQ(Get<engine::Image>(p, root + "/Panel/Avatars/Avatar_0/Border").color,
              engine::Color::Hex(0x43A047));
    TapOn(w, p, root + "/Panel/Avatars/Avatar_7");
    EXPECT_EQ(Get<engine::Image>(p, root + "/Panel/Avatars/Avatar_0/Border").color,
              engine::Color::White());
    TapOn(w, p, root + "/Panel/NameField");
    for (int i = 0; i < 12; ++i) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = SDLK_BACKSPACE;
        SDL_PushEvent(&e);
    }
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    SDL_strlcpy(text.text.text, "Marta", sizeof text.text.text);
    SDL_PushEvent(&text);
    Frame(w);
    EXPECT_EQ(Get<engine::InputField>(p, root + "/Panel/NameField").text(), "Marta");
    Shot(w, "profile");
    TapOn(w, p, root + "/Panel/SaveButton");
    Frames(w, 0.5);
    EXPECT_FALSE(Shown(p, root));
    {
        engine::Application::Scope scope(p.app());
        EXPECT_EQ(GameManager::Instance().nameMy, "Marta");
    }
    // The opponent's device reads the seat's record as a table does.
    const auto seen = Stored(*opponent.device, p.id);
    EXPECT_EQ(seen.at(MyPlayerData::PlayerName), "Marta");
    EXPECT_EQ(seen.at(MyPlayerData::AvatarIndexKey), "7");
    {
        engine::Application::Scope scope(opponent.app());
        // The seat asks for the record itself, as a table's seat does.
        game::PlayerObject seat("", p.id, nullptr);
        world.RunFor(0.5);
        EXPECT_EQ(seat.data.GetPlayerName(), "Marta");
        EXPECT_EQ(seat.data.GetAvatarIndex(), "7");
    }

    // The promotional name grants its coins at every save, and is kept as the name.
    const int coins = Coins(p);
    for (int save = 0; save < 2; ++save) {
        engine::Application::Scope scope(p.app());
        auto& profile = Get<EditProfileController>(p, root);
        profile.changeName->SetText(StaticStrings::addCoinsHackString());
        profile.Save();
    }
    world.RunFor(0.3);
    EXPECT_EQ(Coins(p), coins + 2000000);
    EXPECT_EQ(Stored(*opponent.device, p.id).at(MyPlayerData::PlayerName),
              StaticStrings::addCoinsHackString());

    // The menu's rename dialog: an empty name is too short and changes nothing; a name is
    // set as the title's display name, then the record's, then kept on the device.
    const std::string dialog = "MenuCanvas/" + kRenameDialogName;
    {
        engine::Application::Scope scope(p.app());
        Get<RenameDialog>(p, dialog).showChangeDialog();
    }
    Frames(w, 0.2);
    TapOn(w, p, dialog + "/Panel/OkButton");
    EXPECT_TRUE(Shown(p, dialog + "/Panel/TooShort"));
    EXPECT_TRUE(Shown(p, dialog));
    Shot(w, "rename-too-short");
    {
        engine::Application::Scope scope(p.app());
        Get<engine::InputField>(p, dialog + "/Panel/NameField").SetText("Rosa");
    }
    TapOn(w, p, dialog + "/Panel/OkButton");
    EXPECT_FALSE(Shown(p, dialog));
    Frames(w, 0.5);
    EXPECT_EQ(Stored(*opponent.device, p.id).at(MyPlayerData::PlayerName), "Rosa");
    EXPECT_EQ(p.app().prefs().GetString(StaticStrings::GuestPlayerNameKey), "Rosa");
    {
        engine::Application::Scope scope(p.app());
        EXPECT_EQ(GameManager::Instance().nameMy, "Rosa");
    }
}

TEST_F(MenuWindowTest, OneMusicPlayerAndTheInvitationText) {
    Phone& p = AddPhone("phone", "install-music");
    engine::Application::Scope scope(p.app());
    BGSoundScript* first = BGSoundScript::Instance();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->source()->isPlaying());
    EXPECT_TRUE(first->source()->loop);
    // The menu built again: its copy goes, the first plays on.
    auto& copy = p.app().CreateObject("BGSound");
    copy.AddComponent<BGSoundScript>();
    CreatePersistentMenuObjects(p.app());
    world.Step();
    EXPECT_EQ(BGSoundScript::Instance(), first);
    EXPECT_EQ(p.app().Find("BGSound")->GetComponent<BGSoundScript>(), first);
    std::vector<BGSoundScript*> players;
    for (size_t i = 0; i < p.app().rootCount(); ++i)
        p.app().root(i).GetComponentsInChildren(players, true);
    EXPECT_EQ(players.size(), 1u);

    auto& invite = p.app().CreateObject("InviteText");
    invite.AddComponent<engine::Text>();
    invite.AddComponent<InviteRewardTextScript>();
    EXPECT_EQ(invite.GetComponent<engine::Text>()->text, "Earn 250 coins");
}

}  // namespace
}  // namespace tumbora::menu::testing
