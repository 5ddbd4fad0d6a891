#pragma once
// A game scene's board for tests, benchmarks and fuzzing: the 76 squares placed by the board
// geometry, four places of pawns in their yards, a die per place with its rolling animation,
// the "GameSpecific" object with the turn controller, and a stand-in table that records what
// the rules ask of it and can pass turns on the way the real table does.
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
#include "platform/services/RoomClient.hpp"
#include "rules/Move.hpp"
#include "scenes/BoardGeometry.hpp"
#include "table/GameGUIController.hpp"

namespace tumbora::game::testing {

inline constexpr double kRollSeconds = 0.5;  // the scene's rolling animation
inline constexpr uint8_t kNextPlayerTurn = 172;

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
                if (const auto* seat = std::get_if<std::int32_t>(&e.CustomData)) OnNextPlayerTurn(*seat);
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
                room->RaiseEvent(kNextPlayerTurn, std::int32_t(currentPlayerIndex),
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
        do currentPlayerIndex = (currentPlayerIndex + 1) % n;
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
    std::array<GameDiceController*, 4> dice{};                   // by board place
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
        if (board.pawns[id].InYard()) rules::LeaveYard(board, id);
        if (position > 0) rules::BeginWalk(board, id, position - board.pawns[id].currentPosition);
        rules::Arrive(board, id, false);
        game->SyncBoard();
        LudoPawnController& pawn = Pawn(seat, i);
        pawn.UpdatePosition(pawn.PositionOf(SquareAt(seat, position).gameObject()));
    }
};

// Builds the board objects under an inactive root, fills in their board data, and activates it
// (which creates the components in order, as a scene load does). GameManager::mode must be set
// first: pawns read it when they are created.
inline LudoTable BuildLudoScene(engine::Application& app) {
    engine::Application::Scope scope(app);
    LudoTable t;
    t.app = &app;
    auto& res = app.resources();
    for (const char* s : {"Sprites/ludoboard", "Sprites/ludoboard1", "Sprites/ludoboard2",
                          "Sprites/ludopawn_pawn", "Sprites/ludopawn_top", "Sprites/ludopawn_joint",
                          "Sprites/ludoPawnRound_0", "Sprites/ludoPawnRound_1",
                          "Sprites/ludoPawnRound_2", "Sprites/square"})
        res.RegisterSprite(s, 96, 96);
    for (int v = 1; v <= 6; ++v) res.RegisterSprite("Sprites/dice_" + std::to_string(v), 128, 128);
    for (const char* c : {"Sounds/dice", "Sounds/step0", "Sounds/step1", "Sounds/step2",
                          "Sounds/kill", "Sounds/home", "Sounds/myturn"})
        res.RegisterClip(c, 0.1);

    engine::GameObject& root = app.CreateObject("Scene");
    root.SetActive(false);
    engine::GameObject& specific = root.CreateChild("GameSpecific");
    t.game = &specific.AddComponent<LudoGameController>();
    engine::GameObject& gui = root.CreateChild("GameGui");
    t.table = &gui.AddComponent<FakeTable>();
    engine::GameObject& turnSound = gui.CreateChild("MyTurn");
    auto& myTurn = turnSound.AddComponent<engine::AudioSource>();
    myTurn.clip = res.LoadClip("Sounds/myturn");
    t.table->myTurnSource = &myTurn;
    t.game->GameGui = &gui;

    engine::GameObject& board = root.CreateChild("Board");
    t.background = &board;
    board.AddComponent<engine::Image>();
    t.game->ludobg = &board;
    engine::GameObject& squares = board.CreateChild("Squares");
    for (int s = 0; s < rules::kSquareCount; ++s) {
        engine::GameObject& o = squares.CreateChild("Square" + std::to_string(s));
        const scenes::ScreenPoint at = scenes::SquarePosition(rules::SquareId(s));
        o.transform().anchoredPosition = {at.x, at.y};
        o.AddComponent<engine::Image>().sprite = res.LoadSprite("Sprites/square");
        auto& square = o.AddComponent<LudoPathObjectController>();
        square.squareId = rules::SquareId(s);
        t.squares[s] = &square;
    }
    std::vector<engine::Ref<LudoPathObjectController>> paths[4];
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < rules::kPathLength; ++k) paths[p].emplace_back(t.squares[rules::PathSquare(p, k)]);

    engine::GameObject& diceRoot = board.CreateChild("Dice");
    engine::GameObject& pawnsRoot = board.CreateChild("Pawns");
    auto child = [](engine::GameObject& parent, const std::string& name, bool active) -> engine::GameObject& {
        engine::GameObject& o = parent.CreateChild(name);
        o.SetActive(active);
        return o;
    };
    auto sound = [&](engine::GameObject& parent, const std::string& name, const std::string& clip) {
        auto& source = parent.CreateChild(name).AddComponent<engine::AudioSource>();
        source.clip = res.LoadClip(clip);
        return &source;
    };
    for (int p = 0; p < 4; ++p) {
        engine::GameObject& d = diceRoot.CreateChild("Dice" + std::to_string(p));
        d.AddComponent<engine::Button>();
        d.AddComponent<engine::AudioSource>().clip = res.LoadClip("Sounds/dice");
        auto& die = d.AddComponent<GameDiceController>();
        for (int v = 0; v < 6; ++v) die.diceValueSprites[v] = res.LoadSprite("Sprites/dice_" + std::to_string(v + 1));
        engine::GameObject& face = child(d, "Face", true);
        face.AddComponent<engine::Image>();
        engine::GameObject& anim = child(d, "Anim", false);
        anim.AddComponent<engine::Animator>().AddState(kRollDiceAnimation, kRollSeconds);
        anim.AddComponent<DiceController2>().mainDice = &d;
        die.diceValueObject = &face;
        die.diceAnim = &anim;
        die.arrowObject = &child(d, "Arrow", false);
        die.notInteractable = &child(d, "Shadow", true);
        die.isMyDice = p == 0;
        die.LudoController = &specific;
        t.dice[p] = &die;
        t.game->dice.emplace_back(&d);

        std::array<engine::Ref<engine::GameObject>, 4>* place[] = {&t.game->Pawns1, &t.game->Pawns2,
                                                                   &t.game->Pawns3, &t.game->Pawns4};
        for (int i = 0; i < 4; ++i) {
            engine::GameObject& o = pawnsRoot.CreateChild("Pawn" + std::to_string(p) + std::to_string(i));
            const scenes::ScreenPoint yard = scenes::YardPosition(p, i);
            o.transform().anchoredPosition = {yard.x, yard.y};
            o.AddComponent<engine::Button>();
            auto& pawn = o.AddComponent<LudoPawnController>();
            pawn.path = paths[p];
            pawn.index = i;
            pawn.pawn = &child(o, "Body", true).AddComponent<engine::Image>();
            pawn.pawnTop = &child(o, "Top", true).AddComponent<engine::Image>();
            pawn.pawnTopMultiple = &child(o, "Joint", false).AddComponent<engine::Image>();
            pawn.highlight = &child(o, "Highlight", false);
            for (int k = 0; k < 3; ++k)
                pawn.sound.emplace_back(sound(o, "Step" + std::to_string(k), "Sounds/step" + std::to_string(k)));
            pawn.killedPawnSound = sound(o, "Kill", "Sounds/kill");
            pawn.inHomeSound = sound(o, "Home", "Sounds/home");
            pawn.dice = &d;
            t.pawns[p][i] = &pawn;
            (*place[p])[i] = &o;
        }
    }
    root.SetActive(true);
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
