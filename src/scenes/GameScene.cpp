/*
 * Builds the whole table screen in code: one root object whose children hold the board, four
 * seats, pawns, windows and dialogs. A short-lived builder creates each object, hangs components
 * on it and stores pointers to it in two controllers, one for game logic and one for the table's
 * interface, which then find everything through those fields. The order matters, since later steps
 * read what earlier ones stored: squares before pawns, dice before pawns, seats before the chat
 * window. Slot 0 is the local player throughout. The remaining functions register the scene with
 * the application, fill in absent pictures and sounds, and create the avatar and emoji lists that
 * may exist before the scene does.
 */
#include "scenes/GameScene.hpp"

#include <string>
#include <vector>

#include "account/PhotonChatListener2.hpp"
#include "game/GameDiceController.hpp"
#include "game/GameManager.hpp"
#include "game/LudoGameController.hpp"
#include "game/LudoPathObjectController.hpp"
#include "game/LudoPawnController.hpp"
#include "net/StaticGameVariablesController.hpp"
#include "platform/engine/Animation.hpp"
#include "platform/engine/Audio.hpp"
#include "platform/engine/UI.hpp"
#include "scenes/BoardGeometry.hpp"
#include "table/ChatWindowController.hpp"
#include "table/GameFinishWindowController.hpp"
#include "table/GameGUIController.hpp"
#include "table/PlayerAvatarController.hpp"
#include "table/PlayerInfoController.hpp"
#include "table/TableText.hpp"
#include "table/UpdatePlayerTimer.hpp"
#include "video/VideoSeatControls.hpp"

namespace tumbora::scenes {

using engine::GameObject;
using engine::Vec2;

namespace {

// The slot number is the shared index: the table's per-seat arrays, the pawn lists and the board
// paths are all addressed with the same 0 to 3.
constexpr int kSlots = 4;
constexpr int kFinishRows = 4;
// The screen from the board's edge (345 from the centre line) to the top and bottom: a row of
// seat panels, then a strip along the edge (prizes above; the turn hint and CHAT below).
constexpr float kPanelY = 462;  // distance of the seat panels from the screen's centre line
// A seat panel is 220 high, so centred at 462 it spans 352 to 572 and clears the board's edge at
// 345. A strip element 50 high centred at 610 spans 585 to 635, just inside the screen's half
// height of 640.
constexpr float kStripY = 610;  // distance of the edge strips from the screen's centre line
// With a 140 avatar this puts its lower edge at 18 - 70 = -52, exactly the top of the name plate,
// which is 36 high and centred at -70. Changing one of these numbers opens a gap or an overlap.
constexpr float kAvatarY = 18;  // the avatar within its seat panel, above the name
constexpr float kAvatarSize = 140;
// The pictures are numbered from 0, so the last is avatar_15. Registration and the shared avatar
// list both loop to this count and must keep agreeing on it.
constexpr int kAvatarPictures = 16;  // "Sprites/avatar_<number>", the generator's portraits
// The emoji packs the asset generator draws ("Sprites/emoji_<number>"): the free pack and five
// sold in the shop.
constexpr int kEmojiPacks = 6;
// Six packs of six give 36 pictures, emoji_0 to emoji_35, kept as one flat list; the two counts
// are handed over with the list in FillStaticGameVariables.
constexpr int kEmojiPerPack = 6;
constexpr double kBubbleSeconds = 3.0;  // how long a chat bubble stays
constexpr double kDialogSeconds = 0.3;  // the dialogs' show and hide
constexpr engine::Color kNamePlate = engine::Color::Hex(0x0B1620, 0.7f);

// Names of the pictures that RegisterGameSceneResources makes sure exist. The list is built on the
// first call and kept for the program's life, so the returned reference stays valid. A sprite name
// newly used by the builder belongs here too, or it gets no fallback when the assets lack it.
const std::vector<std::string>& Pictures() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> l{"Sprites/ludoboard",
                                   "Sprites/ludoboard1",
                                   "Sprites/ludoboard2",
                                   "Sprites/ludopawn_pawn",
                                   "Sprites/ludopawn_top",
                                   "Sprites/ludopawn_joint",
                                   "Sprites/ludoPawnRound_0",
                                   "Sprites/ludoPawnRound_1",
                                   "Sprites/ludoPawnRound_2",
                                   "Sprites/dice_background",
                                   "Sprites/dice_shadow",
                                   "Sprites/dice_arrow",
                                   "Sprites/panel",
                                   "Sprites/panel_dark",
                                   "Sprites/chat_bubble",
                                   "Sprites/timer",
                                   "Sprites/avatar_frame",
                                   "Sprites/avatar_mask",
                                   "Sprites/crown",
                                   "Sprites/coin",
                                   "Sprites/home_lock",
                                   "Sprites/pawn_highlight",
                                   "Sprites/background",
                                   "Sprites/button_green",
                                   "Sprites/button_red",
                                   "Sprites/button_close",
                                   "Sprites/button_blue",
                                   "Sprites/video",
                                   "Sprites/volume",
                                   "Sprites/mute",
                                   "Sprites/star",
                                   "Sprites/button_chat",
                                   "Sprites/call_end_ico"};
        // Die faces and finishing places are numbered from 1, while avatars and emoji start at 0.
        // The loops that load these sprites use the same bases.
        for (int v = 1; v <= 6; ++v)
            l.push_back("Sprites/dice_" + std::to_string(v));
        for (int p = 1; p <= 4; ++p)
            l.push_back("Sprites/place_" + std::to_string(p));
        for (int a = 0; a < kAvatarPictures; ++a)
            l.push_back("Sprites/avatar_" + std::to_string(a));
        l.push_back("Sprites/dice_neutral");
        for (int e = 0; e < kEmojiPacks * kEmojiPerPack; ++e)
            l.push_back("Sprites/emoji_" + std::to_string(e));
        return l;
    }();
    return list;
}
// The clips used at the table, kept in a static list like the pictures. The builder gives some of
// them to several sources: "Sounds/capture", for example, serves the table and each pawn.
const std::vector<std::string>& Sounds() {
    static const std::vector<std::string> list{
        "Sounds/dice", "Sounds/step_0", "Sounds/step_1",  "Sounds/step_2", "Sounds/capture",
        "Sounds/home", "Sounds/turn",   "Sounds/warning", "Sounds/win",    "Sounds/leave"};
    return list;
}

// Builds one scene; holds what the pieces share while they are made.
class Builder {
  public:
    // Only references are kept, so the application and the factory must outlive the builder.
    // BuildGameScene uses it within a single statement, which guarantees that.
    Builder(engine::Application& app, const TableFactory& makeTable)
        : app_(app), res_(app.resources()), makeTable_(makeTable) {}

