// The table's room events. Every event whose content names its sender (an id, or a seat index
// that stands for one) is dropped unless that is the member who sent it, and the seat list and
// video ids are taken only from the room's master: otherwise any member could end another's
// turn, finish another's game or reorder the table.
#include "game/GameManager.hpp"
#include "game/LudoGameController.hpp"
#include "platform/engine/Application.hpp"
#include "platform/protocol/RoomEvents.hpp"
#include "table/GameGUIController.hpp"
#include "table/PlayerAvatarController.hpp"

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
    return playerObjects[seat]->isBot ? FromMaster(event)
                                      : playerObjects[seat]->id == SenderNick(event);
}

void GameGUIController::OnEvent(const services::EventData& event) {
    switch (static_cast<EnumPhoton>(event.Code)) {
        case EnumPhoton::NextPlayerTurn:
            OnNextPlayerTurn(event);
            break;
        case EnumPhoton::FinishedGame:
            OnFinishedGame(event);
            break;
        case EnumPhoton::SendChatMessage:
            OnChatMessage(event);
            break;
        case EnumPhoton::SendChatEmojiMessage:
            OnChatEmoji(event);
            break;
        case EnumPhoton::AddFriend:
            OnAddFriend(event);
            break;
        case EnumPhoton::DiceColor:
            OnDiceColor(event);
            break;
        case EnumPhoton::SendVideoInvite:
        case EnumPhoton::SendAgoraCloseCall:
        case EnumPhoton::SendPlayFabid:
            OnVideoCallEvent(event);
            break;
        case EnumPhoton::SendAgoraUids:
        case EnumPhoton::SendAgoraUidsClose:
        case EnumPhoton::SendAllPlayerPredefinedUID:
            OnVideoIds(event);
            break;
        default:
            break;  // other handlers' codes
    }
}

void GameGUIController::OnNextPlayerTurn(const services::EventData& event) {
    const auto turn = protocol::ParseNextPlayerTurn(event.CustomData);
    if (!turn || turn->seat >= int(playerObjects.size())) {
        app().log().warn("table: NextPlayerTurn names no seat");
        return;
    }
    const int seat = turn->seat;
    if (!SentForSeat(event, seat)) {
        app().log().warn("table: NextPlayerTurn for seat {} dropped: sent by another member", seat);
        return;
    }
    // This device moved on when it sent it.
    if (room_ && event.Sender == room_->LocalPlayer().ActorNumber) return;
    // The sender's last move had arrived when it handed the turn on.
    if (ludoController) ludoController->SettleWalks();
    // A seat that has just finished still hands its last turn on: its finish arrives first and
    // clears its Active flag, and dropping the hand-over would leave the turn with it for good.
    auto* panel = Panel(seat);
    if (!panel || !(panel->Active || panel->finished) || currentPlayerIndex != seat ||
        FinishWindowActive)
        return;
    setCurrentPlayerIndex(seat);
    SetTurn();
}

void GameGUIController::OnFinishedGame(const services::EventData& event) {
    const auto finished = protocol::ParseFinishedGame(event.CustomData);
    if (!finished || GetPlayerPosition(finished->id) < 0) {
        app().log().warn("table: FinishedGame names no seat");
        return;
    }
    const std::string& id = finished->id;
    if (!SentForSeat(event, GetPlayerPosition(id))) {
        app().log().warn("table: FinishedGame for {} dropped: sent by another member", id);
        return;
    }
    if (ludoController) ludoController->SettleWalks();
    SetFinishGame(id, id == myId);
}

void GameGUIController::OnDiceColor(const services::EventData& event) {
    if (!std::holds_alternative<std::string>(event.CustomData)) return;
    if (!FromMaster(event)) {
        app().log().warn("table: DiceColor dropped: not from the room's master");
        return;
    }
    const auto colours = protocol::ParseDiceColor(event.CustomData);
    if (!colours) {
        app().log().warn("table: DiceColor content cannot be read");
        return;
    }
    rotationValOfMaster = colours->rotation;
    if (GameManager::Instance().type == game::MyGameType::Private)
        changeBoardColorOnBasisOfMaster(colours->rotation, colours->ids);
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
        const auto ids = protocol::ParseSendAllPlayerPredefinedUID(event.CustomData);
        if (!ids) {
            app().log().warn("table: video ids cannot be read");
            return;
        }
        AllPlayerFinalUIDs.clear();
        for (const auto& entry : ids->entries)
            AllPlayerFinalUIDs.push_back(protocol::Format(entry));
        return;
    }
    if (code == EnumPhoton::SendAgoraUids) {
        const auto uid = protocol::ParseSendAgoraUids(event.CustomData);
        if (!uid) {
            app().log().warn("table: video id cannot be read");
            return;
        }
        if (uid->playerId != SenderNick(event)) {
            app().log().warn("table: video id of {} dropped: sent by another member",
                             uid->playerId);
            return;
        }
        PlayersUIDs.push_back(*text);
        GameManager::Instance().isAgoraIDAdded = true;
        OnPartnerVideo(uid->playerId, uid->uid);
        return;
    }
    const auto closed = protocol::ParseSendAgoraUidsClose(event.CustomData);
    if (!closed) {
        app().log().warn("table: video id withdrawal cannot be read");
        return;
    }
    if (closed->playerId != SenderNick(event)) {
        app().log().warn("table: video id of {} dropped: sent by another member", closed->playerId);
        return;
    }
    std::uint32_t withdrawn = 0;
    std::erase_if(PlayersUIDs, [&](const std::string& entry) {
        const auto owner = protocol::ParseSendAgoraUids(std::string_view(entry));
        if (!owner || owner->playerId != closed->playerId) return false;
        withdrawn = owner->uid;
        return true;
    });
    OnPartnerVideoGone(closed->playerId, withdrawn);
}

}  // namespace tumbora::table
