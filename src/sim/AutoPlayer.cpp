/*
 * Looks for something to tap on each update and taps it once the offer has stood for
 * options.thinkSeconds. The die is tried before the pawns, and both are looked up afresh at the
 * tap. offeredAt_ carries the state between updates: negative means that no offer is pending.
 */
#include "sim/AutoPlayer.hpp"

#include "game/GameDiceController.hpp"
#include "game/GameManager.hpp"
#include "game/LudoPawnController.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/UI.hpp"
#include "table/GameGUIController.hpp"

namespace tumbora::sim {

namespace {

engine::Button* OfferedDie(const table::GameGUIController& table) {
    const auto& die = table.PlayersDices[0];
    auto* button = die ? die->GetComponent<engine::Button>() : nullptr;
    auto* dice = die ? die->GetComponent<game::GameDiceController>() : nullptr;
    if (!button || !dice || !button->AcceptsTap()) return nullptr;
    // A button that accepts taps is not enough: the die's arrow must be showing too.
    return dice->arrowObject && dice->arrowObject->activeSelf() ? button : nullptr;
}

engine::Button* HighlightedPawn(const table::GameGUIController& table, engine::Random& random) {
    std::vector<engine::Button*> offered;
    for (const auto& object : table.PlayersPawns[0].objectsArray)
        if (auto* button = object ? object->GetComponent<engine::Button>() : nullptr)
            if (button->AcceptsTap()) offered.push_back(button);
    if (offered.empty()) return nullptr;
    return offered[size_t(random.RangeExclusive(0, int(offered.size())))];
}

}  // namespace

void AutoPlayer::Update() {
    game::GameManager& gm = game::GameManager::Instance();
    auto* table = gm.gameGUIController.get();
    if (!table || table->FinishWindowActive || !gm.isMyTurn) {
        offeredAt_ = -1;
        return;
    }
    const bool offer = OfferedDie(*table) || HighlightedPawn(*table, app().random());
    if (!offer) {
        offeredAt_ = -1;
        return;
    }
    if (offeredAt_ < 0) {
        offeredAt_ = app().time();
        // Drawn once per offer, not on every update. With idleChance 0.25, a draw of 0.1 leaves
        // the offer untouched until it goes away.
        idle_ = options.idleChance > 0 && app().random().Range(0, 1) < options.idleChance;
        if (idle_) ++idleTurns;
    }
    if (idle_ || app().time() - offeredAt_ < options.thinkSeconds) return;
    // A refused click keeps offeredAt_, so the next update tries again without a new wait. A tap
    // that lands clears it, and the next offer gets its own wait and idle draw.
    if (TapDie() || TapPawn()) {
        ++taps;
        offeredAt_ = -1;
    }
}

bool AutoPlayer::TapDie() {
    auto* table = game::GameManager::Instance().gameGUIController.get();
    auto* button = table ? OfferedDie(*table) : nullptr;
    return button && button->Click();
}

bool AutoPlayer::TapPawn() {
    auto* table = game::GameManager::Instance().gameGUIController.get();
    auto* button = table ? HighlightedPawn(*table, app().random()) : nullptr;
    return button && button->Click();
}

}  // namespace tumbora::sim