    // Runs the steps in dependency order. Moving a step is only possible if the fields it reads
    // are still set by then; the comments on the individual steps say which those are.
    void Build() {
        GameObject& root = app_.CreateObject(kGameSceneName);
        // The root stays inactive until the last statement of this method, so the tree does not
        // become active with half of its references still unset.
        root.SetActive(false);
        root.transform().sizeDelta = {kScreenWidth, kScreenHeight};
        Picture(root.CreateChild("Background"), "Sprites/background",
                {kScreenWidth, kScreenHeight});
        GameObject& specific = root.CreateChild("GameSpecific");
        // Made first because Board, Die and Pawns all write into this controller, and each die
        // keeps a reference to the object that carries it.
        game_ = &specific.AddComponent<game::LudoGameController>();
        specific_ = &specific;
        // The container may already exist if CreateStaticGameVariables ran earlier. The search
        // includes inactive objects, so a switched-off container also counts and no second one is
        // made.
        if (!app_.FindIncludingInactive("StaticGameVariablesContainer")) Statics(root);
        GameObject& gui = root.CreateChild("GameGui");
        // A caller may supply its own table controller through the factory; without one the
        // standard component is added. The address of the returned reference is kept in table_ and
        // in button callbacks, so the factory has to return a component that lives on in the
        // scene, not a temporary.
        table_ = makeTable_ ? &makeTable_(gui) : &gui.AddComponent<table::GameGUIController>();
        gui_ = &gui;
        game_->GameGui = &gui;
        table_->myTurnSource = Sound(gui, "MyTurn", "Sounds/turn");
        table_->oppoTurnSource = Sound(gui, "OppoTurn", "Sounds/turn");
        table_->WinSound = Sound(gui, "Win", "Sounds/win");
        table_->pawnKillSource = Sound(gui, "PawnKill", "Sounds/capture");
        // Has to come before the slots: it fills squares_ and creates the parents for pawns and
        // locks, which Slot dereferences without a check.
        Board(root);
        for (int slot = 0; slot < kSlots; ++slot)
            Slot(root, slot);
        // From here on the seats exist. Chat relies on that, as it copies slot 0's bubble, and
        // FriendRequestDialog relies on AddedFriendWindow having run, as it copies that window's
        // pointer.
        PrizePanels(root);
        FinishWindow(root);
        InfoWindow(root);
        AddedFriendWindow(root);
        FriendRequestDialog(root);
        Chat(root);
        Tip(root);
        TurnHint(root);
        QuitDialog(root);
        VideoInvitationDialog(root);
        VideoControls(root);
        // Covers the full screen but starts hidden; the table shows it through ConnectingImage.
        // Its button has no listener and is there only to receive taps.
        GameObject& connecting = Child(root, "Connecting", false);
        Picture(connecting, "Sprites/panel_dark", {kScreenWidth, kScreenHeight});
        auto& connectingText = Label(connecting, "Text", {}, 40, {640, 60});
        connectingText.text = "Connecting...";
        connectingText.color = engine::Color::White();
        connecting.AddComponent<engine::Button>();  // the table waits under it
        table_->ConnectingImage = &connecting;
        root.SetActive(true);
    }

  private:
    // Creates a child and places it relative to its parent. The 100 x 100 default size is often
    // only provisional, because Picture replaces it with its own size when an image is added to
    // the same object.
    GameObject& Child(GameObject& parent, const std::string& name, bool active = true, Vec2 at = {},
                      Vec2 size = {100, 100}) {
        GameObject& o = parent.CreateChild(name);
        o.SetActive(active);
        o.transform().anchoredPosition = at;
        o.transform().sizeDelta = size;
        return o;
    }
    // Adds an image to an existing object and also resizes that object, so the size given here
    // wins over the one passed to Child. The image is returned so that the caller can set its type
    // or tint.
    engine::Image& Picture(GameObject& o, const std::string& sprite, Vec2 size) {
        o.transform().sizeDelta = size;
        auto& image = o.AddComponent<engine::Image>();
        image.sprite = res_.LoadSprite(sprite);
        return image;
    }
    // The text gets an object of its own that always starts active. A caller that wants it hidden
    // must switch off the returned text's gameObject() afterwards, as the turn hint and the
    // calling text do.
    engine::Text& Label(GameObject& parent, const std::string& name, Vec2 at, int fontSize = 28,
                        Vec2 size = {220, 40}) {
        GameObject& o = Child(parent, name, true, at, size);
        auto& text = o.AddComponent<engine::Text>();
        text.fontSize = fontSize;
        return text;
    }
    // Each sound gets a separate child with one source, so different sounds of the same parent can
    // overlap instead of sharing one clip slot. The child owns the source; the returned pointer is
    // only a reference to it.
    engine::AudioSource* Sound(GameObject& parent, const std::string& name,
                               const std::string& clip) {
        auto& source = parent.CreateChild(name).AddComponent<engine::AudioSource>();
        source.clip = res_.LoadClip(clip);
        return &source;
    }
    // Makes a child with both a picture and a button. No listener is attached, so a button made
    // here does nothing until its caller or a controller adds one.
    engine::Button& ButtonOn(GameObject& parent, const std::string& name, Vec2 at,
                             const std::string& sprite, Vec2 size = {96, 96}) {
        GameObject& o = Child(parent, name, true, at);
        Picture(o, sprite, size);
        return o.AddComponent<engine::Button>();
    }

    void Statics(GameObject& root) {
        FillStaticGameVariables(root.CreateChild("StaticGameVariablesContainer")
                                    .AddComponent<net::StaticGameVariablesController>());
    }

    void Board(GameObject& root) {
        // The board sits at the screen's centre, the origin that SquarePosition and YardPosition
        // measure from. That is why their results can be used unchanged as positions of objects
        // below it; moving the board moves squares, pawns and locks together.
        GameObject& board = Child(root, "Board", true, {}, {kBoardSize, kBoardSize});
        board.AddComponent<engine::Image>();
        game_->ludobg = &board;
        table_->ludoBoard = &board;
        GameObject& squares = board.CreateChild("Squares");
        // One object is made per square id, not per player. The paths of different slots therefore
        // refer to the same object wherever they share a square, and squares_ maps the id straight
        // to its component.
        for (int s = 0; s < rules::kSquareCount; ++s) {
            const ScreenPoint at = SquarePosition(rules::SquareId(s));
            GameObject& o = Child(squares, "Square" + std::to_string(s), true, {at.x, at.y},
                                  {kCellSize, kCellSize});
            auto& square = o.AddComponent<game::LudoPathObjectController>();
            square.squareId = rules::SquareId(s);
            squares_[s] = &square;
        }
        // Pawns and locks hang under the board rather than under their seat's panel, because they
        // are placed in board coordinates and pawns leave their own corner.
        pawnsRoot_ = &board.CreateChild("Pawns");
        locksRoot_ = &board.CreateChild("HomeLocks");
    }

