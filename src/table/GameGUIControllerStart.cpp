// The table start: seat order and layout, seating, colours and the board turn, prizes, the pawn
// pictures and the ready wait.
#include <algorithm>

#include "game/GameManager.hpp"
#include "game/LudoGameController.hpp"
#include "game/LudoPawnController.hpp"
#include "net/PlayFabManager.hpp"
#include "net/StaticGameVariablesController.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/UI.hpp"
#include "platform/protocol/RoomEvents.hpp"
#include "table/GameGUIController.hpp"
#include "table/PlayerAvatarController.hpp"
#include "table/PlayerInfoController.hpp"
#include "table/SeatOrder.hpp"
#include "table/TableText.hpp"

namespace tumbora::table {

using detail::Show;
using game::GameManager;
using game::MyGameType;

// The back key is hooked up before the room client is looked for, so it works at a table without
// one. The two room registrations are remembered in eventListener_ and callbacksAdded_, which lets
// OnDestroy undo just what was done here.
void GameGUIController::Awake() {
    backListener_ = app().device().onBack.AddListener([this] { OnBackKey(); });
    room_ = app().Service<services::RoomClient>();
    if (!room_) {
        app().log().error("table: this device has no room client; no room events");
        return;
    }
    eventListener_ = room_->AddEventListener([this](const services::EventData& e) { OnEvent(e); });
    room_->AddCallbackTarget(this);
    callbacksAdded_ = true;
}

// The listeners hold a pointer to this object, so they must be gone before it is. Handles are
// zeroed after removal, which makes a second call do nothing.
void GameGUIController::OnDestroy() {
    if (backListener_) app().device().onBack.RemoveListener(backListener_);
    backListener_ = 0;
    if (!room_) return;
    if (eventListener_) room_->RemoveEventListener(eventListener_);
    if (callbacksAdded_) room_->RemoveCallbackTarget(this);
    eventListener_ = 0;
    callbacksAdded_ = false;
}

// Returns first and second prize. From three seats up, and with two, the prizes add up to the
// stakes paid in: at a stake of 100, two seats give 200 and 0, three give 200 and 100, four give
// 300 and 100. Any other count just returns one stake.
std::array<int, 2> GameGUIController::Prizes(int seats, int stake) {
    switch (seats) {
        case 2:
            return {2 * stake, 0};
        case 3:
            return {2 * stake, stake};
        case 4:
            return {3 * stake, stake};
        default:
            return {stake, 0};
    }
}

// The order of the steps matters: myId is needed to build the seats, the sorted seats to find the
// own index, that index to choose slots, and the slots to give each seat its panel, die and pawns.
// Only then can missing players be taken out and the ready wait begin.
void GameGUIController::Start() {
    GameManager& gm = GameManager::Instance();
    switchVideo = switchVideo1 = switchVideo2 = switchAudio = false;
    if (auto* specific = app().FindIncludingInactive("GameSpecific"))
        ludoController = specific->GetComponent<game::LudoGameController>();
    if (!ludoController) app().log().error("table: no turn controller on \"GameSpecific\"");
    // Needs ludoController, so it comes after the lookup above.
    changePawn();
    showtooltipUICounter = 0;
    gm.gameGUIController = this;

    // A private table may start with two players, however many seats it has. setPlayerDisconnected
    // lowers this number again for a seat that leaves.
    requiredToStart = gm.type == MyGameType::Private ? 2 : gm.requiredPlayers;
    Raise(EnumPhoton::ReadyToPlay, protocol::Format(protocol::ReadyToPlay{}), true);
    // The stake and the games-played count go into one update: with 500 coins and a stake of 100
    // the record is sent 400. An exception here is logged and the table still starts.
    try {
        auto& record = gm.myPlayerData;
        record.UpdateUserData(
            {{account::MyPlayerData::CoinsKey, std::to_string(record.GetCoins() - gm.payoutCoins)},
             {account::MyPlayerData::GamesPlayedKey,
              std::to_string(record.GetPlayedGamesCount() + 1)}});
    } catch (const std::exception& e) {
        app().log().error("table: the stake was not taken: {}", e.what());
    }

    currentPlayerIndex = 0;
    if (auto* holder = app().FindIncludingInactive("StaticGameVariablesContainer"))
        if (auto* statics = holder->GetComponent<net::StaticGameVariablesController>())
            emojiSprites = statics->emoji;
    // Must be the same id the other devices know this player by, since seats are matched by it and
    // MarkMissingSeats compares seat ids with the members' nicknames. The nickname serves only
    // when there is no player manager.
    if (gm.playfabManager)
        myId = gm.playfabManager->PlayFabId;
    else if (room_)
        myId = room_->NickName();

    BuildSeats();
    // BuildSeats has just emptied this list, so it is refilled here, in sorted seat order.
    if (gm.type == MyGameType::Private)
        for (auto& seat : playerObjects)
            playersDiceIDs.push_back(seat->id);
    // The master client hands out the video user ids, one per seat, starting over when there are
    // more seats than predefined ids. An id that does not parse is left out, so its seat gets no
    // entry.
    if (room_ && room_->IsMasterClient()) {
        protocol::SendAllPlayerPredefinedUID ids;
        for (size_t i = 0; i < playerObjects.size(); ++i) {
            const std::string& uid = predefinedUIDS[i % predefinedUIDS.size()];
            if (const auto parsed = protocol::ParseVideoUserId(uid))
                ids.entries.push_back({playerObjects[i]->id, *parsed});
            else
                app().log().error("table: predefined video user id '{}' is not a number", uid);
        }
        // The master's own list is built from the same entries it sends, so both agree even when
        // an id was skipped.
        AllPlayerFinalUIDs.clear();
        for (const auto& entry : ids.entries)
            AllPlayerFinalUIDs.push_back(protocol::Format(entry));
        Raise(EnumPhoton::SendAllPlayerPredefinedUID, protocol::Format(ids), false);
    }
    // At a private table only the master client paints the default colours at this point.
    if (gm.type != MyGameType::Private || (room_ && room_->IsMasterClient()))
        chaneBoardColors("", 0);
    // Counts all seats, bots and absent players included; MarkMissingSeats takes the absent ones
    // off afterwards.
    ActivePlayersInRoom = int(playerObjects.size());
    FindMyIndex();
    LayOut();
    SeatPlayers();

    // A first seat of 7 at a table of four becomes 3. The inner max keeps the upper bound at 0
    // when there are no seats, because std::clamp needs a lower bound no greater than the upper
    // one.
    const int first =
        std::clamp(gm.firstPlayerInGame, 0, std::max(0, int(playerObjects.size()) - 1));
    if (gm.firstPlayerInGame != first)
        app().log().warn("table: first seat {} does not exist", gm.firstPlayerInGame);
    currentPlayerIndex = first;
    gm.currentPlayer = playerObjects.empty() ? nullptr : playerObjects[first];
    gm.playerObjects = playerObjects;
    ShowPrizes();
    const bool master = gm.mode == game::MyGameMode::Master;
    for (auto& seat : playerObjects)
        Show(seat->homeLockObjects, master);
    gm.needToKillOpponentToEnterHome = master;
    // Bots count as ready here; MarkMissingSeats skips them, so they are not counted twice.
    for (auto& seat : playerObjects)
        if (seat->isBot) ++gm.readyPlayersCount;
    MarkMissingSeats();
    // Absent players can end the game before a turn is played: with two seats and the opponent
    // missing, one active player remains and the local player is given first place.
    CheckPlayersIfShouldFinishGame();
    StartCoroutine(waitForPlayersToStart());
    gm.ActivePlayersInGameForVideo = ActivePlayers;
}

// Seats are built with the local player first and then sorted. The insertions change the session's
// lists themselves, so a second run on the same lists would add the local player again.
void GameGUIController::BuildSeats() {
    GameManager& gm = GameManager::Instance();
    // The session's own lists, extended in place.
    gm.opponentsAvatars.insert(gm.opponentsAvatars.begin(), gm.avatarMy);
    gm.opponentsNames.insert(gm.opponentsNames.begin(), gm.nameMy);
    avatars = gm.opponentsAvatars;
    names = gm.opponentsNames;
    PlayersIDs.clear();
    for (const auto& id : gm.opponentsIDs)
        if (!id.empty()) PlayersIDs.push_back(id);
    PlayersIDs.insert(PlayersIDs.begin(), myId);
    playersDiceIDs.clear();
    playerObjects.clear();
    for (size_t i = 0; i < PlayersIDs.size(); ++i) {
        // A free slot before a taken one would shift names against ids: take the slot's own.
        size_t slot = i;
        // Finds the slot of the i-th non-empty opponent id. The k + 1 allows for the local player,
        // who was put in front of names and avatars but not of opponentsIDs. With the ids "", "B",
        // "C", seat 1 stops at k = 1 and reads slot 2, which is B's name.
        if (i > 0) {
            size_t seen = 0;
            for (size_t k = 0; k < gm.opponentsIDs.size(); ++k)
                if (!gm.opponentsIDs[k].empty() && ++seen == i) slot = k + 1;
        }
        const std::string name = slot < names.size() ? names[slot] : std::string();
        const engine::SpriteRef avatar = slot < avatars.size() ? avatars[slot] : nullptr;
        playerObjects.push_back(std::make_shared<game::PlayerObject>(name, PlayersIDs[i], avatar));
    }
    // The sort may move the local player away from index 0, which is why FindMyIndex runs later.
    // PlayersIDs is not sorted along and still begins with the local id.
    SortSeats(playerObjects);
}

// The slot of the seat at position c from the local one. Every device must see the same board:
// a seat's place is its seat index plus a fixed turn, so with three seats one slot stays empty,
// and which one depends on the local seat (the slots past the last seat wrap round four places).
int GameGUIController::SlotOf(int c) const {
    const int n = int(playerObjects.size());
    // With two seats the opponent sits at slot 2, across the board, or at slot 1, depending on
    // SecondPlayerOnDiagonal.
    if (n == 2) return c == 1 && SecondPlayerOnDiagonal ? 2 : c;
    // Seats that wrap past the last index skip one slot. Local seat 0 uses slots 0, 1, 2; local
    // seat 1 uses 0, 1, 3; local seat 2 uses 0, 2, 3.
    if (n == 3) return (myIndex + c) % n >= myIndex ? c : c + 1;
    return c;
}

// Fills ActivePlayers by distance from the local seat, not by slot: with three seats and local
// seat 1 it holds the panels of slots 0, 1 and 3, and slot 2 is hidden. SeatPlayers relies on that
// order.
void GameGUIController::LayOut() {
    const int n = int(playerObjects.size());
    // A free slot shows nothing: no panel, no pawns, no die (the die stands on its background).
    auto hideSlot = [&](int slot) {
        Show(Players[slot], false);
        for (auto& pawn : PlayersPawns[slot].objectsArray)
            Show(pawn, false);
        Show(diceBackgrounds[slot], false);
        Show(PlayersDices[slot], false);
    };
    ActivePlayers.assign(Players.begin(), Players.end());
    if (n == 2 || n == 3) {
        std::array<bool, 4> used{};
        ActivePlayers.clear();
        for (int c = 0; c < n; ++c) {
            used[SlotOf(c)] = true;
            ActivePlayers.push_back(Players[SlotOf(c)]);
        }
        for (int slot = 0; slot < 4; ++slot)
            if (!used[slot]) hideSlot(slot);
    }
}

// The index stays 0 when no seat carries the own id. SlotOf reads it, so it must be set before
// LayOut and SeatPlayers.
void GameGUIController::FindMyIndex() {
    myIndex = 0;
    for (int i = 0; i < int(playerObjects.size()); ++i)
        if (playerObjects[i]->id == myId) {
            myIndex = i;
            break;
        }
    GameManager::Instance().myPlayerIndex = myIndex;
}

void GameGUIController::SeatPlayers() {
    const int n = int(playerObjects.size());
    // c is the distance from the local seat and seatIndex the seat itself: with four seats and
    // local seat 2, seats 2, 3, 0, 1 take slots 0 to 3.
    for (int c = 0, seatIndex = myIndex; c < n; ++c, seatIndex = (seatIndex + 1) % n) {
        const int slot = SlotOf(c);
        auto& seat = *playerObjects[seatIndex];
        seat.timer = PlayersTimers[slot];
        seat.ChatBubble = PlayersChatBubbles[slot];
        seat.ChatBubbleText = PlayersChatBubblesText[slot];
        seat.ChatbubbleImage = PlayersChatBubblesImage[slot];
        seat.dice = PlayersDices[slot];
        // The pawns belong to the screen slot, so each is told its seat index here. A slot with
        // fewer pawn objects leaves the remaining entries null.
        for (size_t i = 0; i < seat.pawns.size(); ++i) {
            const auto& objects = PlayersPawns[slot].objectsArray;
            seat.pawns[i] = i < objects.size() ? objects[i] : nullptr;
            if (auto* pawn = seat.pawns[i] ? seat.pawns[i]->GetComponent<game::LudoPawnController>()
                                           : nullptr)
                pawn->setPlayerIndex(seatIndex);
        }
        seat.homeLockObjects = HomeLockObjects[slot];
        if (c != 0)
            if (auto* button = PlayersAvatarsButton[slot]
                                   ? PlayersAvatarsButton[slot]->GetComponent<engine::Button>()
                                   : nullptr) {
                // Old listeners are cleared so that one click opens one window. The id is captured
                // by value because the listener outlives this loop.
                button->onClick.RemoveAllListeners();
                button->onClick.AddListener([this, id = seat.id] { ButtonClick(id); });
            }
        if (c != 0) BindCallButtons(slot, seat.id);
        // Indexed by c, as LayOut filled it. Panel finds nothing for a seat until this is set, so
        // the name and picture follow it.
        seat.AvatarObject = c < int(ActivePlayers.size()) ? ActivePlayers[c] : nullptr;
        if (auto* panel = Panel(playerObjects[seatIndex])) {
            panel->SetName(seat.name);
            if (seat.avatar && panel->Avatar)
                if (auto* image = panel->Avatar->GetComponent<engine::Image>())
                    image->sprite = seat.avatar;
        }
        // Clears the next seat's invite; over the full round each seat is reached once.
        playerObjects[(seatIndex + 1) % n]->videochatInvite = 0;
    }
}

void GameGUIController::ShowPrizes() {
    const auto [first, second] =
        Prizes(int(playerObjects.size()), GameManager::Instance().payoutCoins);
    firstPlacePrize = first;
    secondPlacePrize = second;
    detail::SetText(firstPrizeText, std::to_string(first));
    detail::SetText(secondPrizeText, std::to_string(second));
    // Without a second prize, as with two seats, the first prize moves into the place of the
    // hidden one.
    if (second == 0) {
        Show(SecondPrizeObject, false);
        if (firstPrizeObject && SecondPrizeObject)
            firstPrizeObject->transform().anchoredPosition =
                SecondPrizeObject->transform().anchoredPosition;
    }
}

// Seats whose player is not in the room count as ready and as left.
void GameGUIController::MarkMissingSeats() {
    GameManager& gm = GameManager::Instance();
    // Without a room, each human seat but the own one counts as missing.
    const services::Room* room = room_ ? room_->CurrentRoom() : nullptr;
    for (int i = 0; i < int(playerObjects.size()); ++i) {
        const auto& seat = playerObjects[i];
        if (seat->isBot || seat->id == myId) continue;
        bool present = false;
        // A member still listed but inactive is treated as absent.
        if (room)
            for (const auto& [actor, member] : room->Players)
                if (!member.IsInactive && member.NickName == seat->id) present = true;
        if (present) continue;
        ++gm.readyPlayersCount;
        app().log().info("table: {} is not in the room; the seat counts as left", seat->id);
        // Lowers the active count but does not end the game; Start checks for that once, after all
        // seats were looked at. Seats are not removed from the list, so the loop index stays
        // valid.
        setPlayerDisconnected(i);
    }
}

// Board types "0" and "1" switch to the round pawns; with another value, or none saved, the pawns
// stay as they are.
void GameGUIController::changePawn() {
    auto& prefs = app().prefs();
    if (!prefs.HasKey("boardType")) return;
    const std::string type = prefs.GetString("boardType", "");
    if ((type == "0" || type == "1") && ludoController) ludoController->changePawns("round");
}

// The colours are given by screen slot, not by seat index.
void GameGUIController::ApplyColors(const std::array<engine::Color, 4>& order) {
    auto paint = [](const engine::Ref<engine::GameObject>& o, engine::Color c) {
        if (auto* image = o ? o->GetComponent<engine::Image>() : nullptr) image->color = c;
    };
    for (int i = 0; i < 4; ++i) {
        paint(diceBackgrounds[i], order[i]);
        for (auto& o : playersPawnsColors[i].objectsArray)
            paint(o, order[i]);
        for (auto& o : playersPawnsMultiple[i].objectsArray)
            paint(o, order[i]);
    }
}

// Only the "client" call turns the board; any other caller gets the unrotated colours and leaves
// the rotation alone. Each step of rot turns the board by -90 degrees and shifts the colours one
// slot on: at rot 1 yellow moves from slot 0 to slot 1 and blue comes to slot 0.
void GameGUIController::chaneBoardColors(const std::string& callfrom, int rot) {
    const engine::Color y = colorYellow, g = colorGreen, r = colorRed, b = colorBlue;
    std::array<engine::Color, 4> order{y, g, r, b};
    int value = 0;
    if (callfrom == "client") {
        value = rot;
        float angle = -270;
        if (rot == 0)
            angle = 0, order = {y, g, r, b};
        else if (rot == 1)
            angle = -90, order = {b, y, g, r};
        else if (rot == 2)
            angle = -180, order = {r, b, y, g};
        else
            order = {g, r, b, y};
        if (ludoBoard) ludoBoard->transform().rotation = angle;
        // The pawns and locks stand on the board but stay upright on the screen.
        for (auto& slot : PlayersPawns)
            for (auto& pawn : slot.objectsArray)
                if (pawn) pawn->transform().rotation = -angle;
        for (auto& lock : HomeLockObjects)
            if (lock) lock->transform().rotation = -angle;
    }
    // Sent along with PlayersIDs, which starts with the sender, so that a receiver can work out
    // its own turn from its position in the list.
    if (room_ && room_->IsMasterClient())
        Raise(EnumPhoton::DiceColor, protocol::Format(protocol::DiceColor{value, PlayersIDs}),
              false);
    ApplyColors(order);
}

// The turn undoes this device's distance from the head of the list. At position 1 the rotation is
// 3, which puts green at the local slot 0, the colour slot 1 has in the unrotated order. Position
// 0, or an id not in the list, means no turn.
void GameGUIController::changeBoardColorOnBasisOfMaster(int rotation,
                                                        const std::vector<std::string>& ids) {
    int a = 0;
    for (int i = 0; i < int(ids.size()); ++i)
        if (ids[i] == myId) a = i;
    rotationValOfMaster = rotation;
    chaneBoardColors("client", a >= 1 && a <= 3 ? 4 - a : 0);
}

// Returns -1 for an id without a seat, so callers must check before indexing.
int GameGUIController::GetPlayerPosition(const std::string& id) const {
    for (int i = 0; i < int(playerObjects.size()); ++i)
        if (playerObjects[i]->id == id) return i;
    return -1;
}

// Looks again every 0.1 seconds by starting a fresh routine and ending this one. Both numbers are
// read anew each time, since players leaving change what is required.
engine::Routine GameGUIController::waitForPlayersToStart() {
    co_await engine::WaitForSeconds{0.1};
    if (GameManager::Instance().readyPlayersCount < requiredToStart) {
        StartCoroutine(waitForPlayersToStart());
        co_return;
    }
    // Set before the first turn: until then setPlayerDisconnected starts no turn and
    // EndIfBoardFrozen does nothing.
    AllPlayersReady = true;
    SetTurn();
}

// An id without a seat falls back to seat 0. Nothing opens for an inactive panel, such as that of
// a player who has finished.
void GameGUIController::ButtonClick(const std::string& id) {
    if (playerObjects.empty()) return;
    const int found = GetPlayerPosition(id);
    const Seat& seat = playerObjects[found < 0 ? 0 : found];
    CurrentPlayerID = id;
    auto* panel = Panel(seat);
    if (!panel || !panel->Active) return;
    if (auto* info =
            PlayerInfoWindow ? PlayerInfoWindow->GetComponent<PlayerInfoController>() : nullptr)
        info->ShowPlayerInfo(seat->avatar, seat->name, seat->data);
}

// Null for an empty seat, or for one whose AvatarObject SeatPlayers has not set, so callers test
// the result.
PlayerAvatarController* GameGUIController::Panel(const Seat& seat) const {
    return seat && seat->AvatarObject ? seat->AvatarObject->GetComponent<PlayerAvatarController>()
                                      : nullptr;
}
// An index out of range gives null, so a -1 from GetPlayerPosition can be passed in.
PlayerAvatarController* GameGUIController::Panel(int seatIndex) const {
    return seatIndex >= 0 && seatIndex < int(playerObjects.size()) ? Panel(playerObjects[seatIndex])
                                                                   : nullptr;
}

// Outside a room the event is dropped with a warning, not kept for later. The everyone flag
// chooses between the two sets of send options.
void GameGUIController::Raise(EnumPhoton code, const services::EventContent& content,
                              bool everyone) {
    if (!room_ || !room_->InRoom()) {
        app().log().warn("table: event {} not sent: not in a room", int(code));
        return;
    }
    room_->RaiseEvent(std::uint8_t(code), content,
                      everyone ? raiseEventOptions : raiseEventOptionsDiceColor, sendOptions);
}

}  // namespace tumbora::table
