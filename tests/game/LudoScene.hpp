#pragma once
// The game scene for tests, benchmarks and fuzzing of the rules components: the real scene
// builder's objects (squares, pawns, dice, "GameSpecific"), with a stand-in table that records
// what the rules ask of it and can pass turns on the way the real table does.
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "game/GameDiceController.hpp"
#include "game/GameManager.hpp"
#include "game/LudoGameController.hpp"
#include "game/LudoPathObjectController.hpp"
#include "game/LudoPawnController.hpp"
#include "platform/engine/Animation.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/Audio.hpp"
#include "platform/engine/UI.hpp"
#include "platform/protocol/RoomEvents.hpp"
#include "platform/services/RoomClient.hpp"
#include "rules/Move.hpp"
#include "scenes/BoardGeometry.hpp"
#include "scenes/GameScene.hpp"
#include "table/GameGUIController.hpp"

namespace tumbora::game::testing {

inline constexpr double kRollSeconds = scenes::kDieRollSeconds;
inline constexpr uint8_t kNextPlayerTurn = protocol::Code(protocol::EnumPhoton::NextPlayerTurn);

// Stands in for the table: counts the timer calls, notes when turns end and seats finish, and
// with `passTurns` hands the turn on like the real table (locally after a bot, by the event 172
// after the local player, on receipt of 172 after another human).
class FakeTable : public table::GameGUIController {
  public:
    int pauses = 0;
    int restarts = 0;
    std::vector<double> finishTurns;  // device times of SendFinishTurn
    std::vector<int> finishedSeats;
    bool passTurns = false;
    std::string myId;

    void Awake() override {
        room_ = app().Service<services::RoomClient>();
        if (room_)
            listener_ = room_->AddEventListener([this](const services::EventData& e) {
                if (e.Code != kNextPlayerTurn) return;
                if (const auto turn = protocol::ParseNextPlayerTurn(e.CustomData))
                    OnNextPlayerTurn(turn->seat);
            });
    }
    void OnDestroy() override {
        if (room_) room_->RemoveEventListener(listener_);
    }
    // The tests seat the players themselves (SeatPlayers): no table start.
    void Start() override {}
    void PauseTimers() override { ++pauses; }
    void restartTimer() override { ++restarts; }
    void SendFinishTurn() override {
        finishTurns.push_back(app().time());
        if (!passTurns || Playing() < 2) return;
        GameManager& gm = GameManager::Instance();
        const bool local = gm.currentPlayer && gm.currentPlayer->id == myId;
        if (local) {
            if (auto* room = app().Service<services::RoomClient>())
                room->RaiseEvent(kNextPlayerTurn,
                                 protocol::Format(protocol::NextPlayerTurn{currentPlayerIndex}),
                                 {services::ReceiverGroup::All}, {true});
        }
        PassTurn();
        if (local && gm.miniGame) gm.miniGame->setOpponentTurn();
    }
    void FinishedGame() override {
        finishedSeats.push_back(currentPlayerIndex);
        if (passTurns && Playing() >= 2) PassTurn();
    }

    int Playing() const {
        return int(GameManager::Instance().playerObjects.size() - finishedSeats.size());
    }
    bool Finished(int seat) const {
        return std::find(finishedSeats.begin(), finishedSeats.end(), seat) != finishedSeats.end();
    }
    void PassTurn() {
        GameManager& gm = GameManager::Instance();
        const int n = int(gm.playerObjects.size());
        do
            currentPlayerIndex = (currentPlayerIndex + 1) % n;
        while (Finished(currentPlayerIndex));
        StartTurn();
    }
    void StartTurn() {
        GameManager& gm = GameManager::Instance();
        gm.currentPlayer = gm.playerObjects[currentPlayerIndex];
        for (auto& seat : gm.playerObjects)
            if (auto* die = seat->dice->GetComponent<GameDiceController>()) die->EnableDiceShadow();
        if (auto* die = gm.currentPlayer->dice->GetComponent<GameDiceController>())
            die->DisableDiceShadow();
        gm.isMyTurn = gm.currentPlayer->id == myId;
        if (gm.isMyTurn)
            gm.miniGame->setMyTurn();
        else if (gm.currentPlayer->isBot)
            gm.miniGame->BotTurn(true);
    }
    void OnNextPlayerTurn(int seat) {
        if (passTurns && seat == currentPlayerIndex && Playing() >= 2) PassTurn();
    }