    void Slot(GameObject& root, int slot) {
        // Slots 0 and 3 below the board, 1 and 2 above; 0 and 1 on the left. In every panel the
        // die faces the screen's middle and the call buttons its edge, so no two seats' pieces
        // meet.
        const bool left = slot == 0 || slot == 1, bottom = slot == 0 || slot == 3;
        // Slot 0 lands at (-210, -462) and slot 2 at (210, 462). Going round 0, 1, 2, 3 is
        // clockwise from the bottom left, matching the order of the yards in BoardGeometry.
        const Vec2 corner{left ? -210.0f : 210.0f, bottom ? -kPanelY : kPanelY};
        GameObject& s = Child(root, "Slot" + std::to_string(slot), true, corner, {340, 220});
        Panel(s, slot, left ? -1.0f : 1.0f, bottom);
        // For a left seat the die's centre is at -210 + 140 = -70 on screen; its background is 110
        // wide, so it ends at -15. The right seat mirrors this and starts at 15, which leaves 30
        // units between neighbouring dice.
        Die(s, slot, {left ? 140.0f : -140.0f, kAvatarY});
        // Must follow Die, since each pawn takes its reference to the slot's die from the table's
        // PlayersDices entry.
        Pawns(slot);
        GameObject& lock = Child(*locksRoot_, "HomeLock" + std::to_string(slot), false);
        // Path indexes run from 0 to kPathLength - 1, so this is the seventh square from the end
        // of the slot's path, with six more squares after it. The lock starts hidden and is shown
        // through HomeLockObjects.
        const ScreenPoint home = SquarePosition(rules::PathSquare(slot, rules::kPathLength - 7));
        lock.transform().anchoredPosition = {home.x, home.y};
        Picture(lock, "Sprites/home_lock", {kCellSize, kCellSize});
        table_->HomeLockObjects[slot] = &lock;
    }

    // `outward` is -1 for a panel on the screen's left, 1 on its right; `bottom` tells the row.
    void Panel(GameObject& slotRoot, int slot, float outward, bool bottom) {
        // The seat's controller sits on this object and gets a reference to each part made below.
        // The table keeps the object itself in Players and also stores some of the parts directly,
        // so both may switch the same object on or off.
        GameObject& o = Child(slotRoot, "Player", true, {}, {200, 200});
        auto& panel = o.AddComponent<table::PlayerAvatarController>();
        table_->Players[slot] = &o;
        GameObject& main = Child(o, "Main", true, {0, kAvatarY}, {kAvatarSize, kAvatarSize});
        Picture(main, "Sprites/avatar_frame", {kAvatarSize, kAvatarSize});
        panel.MainObject = &main;
        GameObject& avatar = Child(main, "Avatar", true);
        Picture(avatar, "Sprites/avatar_0", {114, 114});
        // Both fields point at the same object; a change made through one is seen through the
        // other.
        panel.Avatar = panel.mainAvatarObj = &avatar;
        panel.Mask = &Child(main, "Mask", true, {}, {114, 114});
        // The name stands on the table's dark background, and the boards differ: light letters
        // on a dark plate of their own read the same on any of them.
        GameObject& plate = Child(o, "NamePlate", false, {0, -70}, {204, 36});
        // The plate is made before the name and is 4 units larger each way, leaving a margin of 2
        // around the label. It starts hidden although the name is active, so it has to be switched
        // on separately through NamePlate.
        plate.AddComponent<engine::Image>().color = kNamePlate;
        panel.NamePlate = &plate;
        auto& name = Label(o, "Name", {0, -70}, 26, {200, 32});
        name.color = engine::Color::White();
        panel.Name = &name.gameObject();
        GameObject& timer = Child(main, "Timer", false, {}, {152, 152});
        auto& ring = Picture(timer, "Sprites/timer", {152, 152});
        // A filled image can be drawn in part, which lets the ring show a fraction of the turn. At
        // 152 against the frame's 140 it stands out by 6 units all round.
        ring.type = engine::ImageType::Filled;
        ring.color =
            engine::Color::Hex(0x3ddc5a);  // over the white frame: whose turn, and how long
        auto& clock = timer.AddComponent<table::UpdatePlayerTimer>();
        clock.audioSources.push_back(Sound(timer, "Warning", "Sounds/warning"));
        clock.GUIController = gui_;
        clock.timerObject = &timer;
        // Marks the clock of the local player's seat. The same test on slot 0 decides isMyDice in
        // Die and leaves the call buttons off below.
        clock.myTimer = slot == 0;
        panel.Timer = &timer;
        table_->PlayersTimers[slot] = &timer;
        panel.leftRoomObject = &Child(o, "LeftRoom", false, {0, kAvatarY});
        Picture(*panel.leftRoomObject, "Sprites/panel_dark", {kAvatarSize, kAvatarSize});
        panel.Crown = &Child(o, "Crown", false, {0, kAvatarY + 80});
        Picture(*panel.Crown, "Sprites/crown", {80, 60});
        // The sign is flipped so that the badge sits on the inner side, away from the call
        // buttons: a left panel has outward -1, giving x = 56 here and x = -105 for the buttons.
        panel.Position = &Child(o, "Position", false, {-outward * 56, kAvatarY + 52});
        Picture(*panel.Position, "Sprites/place_1", {52, 52});
        // The sprite for place p ends up at index p - 1, so first place is PositionSprites[0].
        for (int p = 1; p <= 4; ++p)
            panel.PositionSprites.push_back(res_.LoadSprite("Sprites/place_" + std::to_string(p)));
        panel.PlayerLeftRoomAudio = Sound(o, "LeftSound", "Sounds/leave");
        panel.redogemObj = &Child(o, "redogemObj", false);
        panel.GemText = &Label(*panel.redogemObj, "GemText", {}).gameObject();
        // The video group lies exactly over the avatar, with the same centre and size, and is
        // hidden as a whole. The box and raw image inside are active, so switching on VideoUI
        // alone is enough to show them.
        panel.VideoUI = &Child(o, "VideoUI", false, {0, kAvatarY});
        panel.VideoBox = &Child(*panel.VideoUI, "VideoBox", true, {}, {kAvatarSize, kAvatarSize});
        panel.avatarRawImage = &Child(*panel.VideoBox, "Raw", true, {}, {kAvatarSize, kAvatarSize});
        panel.avatarRawImage->AddComponent<engine::RawImage>();
        // A tap enlarges an opponent's video box.
        if (slot > 0) {
            // Each opponent's seat has its own component type, numbered one higher than the slot:
            // slot 1 gets Player2VideoUI and slot 3 gets Player4VideoUI. The local seat gets
            // neither a button nor such a component.
            panel.VideoBox->AddComponent<engine::Button>();
            if (slot == 1)
                panel.VideoBox->AddComponent<video::Player2VideoUI>();
            else if (slot == 2)
                panel.VideoBox->AddComponent<video::Player3VideoUI>();
            else
                panel.VideoBox->AddComponent<video::Player4VideoUI>();
        }
        // "Ringing..." and "Rejected" stand on the board's side of the panel, past the name.
        panel.callingText =
            &Label(o, "Calling", {0, bottom ? 106.0f : -106.0f}, 22, {200, 28}).gameObject();
        panel.callingText->SetActive(false);
        // A tap on the avatar frame, not on the whole panel, is what the table receives for this
        // seat.
        table_->PlayersAvatarsButton[slot] = &main;
        main.AddComponent<engine::Button>();
        // The call buttons stand in a column on the screen's edge side of the avatar.
        const float buttonsX = outward * 105;
        // On a left panel the button's centre is at -210 - 105 = -315 on screen, so its 44 units
        // span -337 to -293, inside the edge at -360 and clear of the avatar, which begins at
        // -280. Panel and table share the one button object.
        table_->PlayersVideoButton[slot] = panel.VideoButton =
            &ButtonOn(o, "VideoButton", {buttonsX, kAvatarY + 34}, "Sprites/video", {44, 44})
                 .gameObject();
        table_->PlayersAudioButton[slot] = panel.AudioButton =
            &ButtonOn(o, "AudioButton", {buttonsX, kAvatarY - 22}, "Sprites/volume", {44, 44})
                 .gameObject();
        // Idle buttons show their mute marker; the local panel has no call buttons, and calls are
        // made at private tables only.
        panel.VideoButtonMute = &Child(*panel.VideoButton, "Mute", true, {}, {44, 44});
        panel.AudioButtonMute = &Child(*panel.AudioButton, "Mute", true, {}, {44, 44});
        Picture(*panel.VideoButtonMute, "Sprites/mute", {44, 44});
        Picture(*panel.AudioButtonMute, "Sprites/mute", {44, 44});
        // The game type is read once, while the scene is being built, so GameManager must already
        // hold it by then. The buttons are created in every case and only switched off, which
        // keeps the references in panel and table non-null.
        const bool calls =
            slot != 0 && game::GameManager::Instance().type == game::MyGameType::Private;
        panel.VideoButton->SetActive(calls);
        panel.AudioButton->SetActive(calls);
        // The bubble is offset towards the board. For a bottom seat its centre is at -462 + 150 =
        // -312, so it spans -372 to -252 and lies partly over the board. It belongs to the slot,
        // not to the Player object, so hiding the player leaves it alone.
        GameObject& bubble =
            Child(slotRoot, "ChatBubble", false, {0, bottom ? 150.0f : -150.0f}, {200, 120});
        Picture(bubble, "Sprites/chat_bubble", {200, 120});
        auto& animation = bubble.AddComponent<engine::Animator>();
        animation.AddState(table::kMessageBubbleAnimation, kBubbleSeconds);
        // When the bubble's animation has run its kBubbleSeconds, this hides the bubble. The
        // callback may run long after building, so it holds a Ref and tests it rather than using a
        // bare pointer; the button listeners below follow the same pattern.
        animation.SetEndEvent(table::kMessageBubbleAnimation,
                              [b = engine::Ref<GameObject>(&bubble)] {
                                  if (b) b->SetActive(false);
                              });
        table_->PlayersChatBubbles[slot] = &bubble;
        table_->PlayersChatBubblesText[slot] =
            &Label(bubble, "Text", {}, 22, {180, 90}).gameObject();
        // Text and emoji share one bubble. The emoji starts hidden and has no sprite yet, as the
        // picture depends on the message shown.
        GameObject& emoji = Child(bubble, "Emoji", false, {}, {80, 80});
        emoji.AddComponent<engine::Image>();
        table_->PlayersChatBubblesImage[slot] = &emoji;
    }

