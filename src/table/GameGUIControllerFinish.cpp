// The end of the game for this device: finishing seats and their places, the payouts, seats
// whose players leave, the finish window, leaving the table and sharing the result.
#include "game/GameDiceController.hpp"
#include "game/GameManager.hpp"
#include "game/IAdverts.hpp"
#include "game/LudoGameController.hpp"
#include "game/LudoPawnController.hpp"
#include "game/StaticStrings.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/UI.hpp"
#include "platform/protocol/RoomEvents.hpp"
#include "rules/MoveCheck.hpp"
#include "table/GameFinishWindowController.hpp"
#include "table/GameGUIController.hpp"
#include "table/PlayerAvatarController.hpp"
#include "table/TableText.hpp"

namespace tumbora::table {

using account::MyPlayerData;
using detail::Show;
using game::GameManager;

void GameGUIController::FinishedGame() {
    if (playerObjects.empty()) return;
    const std::string id = playerObjects[currentPlayerIndex]->id;
    // A bot's finish comes from the device that plays it, like a human's from its own.
    if (playerObjects[currentPlayerIndex]->isBot && room_ && room_->InRoom())
        Raise(EnumPhoton::FinishedGame, id, true);
    SetFinishGame(id, id == myId);
}

void GameGUIController::SetFinishGame(const std::string& id, bool me) {
    const int index = GetPlayerPosition(id);
    if (index < 0) {
        app().log().warn("table: finish of {}, who has no seat", id);
        return;
    }
    const Seat& seat = playerObjects[index];
    auto* panel = Panel(seat);
    if (me ? iFinished : (panel && panel->finished)) return;
    const int place = RecordPlace(seat, me);
    if (me) {
        if (ActivePlayersInRoom >= 0) {
            Raise(EnumPhoton::FinishedGame, protocol::Format(protocol::FinishedGame{myId}), true);
            SendFinishTurn();
        }
        Pay(place);
    } else if (playerObjects[currentPlayerIndex]->isBot) {
        SendFinishTurn();
    }
    CheckPlayersIfShouldFinishGame();
}

int GameGUIController::RecordPlace(const Seat& seat, bool me) {
    auto* panel = Panel(seat);
    --ActivePlayersInRoom;
    playersFinished.push_back(seat);
    const int place = int(playersFinished.size());
    if (panel) {
        panel->SetName("");
        panel->Active = false;
        panel->finished = true;
        if (place == 1) Show(panel->Crown, true);
        panel->setPositionSprite(place);
    }
    Show(seat->dice, false);
    if (me) {
        if (room_)
            room_->SetKeepAliveInBackground(game::StaticStrings::photonDisconnectTimeoutLong);
        iFinished = true;
    }
    return place;
}

bool GameGUIController::EndIfBoardFrozen() {
    if (FinishWindowActive || !AllPlayersReady || !ludoController) return false;
    const rules::Board* board = ludoController->Core();
    if (!board) return false;
    unsigned out = 0;  // seats that take no more turns: finished or gone
    int playing = 0;
    for (int s = 0; s < board->seatCount; ++s) {
        auto* panel = Panel(s);
        if (panel && panel->Active && !panel->finished)
            ++playing;
        else
            out |= 1u << s;
    }
    // With one seat left the ordinary end check has ended the game already.
    if (playing < 2 || !rules::BoardFrozen(*board, out)) return false;
    app().log().info(
        "table: no seat can ever move again; the game ends, ranked by pawns home and steps walked");
    endedOnFrozenBoard = true;
    StopTimers();
    // Nothing is announced: every device ranks the same board at this hand-over, after the same
    // finishes (a seat's finish reaches the others before its hand-over does).
    const rules::SeatOrder order = rules::RankUnfinishedSeats(*board, out);
    for (int i = 0; i < order.count; ++i) {
        const Seat seat = playerObjects[order.seats[i]];
        const bool me = seat->id == myId;
        const int place = RecordPlace(seat, me);
        if (me) Pay(place);
    }
    ShowGameFinishWindow();
    GameManager::Instance().isBotsLoaded = false;
    return true;
}

// One update of the local record from its current values; the stake went at the start.
void GameGUIController::Pay(int place) {
    GameManager& gm = GameManager::Instance();
    auto& record = gm.myPlayerData;
    if (place == 1) {
        if (WinSound) WinSound->Play();
        services::UserDataChanges changes{
            {MyPlayerData::CoinsKey, std::to_string(record.GetCoins() + firstPlacePrize)},
            {MyPlayerData::TotalEarningsKey,
             std::to_string(record.GetTotalEarnings() + firstPlacePrize)}};
        if (gm.type == game::MyGameType::TwoPlayer)
            changes.emplace_back(MyPlayerData::TwoPlayerWinsKey,
                                 std::to_string(record.GetTwoPlayerWins() + 1));
        else if (gm.type == game::MyGameType::FourPlayer)
            changes.emplace_back(MyPlayerData::FourPlayerWinsKey,
                                 std::to_string(record.GetFourPlayerWins() + 1));
        record.UpdateUserData(changes);
    } else if (place == 2) {
        record.UpdateUserData(
            {{MyPlayerData::CoinsKey, std::to_string(record.GetCoins() + secondPlacePrize)},
             {MyPlayerData::TotalEarningsKey,
              std::to_string(record.GetTotalEarnings() + secondPlacePrize)}});
    }
}

void GameGUIController::CheckPlayersIfShouldFinishGame() {
    if (FinishWindowActive) return;
    const int n = ActivePlayersInRoom;
    if (n == 1 && !iFinished) {
        StopAndFinishGame();
    } else if (n == 1 && CheckIfOtherPlayerIsBot()) {
        AddBotToListOfWinners();
        StopAndFinishGame();
    } else if (n <= 0) {
        StopAndFinishGame();
    } else if (n > 1 && iFinished) {
        Show(TIPButtonObject, true);
    }
}

void GameGUIController::StopAndFinishGame() {
    StopTimers();
    SetFinishGame(myId, true);
    ShowGameFinishWindow();
    GameManager::Instance().isBotsLoaded = false;
}

void GameGUIController::ShowGameFinishWindow() {
    if (FinishWindowActive) return;
    FinishWindowActive = true;
    if (auto* ads = GameManager::Instance().adsControllerNew.As<game::IAdverts>())
        ads->showInterestitialAd();
    std::vector<Seat> others;
    for (auto& seat : playerObjects)
        if (auto* panel = Panel(seat); panel && panel->Active && !panel->finished)
            others.push_back(seat);
    if (auto* window = GameFinishWindow
                           ? GameFinishWindow->GetComponent<GameFinishWindowController>()
                           : nullptr)
        window->showWindow(playersFinished, others, firstPlacePrize, secondPlacePrize);
    else
        app().log().error("table: no finish window in the scene");
    EndVideoSession();
    GameManager::Instance().isBotsLoaded = false;
}

bool GameGUIController::CheckIfOtherPlayerIsBot() {
    for (auto& seat : playerObjects)
        if (seat->isBot)
            if (auto* panel = Panel(seat); panel && panel->Active) {
                panel->finished = true;
                return true;
            }
    return false;
}

void GameGUIController::AddBotToListOfWinners() {
    for (auto& seat : playerObjects)
        if (seat->isBot)
            if (auto* panel = Panel(seat); panel && panel->Active) playersFinished.push_back(seat);
}

void GameGUIController::setPlayerDisconnected(int i) {
    if (i < 0 || i >= int(playerObjects.size())) return;
    --requiredToStart;
    if (FinishWindowActive) return;
    auto* panel = Panel(i);
    const bool finished = panel && panel->finished;
    if (!finished) --ActivePlayersInRoom;
    // Out of the turn order first, so that the turn search passes it.
    if (panel) panel->PlayerLeftRoom();
    Show(playerObjects[i]->dice, false);
    // Off the board before the turn moves on: the next turn (and its frozen-board check) sees
    // the board without them.
    if (!finished)
        for (auto& object : playerObjects[i]->pawns)
            if (auto* pawn = object ? object->GetComponent<game::LudoPawnController>() : nullptr)
                if (pawn->isOnBoard || pawn->currentPosition >= 0) pawn->GoToInitPosition();
    if (i == currentPlayerIndex && ActivePlayersInRoom > 1) {
        setCurrentPlayerIndex(i);
        if (AllPlayersReady) SetTurn();
    }
}

void GameGUIController::OnPlayerLeftRoom(const services::Player& otherPlayer) {
    const int seat = GetPlayerPosition(otherPlayer.NickName);
    if (seat >= 0) {
        if (ludoController) ludoController->SettleWalks();
        // The member's calls end with it: otherwise its picture and call state would stay.
        SeatLeftCall(otherPlayer.NickName);
        setPlayerDisconnected(seat);
    }
    CheckPlayersIfShouldFinishGame();
}

void GameGUIController::LeaveGame(bool finishWindow) {
    if (iFinished && !finishWindow) {
        ShowGameFinishWindow();
        return;
    }
    auto& prefs = app().prefs();
    prefs.SetInt("GamesPlayed", prefs.GetInt("GamesPlayed", 1) + 1);
    if (app().HasScene("MenuScene"))
        app().LoadScene("MenuScene");
    else
        app().log().error("table: no menu scene to return to");
    GameManager& gm = GameManager::Instance();
    // Before the room goes, so that the partners still hear the own video id withdrawn.
    EndVideoSession();
    if (room_) {
        room_->SetKeepAliveInBackground(game::StaticStrings::photonDisconnectTimeoutLong);
        if (room_->InRoom()) room_->LeaveRoom(true);
    }
    // Otherwise the next room joined would be taken for one this device created, and its
    // opponents' slots never filled.
    if (gm.playfabManager) gm.playfabManager->roomOwner = false;
    gm.roomOwner = false;
    gm.resetAllData();
    gm.isBotsLoaded = false;
    if (room_ && !room_->InLobby() && room_->IsConnectedAndReady()) room_->JoinLobby();
}

void GameGUIController::ShareScreenShot() {
    const std::string text =
        game::StaticStrings::ShareScreenShotText + " " + game::StaticStrings::StorePageAddress();
    const std::string file = app().device().TakeScreenshot();
    // Without a share sheet the picture stays in its file and the text goes to the clipboard.
    app().device().ShareText(file.empty() ? text : text + "\n" + file);
    if (file.empty())
        ShowShareNote("Result copied to the clipboard");
    else
        ShowShareNote("Screenshot saved; text copied to the clipboard");
}

void GameGUIController::FacebookShare() {
    if (app().prefs().GetString("LoggedType", "") != "Facebook") return;
    // Until the social network's link dialog is reached from here, the link goes the way every
    // share of this desktop goes: to the clipboard.
    app().device().ShareText("Check it out! " + game::StaticStrings::StorePageAddress());
    ShowShareNote("Link copied to the clipboard");
}

void GameGUIController::ShowShareNote(const std::string& note) {
    if (auto* text = shareNote ? shareNote->GetComponent<engine::Text>() : nullptr) {
        text->text = note;
        shareNote->SetActive(true);
    }
}

}  // namespace tumbora::table

namespace tumbora::table {

void GameGUIController::ShareCallback(const ShareResult& result) {
    if (result.cancelled || !result.error.empty()) {
        app().log().info("ShareLink Error: {}", result.cancelled ? "cancelled" : result.error);
        return;
    }
    if (!result.postId.empty()) return;
    auto& gm = GameManager::Instance();
    if (!gm.playfabManager) {
        app().log().error("table: no player manager to pay the share reward");
        return;
    }
    gm.playfabManager->addCoinsRequest(game::StaticStrings::rewardCoinsForShareViaFacebook);
}

}  // namespace tumbora::table
