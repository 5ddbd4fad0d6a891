#pragma once
// A small table made of the generated pictures, shown until the game scenes exist: the board,
// four seat panels with avatars and turn timers, pawns in their yards, and a die to tap.
#include "platform/engine/Application.hpp"

namespace tumbora::client {

inline constexpr const char* kDemoScene = "Demo";

// Registers the scene under kDemoScene. `board` picks the design: 0, 1 or 2.
void RegisterDemoScene(engine::Application& app, int board);

}  // namespace tumbora::client
