// Quick-chat messages, emojis and friend requests between whole devices at a table.
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>

#include "TableFixture.hpp"
#include "account/PhotonChatListener2.hpp"
#include "game/StaticStrings.hpp"
#include "net/StaticGameVariablesController.hpp"
#include "platform/engine/Animation.hpp"
#include "platform/engine/UI.hpp"
#include "table/ChatWindowController.hpp"
#include "table/PlayerInfoController.hpp"

namespace tumbora::table::testing {
namespace {

using game::MyGameType;

constexpr std::uint8_t kChat = protocol::Code(EnumPhoton::SendChatMessage);
constexpr std::uint8_t kEmoji = protocol::Code(EnumPhoton::SendChatEmojiMessage);
constexpr std::uint8_t kAddFriend = protocol::Code(EnumPhoton::AddFriend);

// Adds to the table fixture what a chat test needs: finding a player's seat on a given device,
// reading its bubble, sending raw events and asking the back-end for friends. The same player has
// a separate seat object on each device, so the helpers take the device as well as the id.
class TableChatTest : public TableTest {
  public:
    // Seats the table and runs until every device's table and chat window have started.
    void Ready(const sim::TableOptions& options) {
        // A failed ASSERT returns from the function it stands in, which is why this helper and the
        // others that use one return nothing.
        ASSERT_TRUE(tables.Seat(options)) << tables.error();
        Start();
    }
    // Separate from Ready, so that a test can seat the players, change their records and only then
    // load the tables that read them.
    void Start() {
        Load();
        ASSERT_TRUE(RunUntil(
            [&] {
                for (auto& d : tables.devices())
                    if (!d.table() || !d.table()->AllPlayersReady) return false;
                return true;
            },
            5));
        // Recording begins once the tables are ready, so events sent while loading are not
        // counted. Call this once per test: a second round of listeners would count each event
        // twice.
        for (auto& d : tables.devices()) {
            d.device->rooms().AddEventListener(
                [this, name = d.device->name()](const services::EventData& e) {
                    codes[name].push_back(e.Code);
                });
        }
    }