    // The die is nested: background, then the Dice object with the button, roll sound and
    // controller, then the face, the rolling animation, the arrow and the shadow as its children.
    // The position is given relative to the slot.
    void Die(GameObject& slotRoot, int slot, Vec2 at) {
        GameObject& background = Child(slotRoot, "DiceBackground", true, at);
        Picture(background, "Sprites/dice_background", {110, 110});
        table_->diceBackgrounds[slot] = &background;
        GameObject& d = Child(background, "Dice", true, {}, {88, 88});
        d.AddComponent<engine::Button>();
        d.AddComponent<engine::AudioSource>().clip = res_.LoadClip("Sounds/dice");
        auto& die = d.AddComponent<game::GameDiceController>();
        // The array is indexed from 0 while the faces are numbered from 1, so a rolled 6 is shown
        // with diceValueSprites[5].
        for (int v = 0; v < 6; ++v)
            die.diceValueSprites[v] = res_.LoadSprite("Sprites/dice_" + std::to_string(v + 1));
        // No face until the die is first rolled (the table shows this face at every turn start).
        GameObject& face = Child(d, "Face", true, {}, {88, 88});
        face.AddComponent<engine::Image>().sprite = res_.LoadSprite(table::kNeutralDieFace);
        GameObject& anim = Child(d, "Anim", false, {}, {88, 88});
        // The animation object is separate from the still face and starts hidden, so one can be
        // swapped for the other during a roll. Its DiceController2 points back to the die through
        // mainDice.
        anim.AddComponent<engine::Animator>().AddState(game::kRollDiceAnimation, kDieRollSeconds);
        anim.AddComponent<game::DiceController2>().mainDice = &d;
        die.diceValueObject = &face;
        die.diceAnim = &anim;
        die.arrowObject = &Child(d, "Arrow", false, {0, 64});
        Picture(*die.arrowObject, "Sprites/dice_arrow", {40, 50});
        die.notInteractable = &Child(d, "Shadow", true);
        Picture(*die.notInteractable, "Sprites/dice_shadow", {88, 88});
        die.isMyDice = slot == 0;
        die.LudoController = specific_;
        table_->PlayersDices[slot] = &d;
        // This list is appended to, unlike PlayersDices, which is indexed. A die's position in it
        // equals its slot only because Build handles the slots in order 0 to 3, one die each.
        game_->dice.emplace_back(&d);
    }

