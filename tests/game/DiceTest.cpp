// The dice: the faces a tap and the turn timer can roll, the rolling animation and what its end
// hands on, the shot given to the local player or a bot, and the vibration setting.
#include <gtest/gtest.h>

#include <set>

#include "LudoSceneFixture.hpp"

namespace tumbora::game::testing {
namespace {

class DiceTest : public LudoSceneTest {};

// Plays 300 rolls per case and collects the faces, so the limits are checked on what really comes
// out. The number of sixes so far narrows a tap's range, while the timer's range is narrowed even
// with no six behind it.
TEST_F(DiceTest, ATapRollsOneToSixButNeverAThirdSixAndTheTimerNeverASix) {
    struct Case {
        const char* name;
        int sixesSoFar;
        bool timer;
        int highest;
    } cases[] = {{"a tap", 0, false, 6},
                 {"a tap after one six", 1, false, 6},
                 {"a tap after two sixes", 2, false, 5},
                 {"the timer's roll", 0, true, 5}};
    LudoTable& t = BuildWithBot();
    auto as = As(t);
    GameDiceController& die = *t.dice[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<int> faces;
        for (int i = 0; i < 300; ++i) {
            // A roll uses up nextShotPossible, the button and the arrow, as the checks below show,
            // so each round sets them again. The count of sixes is also put back, so that round
            // 300 rolls under the same condition as round 1.
            t.game->SixStepsCount = c.sixesSoFar;
            t.game->nextShotPossible = true;
            t.gm().isDiceRolled = false;
            die.button->interactable = true;
            die.arrowObject->SetActive(true);
            // The table serves all four cases, so pauses are compared with the count just before
            // the roll and not with a fixed number.
            const int pauses = t.table->pauses;
            if (c.timer)
                die.RollDiceMinimum();
            else
                die.RollDice();
            // The world is not run between the roll and this read: the face is settled when the
            // roll starts and the animation only shows it later.
            faces.insert(die.steps);
            ASSERT_EQ(t.table->pauses, pauses + 1);
            ASSERT_FALSE(t.game->nextShotPossible);
            ASSERT_FALSE(die.button->interactable);
            ASSERT_FALSE(die.arrowObject->activeSelf());
            ASSERT_EQ(t.gm().isDiceRolled, !c.timer);
        }
        // Together the three checks prove that there are no gaps. With highest 5, a lowest face of
        // 1, a top face of 5 and five distinct faces leave only the set 1 to 5.
        EXPECT_EQ(*faces.begin(), 1);
        EXPECT_EQ(*faces.rbegin(), c.highest);
        EXPECT_EQ(int(faces.size()), c.highest);
    }
}

TEST_F(DiceTest, OnlyTheLocalDieRollsOnATap) {
    LudoTable& t = BuildWithBot();
    auto as = As(t);
    // With two seats they face each other: seat 1 is offset 1 from the local seat and stands at
    // place 1 * 2 = 2, so this is the bot's die.
    GameDiceController& other = *t.dice[2];
    other.RollDice();
    other.RollDiceMinimum();
    EXPECT_FALSE(other.diceAnim->activeSelf());
    EXPECT_EQ(t.table->pauses, 0);
    EXPECT_FALSE(t.gm().isDiceRolled);
}

TEST_F(DiceTest, TheAnimationsEndShowsTheFaceAndHandsTheValueToTheTurnController) {
    struct Case {
        const char* name;
        bool botTurn;    // the current seat is the bot, rolling its die
        bool automatic;  // the timer rolled for the local player
        bool restart;    // the turn timer is refilled
    } cases[] = {{"the local player's roll", false, false, true},
                 {"the timer's roll", false, true, false},
                 {"a bot's roll", true, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's table, so older LudoTable references are dead from here on.
        // The next build adds a new device, whose table counts from zero.
        tables.clear();
        LudoTable& t = BuildWithBot();
        GameDiceController& die = c.botTurn ? t.Dice(1) : t.Dice(0);
        {
            auto as = As(t);
            if (c.botTurn) {
                // Gives the bot the turn by hand, setting both the session's player and the
                // table's index. StartTurn would do this too, but it also calls BotTurn.
                t.gm().currentPlayer = t.gm().playerObjects[1];
                t.table->currentPlayerIndex = 1;
            }
            t.gm().autoDiceRoll = c.automatic;
            die.RollDiceStart(4);
        }
        EXPECT_EQ(die.GetComponent<engine::AudioSource>()->played().size(), 1u);
        EXPECT_FALSE(die.diceValueObject->activeSelf());
        EXPECT_TRUE(die.diceAnim->GetComponent<engine::Animator>()->IsPlaying(kRollDiceAnimation));
        // Read after the roll has started, so only a restart caused by the end of the animation
        // counts.
        const int restarts = t.table->restarts;
        // Looks at the die on both sides of the end: 0.05 s before it the animation must still
        // show, and 0.07 s later, 0.02 s past the end, the face must have replaced it.
        world.RunFor(kRollSeconds - 0.05);
        EXPECT_TRUE(die.diceAnim->activeSelf());
        world.RunFor(0.07);
        EXPECT_TRUE(die.diceValueObject->activeSelf());
        EXPECT_FALSE(die.diceAnim->activeSelf());
        EXPECT_EQ(die.diceValueObject->GetComponent<engine::Image>()->sprite->name,
                  "Sprites/dice_4");
        EXPECT_EQ(t.game->steps, 4);
        // A 4 with every pawn in the yard: the turn controller pauses the timer and ends the turn.
        EXPECT_EQ(t.table->restarts > restarts, c.restart);
        // This is 1.04 s after the animation's end. passTurns is off, so the table only notes the
        // finished turn and no next turn starts to blur the count.
        world.RunFor(1.02);
        EXPECT_EQ(t.table->finishTurns.size(), 1u);
    }
}

TEST_F(DiceTest, AnotherHumansReplayedRollOnlyShowsItsFace) {
    LudoTable& t = Build();
    // The first turn goes to seat 1, bob, while alice at seat 0 is the local player, so the die
    // rolls for a current player who is neither local nor a bot.
    SeatPlayers(t, {"alice", "bob"}, 0, MyGameType::Private, 1);
    {
        auto as = As(t);
        t.Dice(1).RollDiceStart(6);
    }
    // Runs past the 1.04 s after which the test above has seen a turn end, so an empty finishTurns
    // means that no end was coming.
    world.RunFor(kRollSeconds + 1.1);
    EXPECT_EQ(t.Dice(1).diceValueObject->GetComponent<engine::Image>()->sprite->name,
              "Sprites/dice_6");
    EXPECT_EQ(t.game->SixStepsCount, 0) << "the roll is left to its player's device";
    EXPECT_TRUE(t.table->finishTurns.empty());
}

TEST_F(DiceTest, TheShotVibratesUnlessSwitchedOffAndAlwaysPlaysTheTurnSound) {
    struct Case {
        const char* name;
        // The stored number means "switched off": 1 silences the vibration, while 0 and a missing
        // key both leave it on.
        std::optional<int> stored;
        int vibrations;
    } cases[] = {{"absent", std::nullopt, 1}, {"on", 0, 1}, {"off", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tables.clear();
        LudoTable& t = BuildWithBot();
        auto as = As(t);
        if (c.stored) t.app->prefs().SetInt(StaticStrings::VibrationsKey, *c.stored);
        const size_t sounds = t.table->myTurnSource->played().size();
        t.dice[0]->EnableShot();
        EXPECT_EQ(t.app->device().vibrations(), c.vibrations);
        EXPECT_EQ(t.table->myTurnSource->played().size(), sounds + 1);
        EXPECT_TRUE(t.dice[0]->button->interactable);
        EXPECT_TRUE(t.dice[0]->arrowObject->activeSelf());
        EXPECT_FALSE(t.dice[0]->notInteractable->activeSelf());
    }
}

TEST_F(DiceTest, ABotsShotStartsItsNextRollInsteadOfWaitingForATap) {
    LudoTable& t = BuildWithBot();
    auto as = As(t);
    t.gm().currentPlayer = t.gm().playerObjects[1];
    // Shades the die first, as StartTurn does with the seats' dice before a turn. EnableShot must
    // leave notInteractable off even then.
    t.Dice(1).EnableDiceShadow();
    t.Dice(1).EnableShot();
    // The call is found by its name as text, so renaming the method means changing this string
    // too. No frame runs, so the roll is still pending here.
    EXPECT_TRUE(t.game->IsInvoking("RollDiceWithDelay"));
    EXPECT_EQ(t.game->botCounter, 1);
    EXPECT_FALSE(t.Dice(1).notInteractable->activeSelf());
    EXPECT_FALSE(t.Dice(1).button->interactable);
    EXPECT_EQ(t.app->device().vibrations(), 0);
}

TEST_F(DiceTest, TheRepeatRollOfferGivesOneMoreRollAndHidesItself) {
    LudoTable& t = BuildWithBot();
    auto as = As(t);
    engine::GameObject& panel = t.app->CreateObject("AvatarPanel0");
    engine::GameObject& offer = panel.CreateChild("redogemObj");
    // The die is handed no reference to the offer. The test only lists the panel in the session,
    // with the offer as its child.
    t.gm().ActivePlayersInGameForVideo = {&panel};
    t.dice[0]->RedoMyTurnAgainstGems();
    EXPECT_FALSE(offer.activeSelf());
    EXPECT_TRUE(t.dice[0]->button->interactable);
    EXPECT_FALSE(t.dice[0]->notInteractable->activeSelf());
}

}  // namespace
}  // namespace tumbora::game::testing