    sim::TableDevice& D(size_t i) { return tables.devices()[i]; }
    ChatWindowController& Window(sim::TableDevice& d) {
        return *d.device->app()
                    .FindIncludingInactive("ChatWindowController")
                    ->GetComponent<ChatWindowController>();
    }
    // The seat of player `id` on device `d`'s table.
    game::PlayerObject& SeatOf(sim::TableDevice& d, const std::string& id) {
        const int at = d.table()->GetPlayerPosition(id);
        // An unknown id gives a negative position. That is reported here and seat 0 is used
        // instead, because -1 turned into a size would be a huge index.
        EXPECT_GE(at, 0) << id;
        return *d.table()->playerObjects.at(size_t(std::max(at, 0)));
    }
    // Counts how often the bubble animation has been started on this seat. The count only grows,
    // so a test with several steps compares it with an earlier value.
    static size_t Plays(const game::PlayerObject& seat) {
        const auto& played = seat.ChatBubble->GetComponent<engine::Animator>()->played();
        return size_t(std::count(played.begin(), played.end(), kMessageBubbleAnimation));
    }
    static std::string BubbleText(const game::PlayerObject& seat) {
        return seat.ChatBubbleText->GetComponent<engine::Text>()->text;
    }
    static engine::SpriteRef BubblePicture(const game::PlayerObject& seat) {
        return seat.ChatbubbleImage->GetComponent<engine::Image>()->sprite;
    }
    // Every device's count of bubble plays for every seat, by device and seat id.
    std::map<std::string, std::map<std::string, size_t>> AllPlays() {
        std::map<std::string, std::map<std::string, size_t>> out;
        for (auto& d : tables.devices())
            for (auto& seat : d.table()->playerObjects)
                out[d.id][seat->id] = Plays(*seat);
        return out;
    }
    size_t Count(sim::TableDevice& d, std::uint8_t code) {
        // Looking up a device that has received nothing creates an empty list, so the count is 0.
        const auto& c = codes[d.device->name()];
        return size_t(std::count(c.begin(), c.end(), code));
    }
    // Goes past the chat window, which lets a test name another player in the content or send a
    // number that cannot be read. The sender receives the event too.
    void Raw(sim::TableDevice& from, std::uint8_t code, const std::string& text) {
        As(from, [&] {
            from.device->rooms().RaiseEvent(code, text, {services::ReceiverGroup::All}, {true});
        });
    }
    // The condition is never true, so the world just runs for the whole time.
    void Wait(double seconds) {
        RunUntil([] { return false; }, seconds);
    }
    void Tap(const engine::Ref<engine::GameObject>& button, sim::TableDevice& d) {
        ASSERT_TRUE(button);
        // The click runs on behalf of the button's own device and must be accepted by the button;
        // the path names it if it is not.
        As(d,
           [&] { EXPECT_TRUE(button->GetComponent<engine::Button>()->Click()) << button->Path(); });
    }
    // Asks the back-end and not the screen, so it shows what was really stored. A refused request
    // also ends the wait, and then gives an empty list.
    std::vector<std::string> Friends(sim::TableDevice& d) {
        std::vector<std::string> ids;
        bool done = false;
        d.device->backend().GetFriendsList(
            false,
            [&](const std::vector<services::FriendInfo>& f) {
                for (auto& x : f)
                    ids.push_back(x.FriendPlayFabId);
                done = true;
            },
            [&](const services::BackendError&) { done = true; });
        world.RunUntil([&] { return done; }, 5);
        return ids;
    }
    // Taps the seat of `target` on `d`'s table, then the information window's add-friend button.
    void AddFriendFrom(sim::TableDevice& d, const std::string& target) {
        As(d, [&] { d.table()->ButtonClick(target); });
        // The information window acts for the player chosen here, so the choice has to be right
        // before its button is pressed.
        ASSERT_EQ(d.table()->CurrentPlayerID, target);
        auto* info = d.table()->PlayerInfoWindow->GetComponent<PlayerInfoController>();
        Tap(info->addFriendButton, d);
    }
    account::PhotonChatListener2& Dialog(sim::TableDevice& d) {
        return *d.table()->invitiationDialog->GetComponent<account::PhotonChatListener2>();
    }
    // The animated object tells whether the dialog shows; the component's own object is not asked.
    static bool DialogShown(account::PhotonChatListener2& dialog) {
        return dialog.animator->gameObject().activeSelf();
    }
    static std::string WindowText(const engine::Ref<engine::GameObject>& window) {
        return window->GetComponentInChildren<engine::Text>(true)->text;
    }

