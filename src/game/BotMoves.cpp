/*
 * Passes the current device's random numbers and the manager's turn time to the script rules, and
 * moves a parsed script into the manager.
 */
#include "game/BotMoves.hpp"

#include "game/GameManager.hpp"
#include "platform/engine/Application.hpp"
#include "rules/BotScript.hpp"

namespace tumbora::game {

std::string generateBotMoves() {
    return rules::GenerateBotScript(engine::Application::Current().random(),
                                    GameManager::Instance().playerTime);
}

bool extractBotMoves(std::string_view data) {
    std::string error;
    // Parsing ends before either list is touched, so dice values and delays come from the same
    // script.
    auto script = rules::ParseBotScript(data, &error);
    if (!script) {
        engine::Application::Current().log().error("bot script refused: {}", error);
        return false;
    }
    GameManager& gm = GameManager::Instance();
    gm.botDiceValues = std::move(script->botDiceValues);
    gm.botDelays = std::move(script->botDelays);
    return true;
}

}  // namespace tumbora::game
