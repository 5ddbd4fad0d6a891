// The rolls and moves of other devices, replayed from room events.
#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

#include "game/GameDiceController.hpp"
#include "game/GameEnums.hpp"
#include "game/GameManager.hpp"
#include "game/LudoGameController.hpp"
#include "game/LudoPawnController.hpp"
#include "platform/engine/Application.hpp"
#include "platform/services/RoomClient.hpp"
#include "rules/MoveCheck.hpp"

namespace tumbora::game {
namespace {

// The ";"-separated decimal fields of a text content, taken by position: the first `count`
// fields must be plain decimal integers, later ones are ignored. Nothing for any other content.
std::optional<std::vector<int>> IntFields(const services::EventContent& content, size_t count) {
    const auto* text = std::get_if<std::string>(&content);
    if (!text) return std::nullopt;
    std::vector<int> fields;
    std::string_view rest = *text;
    while (fields.size() < count) {
        const size_t end = rest.find(';');
        const std::string_view piece = rest.substr(0, end);
        int value = 0;
        const auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (piece.empty() || ec != std::errc() || ptr != piece.data() + piece.size()) return std::nullopt;
        fields.push_back(value);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    if (fields.size() < count) return std::nullopt;
    return fields;
}

bool IsRoll(int value) { return value >= 1 && value <= 6; }

}  // namespace

void LudoGameController::OnEvent(const services::EventData& event) {
    const auto code = static_cast<EnumGame>(event.Code);
    if (code != EnumGame::DiceRoll && code != EnumGame::PawnMove && code != EnumGame::PawnRemove)
        return;
    // Rolls and moves are exchanged at every table type; no device sends PawnRemove, which a
    // private table alone still accepts.
    if (code == EnumGame::PawnRemove && GameManager::Instance().type != MyGameType::Private) return;
    const auto fields = IntFields(event.CustomData, code == EnumGame::PawnMove ? 3 : 2);
    if (!fields) {
        app().log().warn("event {} from actor {} dropped: its content is not {} numbers", event.Code,
                         event.Sender, code == EnumGame::PawnMove ? 3 : 2);
        return;
    }
    const std::vector<int>& f = *fields;
    // A roll or a move names the seat that made it: in a room, only that seat's member may, and
    // for a bot's seat only the room's master, which plays the bots.
    if (code != EnumGame::PawnRemove && room_ && room_->CurrentRoom()) {
        const services::Room& room = *room_->CurrentRoom();
        const services::Player* sender = room.GetPlayer(event.Sender);
        const auto& seats = GameManager::Instance().playerObjects;
        if (f[1] >= 0 && f[1] < int(seats.size())) {
            const bool allowed = seats[f[1]]->isBot ? event.Sender == room.MasterClientId
                                                    : sender && sender->NickName == seats[f[1]]->id;
            if (!allowed) {
                app().log().warn("event {} for seat {} dropped: sent by another member", event.Code, f[1]);
                return;
            }
        }
    }
    // The sender's earlier move had arrived there when it sent this one.
    SettleWalks();
    switch (code) {
        case EnumGame::DiceRoll: ReplayRoll(f[0], f[1]); break;
        case EnumGame::PawnMove: ReplayMove(f[0], f[1], f[2]); break;
        case EnumGame::PawnRemove: ReplayRemove(f[0], f[1]); break;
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
        app().log().warn("roll {} of seat {} dropped: no such seat's die or no such face", value, seat);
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
        app().log().error("move of pawn {} of seat {} by {} dropped: no such pawn or not a move "
                          "of this board", pawnIndex, seat, value);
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