    void Pawns(int slot) {
        // Translates the slot's path into square components, in walking order. Each of the four
        // pawns gets its own copy of this list, but the entries refer to the shared squares, so
        // pawns of different players can meet on one.
        std::vector<engine::Ref<game::LudoPathObjectController>> path;
        for (int k = 0; k < rules::kPathLength; ++k)
            path.emplace_back(squares_[rules::PathSquare(slot, k)]);
        // The game controller has four separately named arrays, so this table of pointers turns
        // the slot number into the right one.
        std::array<engine::Ref<GameObject>, 4>* places[] = {&game_->Pawns1, &game_->Pawns2,
                                                            &game_->Pawns3, &game_->Pawns4};
        // These three lists run in parallel: entry i of each belongs to pawn i. They are appended
        // to, so the loop must add exactly one entry to each per pawn and run once per slot.
        auto& pawnsOfSlot = table_->PlayersPawns[slot].objectsArray;
        auto& colours = table_->playersPawnsColors[slot].objectsArray;
        auto& multiples = table_->playersPawnsMultiple[slot].objectsArray;
        for (int i = 0; i < 4; ++i) {
            const ScreenPoint yard = YardPosition(slot, i);
            GameObject& o = Child(*pawnsRoot_, "Pawn" + std::to_string(slot) + std::to_string(i),
                                  true, {yard.x, yard.y}, {kCellSize, kCellSize});
            o.AddComponent<engine::Button>();
            auto& pawn = o.AddComponent<game::LudoPawnController>();
            pawn.path = path;
            pawn.index = i;
            GameObject& body = Child(o, "Body", true, {}, {kCellSize, kCellSize});
            pawn.pawn = &Picture(body, "Sprites/ludopawn_pawn", {kCellSize, kCellSize});
            GameObject& top = Child(o, "Top", true, {}, {kCellSize, kCellSize});
            pawn.pawnTop = &Picture(top, "Sprites/ludopawn_top", {kCellSize, kCellSize});
            // Unlike the body and top, this layer starts hidden. It has the same size and centre
            // as they do, so it can be shown in place without being moved.
            GameObject& joint = Child(o, "Joint", false, {}, {kCellSize, kCellSize});
            pawn.pawnTopMultiple =
                &Picture(joint, "Sprites/ludopawn_joint", {kCellSize, kCellSize});
            pawn.highlight = &Child(o, "Highlight", false);
            Picture(*pawn.highlight, "Sprites/pawn_highlight", {kCellSize, kCellSize});
            // The order matters, because the list position is the step sound's number: sound[0]
            // plays step_0 and sound[2] plays step_2.
            for (int k = 0; k < 3; ++k)
                pawn.sound.emplace_back(
                    Sound(o, "Step" + std::to_string(k), "Sounds/step_" + std::to_string(k)));
            pawn.killedPawnSound = Sound(o, "Kill", "Sounds/capture");
            pawn.inHomeSound = Sound(o, "Home", "Sounds/home");
            pawn.dice = table_->PlayersDices[slot].get();
            (*places[slot])[i] = &o;
            // The same pawn object is now known to both controllers, in the game's PawnsN array
            // and in the table's list. The colour list refers to the pawn's top layer, not to the
            // pawn or its body.
            pawnsOfSlot.emplace_back(&o);
            colours.emplace_back(&top);
            multiples.emplace_back(&joint);
        }
    }

    // The prizes in the top strip: a coin, the place and the amount.
    void PrizePanels(GameObject& root) {
        GameObject* panels[2] = {};
        GameObject* amounts[2] = {};
        for (int p = 0; p < 2; ++p) {
            // Centred at -115 and 115 with a width of 210, the panels span -220 to -10 and 10 to
            // 220. The Leave button at 292 is 120 wide and begins at 232, so the row fits side by
            // side and ends at 352, before the screen edge at 360.
            GameObject& o = Child(root, p == 0 ? "FirstPrize" : "SecondPrize", true,
                                  {p == 0 ? -115.0f : 115.0f, kStripY}, {210, 50});
            Picture(o, "Sprites/panel", {210, 50});
            Picture(Child(o, "Coin", true, {-82, 0}), "Sprites/coin", {34, 34});
            auto& place = Label(o, "Place", {-36, 0}, 20, {52, 30});
            place.text = p == 0 ? "1st" : "2nd";
            place.bold = true;
            amounts[p] = &Label(o, "Amount", {50, 0}, 22, {110, 34}).gameObject();
            panels[p] = &o;
        }
        // Away from the table at any time: the same question as the back key's.
        auto& leave =
            ButtonOn(root, "LeaveTableButton", {292, kStripY}, "Sprites/button_red", {120, 50});
        auto& leaveText = Label(leave.gameObject(), "Text", {}, 22, {110, 34});
        leaveText.text = "Leave";
        leaveText.color = engine::Color::White();
        // Only asks the table to put the question; the leaving itself happens from the quit
        // dialog's own button.
        leave.onClick.AddListener([t = engine::Ref<table::GameGUIController>(table_)] {
            if (t) t->AskToLeave();
        });
        table_->firstPrizeObject = panels[0];
        table_->SecondPrizeObject = panels[1];
        table_->firstPrizeText = amounts[0];
        table_->secondPrizeText = amounts[1];
    }

    void FinishWindow(GameObject& root) {
        // The controller sits on a holder that stays active, and only the inner window is hidden.
        // Most windows here are built this way, so their controller remains on an active object
        // while nothing is shown; the table's pointer is to the holder, not the window.
        GameObject& holder = Child(root, "GameFinishWindow", true);
        auto& window = holder.AddComponent<table::GameFinishWindowController>();
        GameObject& w = Child(holder, "Window", false, {}, {640, 900});
        Picture(w, "Sprites/panel", {640, 900}).type = engine::ImageType::Sliced;
        window.Window = &w;
        for (int r = 0; r < kFinishRows; ++r) {
            // Rows stand at 300, 150, 0 and -150. Each is 130 high, which leaves 20 between them.
            // All start hidden, so a game with fewer players can leave the unused ones off.
            GameObject& row =
                Child(w, "Row" + std::to_string(r), false, {0, 300.0f - 150.0f * r}, {600, 130});
            window.AvatarsMain.emplace_back(&row);
            GameObject& bg = Child(row, "Background", false, {}, {600, 130});
            // The local player's row: a warm highlight under black text.
            auto& highlight = Picture(bg, "Sprites/panel", {600, 130});
            highlight.type = engine::ImageType::Sliced;
            highlight.color = engine::Color::Hex(0xFFE08A);
            window.Backgrounds.emplace_back(&bg);
            GameObject& avatar = Child(row, "Avatar", true, {-200, 0});
            Picture(avatar, "Sprites/avatar_0", {110, 110});
            window.AvatarsImage.emplace_back(&avatar);
            window.Names.emplace_back(&Label(row, "Name", {-20, 0}, 28, {230, 40}).gameObject());
            GameObject& place = Child(row, "Place", true, {-262, 0});
            Picture(place, "Sprites/place_" + std::to_string(r + 1), {60, 60});
            window.placeIndicators.emplace_back(&place);
            // Only the first two places carry a prize, so PrizeMainObjects and prizeText have two
            // entries while the other lists have four. Code that walks the rows must not index
            // these two with 2 or 3.
            if (r < 2) {
                GameObject& prize = Child(row, "Prize", true, {190, 0}, {170, 60});
                Picture(Child(prize, "Coin", true, {-60, 0}), "Sprites/coin", {44, 44});
                window.PrizeMainObjects.emplace_back(&prize);
                window.prizeText.emplace_back(
                    &Label(prize, "Amount", {22, 0}, 28, {116, 40}).gameObject());
            }
        }
        Label(w, "Title", {0, 405}, 34, {400, 50}).text = "Results";
        auto& leave = ButtonOn(w, "LeaveButton", {0, -370}, "Sprites/button_green", {256, 90});
        auto& leaveText = Label(leave.gameObject(), "Text", {}, 28, {230, 40});
        leaveText.text = "Leave Table";
        leaveText.color = engine::Color::White();
        // Passes true, whereas the quit dialog passes false: the argument separates leaving from
        // the results window from leaving by way of the quit question.
        leave.onClick.AddListener([t = engine::Ref<table::GameGUIController>(table_)] {
            if (t) t->LeaveGame(true);
        });
        auto& share = ButtonOn(w, "ShareButton", {230, -360}, "Sprites/star", {64, 64});
        Label(share.gameObject(), "Text", {0, -46}, 20, {90, 26}).text = "Share";
        share.onClick.AddListener([t = engine::Ref<table::GameGUIController>(table_)] {
            if (t) t->ShareScreenShot();
        });
        auto& note = Label(w, "ShareNote", {0, -430}, 20, {600, 30});
        note.gameObject().SetActive(false);
        table_->shareNote = &note.gameObject();
        table_->GameFinishWindow = &holder;
        // Sharing uses the same holder as the window, so destroying or disabling it affects both
        // fields.
        table_->ScreenShotController = &holder;
    }

