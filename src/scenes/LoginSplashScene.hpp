#pragma once
// The login scene ("LoginSplash"): the login screen (guest, e-mail, social network, with the
// sign-up rewards), the e-mail login, registration and recovery dialogs, the loading screen with
// its status line, the camera and microphone question, the start script, and the persistent
// objects when the device has none yet: "PlayFabManager", the connection-lost dialog, the
// reconnect window and "StaticGameVariablesContainer". Laid out on the portrait 720 x 1280
// screen.
#include "platform/engine/Application.hpp"

namespace tumbora::scenes {

inline constexpr const char* kLoginSceneName = "LoginSplash";

// Registers "LoginSplash" with the device's scenes (and the pictures it needs, for devices
// without the generated assets).
void RegisterLoginSplashScene(engine::Application& app);
// Builds the scene's objects now (what loading "LoginSplash" does).
void BuildLoginSplashScene(engine::Application& app);

}  // namespace tumbora::scenes
