#pragma once
// The bot script of a public room, for the persistent manager: the text a new room carries in
// its "bt" property, and the lists every device of the room then plays its bots by.
#include <string>
#include <string_view>

namespace tumbora::game {

// A new script text: 100 dice values and 100 thinking times for turns of
// GameManager::playerTime seconds, drawn with the current device's random generator.
std::string generateBotMoves();

// Replaces GameManager::botDiceValues and botDelays with the lists of `data`. A text that is not
// a script (see rules::ParseBotScript) is logged and refused, and the lists stay as they were.
bool extractBotMoves(std::string_view data);

}  // namespace tumbora::game
