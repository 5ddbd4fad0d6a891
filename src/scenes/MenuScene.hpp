#pragma once
// The menu scene ("MenuScene"): the player's name, avatar and coins, the table buttons (two
// players, four players, private room), the set-up panel of mode and stake, the board panel,
// the private room's code dialog, the matchmaking screen, the not-enough-coins dialog, the rate
// prompt and the quit dialog, and the buttons of the windows other components own (shop,
// fortune wheel, settings, profile, friends, rewarded advert). Laid out on the portrait
// 720 x 1280 screen.
#include "platform/engine/Application.hpp"
#include "platform/engine/Resources.hpp"

namespace tumbora::scenes {

inline constexpr const char* kMenuSceneName = "MenuScene";

// Registers "MenuScene" with the device's scenes.
void RegisterMenuScene(engine::Application& app);
// Builds the scene's objects on the device now (what loading "MenuScene" does).
void BuildMenuScene(engine::Application& app);
// Plain pictures and silent sounds for every path the scene loads that the catalogue lacks.
void RegisterMenuSceneResources(engine::Resources& resources);

}  // namespace tumbora::scenes
