// The table as the local player sees it at 720 x 1280, on whole devices: no text or control
// covers another, every text fits its box, every seat's avatar is drawn and the free slots show
// nothing.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "TableFixture.hpp"
#include "game/GameDiceController.hpp"
#include "platform/engine/UI.hpp"
#include "scenes/BoardGeometry.hpp"
#include "table/TableText.hpp"

namespace tumbora::table::testing {
namespace {

using game::MyGameType;
using Seat = GameGUIController::Seat;

struct Box {
    const engine::GameObject* object;
    float left, bottom, right, top;
    std::string what;
};

Box BoxOf(const engine::GameObject& o, const std::string& what) {
    const engine::Vec2 at = o.WorldPosition(), scale = o.WorldScale();
    const auto& t = o.transform();
    const float w = t.sizeDelta.x * std::fabs(scale.x), h = t.sizeDelta.y * std::fabs(scale.y);
    const float left = at.x - w * t.pivot.x, bottom = at.y - h * t.pivot.y;
    return {&o, left, bottom, left + w, bottom + h, what};
}

bool Overlap(const Box& a, const Box& b) {
    return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

bool Within(const engine::GameObject& inner, const engine::GameObject& outer) {
    for (const engine::GameObject* o = &inner; o; o = o->parent())
        if (o == &outer) return true;
    return false;
}

std::string Describe(const Box& b) {
    std::ostringstream out;
    out << b.what << " '" << b.object->Path() << "' [" << b.left << ", " << b.bottom << " .. "
        << b.right << ", " << b.top << "]";
    return out.str();
}

// The shown texts (with something to say) and controls of a device's screen.
void Collect(const engine::GameObject& o, std::vector<Box>& out) {
    if (!o.activeInHierarchy() || o.destroyed()) return;
    if (auto* text = o.GetComponent<engine::Text>();
        text && text->isActiveAndEnabled() && !text->text.empty())
        out.push_back(BoxOf(o, "text \"" + text->text + "\""));
    else if (auto* button = o.GetComponent<engine::Button>();
             button && button->isActiveAndEnabled())
        out.push_back(BoxOf(o, "control"));
    for (size_t i = 0; i < o.childCount(); ++i)
        Collect(o.child(i), out);
}

// A text is drawn in DejaVu Sans, whose letters and digits are at most about 0.62 of the size
// wide (0.7 in bold): the box must hold the text in the lines it wraps to.
bool Fits(const engine::Text& text, const engine::GameObject& o) {
    const auto size = o.transform().sizeDelta;
    size_t letters = 0;
    for (unsigned char c : text.text)
        letters += (c & 0xc0) != 0x80;
    const float letter = text.fontSize * (text.bold ? 0.7f : 0.62f);
    const int perLine = std::max(1, int(size.x / letter));
    const int lines = text.wrap ? int((letters + perLine - 1) / perLine) : 1;
    if (!text.wrap && letters * letter > size.x) return false;
    return lines * text.fontSize * 1.15f <= size.y + 1;
}

// Within what `roots` show: every text and control on the screen, every text fitting its box,
// no two covering each other (but a button's own label and parts, which stand on it).
void ExpectReadable(const std::vector<const engine::GameObject*>& roots) {
    std::vector<Box> boxes;
    for (const auto* root : roots)
        Collect(*root, boxes);
    ASSERT_FALSE(boxes.empty());
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Box& a = boxes[i];
        EXPECT_TRUE(a.left >= -scenes::kScreenWidth / 2 && a.right <= scenes::kScreenWidth / 2 &&
                    a.bottom >= -scenes::kScreenHeight / 2 && a.top <= scenes::kScreenHeight / 2)
            << Describe(a) << " leaves the screen";
        if (auto* text = a.object->GetComponent<engine::Text>()) {
            EXPECT_TRUE(Fits(*text, *a.object)) << Describe(a) << " is clipped";
        }
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            const Box& b = boxes[j];
            if (Within(*a.object, *b.object) || Within(*b.object, *a.object)) continue;
            EXPECT_FALSE(Overlap(a, b)) << Describe(a) << " overlaps " << Describe(b);
        }
    }
}

class TableLayoutTest : public TableTest,
                        public ::testing::WithParamInterface<sim::TableOptions> {};

TEST_P(TableLayoutTest, NothingCoversATextOrAControlAndEverySeatIsDrawn) {
    const sim::TableOptions options = GetParam();
    SeatAndLoad(options);
    auto& d = tables.devices().front();
    ASSERT_TRUE(RunUntil([&] { return d.table() && d.table()->AllPlayersReady; }, 10));
    // A moment into the first turn: the timers, the hint and the dice are what a player sees.
    RunUntil([] { return false; }, 0.5);
    engine::Application::Scope scope(d.device->app());
    GameGUIController& table = *d.table();

    const auto& app = d.device->app();
    std::vector<const engine::GameObject*> roots;
    for (size_t i = 0; i < app.rootCount(); ++i)
        roots.push_back(&app.root(i));
    ExpectReadable(roots);

    // Every seat's panel, avatar and die are shown, each avatar with a picture of its own.
    ASSERT_EQ(table.playerObjects.size(), size_t(options.seats));
    std::vector<const engine::Sprite*> faces;
    for (const auto& seat : table.playerObjects) {
        SCOPED_TRACE(seat->name);
        auto* panel = table.Panel(seat);
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(panel->Avatar);
        EXPECT_TRUE(panel->Avatar->activeInHierarchy());
        auto* image = panel->Avatar->GetComponent<engine::Image>();
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(image->sprite) << "an empty avatar is drawn as a white square";
        EXPECT_EQ(image->sprite, seat->avatar);
        EXPECT_TRUE(seat->dice && seat->dice->activeInHierarchy());
        if (seat->isBot) {
            for (const auto* other : faces)
                EXPECT_NE(other, image->sprite.get()) << "two seats share a face";
            faces.push_back(image->sprite.get());
        }
    }
    // The free slots show no panel, die or pawn.
    for (int slot = 0; slot < 4; ++slot) {
        bool used = false;
        for (const auto& seat : table.playerObjects)
            used |= seat->dice == table.PlayersDices[slot];
        SCOPED_TRACE("slot " + std::to_string(slot));
        EXPECT_EQ(table.Players[slot]->activeInHierarchy(), used);
        EXPECT_EQ(table.PlayersDices[slot]->activeInHierarchy(), used);
        EXPECT_EQ(table.diceBackgrounds[slot]->activeInHierarchy(), used);
        for (auto& pawn : table.PlayersPawns[slot].objectsArray)
            EXPECT_EQ(pawn->activeInHierarchy(), used);
    }
}

INSTANTIATE_TEST_SUITE_P(Seats, TableLayoutTest,
                         ::testing::Values(Table(2, 1, MyGameType::TwoPlayer, 500),
                                           Table(2, 2, MyGameType::Private, 500),
                                           Table(3, 3, MyGameType::Private, 500),
                                           Table(4, 1, MyGameType::FourPlayer, 500),
                                           Table(4, 2, MyGameType::FourPlayer, 500)),
                         [](const auto& info) {
                             const sim::TableOptions& o = info.param;
                             return std::to_string(o.seats) + "Seats" + std::to_string(o.humans) +
                                    "Humans" +
                                    (o.type == MyGameType::Private ? "Private" : "Public");
                         });

// The table's windows, each open on its own over the table: what they show is readable.
TEST_P(TableLayoutTest, EveryWindowIsReadable) {
    const sim::TableOptions options = GetParam();
    SeatAndLoad(options);
    auto& d = tables.devices().front();
    ASSERT_TRUE(RunUntil([&] { return d.table() && d.table()->AllPlayersReady; }, 10));
    engine::Application::Scope scope(d.device->app());
    GameGUIController& table = *d.table();
    const Seat& other =
        table.playerObjects[size_t((table.myIndex + 1) % int(table.playerObjects.size()))];
    auto windowOf = [](const engine::Ref<engine::GameObject>& holder) {
        return holder->Find("Window");
    };
    {
        SCOPED_TRACE("player information");
        table.ButtonClick(other->id);
        ASSERT_TRUE(windowOf(table.PlayerInfoWindow)->activeSelf());
        ExpectReadable({windowOf(table.PlayerInfoWindow)});
        windowOf(table.PlayerInfoWindow)->SetActive(false);
    }
    {
        SCOPED_TRACE("friend confirmation");
        table.CurrentPlayerID = other->id;
        table.AddFriendButtonClick();
        RunUntil([&] { return table.addedFriendWindow->activeSelf(); }, 2);
        ASSERT_TRUE(table.addedFriendWindow->activeSelf());
        ExpectReadable({table.addedFriendWindow.get()});
        table.addedFriendWindow->SetActive(false);
    }
    {
        SCOPED_TRACE("chat");
        table.ShowHideChatWindow();
        ExpectReadable({table.ChatWindow.get(), table.ChatButton.get()});
        table.ShowHideChatWindow();
    }
    {
        SCOPED_TRACE("quit question");
        table.OnBackKey();
        ASSERT_TRUE(table.quitDialog->activeSelf());
        ExpectReadable({table.quitDialog.get()});
        table.OnBackKey();
    }
    {
        SCOPED_TRACE("finish window");
        table.StopAndFinishGame();
        ASSERT_TRUE(table.FinishWindowActive);
        ExpectReadable({windowOf(table.GameFinishWindow)});
    }
}

// The relative luminance of a colour and the contrast of two, as the usual readability rule
// reckons them (small print wants 4.5 : 1).
double Luminance(const engine::Color& c) {
    auto linear = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}
double Contrast(const engine::Color& a, const engine::Color& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
engine::Color Over(const engine::Color& top, const engine::Color& under) {
    auto mix = [&](float t, float u) { return t * top.a + u * (1 - top.a); };
    return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), 1};
}

