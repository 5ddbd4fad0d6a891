// The rolls and moves of other devices, replayed from room events.
#include "game/GameDiceController.hpp"
#include "game/GameEnums.hpp"
#include "game/GameManager.hpp"
#include "game/LudoGameController.hpp"
#include "game/LudoPawnController.hpp"
#include "platform/engine/Application.hpp"
#include "platform/protocol/RoomEvents.hpp"
#include "platform/services/RoomClient.hpp"
#include "rules/MoveCheck.hpp"

namespace tumbora::game {
namespace {

static_assert(protocol::kEventSeats == rules::kMaxSeats, "the events name every seat of a board");
static_assert(protocol::kEventPawnsPerSeat == rules::kPawnsPerSeat,
              "the events name every pawn of a seat");

bool IsRoll(int value) {
    return value >= 1 && value <= 6;
}

}  // namespace

void LudoGameController::OnEvent(const services::EventData& event) {
    const auto code = static_cast<EnumGame>(event.Code);
    if (code != EnumGame::DiceRoll && code != EnumGame::PawnMove && code != EnumGame::PawnRemove)
        return;
    // Rolls and moves are exchanged at every table type; no device sends PawnRemove, which a
    // private table alone still accepts.
    if (code == EnumGame::PawnRemove && GameManager::Instance().type != MyGameType::Private) return;
    const auto parsed = protocol::ParseRoomEvent(event.Code, event.CustomData);
    if (!parsed) {
        app().log().warn("event {} from actor {} dropped: its content names no seat, pawn or face",
                         event.Code, event.Sender);
        return;
    }
    // A roll or a move names the seat that made it: in a room, only that seat's member may, and
    // for a bot's seat only the room's master, which plays the bots.
    auto sentBySeat = [&](int seat) {
        if (!room_ || !room_->CurrentRoom()) return true;
        const services::Room& room = *room_->CurrentRoom();
        const services::Player* sender = room.GetPlayer(event.Sender);
        const auto& seats = GameManager::Instance().playerObjects;
        if (seat >= 0 && seat < int(seats.size())) {
            const bool allowed = seats[seat]->isBot ? event.Sender == room.MasterClientId
                                                    : sender && sender->NickName == seats[seat]->id;
            if (!allowed) {
                app().log().warn("event {} for seat {} dropped: sent by another member", event.Code,
                                 seat);
                return false;
            }
        }
        return true;
    };
    if (const auto* roll = std::get_if<protocol::DiceRoll>(&*parsed)) {
        if (!sentBySeat(roll->seat)) return;
        // The sender's earlier move had arrived there when it sent this one.
        SettleWalks();
        ReplayRoll(roll->value, roll->seat);
    } else if (const auto* move = std::get_if<protocol::PawnMove>(&*parsed)) {
        if (!sentBySeat(move->seat)) return;
        SettleWalks();
        ReplayMove(move->pawn, move->seat, move->value);
    } else if (const auto* removal = std::get_if<protocol::PawnRemove>(&*parsed)) {
        SettleWalks();
        ReplayRemove(removal->seat, removal->pawn);
    }
}

LudoPawnController* LudoGameController::SeatPawn(int seat, int pawnIndex) const {
    const auto& seats = GameManager::Instance().playerObjects;
    if (seat < 0 || size_t(seat) >= seats.size() || !seats[seat]) return nullptr;
    if (pawnIndex < 0 || pawnIndex >= rules::kPawnsPerSeat) return nullptr;
    const auto& object = seats[seat]->pawns[pawnIndex];
    return object ? object->GetComponent<LudoPawnController>() : nullptr;
}

void LudoGameController::ReplayRoll(int value, int seat) {
    const auto& seats = GameManager::Instance().playerObjects;
    GameDiceController* die = nullptr;
    if (seat >= 0 && size_t(seat) < seats.size() && seats[seat] && seats[seat]->dice)
        die = seats[seat]->dice->GetComponent<GameDiceController>();
    if (!die || !IsRoll(value)) {
        app().log().warn("roll {} of seat {} dropped: no such seat's die or no such face", value,
                         seat);
        return;
    }
    if (auto* table = gui()) table->PauseTimers();
    steps = value;
    die->RollDiceStart(value);
}

void LudoGameController::ReplayMove(int pawnIndex, int seat, int value) {
    LudoPawnController* pawn = SeatPawn(seat, pawnIndex);
    rules::Board* board = Core();
    // A move this board does not allow would walk the pawn off its path. The order of the room
    // events makes every announced move one that this board allows too: a refusal here means
    // the boards have parted, so it is an error, not a routine drop.
    if (!pawn || !board || pawn->coreId() == rules::kNoPawn || !IsRoll(value) ||
        !rules::CanMove(*board, pawn->coreId(), value)) {
        app().log().error(
            "move of pawn {} of seat {} by {} dropped: no such pawn or not a move "
            "of this board",
            pawnIndex, seat, value);
        ++refusedMoves;
        return;
    }
    steps = value;
    pawn->MakeMovePC();
}

void LudoGameController::ReplayRemove(int seat, int pawnIndex) {
    LudoPawnController* pawn = SeatPawn(seat, pawnIndex);
    if (!pawn) {
        app().log().warn("removal of pawn {} of seat {} dropped: no such pawn", pawnIndex, seat);
        return;
    }
    pawn->GoToInitPosition();
}

}  // namespace tumbora::game
