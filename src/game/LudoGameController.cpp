/*
 * Ties the rules core's board to the pawns, squares and seats of the scene. The first call of Core
 * that finds the seats filled binds the two by working out each seat's place from the squares its
 * pawns walk. From then on the core's board holds the truth: SyncBoard copies it one way onto the
 * components, and PawnOf and SquareOf turn core ids back into scene objects. The rest hooks the
 * controller to the session and the room's events and dresses the board and pawns.
 */
#include "game/LudoGameController.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "game/GameDiceController.hpp"
#include "game/GameManager.hpp"
#include "game/LudoPathObjectController.hpp"
#include "game/LudoPawnController.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/UI.hpp"
#include "platform/services/RoomClient.hpp"

namespace tumbora::game {
namespace {

// The board place whose path the squares are, or -1 when they are none of the board's.
int PlaceOfPath(const std::vector<engine::Ref<LudoPathObjectController>>& path) {
    // The squares must match in order as well as in number; one null or foreign square rules a
    // place out.
    if (path.size() != size_t(rules::kPathLength)) return -1;
    for (int place = 0; place < rules::kPlaceCount; ++place) {
        bool same = true;
        for (int k = 0; k < rules::kPathLength && same; ++k)
            same = path[k] && path[k]->squareId == rules::PathSquare(place, k);
        if (same) return place;
    }
    return -1;
}

}  // namespace

void LudoGameController::Awake() {
    // The session holds a reference that turns null with this component, so OnDestroy has nothing
    // to clear here.
    GameManager::Instance().miniGame = this;
    room_ = app().Service<services::RoomClient>();
    if (room_)
        eventListener_ =
            room_->AddEventListener([this](const services::EventData& e) { OnEvent(e); });
    else
        app().log().warn(
            "turn controller: this device has no room client; no rolls or moves "
            "of other devices will be shown");
}

void LudoGameController::OnDestroy() {
    // The listener captured this object; left registered, it would be called on a destroyed
    // controller.
    if (room_ && eventListener_) room_->RemoveEventListener(eventListener_);
    eventListener_ = 0;
}

void LudoGameController::Start() {
    droveBots_ = DrivesBots();
    if (GameGui) gUIController = GameGui->GetComponent<IGameTable>();
    if (!gUIController) app().log().error("turn controller: no table on the GameGui object");
    const std::string boardType = app().prefs().GetString("boardType", "0");
    const char* picture = boardType == "0"   ? "Sprites/ludoboard"
                          : boardType == "1" ? "Sprites/ludoboard1"
                          : boardType == "2" ? "Sprites/ludoboard2"
                                             : nullptr;
    auto* background = ludobg ? ludobg->GetComponent<engine::Image>() : nullptr;
    // A stored value other than 0, 1 or 2 leaves the background as the scene has it.
    if (!picture || !background) return;
    try {
        background->sprite = app().resources().LoadSprite(picture);
    } catch (const engine::ResourceError& e) {
        app().log().error("board picture: {}", e.what());
    }
}

// The interface demands an override; a call here is a programming error, so it throws instead of
// passing unnoticed.
void LudoGameController::CheckShot() {
    throw std::logic_error(
        "LudoGameController::CheckShot is not implemented: Ludo has no shot check");
}

IGameTable* LudoGameController::gui() const {
    return gUIController.get();
}

void LudoGameController::changePawns(const std::string& boardType) {
    const bool round = boardType == "round";
    const std::string names[3] = {round ? "Sprites/ludoPawnRound_0" : "Sprites/ludopawn_pawn",
                                  round ? "Sprites/ludoPawnRound_1" : "Sprites/ludopawn_top",
                                  round ? "Sprites/ludoPawnRound_2" : "Sprites/ludopawn_joint"};
    // All three pictures load before a pawn is touched, so a failed load leaves the old set whole,
    // not a mixture.
    engine::SpriteRef pictures[3];
    try {
        for (int i = 0; i < 3; ++i)
            pictures[i] = app().resources().LoadSprite(names[i]);
    } catch (const engine::ResourceError& e) {
        app().log().error("pawn pictures: {}", e.what());
        return;
    }
    // Goes through the scene's own lists rather than the core's ids, so it works before the board
    // is bound.
    for (const auto* place : {&Pawns1, &Pawns2, &Pawns3, &Pawns4})
        for (const auto& object : *place) {
            auto* pawn = object ? object->GetComponent<LudoPawnController>() : nullptr;
            if (!pawn) continue;
            if (pawn->pawn) pawn->pawn->sprite = pictures[0];
            if (pawn->pawnTop) pawn->pawnTop->sprite = pictures[1];
            if (pawn->pawnTopMultiple) pawn->pawnTopMultiple->sprite = pictures[2];
        }
}

void LudoGameController::Unhighlight() {
    for (const auto* place : {&Pawns1, &Pawns2, &Pawns3, &Pawns4})
        for (const auto& object : *place)
            if (auto* pawn = object ? object->GetComponent<LudoPawnController>() : nullptr)
                pawn->Highlight(false);
}

void LudoGameController::sendFinishTurnWithDelay() {
    ++botSteps_;
    Invoke("sendFinishTurnWithDelay", 1.0, [this] {
        // The table is looked up when the delay ends, since it may be gone by then.
        if (auto* table = gui()) table->SendFinishTurn();
    });
}

int LudoGameController::CurrentSeat() const {
    const GameManager& gm = GameManager::Instance();
    // Seats are compared by identity. Without the null test, an empty slot would match a missing
    // current player and pass for the seat in turn.
    for (size_t i = 0; i < gm.playerObjects.size(); ++i)
        if (gm.currentPlayer && gm.playerObjects[i] == gm.currentPlayer) return int(i);
    return -1;
}

GameDiceController* LudoGameController::CurrentDice() const {
    const auto& current = GameManager::Instance().currentPlayer;
    if (!current || !current->dice) return nullptr;
    return current->dice->GetComponent<GameDiceController>();
}

// ---- the rules core's board

rules::Board* LudoGameController::Core() {
    // A failed binding is tried again on the next call, so calling before the seats are filled
    // does no lasting harm.
    if (!bound_ && !BindBoard()) return nullptr;
    // Copied on each call, so a change of the session's rule after binding still reaches the core.
    board_.needToKillOpponentToEnterHome = GameManager::Instance().needToKillOpponentToEnterHome;
    return &board_;
}

bool LudoGameController::BindBoard() {
    GameManager& gm = GameManager::Instance();
    // Only the first failure in a row is logged, because Core may retry often; a successful
    // binding arms the message again.
    const auto fail = [&](const std::string& why) {
        if (!bindFailed_) app().log().error("turn controller: board not set up: {}", why);
        bindFailed_ = true;
        return false;
    };
    const int seatCount = int(gm.playerObjects.size());
    if (seatCount < 2 || seatCount > rules::kMaxSeats)
        return fail(fmt::format("{} seats at the table", seatCount));
    // Results gather in locals until every check has passed, so a refusal leaves the board and the
    // id tables untouched.
    std::array<uint8_t, rules::kMaxSeats> places{};
    std::array<LudoPawnController*, rules::kMaxPawns> pawns{};
    unsigned usedPlaces = 0;
    for (int s = 0; s < seatCount; ++s) {
        if (!gm.playerObjects[s]) return fail(fmt::format("seat {} is empty", s));
        int place = -1;
        for (int i = 0; i < rules::kPawnsPerSeat; ++i) {
            const auto& object = gm.playerObjects[s]->pawns[i];
            auto* pawn = object ? object->GetComponent<LudoPawnController>() : nullptr;
            if (!pawn) return fail(fmt::format("pawn {} of seat {} is missing", i, s));
            const int p = PlaceOfPath(pawn->path);
            if (p < 0)
                return fail(fmt::format("pawn {} of seat {} walks no path of the board", i, s));
            // The seat's first pawn settles the place and the others must agree with it.
            if (place >= 0 && p != place)
                return fail(fmt::format("the pawns of seat {} walk different paths", s));
            // A wrong index is only reported: the core id comes from the pawn's position in the
            // seat, not from this field.
            if (pawn->index != i)
                app().log().warn("pawn '{}' has index {} but stands at {} in its seat",
                                 pawn->gameObject().Path(), pawn->index, i);
            place = p;
            pawns[rules::MakePawnId(s, i)] = pawn;
        }
        // One bit per place: seats on places 0 and 2 make the mask 5, so another seat on place 2
        // finds bit 4 set and is refused.
        if (usedPlaces & (1u << place)) return fail(fmt::format("two seats walk path {}", place));
        usedPlaces |= 1u << place;
        places[s] = uint8_t(place);
    }
    rules::SetUpBoard(board_, gm.mode, seatCount, places);
    // Relies on MakePawnId numbering the seats' pawns without gaps, as two seats of four pawns
    // fill ids 0 to 7; a gap would leave a null pointer here.
    for (int id = 0; id < seatCount * rules::kPawnsPerSeat; ++id) {
        pawns[id]->coreId_ = rules::PawnId(id);
        pawnsById_[id] = pawns[id];
        // Pawns sharing a square write the same entry again. Squares on no seated pawn's path stay
        // null, and SyncBoard passes over them.
        for (const auto& square : pawns[id]->path)
            squaresById_[square->squareId] = square;
    }
    // Must be set before SyncBoard, which does nothing on an unbound board.
    bound_ = true;
    bindFailed_ = false;
    SyncBoard();
    return true;
}

void LudoGameController::SyncBoard() {
    if (!bound_) return;
    for (int id = 0; id < rules::kMaxPawns; ++id) {
        LudoPawnController* pawn = pawnsById_[id].get();
        if (!pawn) continue;
        const rules::Pawn& p = board_.pawns[id];
        pawn->currentPosition = board_.Position(rules::PawnId(id));
        pawn->isOnBoard = p.isOnBoard;
        // The partner is stored as a core id and becomes a component reference here; a pawn
        // outside a joint gets an empty one.
        pawn->pawnInJoint = p.InJoint() ? pawnsById_[p.pawnInJoint] : PawnRef();
        pawn->mainInJoint = p.mainInJoint;
        // The single and the joint picture take opposite states, so one of them shows at a time.
        if (pawn->pawnTop) pawn->pawnTop->gameObject().SetActive(!p.InJoint());
        if (pawn->pawnTopMultiple) pawn->pawnTopMultiple->gameObject().SetActive(p.InJoint());
    }
    for (int id = 0; id < rules::kSquareCount; ++id) {
        LudoPathObjectController* square = squaresById_[id].get();
        if (!square) continue;
        const rules::Square& s = board_.squares[id];
        square->isProtectedPlace = s.isProtectedPlace;
        // Rebuilt from empty in the core's order, so repeated calls leave no duplicates and no
        // pawn that has moved on.
        square->pawns.clear();
        for (int k = 0; k < s.count; ++k)
            square->pawns.push_back(pawnsById_[s.pawns[k]]);
    }
    GameManager& gm = GameManager::Instance();
    // The session's seat list can change after binding, so both sizes bound the loop.
    for (int s = 0; s < board_.seatCount && size_t(s) < gm.playerObjects.size(); ++s) {
        if (!gm.playerObjects[s]) continue;
        gm.playerObjects[s]->canEnterHome = board_.seats[s].canEnterHome;
        gm.playerObjects[s]->finishedPawns = board_.seats[s].finishedPawns;
    }
}

LudoPawnController* LudoGameController::PawnOf(rules::PawnId id) const {
    // An id beyond the table gives null, as does a destroyed pawn, so callers must test the
    // result.
    return id < rules::kMaxPawns ? pawnsById_[id].get() : nullptr;
}

LudoPathObjectController* LudoGameController::SquareOf(rules::SquareId id) const {
    return id < rules::kSquareCount ? squaresById_[id].get() : nullptr;
}

}  // namespace tumbora::game