    // Pictures instead of avatars: the toggle, and at private tables the button that turns it.
    void VideoControls(GameObject& root) {
        GameObject& controls = Child(root, "VideoControls", true, {-276, -kStripY}, {160, 48});
        controls.AddComponent<video::ToggleVideoOnOff>();
        auto& button = ButtonOn(controls, "VideoChatButton", {}, "Sprites/button_green", {160, 48});
        auto& chat = button.gameObject().AddComponent<video::VideoChatController>();
        auto& caption = Label(button.gameObject(), "Label", {}, 18, {150, 30});
        caption.text = "Enable Video";
        caption.color = engine::Color::White();
        // Looked up by name, so the string has to match the one given to Label a few lines up;
        // renaming only one of them would break the link.
        chat.label = button.gameObject().Find("Label");
        button.onClick.AddListener([c = engine::Ref<video::VideoChatController>(&chat)] {
            if (c) c->showHideVideoChat();
        });
        // Only the button depends on the game type. The toggle component sits on the parent, which
        // stays active at every kind of table.
        button.gameObject().SetActive(game::GameManager::Instance().type ==
                                      game::MyGameType::Private);
    }

    // The invitation to an audio or video call from another seat.
    void VideoInvitationDialog(GameObject& root) {
        GameObject& holder = Child(root, "VideoInvitationDialog", true);
        // This listener type is used twice in the scene, here for calls and in FriendRequestDialog
        // for friend requests. Each instance has its own window, animator and buttons, and the
        // table keeps the two holders in separate fields.
        auto& dialog = holder.AddComponent<account::PhotonChatListener2>();
        GameObject& w = Child(holder, "Window", false, {}, {600, 360});
        Picture(w, "Sprites/panel", {600, 360}).type = engine::ImageType::Sliced;
        auto& animator = w.AddComponent<engine::Animator>();
        animator.AddState(account::kAddFriendAnimation, kDialogSeconds);
        animator.AddState(account::kInvitationDialogHide, kDialogSeconds);
        dialog.animator = &animator;
        dialog.text = &Label(w, "Text", {0, 80}, 26, {540, 100}).gameObject();
        auto& reject = ButtonOn(w, "RejectButton", {-140, -100}, "Sprites/button_red", {220, 90});
        auto& rejectText = Label(reject.gameObject(), "Text", {}, 26, {200, 40});
        rejectText.text = "Reject";
        rejectText.color = engine::Color::White();
        // friendID is read when the button is tapped, not when the listener is added, so the
        // rejection goes to whoever is stored in the dialog at that moment.
        reject.onClick.AddListener([d = engine::Ref<account::PhotonChatListener2>(&dialog)] {
            if (d) d->hideDialog(d->friendID);
        });
        auto& accept = ButtonOn(w, "AcceptButton", {140, -100}, "Sprites/button_green", {220, 90});
        auto& acceptText = Label(accept.gameObject(), "Text", {}, 26, {200, 40});
        acceptText.text = "Accept";
        acceptText.color = engine::Color::White();
        accept.onClick.AddListener([d = engine::Ref<account::PhotonChatListener2>(&dialog)] {
            if (d) d->acceptVideo();
        });
        dialog.rejectButton = &reject.gameObject();
        dialog.acceptButton = &accept.gameObject();
        table_->invitiationDialogVideo = &holder;
    }

    void InfoWindow(GameObject& root) {
        GameObject& holder = Child(root, "PlayerInfoWindow", true);
        auto& info = holder.AddComponent<table::PlayerInfoController>();
        GameObject& w = Child(holder, "Window", false, {}, {600, 800});
        Picture(w, "Sprites/panel", {600, 800}).type = engine::ImageType::Sliced;
        info.window = &w;
        info.avatar = &Child(w, "Avatar", true, {0, 280});
        Picture(*info.avatar, "Sprites/avatar_0", {160, 160});
        info.playername = &Label(w, "Name", {0, 170}, 28, {440, 44}).gameObject();
        // The names, the captions and the assignments after the loop depend on one order.
        // Inserting a row means changing both arrays, the loop's count and the indexes into values
        // and texts.
        const char* rows[] = {"TotalEarnings", "CurrentMoney",   "GamesWon",   "WinRate",
                              "TwoPlayerWins", "FourPlayerWins", "GamesPlayed"};
        const char* captions[] = {"Total Earnings", "Coins",           "Games Won",
                                  "Win Rate",       "Two Player Wins", "Four Player Wins",
                                  "Games Played"};
        std::vector<GameObject*> values, texts;
        for (int r = 0; r < 7; ++r) {
            // Seven rows run from 100 down to 100 - 55 * 6 = -230. At 40 high the last one ends at
            // -250, 10 units above the buttons, whose upper edge is at -260.
            const float y = 100.0f - 55.0f * r;
            auto& caption = Label(w, std::string(rows[r]) + "Text", {-100, y}, 26, {300, 40});
            caption.text = captions[r];
            caption.alignment = engine::TextAnchor::MiddleLeft;
            texts.push_back(&caption.gameObject());
            auto& value = Label(w, std::string(rows[r]) + "Value", {170, y}, 26, {180, 40});
            value.alignment = engine::TextAnchor::MiddleRight;
            value.bold = true;
            values.push_back(&value.gameObject());
        }
        info.TotalEarningsValue = values[0];
        info.CurrentMoneyValue = values[1];
        info.GamesWonValue = values[2];
        info.WinRateValue = values[3];
        info.TwoPlayerWinsValue = values[4];
        info.FourPlayerWinsValue = values[5];
        info.GamesPlayedValue = values[6];
        // The only caption that the controller keeps, which lets it be changed or hidden along
        // with its value; index 5 is the "Four Player Wins" row.
        info.FourPlayerWinsText = texts[5];
        auto& addFriend = ButtonOn(w, "AddFriend", {0, -300}, "Sprites/button_green", {240, 80});
        auto& addText = Label(addFriend.gameObject(), "Text", {}, 26);
        addText.text = "Add Friend";
        addText.color = engine::Color::White();
        addFriend.onClick.AddListener([t = engine::Ref<table::GameGUIController>(table_)] {
            if (t) t->AddFriendButtonClick();
        });
        info.addFriendButton = &addFriend.gameObject();
        // Has the same place and size as AddFriend, so the two cover each other if both are
        // active. The controller has a reference to each and can choose between them.
        auto& edit = ButtonOn(w, "EditProfile", {0, -300}, "Sprites/button_green", {240, 80});
        auto& editText = Label(edit.gameObject(), "Text", {}, 26);
        editText.text = "Edit Profile";
        editText.color = engine::Color::White();
        info.editProfileButton = &edit.gameObject();
        info.EditButton = info.editProfileButton;
        auto& close = ButtonOn(w, "Close", {250, 350}, "Sprites/button_close", {64, 64});
        // Hides only the inner window. The holder with the controller stays active, so the window
        // can be opened again.
        close.onClick.AddListener([window = engine::Ref<GameObject>(&w)] {
            if (window) window->SetActive(false);
        });
        table_->PlayerInfoWindow = &holder;
    }