// Each seat's name reads whatever lies under it (the table's background, any board): it stands
// on a plate of its own that holds it, and its letters keep the contrast of small print over the
// plate laid on black and on white alike. A seat whose player left shows neither.
TEST_P(TableLayoutTest, EverySeatsNameStandsOnAPlateThatKeepsItReadable) {
    SeatAndLoad(GetParam());
    auto& d = tables.devices().front();
    ASSERT_TRUE(RunUntil([&] { return d.table() && d.table()->AllPlayersReady; }, 10));
    engine::Application::Scope scope(d.device->app());
    GameGUIController& table = *d.table();
    for (const auto& seat : table.playerObjects) {
        SCOPED_TRACE(seat->name);
        auto* panel = table.Panel(seat);
        ASSERT_TRUE(panel && panel->Name && panel->NamePlate);
        auto* name = panel->Name->GetComponent<engine::Text>();
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text, seat->name);
        ASSERT_TRUE(panel->NamePlate->activeInHierarchy());
        auto* plate = panel->NamePlate->GetComponent<engine::Image>();
        ASSERT_TRUE(plate && plate->isActiveAndEnabled());
        EXPECT_FALSE(plate->sprite) << "a picture's colours are not known here: a plain plate";
        const Box letters = BoxOf(*panel->Name, "name"), under = BoxOf(*panel->NamePlate, "plate");
        EXPECT_TRUE(under.left <= letters.left && letters.right <= under.right &&
                    under.bottom <= letters.bottom && letters.top <= under.top)
            << Describe(letters) << " is not on " << Describe(under);
        EXPECT_LT(panel->NamePlate->GetSiblingIndex(), panel->Name->GetSiblingIndex())
            << "the plate is drawn over the name";
        for (const engine::Color& ground : {engine::Color::Black(), engine::Color::White()})
            EXPECT_GE(Contrast(name->color, Over(plate->color, ground)), 4.5);
    }
    auto& other =
        table.playerObjects[size_t((table.myIndex + 1) % int(table.playerObjects.size()))];
    table.Panel(other)->PlayerLeftRoom();
    EXPECT_FALSE(table.Panel(other)->NamePlate->activeInHierarchy());
}

