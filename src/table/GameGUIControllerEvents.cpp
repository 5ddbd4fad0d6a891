// The table's room events. Every event whose content names its sender (an id, or a seat index
// that stands for one) is dropped unless that is the member who sent it, and the seat list and
// video ids are taken only from the room's master: otherwise any member could end another's
// turn, finish another's game or reorder the table.
#include <charconv>

#include "game/GameManager.hpp"
#include "game/LudoGameController.hpp"
#include "platform/engine/Application.hpp"
#include "table/GameGUIController.hpp"
#include "table/PlayerAvatarController.hpp"
#include "table/TableText.hpp"

namespace tumbora::table {

using game::GameManager;

std::string GameGUIController::SenderNick(const services::EventData& event) const {
    const services::Room* room = room_ ? room_->CurrentRoom() : nullptr;
    const services::Player* member = room ? room->GetPlayer(event.Sender) : nullptr;
    return member ? member->NickName : std::string();
}

bool GameGUIController::FromMaster(const services::EventData& event) const {
    const services::Room* room = room_ ? room_->CurrentRoom() : nullptr;
    return room && event.Sender == room->MasterClientId;
}

// A human seat speaks for itself; the bots' seats through the room's master, which plays them.
bool GameGUIController::SentForSeat(const services::EventData& event, int seat) const {
    if (seat < 0 || seat >= int(playerObjects.size())) return false;
    return playerObjects[seat]->isBot ? FromMaster(event) : playerObjects[seat]->id == SenderNick(event);
}

void GameGUIController::OnEvent(const services::EventData& event) {
    switch (static_cast<EnumPhoton>(event.Code)) {
        case EnumPhoton::NextPlayerTurn: OnNextPlayerTurn(event); break;
        case EnumPhoton::FinishedGame: OnFinishedGame(event); break;
        case EnumPhoton::SendChatMessage: OnChatMessage(event); break;
        case EnumPhoton::SendChatEmojiMessage: OnChatEmoji(event); break;
        case EnumPhoton::AddFriend: OnAddFriend(event); break;
        case EnumPhoton::DiceColor: OnDiceColor(event); break;
        case EnumPhoton::SendVideoInvite:
        case EnumPhoton::SendAgoraCloseCall:
        case EnumPhoton::SendPlayFabid: OnVideoCallEvent(event); break;
        case EnumPhoton::SendAgoraUids:
        case EnumPhoton::SendAgoraUidsClose:
        case EnumPhoton::SendAllPlayerPredefinedUID: OnVideoIds(event); break;
        default: break;  // other handlers' codes
    }
}

void GameGUIController::OnNextPlayerTurn(const services::EventData& event) {
    const auto* seat = std::get_if<std::int32_t>(&event.CustomData);
    if (!seat || *seat < 0 || *seat >= int(playerObjects.size())) {
        app().log().warn("table: NextPlayerTurn names no seat");
        return;
    }
    if (!SentForSeat(event, *seat)) {
        app().log().warn("table: NextPlayerTurn for seat {} dropped: sent by another member", *seat);
        return;
    }
    // This device moved on when it sent it.
    if (room_ && event.Sender == room_->LocalPlayer().ActorNumber) return;
    // The sender's last move had arrived when it handed the turn on.
    if (ludoController) ludoController->SettleWalks();
    // A seat that has just finished still hands its last turn on: its finish arrives first and
    // clears its Active flag, and dropping the hand-over would leave the turn with it for good.
    auto* panel = Panel(*seat);
    if (!panel || !(panel->Active || panel->finished) || currentPlayerIndex != *seat || FinishWindowActive) return;
    setCurrentPlayerIndex(*seat);
    SetTurn();
}

void GameGUIController::OnFinishedGame(const services::EventData& event) {
    const auto* id = std::get_if<std::string>(&event.CustomData);
    if (!id || GetPlayerPosition(*id) < 0) {
        app().log().warn("table: FinishedGame names no seat");
        return;
    }
    if (!SentForSeat(event, GetPlayerPosition(*id))) {
        app().log().warn("table: FinishedGame for {} dropped: sent by another member", *id);
        return;
    }
    if (ludoController) ludoController->SettleWalks();
    SetFinishGame(*id, *id == myId);
}

void GameGUIController::OnDiceColor(const services::EventData& event) {
    const auto* text = std::get_if<std::string>(&event.CustomData);
    if (!text) return;
    if (!FromMaster(event)) {
        app().log().warn("table: DiceColor dropped: not from the room's master");
        return;
    }
    const auto fields = detail::Split(*text, ';');
    int rotation = 0;
    const std::string& r = fields[0];
    if (fields.size() < 2 || std::from_chars(r.data(), r.data() + r.size(), rotation).ec != std::errc()) {
        app().log().warn("table: DiceColor content cannot be read");
        return;
    }
    rotationValOfMaster = rotation;
    if (GameManager::Instance().type == game::MyGameType::Private)
        changeBoardColorOnBasisOfMaster(rotation, detail::Split(fields[1], ','));
}

void GameGUIController::OnVideoIds(const services::EventData& event) {
    const auto* text = std::get_if<std::string>(&event.CustomData);
    if (!text || text->empty()) return;
    const auto code = static_cast<EnumPhoton>(event.Code);
    if (code == EnumPhoton::SendAllPlayerPredefinedUID) {
        if (!FromMaster(event)) {
            app().log().warn("table: video ids dropped: not from the room's master");
            return;
        }
        AllPlayerFinalUIDs = detail::Split(*text, ',');
        return;
    }
    const std::string sender = detail::Split(*text, ';')[0];
    if (sender != SenderNick(event)) {
        app().log().warn("table: video id of {} dropped: sent by another member", sender);
        return;
    }
    if (code == EnumPhoton::SendAgoraUids) {
        PlayersUIDs.push_back(*text);
        GameManager::Instance().isAgoraIDAdded = true;
        return;
    }
    std::erase_if(PlayersUIDs, [&](const std::string& entry) { return detail::Split(entry, ';')[0] == sender; });
}

}  // namespace tumbora::table
