/*
 * Shows one line of progress over the background picture and rebuilds it on every update.
 * CreateWaitingScreen makes the canvas and the label and hands the label's text to the component;
 * Status() then derives the words from the room service and GameManager without changing either.
 */
#include "WaitingScreen.hpp"

#include <algorithm>

#include "game/GameEnums.hpp"
#include "game/GameManager.hpp"
#include "platform/services/RoomClient.hpp"
#include "rules/Types.hpp"

namespace tumbora::client {

using game::GameManager;
using game::MyGameType;

std::string WaitingScreen::Status() const {
    auto* room = app().Service<services::RoomClient>();
    // A service that is not registered yet reads the same as one still connecting.
    if (!room || !room->IsConnectedAndReady()) return "Signing in...";
    const auto& gm = GameManager::Instance();
    if (!room->InRoom())
        return "Looking for a table: " + std::string(rules::GameModeName(gm.mode)) + ", " +
               game::EnumName(gm.type) + ", " + std::to_string(gm.payoutCoins) + " coins...";
    const services::Room* current = room->CurrentRoom();
    // Seated bots count as players too; the room's members are what the count starts from.
    const int members = current ? int(current->Players.size()) : 1;
    // With two members in the room and a player count of 3, a four-seat table reads "3 of 4
    // players".
    const int players = std::max(members, gm.currentPlayersCount);
    std::string text =
        std::to_string(players) + " of " + std::to_string(gm.requiredPlayers) + " players";
    if (gm.type == MyGameType::Private && current)
        text = "Room code " + current->Name + ": " + text;
    return text;
}

void WaitingScreen::Update() {
    // The line stays null until the creator sets it.
    if (line) line->text = Status();
}

WaitingScreen& CreateWaitingScreen(engine::Application& app) {
    engine::GameObject& canvas = app.CreateObject("WaitingScreen");
    canvas.transform().sizeDelta = app.screenSize();
    canvas.AddComponent<engine::Image>().sprite = app.resources().LoadSprite("Sprites/background");
    engine::GameObject& label = canvas.CreateChild("Status");
    label.transform().sizeDelta = {640, 60};
    auto& text = label.AddComponent<engine::Text>();
    text.fontSize = 34;
    text.bold = true;
    text.color = engine::Color::White();
    auto& screen = canvas.AddComponent<WaitingScreen>();
    screen.line = &text;
    // Filled at once so that the line is not empty before the first Update().
    text.text = screen.Status();
    return screen;
}

}  // namespace tumbora::client