    // Confirms a friend request (sent, accepted, or tried); stays until closed.
    void AddedFriendWindow(GameObject& root) {
        // Has no holder and no controller: the window itself is the stored object, and the OK
        // button is all that closes it here.
        GameObject& w = Child(root, "addedFriendWindow", false, {}, {520, 300});
        Picture(w, "Sprites/panel", {520, 300}).type = engine::ImageType::Sliced;
        Label(w, "Text", {0, 40}, 28, {480, 80}).text = account::kFriendAddedText;
        auto& ok = ButtonOn(w, "OkButton", {0, -80}, "Sprites/button_green", {200, 80});
        Label(ok.gameObject(), "Text", {}, 26).text = "OK";
        ok.onClick.AddListener([window = engine::Ref<GameObject>(&w)] {
            if (window) window->SetActive(false);
        });
        table_->addedFriendWindow = &w;
    }

    // The friend-request dialog: its holder stays active, the dialog itself shows while asked.
    void FriendRequestDialog(GameObject& root) {
        GameObject& holder = Child(root, "invitiationDialog", true, {0, 200}, {600, 320});
        auto& listener = holder.AddComponent<account::PhotonChatListener2>();
        GameObject& d = Child(holder, "Dialog", false, {}, {600, 320});
        Picture(d, "Sprites/panel", {600, 320}).type = engine::ImageType::Sliced;
        auto& animator = d.AddComponent<engine::Animator>();
        animator.AddState(account::kAddFriendAnimation, kDialogSeconds);
        animator.AddState(account::kInvitationDialogHide, kDialogSeconds);
        // The dialog is switched off only when the hiding animation ends, 0.3 seconds after it
        // starts. Switching it off at once in the button's listener would cut the animation short.
        animator.SetEndEvent(account::kInvitationDialogHide,
                             [dialog = engine::Ref<GameObject>(&d)] {
                                 if (dialog) dialog->SetActive(false);
                             });
        listener.animator = &animator;
        listener.text = &Label(d, "Text", {0, 60}, 28, {540, 100}).gameObject();
        auto& accept = ButtonOn(d, "AcceptButton", {-130, -90}, "Sprites/button_green", {200, 80});
        Label(accept.gameObject(), "Text", {}, 26).text = "Accept";
        accept.onClick.AddListener([l = engine::Ref<account::PhotonChatListener2>(&listener)] {
            if (l) l->accept();
        });
        auto& reject = ButtonOn(d, "RejectButton", {130, -90}, "Sprites/button_red", {200, 80});
        Label(reject.gameObject(), "Text", {}, 26).text = "Reject";
        // Rejecting only plays the hiding animation, whose end event then switches the dialog off.
        // Accepting goes through the listener's own accept().
        reject.onClick.AddListener([l = engine::Ref<account::PhotonChatListener2>(&listener)] {
            if (l) l->PlayDialog(account::kInvitationDialogHide);
        });
        listener.acceptButton = &accept.gameObject();
        listener.rejectButton = &reject.gameObject();
        // Copied by value from the table, so AddedFriendWindow must already have run; otherwise
        // this would stay null even after the window was made.
        listener.addedFriendWindow = table_->addedFriendWindow;
        table_->invitiationDialog = &holder;
    }

    // The chat button and window: message buttons in rows, emoji buttons below them, and the
    // two button templates (inactive) that the window copies.
    void Chat(GameObject& root) {
        auto& button =
            ButtonOn(root, "ChatButton", {316, -kStripY + 8}, "Sprites/button_chat", {76, 76});
        auto& label = Label(button.gameObject(), "Text", {0, -25}, 18, {70, 24});
        label.text = "CHAT";
        label.bold = true;
        label.color = engine::Color::White();
        button.onClick.AddListener([t = engine::Ref<table::GameGUIController>(table_)] {
            if (t) t->ShowHideChatWindow();
        });
        GameObject& holder = Child(root, "ChatWindowController", true);
        auto& chat = holder.AddComponent<table::ChatWindowController>();
        GameObject& w = Child(holder, "ChatWindow", false, {0, 40}, {680, 1000});
        Picture(w, "Sprites/panel", {680, 1000}).type = engine::ImageType::Sliced;
        // Within the window's half height of 500, the messages cover 470 down to -170 and the
        // emoji -200 down to -480. That leaves 30 units between the two areas.
        chat.gridView = &Child(w, "Messages", true, {0, 150}, {660, 640});
        chat.horizontalEmojiView = &Child(w, "Emoji", true, {0, -340}, {660, 280});
        GameObject& messageTemplate = Child(holder, "ChatMessageButton", false, {}, {216, 56});
        // Picture resizes the template, so its final size is 212 x 52 rather than the 216 x 56
        // given above. The emoji template likewise ends at 64 x 64.
        Picture(messageTemplate, "Sprites/button_blue", {212, 52}).type = engine::ImageType::Sliced;
        messageTemplate.AddComponent<engine::Button>();
        auto& messageText = Label(messageTemplate, "Text", {}, 18, {204, 44});
        messageText.color = engine::Color::White();
        GameObject& emojiTemplate = Child(holder, "ChatEmojiButton", false, {}, {70, 70});
        Picture(emojiTemplate, "Sprites/emoji_0", {64, 64});
        emojiTemplate.AddComponent<engine::Button>();
        // The templates are children of the holder, not of the two views, so they are not counted
        // among the buttons shown there.
        chat.ChatMessageButtonPrefab = &messageTemplate;
        chat.ChatEmojiButtonPrefab = &emojiTemplate;
        chat.ChatButton = &button.gameObject();
        chat.chatWindow = &w;
        // Slot 0 is the local seat, so the player's own messages appear in the same bubble objects
        // that the table uses for that seat. These are copies of pointers, valid only because the
        // slots were built earlier.
        chat.myChatBubble = table_->PlayersChatBubbles[0];
        chat.myChatBubbleText = table_->PlayersChatBubblesText[0];
        chat.myChatBubbleImage = table_->PlayersChatBubblesImage[0];
        table_->ChatWindow = &w;
        table_->ChatButton = &button.gameObject();
    }

