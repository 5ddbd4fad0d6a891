#pragma once
// What the window shows from the start until the board opens, standing in for the login and
// matchmaking screens: the game's background and one line saying what is happening (signing
// in, looking for the table, the room's code and how many players are in it). It belongs to no
// scene, so the game scene's load removes it.
#include <string>

#include "platform/engine/Application.hpp"
#include "platform/engine/Component.hpp"
#include "platform/engine/UI.hpp"

namespace tumbora::client {

class WaitingScreen : public engine::Component {
  public:
    // What the line says now, from the room service and the session state.
    std::string Status() const;
    void Update() override;

    engine::Text* line = nullptr;
};

// Creates the screen as a root object.
WaitingScreen& CreateWaitingScreen(engine::Application& app);

}  // namespace tumbora::client