  private:
    services::RoomClient* room_ = nullptr;
    int listener_ = 0;
};

// One device's scene.
struct LudoTable {
    engine::Application* app = nullptr;
    LudoGameController* game = nullptr;
    FakeTable* table = nullptr;
    engine::GameObject* background = nullptr;
    std::array<GameDiceController*, 4> dice{};                  // by board place
    std::array<std::array<LudoPawnController*, 4>, 4> pawns{};  // by board place, pawn index
    std::array<LudoPathObjectController*, rules::kSquareCount> squares{};
    std::array<int, 4> placeOfSeat{};

    GameManager& gm() const {
        engine::Application::Scope s(*app);
        return GameManager::Instance();
    }
    LudoPawnController& Pawn(int seat, int i) const { return *pawns[placeOfSeat[seat]][i]; }
    GameDiceController& Dice(int seat) const { return *dice[placeOfSeat[seat]]; }
    // A pawn's square by path index.
    LudoPathObjectController& SquareAt(int seat, int position) const {
        return *squares[rules::PathSquare(placeOfSeat[seat], position)];
    }
    bool Lists(int seat, int position, const LudoPawnController& pawn) const {
        const auto& list = SquareAt(seat, position).pawns;
        return std::any_of(list.begin(), list.end(), [&](auto& p) { return p.get() == &pawn; });
    }

    // Stands a pawn at a path position as if it had walked there: the core's arrival runs
    // without counting home, so joints form and captures happen as on a real arrival.
    void Place(int seat, int i, int position) {
        engine::Application::Scope s(*app);
        rules::Board& board = *game->Core();
        const rules::PawnId id = rules::MakePawnId(seat, i);
        if (board.InYard(id)) rules::LeaveYard(board, id);
        if (position > 0) rules::BeginWalk(board, id, position - board.Position(id));
        rules::Arrive(board, id, false);
        game->SyncBoard();
        LudoPawnController& pawn = Pawn(seat, i);
        pawn.UpdatePosition(pawn.PositionOf(SquareAt(seat, position).gameObject()));
    }
};

// The game scene as the scene builder makes it, with the stand-in table in place of the real
// one, and the pieces the tests reach for. GameManager::mode must be set first: pawns read it
// when they are created.
inline LudoTable BuildLudoScene(engine::Application& app) {
    engine::Application::Scope scope(app);
    LudoTable t;
    t.app = &app;
    scenes::RegisterGameSceneResources(app.resources());
    scenes::BuildGameScene(app, [&](engine::GameObject& gui) -> table::GameGUIController& {
        t.table = &gui.AddComponent<FakeTable>();
        return *t.table;
    });
    t.game = app.FindIncludingInactive("GameSpecific")->GetComponent<LudoGameController>();
    t.background = t.table->ludoBoard.get();
    for (int p = 0; p < 4; ++p) {
        t.dice[p] = t.table->PlayersDices[p]->GetComponent<GameDiceController>();
        for (int i = 0; i < 4; ++i)
            t.pawns[p][i] =
                t.table->PlayersPawns[p].objectsArray[i]->GetComponent<LudoPawnController>();
    }
    engine::GameObject* squares = t.background->Find("Squares");
    for (int s = 0; s < rules::kSquareCount; ++s)
        t.squares[s] = squares->child(size_t(s)).GetComponent<LudoPathObjectController>();
    return t;
}

// Seats the table as the real table does at its start: seat ids in seat order, the local seat
// in place 0 and the others round the board from it (two seats face each other), each seat's
// die and pawns, and the first turn's seat current (without starting it).
inline void SeatPlayers(LudoTable& t, const std::vector<std::string>& ids, int myIndex,
                        MyGameType type = MyGameType::Private, int first = 0) {
    engine::Application::Scope scope(*t.app);
    GameManager& gm = GameManager::Instance();
    gm.type = type;
    gm.needToKillOpponentToEnterHome = gm.mode == MyGameMode::Master;
    gm.playerObjects.clear();
    const int n = int(ids.size());
    for (int s = 0; s < n; ++s) {
        auto seat = std::make_shared<PlayerObject>("Player" + std::to_string(s), ids[s], nullptr);
        const int offset = (s - myIndex + n) % n;
        const int place = n == 2 ? offset * 2 : offset;
        t.placeOfSeat[s] = place;
        seat->dice = &t.dice[place]->gameObject();
        for (int i = 0; i < 4; ++i) {
            seat->pawns[i] = &t.pawns[place][i]->gameObject();
            t.pawns[place][i]->setPlayerIndex(s);
        }
        gm.playerObjects.push_back(seat);
    }
    gm.myPlayerIndex = myIndex;
    gm.currentPlayer = gm.playerObjects[first];
    t.table->currentPlayerIndex = first;
    t.table->myId = ids[myIndex];
}

}  // namespace tumbora::game::testing
