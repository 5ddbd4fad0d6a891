#pragma once
// The game scene ("GameScene"): the board with its squares from the board geometry, four seat
// slots (slot 0 the local player's at the bottom left, slot 2 diagonal to it, slots following
// the seat order round the board), each with its avatar panel, timer, chat bubble, die and
// background, pawns, home lock and coloured images; the prize panels, the finish window, the
// player information window, the tip button and panel, the connecting picture, "GameSpecific"
// with the turn controller and "StaticGameVariablesContainer" (unless the login scene's holder
// already persists). Laid out on the portrait 720 x 1280 screen.
//
// The objects are built under an inactive root, given their data, then activated, so that each
// component finds its data when it is created. GameManager::mode must be set before the scene
// is built: pawns read it when they are created.
#include <functional>

#include "platform/engine/Application.hpp"
#include "platform/engine/Resources.hpp"

namespace tumbora::table {
class GameGUIController;
}
namespace tumbora::net {
class StaticGameVariablesController;
}

namespace tumbora::scenes {

inline constexpr const char* kGameSceneName = "GameScene";
inline constexpr double kDieRollSeconds = 0.5;  // the rolling animation

// Registers "GameScene" with the device's scenes.
void RegisterGameScene(engine::Application& app);
// Adds the table component to the object that carries it ("GameGui").
using TableFactory = std::function<table::GameGUIController&(engine::GameObject& gui)>;

// Builds the scene's objects on the device now (what loading "GameScene" does). `makeTable`
// replaces the table by another (a stand-in in tests); the real one by default.
void BuildGameScene(engine::Application& app, const TableFactory& makeTable = {});
// The built-in avatars of the pictures holder.
void FillStaticGameVariables(net::StaticGameVariablesController& holder);
// The persistent pictures holder "StaticGameVariablesContainer" that the login scene carries, when
// the device has none: the game scene then keeps it instead of building its own.
void CreateStaticGameVariables(engine::Application& app);
// Plain pictures and silent sounds in code for every path the scene loads that the device's
// catalogue lacks: for headless devices without the generated assets.
void RegisterGameSceneResources(engine::Resources& resources);

}  // namespace tumbora::scenes