    std::map<std::string, std::vector<std::uint8_t>> codes;  // every event each device received
};

TEST_F(TableChatTest, AQuickChatMessageAppearsInTheSendersBubbleOnEveryDevice) {
    Ready(Table(4, 3, MyGameType::FourPlayer, 500));
    // The counts are kept for all seats on all devices, so that a message appearing in a wrong
    // bubble anywhere is noticed.
    const auto before = AllPlays();
    As(D(0), [&] { Window(D(0)).SendMessageEvent("Well played"); });
    // The sender's own bubble shows it at once, before the event comes back.
    EXPECT_EQ(Plays(SeatOf(D(0), D(0).id)), 1u);
    EXPECT_EQ(BubbleText(SeatOf(D(0), D(0).id)), "Well played");
    Wait(0.5);
    for (auto& d : tables.devices()) {
        const auto& seat = SeatOf(d, D(0).id);
        // The sender's device plays the bubble once on sending and once more when the event
        // returns; the others play it once.
        EXPECT_EQ(Plays(seat), &d == &D(0) ? 2u : 1u) << d.device->name();
        EXPECT_EQ(BubbleText(seat), "Well played");
        EXPECT_TRUE(seat.ChatBubble->activeSelf());
        EXPECT_TRUE(seat.ChatBubbleText->activeSelf());
        EXPECT_FALSE(seat.ChatbubbleImage->activeSelf());
        for (auto& other : d.table()->playerObjects) {
            if (other->id == D(0).id) continue;
            EXPECT_EQ(Plays(*other), before.at(d.id).at(other->id)) << other->id;
        }
    }
    // The sender's seat is slot 0 on its own device: the window's bubble is the seat's.
    EXPECT_EQ(Window(D(0)).myChatBubble.get(), SeatOf(D(0), D(0).id).ChatBubble.get());
    // The bubble hides again when its animation ends.
    Wait(4);
    for (auto& d : tables.devices())
        EXPECT_FALSE(SeatOf(d, D(0).id).ChatBubble->activeSelf()) << d.device->name();
}

TEST_F(TableChatTest, AMessageContainingTheSeparatorStaysWholeAndShowsInTheSendersBubble) {
    Ready(Table(2, 2, MyGameType::Private, 500));
    // The content is the text, a semicolon and the sender's id, here ";D;" and the id. Only a
    // split at the last semicolon gives back both parts whole.
    As(D(0), [&] { Window(D(0)).SendMessageEvent(";D"); });
    Wait(0.5);
    EXPECT_EQ(Plays(SeatOf(D(0), D(0).id)), 2u) << "shown locally, then again when it comes back";
    EXPECT_EQ(BubbleText(SeatOf(D(0), D(0).id)), ";D");
    EXPECT_EQ(Plays(SeatOf(D(1), D(0).id)), 1u);
    EXPECT_EQ(BubbleText(SeatOf(D(1), D(0).id)), ";D");
    EXPECT_EQ(Plays(SeatOf(D(1), D(1).id)), 0u);
}

// Readable numbers above 35 show picture 35, the last of the 36. Negative, fractional, empty or
// partly numeric ones show nothing, and so does 99999999999, which does not fit in a 32-bit
// integer: it is unreadable, not merely too large.
TEST_F(TableChatTest, EmojiNumbersShowTheirPictureTheLastOneWhenTooLargeAndNothingWhenUnreadable) {
    Ready(Table(2, 2, MyGameType::Private, 500));
    const auto& sprites = D(1).table()->emojiSprites;
    ASSERT_EQ(sprites.size(), 36u) << "six packs of six from the scene's holder";
    struct Case {
        std::string number;
        int shown;  // picture index, -1 for nothing
    } cases[] = {{"0", 0},    {"7", 7},  {"35", 35}, {"36", 35}, {"999", 35},        {"-1", -1},
                 {"1.5", -1}, {"x", -1}, {"7x", -1}, {"", -1},   {"99999999999", -1}};
    for (const auto& c : cases) {
        auto& seat = SeatOf(D(1), D(0).id);
        // Clear the picture so that a case that shows nothing cannot pass on the last one.
        seat.ChatbubbleImage->GetComponent<engine::Image>()->sprite = nullptr;
        // The same seat serves all the cases, so the count is taken before each event and compared
        // after it.
        const size_t plays = Plays(seat);
        Raw(D(0), kEmoji, c.number + ";" + D(0).id);
        Wait(0.3);
        if (c.shown < 0) {
            // Both are checked, because a bubble could play without a picture or a picture could
            // change without the bubble playing.
            EXPECT_EQ(Plays(seat), plays) << c.number;
            EXPECT_EQ(BubblePicture(seat), nullptr) << c.number;
            continue;
        }
        EXPECT_EQ(Plays(seat), plays + 1) << c.number;
        EXPECT_EQ(BubblePicture(seat), sprites[size_t(c.shown)]) << c.number;
        EXPECT_TRUE(seat.ChatbubbleImage->activeSelf());
        EXPECT_FALSE(seat.ChatBubbleText->activeSelf());
    }
}

TEST_F(TableChatTest, ChatAndFriendEventsNamingAnotherMemberAreDropped) {
    Ready(Table(2, 2, MyGameType::Private, 500));
    const auto before = AllPlays();
    // Device 1 speaks in device 0's name, and asks device 1 itself for friendship as device 0.
    Raw(D(1), kChat, "Hi;" + D(0).id);
    Raw(D(1), kEmoji, "3;" + D(0).id);
    // The content is the requester's id, the requester's name and the target's id, separated by
    // semicolons.
    Raw(D(1), kAddFriend, D(0).id + ";Zed;" + D(1).id);
    Wait(0.5);
    // The event did arrive, so the missing dialog below means that it was dropped on receipt and
    // not lost on the way.
    EXPECT_EQ(Count(D(1), kAddFriend), 1u);
    EXPECT_EQ(AllPlays(), before);
    EXPECT_FALSE(DialogShown(Dialog(D(1))));
    // The same from the right member does show.
    Raw(D(0), kChat, "Hi;" + D(0).id);
    Wait(0.5);
    EXPECT_EQ(Plays(SeatOf(D(1), D(0).id)), before.at(D(1).id).at(D(0).id) + 1);
}

// Relies on the layout of a message button, whose first child holds the text. The order of the
// children is the order in the list.
std::vector<std::string> MessageTexts(const engine::GameObject& grid) {
    std::vector<std::string> out;
    for (size_t i = 0; i < grid.childCount(); ++i)
        out.push_back(grid.child(i).child(0).GetComponent<engine::Text>()->text);
    return out;
}

TEST_F(TableChatTest, TheWindowListsTheFreeMessagesThenOwnedPacksAndOnlyTheFreeEmojiPack) {
    ASSERT_TRUE(tables.Seat(Table(2, 2, MyGameType::Private, 500))) << tables.error();
    // The value lists pack numbers in single quotes, so this makes the player own chat pack 3. It
    // is set before Start, because the window fills its list while the table loads.
    As(D(0), [&] { (*game::GameManager::Instance().myPlayerData.data)["Chats"] = "'3'"; });
    Start();
    auto& w = Window(D(0));
    // The free messages come first, followed by those of the owned pack in their own order.
    std::vector<std::string> expected(game::StaticStrings::chatMessages.begin(),
                                      game::StaticStrings::chatMessages.end());
    for (const auto& m : game::StaticStrings::chatMessagesExtended[3])
        expected.push_back(m);
    EXPECT_EQ(MessageTexts(*w.gridView), expected);
    // The other player owns nothing: the 18 free messages only.
    EXPECT_EQ(MessageTexts(*Window(D(1)).gridView).size(), 18u);
    // Without an "Emoji" value only the free pack is offered.
    ASSERT_EQ(w.horizontalEmojiView->childCount(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(w.horizontalEmojiView->child(i).GetComponent<engine::Image>()->sprite,
                  w.emojiSprites[i]);
    // A tap on a message button sends that text; the window closes.
    As(D(0), [&] { D(0).table()->ShowHideChatWindow(); });
    // The 18 free messages take the places 0 to 17, so pack 3 starts at 18 and place 19 is its
    // message with index 1.
    Tap(&w.gridView->child(19), D(0));  // the second message of pack 3
    Wait(0.5);
    EXPECT_EQ(BubbleText(SeatOf(D(1), D(0).id)), game::StaticStrings::chatMessagesExtended[3][1]);
    EXPECT_FALSE(w.chatWindow->activeSelf());
}

TEST_F(TableChatTest, OwnedEmojiPacksAreOfferedByTheirShopIndex) {
    ASSERT_TRUE(tables.Seat(Table(2, 2, MyGameType::Private, 500))) << tables.error();
    // The login scene's holder, with three packs of six: the game scene keeps it.
    std::vector<engine::SpriteRef> pictures;
    As(D(0), [&] {
        auto& app = D(0).device->app();
        auto& holder = app.CreateObject("StaticGameVariablesContainer");
        // Without this, loading the game scene would destroy the holder, and the window would not
        // get these three packs.
        app.DontDestroyOnLoad(holder);
        auto& statics = holder.AddComponent<net::StaticGameVariablesController>();
        for (int e = 0; e < 18; ++e)
            statics.emoji.push_back(
                app.resources().LoadSprite("Sprites/emoji_" + std::to_string(e)));
        statics.emojiPerPack = 6;
        statics.packsCount = 3;
        // A copy is kept for the checks at the end, which compare the buttons and the bubble with
        // these very pictures.
        pictures = statics.emoji;
        // Owned packs are kept under "EmojiPacks"; "Emoji" is the video id and unlocks nothing,
        // even when it reads like a pack list.
        (*game::GameManager::Instance().myPlayerData.data)["EmojiPacks"] = ";'1'";
        (*game::GameManager::Instance().myPlayerData.data)["Emoji"] = "'0'";
    });
    Start();
    auto& w = Window(D(0));
    // The shop does not list the free pack 0, so its index is one lower than the pack number: the
    // owned '1' is pack 2. Two packs of six make 12 buttons.
    ASSERT_EQ(w.horizontalEmojiView->childCount(), 12u)
        << "packs 0 and 2; pack 1 (shop pack 0) is not owned";
    for (size_t i = 0; i < 12; ++i) {
        // Buttons 0 to 5 show pictures 0 to 5, and buttons 6 to 11 show pictures 12 to 17, leaving
        // out 6 to 11 of the pack that is not owned.
        const size_t number = i < 6 ? i : 12 + (i - 6);
        EXPECT_EQ(w.horizontalEmojiView->child(i).GetComponent<engine::Image>()->sprite,
                  pictures[number])
            << i;
    }
    // The first button of pack 2 sends emoji 12: the sender's bubble shows it at once.
    Tap(D(0).table()->ChatButton, D(0));
    Tap(&w.horizontalEmojiView->child(6), D(0));
    auto& own = SeatOf(D(0), D(0).id);
    EXPECT_EQ(BubblePicture(own), pictures[12]);
    EXPECT_TRUE(own.ChatbubbleImage->activeSelf());
    EXPECT_FALSE(own.ChatBubbleText->activeSelf());
    Wait(0.5);
    // Once when the button was tapped and once when the event came back.
    EXPECT_EQ(Plays(own), 2u);
    // The other device has the scene's own six packs; number 12 is its picture 12.
    EXPECT_EQ(BubblePicture(SeatOf(D(1), D(0).id)), D(1).table()->emojiSprites[12]);
}

TEST_F(TableChatTest, TheChatButtonTogglesTheWindowAndItsText) {
    Ready(Table(2, 1, MyGameType::TwoPlayer, 500));
    auto& t = *D(0).table();
    // Reads the label anew at each call, as its text changes along with the window.
    auto label = [&] { return t.ChatButton->GetComponentInChildren<engine::Text>(true)->text; };
    EXPECT_FALSE(t.ChatWindow->activeSelf());
    EXPECT_EQ(label(), "CHAT");
    Tap(t.ChatButton, D(0));
    EXPECT_TRUE(t.ChatWindow->activeSelf());
    EXPECT_EQ(label(), "X");
    Tap(t.ChatButton, D(0));
    EXPECT_FALSE(t.ChatWindow->activeSelf());
    EXPECT_EQ(label(), "CHAT");
    // Opened a third time so that sending an emoji has a window to close; the label has to go back
    // with it.
    Tap(t.ChatButton, D(0));
    As(D(0), [&] { Window(D(0)).SendMessageEventEmoji(2); });
    EXPECT_FALSE(t.ChatWindow->activeSelf());
    EXPECT_EQ(label(), "CHAT");
}

TEST_F(TableChatTest, AddingABotAsFriendOnlyShowsTheConfirmation) {
    Ready(Table(2, 1, MyGameType::TwoPlayer, 500));
    int requests = 0;
    // Watches the requests on their way to the back-end, and must be in place before the button is
    // tapped to catch one.
    world.TapBackend([&](const transport::Request& r) {
        if (r.path.find("AddFriend") != std::string::npos) ++requests;
    });
    auto& t = *D(0).table();
    std::string bot;
    // A bot's id is given out at seating, so it is found by its flag; with two seats and one human
    // there is exactly one.
    for (auto& seat : t.playerObjects)
        if (seat->isBot) bot = seat->id;
    ASSERT_FALSE(bot.empty());
    AddFriendFrom(D(0), bot);
    EXPECT_TRUE(t.addedFriendWindow->activeSelf());
    EXPECT_EQ(WindowText(t.addedFriendWindow), account::kFriendRequestSentText)
        << "nobody was added";
    // Gives a request or an event time to go out, so that the zero counts below mean something.
    Wait(1);
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(Count(D(0), kAddFriend), 0u);
    EXPECT_TRUE(Friends(D(0)).empty());
}

// Follows a request from the tap to the answer. The requester's list gets the target at once,
// while the target's list gets the requester only on accepting. With the setting at 1 the target
// sees no dialog, though the requester still gets the usual confirmation.
TEST_F(TableChatTest, AFriendRequestShowsOnlyOnTheTargetAndOnlyWhenItsSettingAllows) {
    struct Case {
        const char* name;
        int setting;  // -1: never stored
        bool shown;
    } cases[] = {{"absent", -1, true}, {"0", 0, true}, {"1", 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::World w(Options());
        sim::TableWorld seated(w);
        // A fresh world per case (no friends yet); the fixture's own stays unused.
        ASSERT_TRUE(seated.Seat(Table(4, 3, MyGameType::FourPlayer, 500))) << seated.error();
        auto& ds = seated.devices();
        // Stored on the target's device alone and before its table loads. The value -1 leaves the
        // key unset, which must act like 0.
        if (c.setting >= 0) {
            engine::Application::Scope s(ds[1].device->app());
            ds[1].device->app().prefs().SetInt(game::StaticStrings::FriendsRequestesKey, c.setting);
        }
        seated.LoadTables();
        ASSERT_TRUE(w.RunUntil(
            [&] {
                for (auto& d : ds)
                    if (!d.table() || !d.table()->AllPlayersReady) return false;
                return true;
            },
            5));
        // Does for this world's devices what the fixture's As does for its own: the function runs
        // with the device's application as the current one.
        auto as = [](sim::TableDevice& d, auto&& f) {
            engine::Application::Scope s(d.device->app());
            f();
        };
        as(ds[0], [&] { ds[0].table()->ButtonClick(ds[1].id); });
        auto* info = ds[0].table()->PlayerInfoWindow->GetComponent<PlayerInfoController>();
        // A chosen name holding the separators stays whole in the request.
        as(ds[0], [&] { game::GameManager::Instance().nameMy = "Ann;\"x\",y;"; });
        as(ds[0], [&] { info->addFriendButton->GetComponent<engine::Button>()->Click(); });
        w.RunFor(0.5);
        EXPECT_TRUE(ds[0].table()->addedFriendWindow->activeSelf());
        EXPECT_EQ(WindowText(ds[0].table()->addedFriendWindow), account::kFriendAddedText);
        auto friendsOf = [&](sim::TableDevice& d) {
            std::vector<std::string> ids;
            bool done = false;
            d.device->backend().GetFriendsList(
                false,
                [&](const std::vector<services::FriendInfo>& f) {
                    for (auto& x : f)
                        ids.push_back(x.FriendPlayFabId);
                    done = true;
                },
                [&](const services::BackendError&) { done = true; });
            w.RunUntil([&] { return done; }, 5);
            return ids;
        };
        EXPECT_EQ(friendsOf(ds[0]), std::vector<std::string>{ds[1].id});
        auto dialogOf = [](sim::TableDevice& d) -> account::PhotonChatListener2& {
            return *d.table()->invitiationDialog->GetComponent<account::PhotonChatListener2>();
        };
        EXPECT_FALSE(DialogShown(dialogOf(ds[0])));
        // Three humans sit at this table, so there is a bystander who receives the event but must
        // not react to it.
        EXPECT_FALSE(DialogShown(dialogOf(ds[2]))) << "not the target";
        auto& dialog = dialogOf(ds[1]);
        EXPECT_EQ(DialogShown(dialog), c.shown);
        // With requests turned off the target's list stays empty, and there is no dialog left to
        // answer, so the case ends here.
        if (!c.shown) {
            EXPECT_TRUE(friendsOf(ds[1]).empty());
            continue;
        }
        // Read back from the manager, so the checks follow the name used above, semicolons, quotes
        // and comma included.
        std::string name;
        as(ds[0], [&] { name = game::GameManager::Instance().nameMy; });
        EXPECT_EQ(dialog.text->GetComponent<engine::Text>()->text,
                  name + " want to add you to Friends");
        EXPECT_EQ(dialog.friendID, ds[0].id);
        EXPECT_EQ(dialog.senderID, name);
        EXPECT_EQ(dialog.type, "invited");
        EXPECT_TRUE(dialog.acceptButton->activeSelf());
        EXPECT_TRUE(dialog.rejectButton->activeSelf());
        EXPECT_EQ(dialog.animator->currentState(), account::kAddFriendAnimation);
        EXPECT_TRUE(friendsOf(ds[1]).empty()) << "the friend's list waits for the answer";
        // The answer runs on the target's device, where the dialog's requester id says whom to
        // add.
        as(ds[1], [&] { dialog.acceptButton->GetComponent<engine::Button>()->Click(); });
        w.RunFor(0.5);
        EXPECT_EQ(friendsOf(ds[1]), std::vector<std::string>{ds[0].id})
            << "accepting adds the requester";
        EXPECT_TRUE(ds[1].table()->addedFriendWindow->activeSelf());
        EXPECT_EQ(WindowText(ds[1].table()->addedFriendWindow), account::kFriendAddedText);
        EXPECT_FALSE(DialogShown(dialog)) << "hidden when its hiding animation ends";
        EXPECT_FALSE(ds[2].table()->addedFriendWindow->activeSelf());
        // Accepting again: the back-end refuses (friends already), and the window says so.
        as(ds[1], [&] {
            // The window is still open from the first answer. Hiding it makes sure that the check
            // below sees it opened again and not left over.
            ds[1].table()->addedFriendWindow->SetActive(false);
            // Called directly, since the dialog and its button are hidden by now.
            dialog.accept();
        });
        w.RunFor(0.5);
        EXPECT_TRUE(ds[1].table()->addedFriendWindow->activeSelf());
        EXPECT_EQ(WindowText(ds[1].table()->addedFriendWindow), account::kFriendNotAddedText);
    }
}

TEST_F(TableChatTest, AFailedFriendRequestShowsTheConfirmationLogsTheCodeAndSendsNothing) {
    Ready(Table(2, 2, MyGameType::Private, 500));
    // Keeps the latest 100 log lines in memory, where the test can read them afterwards.
    auto lines = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(100);
    auto& log = D(0).device->app().log();
    log.sinks().push_back(lines);
    // Lets warnings and errors through to the sink; with a stricter level the line looked for
    // below might never be written.
    log.set_level(spdlog::level::warn);
    AddFriendFrom(D(0), D(1).id);
    Wait(0.5);
    // The first request goes through and sends one event, the count that the second, failing one
    // must leave unchanged.
    ASSERT_EQ(Count(D(1), kAddFriend), 1u);
    // Hidden so that the second request has to open it again for the check below to pass.
    As(D(0), [&] { D(0).table()->addedFriendWindow->SetActive(false); });
    // They are friends already: the back-end refuses the second request.
    AddFriendFrom(D(0), D(1).id);
    Wait(0.5);
    EXPECT_TRUE(D(0).table()->addedFriendWindow->activeSelf());
    EXPECT_EQ(WindowText(D(0).table()->addedFriendWindow), account::kFriendNotAddedText);
    EXPECT_EQ(Count(D(1), kAddFriend), 1u) << "no event for a failed request";
    // These lines carry the logger's own prefix, such as time and level, so the message is
    // searched for inside them and not compared whole.
    const auto logged = lines->last_formatted();
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& l) {
        return l.find("Error adding friend: UsersAlreadyFriends") != std::string::npos;
    }));
}

}  // namespace
}  // namespace tumbora::table::testing