// The back key closes what is open, one thing at a time, and otherwise asks before leaving; the
// question's "Leave" leaves the room, "Stay" only closes it.
TEST_F(TableTest, TheBackKeyClosesWhatIsOpenAndAsksBeforeLeaving) {
    SeatAndLoad(Table(2, 2, MyGameType::Private, 500));
    auto& d = tables.devices().front();
    ASSERT_TRUE(RunUntil([&] { return d.table() && d.table()->AllPlayersReady; }, 10));
    GameGUIController& table = *d.table();
    auto back = [&] { As(d, [&] { d.device->app().device().onBack.Invoke(); }); };
    auto tap = [&](const char* button) {
        As(d, [&] {
            table.quitDialog->Find(std::string("Window/") + button)
                ->GetComponent<engine::Button>()
                ->Click();
        });
    };
    As(d, [&] { table.ShowHideChatWindow(); });
    back();
    EXPECT_FALSE(table.ChatWindow->activeSelf()) << "the chat closes first";
    EXPECT_FALSE(table.quitDialog->activeSelf());
    back();
    ASSERT_TRUE(table.quitDialog->activeSelf());
    back();
    EXPECT_FALSE(table.quitDialog->activeSelf()) << "the back key also takes the question back";
    back();
    tap("StayButton");
    EXPECT_FALSE(table.quitDialog->activeSelf());
    EXPECT_TRUE(d.device->rooms().InRoom());
    back();
    tap("LeaveButton");
    EXPECT_TRUE(RunUntil([&] { return !d.device->rooms().InRoom(); }, 5))
        << "Leave leaves the table's room";
}