    void Tip(GameObject& root) {
        auto& button = ButtonOn(root, "TIPButton", {316, kStripY + 6}, "Sprites/star", {44, 44});
        Label(button.gameObject(), "Text", {0, -30}, 16, {64, 20}).text = "Info";
        // Both the button and its panel start hidden; the table receives each separately and
        // decides when they appear.
        button.gameObject().SetActive(false);
        button.onClick.AddListener([t = engine::Ref<table::GameGUIController>(table_)] {
            if (t) t->TIPButton();
        });
        GameObject& panel = Child(root, "TIP", false, {0, 0}, {600, 300});
        Picture(panel, "Sprites/panel", {600, 300}).type = engine::ImageType::Sliced;
        Label(panel, "Text", {}, 28, {540, 200}).text =
            "The others play on: wait for the end, or leave the table.";
        table_->TIPButtonObject = &button.gameObject();
        table_->TIPObject = &panel;
    }

    // Whose turn it is and what to do, for the local player, in the bottom strip.
    void TurnHint(GameObject& root) {
        // The hint fills the gap in the bottom strip: 460 wide and centred at 46, it spans -184 to
        // 276, between the video button ending at -196 and the chat button starting at 278. A
        // wider text box would run under the chat button.
        auto& hint = Label(root, "TurnHint", {46, -kStripY}, 22, {460, 34});
        hint.bold = true;
        hint.color = engine::Color::White();
        hint.gameObject().SetActive(false);
        table_->turnHint = &hint.gameObject();
    }

    // The back key's question at the table.
    void QuitDialog(GameObject& root) {
        // A dimmed screen under the dialog takes the taps meant for the table.
        GameObject& holder = Child(root, "QuitDialog", false, {}, {kScreenWidth, kScreenHeight});
        holder.AddComponent<engine::Image>().color = engine::Color{0, 0, 0, 0.5f};  // a plain shade
        holder.AddComponent<engine::Button>();
        // Here the inner window is active and the holder is the hidden part, the reverse of the
        // other dialogs. Toggling the holder shows or hides the shade and the question together.
        GameObject& w = Child(holder, "Window", true, {}, {560, 320});
        Picture(w, "Sprites/panel", {560, 320}).type = engine::ImageType::Sliced;
        Label(w, "Text", {0, 70}, 28, {500, 80}).text = table::kQuitQuestion;
        auto& leave = ButtonOn(w, "LeaveButton", {-130, -80}, "Sprites/button_red", {220, 80});
        auto& leaveText = Label(leave.gameObject(), "Text", {}, 26, {200, 40});
        leaveText.text = "Leave";
        leaveText.color = engine::Color::White();
        // Hides the question before telling the table to leave, so the dialog is already closed
        // whatever LeaveGame does next. Each Ref is tested on its own, so one missing object does
        // not block the other step.
        leave.onClick.AddListener([t = engine::Ref<table::GameGUIController>(table_),
                                   d = engine::Ref<GameObject>(&holder)] {
            if (d) d->SetActive(false);
            if (t) t->LeaveGame(false);
        });
        auto& stay = ButtonOn(w, "StayButton", {130, -80}, "Sprites/button_green", {220, 80});
        auto& stayText = Label(stay.gameObject(), "Text", {}, 26, {200, 40});
        stayText.text = "Stay";
        stayText.color = engine::Color::White();
        stay.onClick.AddListener([d = engine::Ref<GameObject>(&holder)] {
            if (d) d->SetActive(false);
        });
        table_->quitDialog = &holder;
    }

    engine::Application& app_;
    engine::Resources& res_;
    const TableFactory& makeTable_;
    // These pointers are set during Build and are null before it. They do not own anything: the
    // objects belong to the scene and outlive the builder.
    game::LudoGameController* game_ = nullptr;
    table::GameGUIController* table_ = nullptr;
    GameObject* specific_ = nullptr;
    GameObject* gui_ = nullptr;
    GameObject* pawnsRoot_ = nullptr;
    GameObject* locksRoot_ = nullptr;
    // Indexed by square id and filled by Board. An entry read before that would be null, and Pawns
    // would copy it into the paths unnoticed.
    std::array<game::LudoPathObjectController*, rules::kSquareCount> squares_{};
};

}  // namespace

// The builder is a temporary that is gone when this returns. That is fine because the listeners
// capture Refs to scene objects and never the builder itself.
void BuildGameScene(engine::Application& app, const TableFactory& makeTable) {
    Builder(app, makeTable).Build();
}

// Only stores the recipe; nothing is built until the application runs it. The factory is left at
// its default in this route, so a caller who wants another table controller has to call
// BuildGameScene directly.
void RegisterGameScene(engine::Application& app) {
    app.RegisterScene(kGameSceneName, [](engine::Application& a) { BuildGameScene(a); });
}

// Fills gaps without replacing real assets, so it belongs after those are registered and before
// the scene is built. An absent picture becomes a 96 x 96 entry under its name.
void RegisterGameSceneResources(engine::Resources& resources) {
    for (const auto& path : Pictures())
        if (!resources.HasSprite(path)) resources.RegisterSprite(path, 96, 96);
    for (const auto& path : Sounds()) {
        // Clips are tested by trying to load them: a ResourceError means the clip is absent, and a
        // short one is registered instead. Other exceptions are not caught and reach the caller.
        try {
            resources.LoadClip(path);
        } catch (const engine::ResourceError&) {
            resources.RegisterClip(path, 0.1);
        }
    }
}

// Appends to the holder's lists without clearing them, so it should run once per holder; a second
// run would give 32 avatars instead of 16. Both callers pass a component they have just created.
void FillStaticGameVariables(net::StaticGameVariablesController& holder) {
    auto& res = holder.app().resources();
    for (int a = 0; a < kAvatarPictures; ++a)
        holder.avatars.push_back(res.LoadSprite("Sprites/avatar_" + std::to_string(a)));
    for (int e = 0; e < kEmojiPacks * kEmojiPerPack; ++e)
        holder.emoji.push_back(res.LoadSprite("Sprites/emoji_" + std::to_string(e)));
    holder.emojiPerPack = kEmojiPerPack;
    holder.packsCount = kEmojiPacks;
}

// Creates the container outside the scene's root, and does nothing if one exists, so repeated
// calls are harmless. The name must stay the same as the one Build looks for, or the scene would
// make a second container.
void CreateStaticGameVariables(engine::Application& app) {
    if (app.FindIncludingInactive("StaticGameVariablesContainer")) return;
    FillStaticGameVariables(app.CreateObject("StaticGameVariablesContainer")
                                .AddComponent<net::StaticGameVariablesController>());
}

}  // namespace tumbora::scenes