// The turn shows: the timer of the seat on turn and, on the local player's turn, a line saying
// what to do; the die shows no old face before its roll.
TEST_F(TableTest, TheTurnShowsItsTimerAHintAndANeutralDie) {
    SeatAndLoad(Table(2, 1, MyGameType::TwoPlayer, 500));
    auto& d = tables.devices().front();
    ASSERT_TRUE(RunUntil([&] { return d.table() && d.table()->AllPlayersReady; }, 10));
    engine::Application::Scope scope(d.device->app());
    GameGUIController& table = *d.table();
    auto hint = [&] {
        auto* text = table.turnHint ? table.turnHint->GetComponent<engine::Text>() : nullptr;
        return text && table.turnHint->activeInHierarchy() ? text->text : std::string();
    };
    auto face = [&](int seat) {
        auto* die =
            table.playerObjects[size_t(seat)]->dice->GetComponent<game::GameDiceController>();
        return die->diceValueObject->GetComponent<engine::Image>()->sprite;
    };
    const auto neutral = d.device->app().resources().LoadSprite(kNeutralDieFace);
    const int me = table.myIndex, bot = 1 - me;
    using game::GameManager;
    // The first roll of the game: every pawn is at home, so anything but a six moves nothing,
    // and the line says so until the turn passes.
    ASSERT_TRUE(RunUntil(
        [&] { return table.currentPlayerIndex == me && GameManager::Instance().isMyTurn; }, 60));
    EXPECT_EQ(hint(), kYourTurnText);
    auto* myDie = table.playerObjects[size_t(me)]->dice->GetComponent<game::GameDiceController>();
    ASSERT_TRUE(RunUntil([&] { return hint() != kYourTurnText; }, 30))
        << "the roll takes the invitation back";
    ASSERT_TRUE(RunUntil([&] { return face(me) != neutral; }, 5));
    if (myDie->steps != 6) {
        EXPECT_EQ(hint(), "Rolled " + std::to_string(myDie->steps) + ": no pawn can move");
        EXPECT_TRUE(RunUntil([&] { return table.currentPlayerIndex == bot; }, 5));
    }
    // Wait for a turn start of each kind and look at it at once.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(RunUntil(
            [&] { return table.currentPlayerIndex == me && GameManager::Instance().isMyTurn; },
            60));
        EXPECT_EQ(hint(), kYourTurnText);
        EXPECT_TRUE(table.playerObjects[size_t(me)]->timer->activeInHierarchy());
        EXPECT_FALSE(table.playerObjects[size_t(bot)]->timer->activeInHierarchy());
        EXPECT_EQ(face(me), neutral);
        ASSERT_TRUE(RunUntil([&] { return table.currentPlayerIndex == bot; }, 60));
        EXPECT_EQ(hint(), table.playerObjects[size_t(bot)]->name + "'s turn");
        EXPECT_EQ(face(bot), neutral);
        EXPECT_TRUE(table.playerObjects[size_t(bot)]->timer->activeInHierarchy());
    }
}

}  // namespace
}  // namespace tumbora::table::testing
